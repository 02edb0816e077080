/*
 * Runs modal dialogs whose content and OK behaviour come from callbacks. RunPlainDialog builds the
 * window on the GUI thread, publishes it through rWindow, lets onInit fill it and then blocks in
 * exec until the dialog ends. The window is deleted before the result is returned, so values in
 * its widgets have to be read earlier, for instance in onAccept.
 */
#include "platform/ui/plain_dialog.h"

#include "platform/message_box.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/window_fit.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

CPlainDialogWindow::CPlainDialogWindow(QWidget* pOwner) : QDialog(pOwner) {}

// QDialog::accept is not called, so the window stays open unless the callback ends it; with no
// callback set, OK does nothing.
void CPlainDialogWindow::accept()
{
    if (m_onAccept)
        m_onAccept();
}

void CPlainDialogWindow::reject()
{
    done(IDCANCEL);
}

void CPlainDialogWindow::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    if (m_pFocus)
        m_pFocus->setFocus(Qt::OtherFocusReason);
}

int RunPlainDialog(const QPointer<QWidget>& pParent, const QString& strObjectName, QPointer<QDialog>& rWindow,
                   const std::function<void()>& onInit, const std::function<void()>& onAccept)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return IDCANCEL;
    return RunOnGuiThread(
        [&] {
            QWidget* owner = pParent ? pParent.data() : QApplication::activeWindow();
            // An owner destroyed while exec runs deletes this child too; the guarded pointer is
            // then null and the delete below does nothing.
            QPointer<CPlainDialogWindow> window = new CPlainDialogWindow(owner);
            if (!strObjectName.isEmpty())
                window->setObjectName(strObjectName);
            window->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                   Qt::WindowCloseButtonHint);
            window->setModal(true);
            window->m_onAccept = onAccept;
            // Set before onInit, so that the callback can reach the window through it.
            rWindow = window.data();
            onInit();
            // The size depends on the widgets onInit added, and the centring on that size, hence
            // this order.
            window->adjustSize();
            CentreOnOwner(window);
            const int result = window->exec();
            // The edits' texts go with the window (clearing them first would
            // only copy the characters into the edits' undo history).
            delete window.data();
            rWindow = nullptr;
            return result == IDOK ? IDOK : IDCANCEL;
        },
        IDCANCEL);
}

void AddOkCancelRow(QDialog* pWindow, QGridLayout* pGrid, int nRow, int nColumns, QPushButton* pOk,
                    QPushButton* pCancel)
{
    pOk->setDefault(true);
    QObject::connect(pOk, &QPushButton::clicked, pWindow, [pWindow] { pWindow->accept(); });
    QObject::connect(pCancel, &QPushButton::clicked, pWindow, [pWindow] { pWindow->reject(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(pOk);
    buttons->addWidget(pCancel);
    pGrid->addLayout(buttons, nRow, 0, 1, nColumns);
}

void CentreOnOwner(QDialog* pWindow)
{
    if (QWidget* owner = pWindow->parentWidget())
        CentreOverOwner(pWindow, owner);
}
