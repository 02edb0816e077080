#pragma once

#include <QDialog>

class CListBoxVL;

// "Please Choose Corvantis Language": lists the language files of the
// program folder ("<name>.properties") and stores the chosen name under
// LANGUAGE_NAME; the language is taken at the next start. Controls carry
// their ids as object names ("1102" the list, "1110" the current language,
// "1149" and "1150" the labels, "1200" the icon, "1" Change, "2" Cancel).
class CDlgChgMsgFile : public QDialog {
    Q_OBJECT
public:
    explicit CDlgChgMsgFile(QWidget* pParent = nullptr);
    ~CDlgChgMsgFile() override;

    // IDOK after Change, IDCANCEL after Cancel, Escape or the close box.
    int DoModal();

    CListBoxVL* m_pList = nullptr;

protected:
    int OnInitDialog();
    void OnOK();
    void OnCancel();
    void reject() override { OnCancel(); }

private:
    bool m_bInitialised = false;
};

// The start-up's chooser, shown while LANGUAGE_NAME is empty.
void RunLanguageChooser();
