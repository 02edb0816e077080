/*
 * Runs a modal dialog over one XML tree while keeping a second tree, the working copy, that the
 * item methods search and change. DoModal builds the window and OnInitDialog makes the copy; the
 * fields registered with AddField then carry values between the controls and one item's
 * attributes. CommitEditCopy swaps the two trees and must run before DoModal returns, because
 * DoModal frees whatever the working pointer holds. Controls are found by the decimal text of
 * their id, and only while m_pWindow points at a window.
 */
#include "remote/ui/dlg_xml_base.h"

#include "core/xml_parser.h"
#include "platform/message_box.h"
#include "remote/site_file.h"
#include "text/ui/dlg_file_type_advanced.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Dynamic property holding the length of the text last set through SetDlgItemText. An edit that
// never got one reads as 0, so nMax alone limits it.
const char* const kTypingBaseline = "cvTypingBaseline";

// Hands accept and reject (Esc and the close button also end in reject) to the dialog object's
// virtual OnOK and OnCancel, so the window closes only when one of them calls done. Both functions
// must be set before exec, since calling an empty std::function throws.
class CXMLBaseWindow : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> m_onAccept;
    std::function<void()> m_onReject;

    void accept() override { m_onAccept(); }
    void reject() override { m_onReject(); }
};

}  // namespace

void LimitPlainTextTyping(QPlainTextEdit* pEdit, int nMax)
{
    // What the user adds beyond the limit is cut again; a longer text set
    // by the program is kept whole and may shrink but not grow.
    auto bCutting = std::make_shared<bool>(false);
    // With pEdit as the context object the connection ends with the edit, so the captured pointer
    // is not used after it is gone.
    QObject::connect(pEdit->document(), &QTextDocument::contentsChange, pEdit,
                     [pEdit, nMax, bCutting](int nPos, int, int nAdded) {
                         if (*bCutting || nAdded <= 0)
                             return;
                         const int nLimit = std::max(nMax, pEdit->property(kTypingBaseline).toInt());
                         // characterCount includes the final paragraph separator: an empty
                         // document counts 1.
                         const int nExcess = pEdit->document()->characterCount() - 1 - nLimit;
                         if (nExcess <= 0)
                             return;
                         const int nEnd = nPos + nAdded;
                         QTextCursor cursor(pEdit->document());
                         // Cuts from the end of what was inserted, wherever that lies. With a
                         // limit of 10 and 8 characters present, pasting 5 at position 3 gives an
                         // excess of 3: positions 5 to 8 go and the first two pasted characters
                         // stay.
                         cursor.setPosition(nEnd - std::min(nExcess, nAdded));
                         cursor.setPosition(nEnd, QTextCursor::KeepAnchor);
                         *bCutting = true;
                         // The removal raises contentsChange again; the flag makes that nested
                         // call return at once.
                         cursor.removeSelectedText();
                         *bCutting = false;
                     });
}

CDlgXMLBase::CDlgXMLBase(int nTemplateID, QWidget* pParent)
    : m_strFileName(QStringLiteral("NoName")), m_nTemplateID(nTemplateID), m_pParent(pParent)
{
}

CDlgXMLBase::~CDlgXMLBase() = default;

int CDlgXMLBase::DoModal(QWidget* pParent)
{
    // m_pParent is a QPointer, so a parent destroyed since construction reads as null and the
    // active window is taken.
    QWidget* pOwner = pParent ? pParent : m_pParent ? m_pParent.data() : QApplication::activeWindow();
    CXMLBaseWindow window(pOwner);
    window.setObjectName(QString::number(m_nTemplateID));
    window.setModal(true);
    window.m_onAccept = [this] { OnOK(); };
    window.m_onReject = [this] { OnCancel(); };
    // A run started while another run of this object is open gives the earlier window back when it
    // ends.
    const QPointer<QDialog> pOuter = m_pWindow;
    m_pWindow = &window;
    // m_pWindow must be set by now, because GetDlgItem in an OnInitDialog override searches it. A
    // 0 from OnInitDialog skips exec and counts as Cancel.
    int nResult = OnInitDialog() ? window.exec() : IDCANCEL;
    m_pWindow = pOuter;
    // A run that ended without OK or Cancel (the application quitting)
    // leaves no working copy behind.
    FreeEditCopy();
    return nResult == IDOK ? IDOK : IDCANCEL;
}

void CDlgXMLBase::AddField(int nID, const QString& strName, const QString& strValue)
{
    if (m_nFieldCount >= MAX_FIELDS)
        return;
    m_aFields[m_nFieldCount++] = {nID, strName, strValue};
}

void CDlgXMLBase::ResetFields()
{
    // The slots keep their old texts until AddField overwrites them; every loop stops at
    // m_nFieldCount.
    m_nFieldCount = 0;
}

void CDlgXMLBase::ClearFields()
{
    for (int i = 0; i < m_nFieldCount; ++i)
        m_aFields[i].strValue.clear();
    WriteControls();
}

int CDlgXMLBase::ReadControls()
{
    for (int i = 0; i < m_nFieldCount; ++i)
        GetControlValue(m_aFields[i].nID, m_aFields[i].strValue);
    return 1;
}

int CDlgXMLBase::WriteControls()
{
    // The value is passed as a copy, so it stays whole if a handler of the control's change signal
    // reads the controls back into m_aFields meanwhile.
    for (int i = 0; i < m_nFieldCount; ++i)
        SetControlValue(m_aFields[i].nID, QString(m_aFields[i].strValue));
    return 1;
}

struXMLElement* CDlgXMLBase::FindItem(const QString& strName) const
{
    // Without a working copy, as after DoModal has returned, LoadItem, UpdateItem and ItemExists
    // find nothing and return 0.
    if (!m_pEditCopy)
        return nullptr;
    for (struXMLElement* pItem = m_pEditCopy->m_pFirstChild; pItem; pItem = pItem->m_pNextSibling) {
        const char16_t* pszName = CXMLParser::FindAttributeValue(pItem, u"Name");
        if (pszName && QStringView(pszName) == strName)
            return pItem;
    }
    return nullptr;
}

int CDlgXMLBase::ItemExists(const QString& strName) const
{
    return FindItem(strName) ? 1 : 0;
}

int CDlgXMLBase::LoadItem(const QString& strName)
{
    const struXMLElement* pItem = FindItem(strName);
    if (!pItem)
        return 0;
    // Changes the field values only; WriteControls brings them to the screen. When the item is not
    // found the fields keep what they had.
    for (int i = 0; i < m_nFieldCount; ++i)
        m_aFields[i].strValue = CXMLParser::GetAttribute(pItem, m_aFields[i].strName);
    return 1;
}

int CDlgXMLBase::AddItem()
{
    if (!m_pEditCopy)
        return 0;
    struXMLElement* pItem = CXMLParser::CreateElement(u"Node");
    for (int i = 0; i < m_nFieldCount; ++i) {
        struXMLAttribute* pAttribute = CXMLParser::CreateAttribute(m_aFields[i].strName, QString());
        CSiteFile::SetExactValue(pAttribute, m_aFields[i].strValue);
        CXMLParser::AppendAttribute(pItem, pAttribute);
    }
    // No check for a duplicate name is made here. FindItem would go on returning the earlier item,
    // so test ItemExists first.
    CXMLParser::AppendChild(m_pEditCopy, pItem);
    return 1;
}

int CDlgXMLBase::UpdateItem(const QString& strName)
{
    struXMLElement* pItem = FindItem(strName);
    if (!pItem)
        return 0;
    // strName is the stored name. If the form has a Name field the item is renamed here, and later
    // lookups need the new name.
    for (int i = 0; i < m_nFieldCount; ++i)
        if (struXMLAttribute* pAttribute = CXMLParser::FindAttribute(pItem, CXMLParser::U16(m_aFields[i].strName)))
            CSiteFile::SetExactValue(pAttribute, m_aFields[i].strValue);
    return 1;
}

int CDlgXMLBase::DeleteItem(const QString& strName)
{
    if (!m_pEditCopy)
        return 0;
    return CXMLParser::DeleteChildByAttribute(m_pEditCopy, u"Name", CXMLParser::U16(strName));
}

void CDlgXMLBase::MakeEditCopy()
{
    FreeEditCopy();
    m_pEditCopy = CXMLParser::CopyElement(m_pDocument);
}

void CDlgXMLBase::CommitEditCopy()
{
    // GetDocument returns the edited tree from here on. Pointers into the former one die in
    // FreeEditCopy, which DoModal calls on its way out.
    std::swap(m_pDocument, m_pEditCopy);
}

void CDlgXMLBase::FreeEditCopy()
{
    if (m_pEditCopy) {
        CXMLParser::DeleteElement(m_pEditCopy);
        m_pEditCopy = nullptr;
    }
}

void CDlgXMLBase::FreeDocument()
{
    if (m_pDocument) {
        CXMLParser::DeleteElement(m_pDocument);
        m_pDocument = nullptr;
    }
}

int CDlgXMLBase::SaveDocument()
{
    return CSiteFile::Save(CSiteFile::DocumentPath(m_strFileName), m_pDocument);
}

int CDlgXMLBase::LoadDocument()
{
    FreeDocument();
    m_pDocument = CSiteFile::Load(CSiteFile::DocumentPath(m_strFileName), [this] { return GetDefaultDocument(); });
    return 1;
}

struXMLElement* CDlgXMLBase::GetDefaultDocument()
{
    return CSiteFile::EmptyDocument();
}

// Compares the field values, not the controls, so ReadControls must run first. Only the
// save-password box is read from the window.
int CDlgXMLBase::IsItemChanged(const QString& strName)
{
    if (strName.isEmpty())
        return 0;
    const struXMLElement* pItem = FindItem(strName);
    if (!pItem)
        return 1;
    const bool bPasswordSaved = IsDlgButtonChecked(IDC_SITE_SAVE_PASSWORD);
    int bChanged = 0;
    for (int i = 0; i < m_nFieldCount; ++i) {
        struField& field = m_aFields[i];
        const QString strStored = CXMLParser::GetAttribute(pItem, field.strName);
        if (field.strName == u"Password") {
            // Exactly: a password changed only in case or blanks is a
            // change the user wants kept.
            if (bPasswordSaved && strStored != field.strValue)
                bChanged = 1;
            continue;
        }
        // Trims the field itself, so a following AddItem or UpdateItem stores the trimmed text. "
        // Home " against a stored "home" is no change.
        field.strValue = field.strValue.trimmed();
        if (strStored.trimmed().compare(field.strValue, Qt::CaseInsensitive) != 0)
            bChanged = 1;
    }
    return bChanged;
}

int CDlgXMLBase::SetControlValue(int nID, const QString& strValue)
{
    if (nID == IDC_SITE_PROTOCOL) {
        if (auto* pCombo = qobject_cast<QComboBox*>(GetDlgItem(nID)))
            pCombo->setCurrentIndex(strValue.compare(u"SFTP", Qt::CaseInsensitive) == 0 ? 1 : 0);
    } else if (nID == IDC_SITE_SAVE_PASSWORD) {
        // Only "N" clears the box: a missing attribute, read as an empty text, and the empty value
        // from ClearFields both check it.
        if (auto* pBox = qobject_cast<QAbstractButton*>(GetDlgItem(nID)))
            pBox->setChecked(strValue.compare(u"N", Qt::CaseInsensitive) != 0);
    } else {
        SetDlgItemText(nID, strValue);
    }
    return 1;
}

int CDlgXMLBase::GetControlValue(int nID, QString& strValue)
{
    if (nID == IDC_SITE_PROTOCOL) {
        auto* pCombo = qobject_cast<QComboBox*>(GetDlgItem(nID));
        strValue = pCombo && pCombo->currentIndex() == 1 ? QStringLiteral("SFTP") : QStringLiteral("FTP");
    } else if (nID == IDC_SITE_SAVE_PASSWORD) {
        strValue = IsDlgButtonChecked(nID) ? QStringLiteral("Y") : QStringLiteral("N");
    } else if (nID == IDC_SITE_PASSWORD) {
        // With the box unchecked the field becomes empty, so UpdateItem also empties a stored
        // password. A password is not trimmed, unlike the texts below.
        strValue = IsDlgButtonChecked(IDC_SITE_SAVE_PASSWORD) ? GetDlgItemText(nID) : QString();
    } else {
        strValue = GetDlgItemText(nID).trimmed();
    }
    return 1;
}

int CDlgXMLBase::OnInitDialog()
{
    MakeEditCopy();
    return 1;
}

void CDlgXMLBase::OnOK()
{
    // Ends the run without committing or saving; an override that wants the edits kept does that
    // before it ends the dialog.
    EndDialog(IDOK);
}

void CDlgXMLBase::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDlgXMLBase::EndDialog(int nResult)
{
    if (m_pWindow)
        m_pWindow->done(nResult);
}

QWidget* CDlgXMLBase::GetDlgItem(int nID) const
{
    return m_pWindow ? m_pWindow->findChild<QWidget*>(QString::number(nID)) : nullptr;
}

QString CDlgXMLBase::GetDlgItemText(int nID) const
{
    QWidget* pControl = GetDlgItem(nID);
    if (auto* pEdit = qobject_cast<QLineEdit*>(pControl))
        return pEdit->text();
    if (auto* pEdit = qobject_cast<QPlainTextEdit*>(pControl))
        return pEdit->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    if (auto* pCombo = qobject_cast<QComboBox*>(pControl))
        return pCombo->currentText();
    if (auto* pButton = qobject_cast<QAbstractButton*>(pControl))
        return pButton->text();
    return {};
}

void CDlgXMLBase::SetDlgItemText(int nID, const QString& strText)
{
    QWidget* pControl = GetDlgItem(nID);
    if (auto* pEdit = qobject_cast<QLineEdit*>(pControl)) {
        SetLimitedText(pEdit, strText);
    } else if (auto* pEdit = qobject_cast<QPlainTextEdit*>(pControl)) {
        QString text = strText;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Set before setPlainText, whose own contentsChange would otherwise cut a long text. The
        // size is taken after CR LF became LF, because the document counts a line break as one
        // character: "a", CR LF, "b" counts 3, not 4.
        pEdit->setProperty(kTypingBaseline, static_cast<int>(text.size()));
        pEdit->setPlainText(text);
    } else if (auto* pButton = qobject_cast<QAbstractButton*>(pControl)) {
        pButton->setText(strText);
    }
}

int CDlgXMLBase::IsDlgButtonChecked(int nID) const
{
    auto* pButton = qobject_cast<QAbstractButton*>(GetDlgItem(nID));
    return pButton && pButton->isChecked() ? 1 : 0;
}
