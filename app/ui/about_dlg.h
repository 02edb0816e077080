#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: the program's icon, name and version and the maker's mail
// and home-page links. Every text is set translated when it opens.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    // Sets the caption and the texts; called when the box is made.
    bool OnInitDialog();
    // Opens "mailto:" with the support address.
    void OnClickMailLink();
    // Opens the home page (HomePageToOpen).
    void OnClickHomePageLink();

private:
    QLabel* m_ctrlIcon;
    QLabel* m_ctrlVersion;
    QLabel* m_ctrlMailLabel;
    QLabel* m_ctrlMailLink;
    QLabel* m_ctrlHomePageLabel;
    QLabel* m_ctrlHomePageLink;
    QPushButton* m_btnOK;
};

// A link control's rich text for a "<a>text</a>" text: the text between the
// tags, shown as typed, as the one link.
QString LinkControlText(const QString& strLinkText);
