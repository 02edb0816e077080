/*
 * Edits a text of several lines that is kept with CR LF ends in m_strText and shown with plain
 * line breaks in the box. SetText has to come before DoModal, which fills the box from m_strText
 * on each run. OK writes the box back to m_strText; Cancel leaves it as it was. Typing, pastes and
 * input methods are measured against TEXT_LIMIT in the CR LF form, so the text shown may look
 * shorter than what is counted.
 */
#include "search/ui/dlg_fr_string.h"

#include "core/global_component.h"
#include "platform/message_box.h"
#include "search/ui/dialog_units.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromLatin1(psz)); }

// A plain text box that refuses what would take its text beyond the limit,
// counted as the text is given back (a line break as CR LF). A longer text
// set by the program stays whole; typing into it is refused, deleting works.
class CLimitedTextEdit : public QPlainTextEdit {
public:
    explicit CLimitedTextEdit(QWidget* pParent) : QPlainTextEdit(pParent) {}

protected:
    void keyPressEvent(QKeyEvent* pEvent) override
    {
        // Keys without printable text, such as Backspace and the arrows, leave this at 0 and pass
        // even when the box is full. Tab is not printable to Qt, so it is named on its own.
        int nAdded = 0;
        if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)
            nAdded = 2;
        else if (!pEvent->text().isEmpty() && (pEvent->text()[0].isPrint() || pEvent->text()[0] == u'\t'))
            nAdded = int(pEvent->text().size());
        // A refused key stays accepted as an event, so a refused Enter does not travel on to the
        // dialog.
        if (nAdded > 0 && !Fits(nAdded))
            return;
        QPlainTextEdit::keyPressEvent(pEvent);
    }
    void insertFromMimeData(const QMimeData* pSource) override
    {
        if (!pSource->hasText())
            return;
        // A paste takes what fits.
        QString strText = CDlgFRString::ToCRLF(pSource->text());
        const int nRoom = Room();
        if (strText.size() > nRoom) {
            // Room is negative when the program has set a text beyond the limit, hence the floor
            // of 0. The cut can fall inside a break: with room for 3, "ab" CR LF "cd" becomes "ab"
            // CR, and the lone CR is dropped.
            strText.truncate(std::max(nRoom, 0));
            if (strText.endsWith(u'\r'))
                strText.chop(1);
        }
        if (strText.isEmpty())
            return;
        strText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        textCursor().insertText(strText);
    }
    void inputMethodEvent(QInputMethodEvent* pEvent) override
    {
        if (!pEvent->commitString().isEmpty() && !Fits(int(pEvent->commitString().size())))
            return;
        QPlainTextEdit::inputMethodEvent(pEvent);
    }

private:
    static int Length(const QString& strPlain, QChar chBreak)
    {
        return int(strPlain.size() + strPlain.count(chBreak));
    }
    // Characters left once the selection is replaced.
    int Room() const
    {
        const QTextDocument* pDoc = document();
        // Qt counts one closing separator beyond the text and each break once; the blocks add the
        // second half of each break. "ab", a break and "cd" give 6 characters and 2 blocks: 5 + 1
        // = 6, the CR LF length.
        const int nText = pDoc->characterCount() - 1 + pDoc->blockCount() - 1;
        const int nSelected = Length(textCursor().selectedText(), QChar::ParagraphSeparator);
        return CDlgFRString::TEXT_LIMIT - (nText - nSelected);
    }
    bool Fits(int nAdded) const { return nAdded <= Room(); }
};

} // namespace

CDlgFRString::CDlgFRString(QWidget* pParent) : QDialog(pParent)
{
    resize(DialogUnits(this, 0, 0, 311, 116).size());
    m_pBox = new CLimitedTextEdit(this);
    m_pBox->setObjectName(QString::number(IDC_STRING));
    m_pBox->setGeometry(DialogUnits(this, 7, 7, 297, 83));
    m_pBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pOK = new QPushButton(this);
    m_pOK->setObjectName(QString::number(IDOK));
    m_pOK->setGeometry(DialogUnits(this, 76, 94, 70, 14));
    m_pOK->setAutoDefault(false);
    m_pCancel = new QPushButton(this);
    m_pCancel->setObjectName(QString::number(IDCANCEL));
    m_pCancel->setGeometry(DialogUnits(this, 165, 94, 70, 14));
    m_pCancel->setAutoDefault(false);
    connect(m_pOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString CDlgFRString::ToCRLF(const QString& strText)
{
    QString s = strText;
    // CR LF goes first, as replacing CR first would make two breaks of one.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return s;
}

int CDlgFRString::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgFRString::OnInitDialog()
{
    setWindowTitle(Tr("Input multi-line string"));
    m_pOK->setText(Tr("OK"));
    m_pCancel->setText(Tr("Cancel"));
    QString strShown = m_strText;
    strShown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_pBox->setPlainText(strShown);
    m_pBox->setFocus();
}

void CDlgFRString::OnOK()
{
    // The box holds no CR: every line break goes back as CR LF.
    m_strText = m_pBox->toPlainText();
    m_strText.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    accept();
}
