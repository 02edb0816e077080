#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QGridLayout;
class QPushButton;
class QWidget;

// A modal window of a dialog object: Enter goes to the object's OK handler,
// which decides whether the window closes; Esc and the close box end it with
// IDCANCEL; m_pFocus, when set, gets the focus whenever it is shown.
class CPlainDialogWindow : public QDialog {
public:
    explicit CPlainDialogWindow(QWidget* pOwner);

    std::function<void()> m_onAccept;
    QPointer<QWidget> m_pFocus;

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* pEvent) override;
};

// Runs a dialog object's window on the GUI thread (a worker waits there for
// the answer): a new CPlainDialogWindow owned by pParent, or the active
// window when pParent is gone, named strObjectName when not empty. rWindow
// holds it while it runs; onInit fills it, onAccept handles Enter. Returns
// IDOK or IDCANCEL; without a QApplication, and for a window that ended
// without an answer (the application is quitting), IDCANCEL.
int RunPlainDialog(const QPointer<QWidget>& pParent, const QString& strObjectName, QPointer<QDialog>& rWindow,
                   const std::function<void()>& onInit, const std::function<void()>& onAccept);

// Lays out OK and Cancel at the right of a row of pGrid spanning nColumns;
// OK is the default and goes to the window's accept, Cancel to its reject.
void AddOkCancelRow(QDialog* pWindow, QGridLayout* pGrid, int nRow, int nColumns, QPushButton* pOk,
                    QPushButton* pCancel);

// Centres a window, at its present size, over its owner's window, kept on
// the screen with its title bar (CentreOverOwner); nothing without an owner.
void CentreOnOwner(QDialog* pWindow);
