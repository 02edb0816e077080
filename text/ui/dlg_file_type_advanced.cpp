/*
 * Edits the tag, tab and indent settings of one file type in a modal window built from Qt widgets.
 * SetFileKind goes first, because SetValues and GetValues read the kind to decide whether the web
 * tags pass; then SetValues loads the members, DoModal shows them and GetValues copies them out.
 * Inside DoModal, OnInitDialog fills the controls from the members and OnOK writes the controls
 * back just before the window closes. Texts enter the fixed-size fields through CopyFileTypeText,
 * which keeps them on one line and within capacity.
 */
#include "text/ui/dlg_file_type_advanced.h"

#include "core/global_component.h"
#include "platform/message_box.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace {

// Dynamic property by which SetLimitedText tells the edit's CTypingLimit the length of the text it
// has shown.
const char kBaseline[] = "cvTypingBaseline";

QString Tr(const char* psz)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(psz));
}

// The field must be zero-terminated. The result is a copy, so it can be written back into the very
// field it came from without overlapping memory.
QString FromField(const char16_t* psz)
{
    return QString::fromUtf16(psz);
}

// Accepts a text up to the typing limit, or up to the length of the text the
// program last put there when that is longer.
class CTypingLimit : public QValidator {
public:
    CTypingLimit(QLineEdit* pEdit, int nMax) : QValidator(pEdit), m_pEdit(pEdit), m_nMax(nMax) {}

    State validate(QString& input, int&) const override
    {
        // An edit that never went through SetLimitedText lacks the property, which reads as 0, so
        // m_nMax decides. With a limit of 12 and a shown text of 20 the limit is 20. Deleting
        // characters does not lower it, so the text may grow back to 20, but an edit giving 21 is
        // refused.
        const int nLimit = std::max(m_nMax, m_pEdit->property(kBaseline).toInt());
        return input.size() <= nLimit ? Acceptable : Invalid;
    }

private:
    QLineEdit* m_pEdit;
    int m_nMax;
};

// Runs m_onAccept while the window and its controls still exist. "&Save" is connected to
// QDialog::accept, which is virtual, so the click arrives in this override.
class CAdvancedWindow : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> m_onAccept;

    void accept() override
    {
        // Calling an empty std::function throws, hence the test.
        if (m_onAccept)
            m_onAccept();
        QDialog::accept();
    }
};

QLineEdit* NewEdit(QWidget* pParent, const char* pszName, int nTypingLimit)
{
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(QString::fromLatin1(pszName));
    // The validator becomes a child of the edit and is deleted with it, as the edit is with its
    // parent.
    LimitTyping(pEdit, nTypingLimit);
    return pEdit;
}

QLabel* NewLabel(QWidget* pParent, const char* pszText)
{
    auto* pLabel = new QLabel(Tr(pszText), pParent);
    // Keeps Qt from treating a translated caption that contains markup characters as rich text.
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}

// The position of a line is the number stored in the file type, so reordering the lines changes
// the meaning of stored values. Translation affects just the shown text.
QComboBox* NewList(QWidget* pParent, const char* pszName, std::initializer_list<const char*> lines)
{
    auto* pList = new QComboBox(pParent);
    pList->setObjectName(QString::fromLatin1(pszName));
    pList->setEditable(false);
    for (const char* psz : lines)
        pList->addItem(Tr(psz));
    return pList;
}

// A value naming no line leaves the list without a selection.
void SelectLine(QComboBox* pList, int nLine)
{
    // In a list of three lines, 2 selects the last one, while 3 or -5 gives -1. If the user then
    // picks nothing, -1 is also what OnOK reads back.
    pList->setCurrentIndex(nLine >= 0 && nLine < pList->count() ? nLine : -1);
}

// Fills one grid row with the caption and a line beside it; the caller advances the row number.
void AddHeading(QGridLayout* pGrid, int nRow, QWidget* pParent, const char* pszText)
{
    auto* pBar = new QFrame(pParent);
    pBar->setFrameShape(QFrame::HLine);
    pBar->setFrameShadow(QFrame::Sunken);
    pGrid->addWidget(NewLabel(pParent, pszText), nRow, 0);
    pGrid->addWidget(pBar, nRow, 1);
}

} // namespace

// Works out the length n to keep in three steps, line end, capacity, record end, and then copies n
// units and the terminator. The order matters, because cutting to capacity can itself leave
// "<<<>>>" at the end.
void CopyFileTypeText(char16_t* pDst, int nCapacity, QStringView text)
{
    // Without room for even the terminator nothing is written.
    if (nCapacity <= 0)
        return;
    qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            n = i;
            break;
        }
    }
    // One unit is reserved for the terminator: with a capacity of 4, "abcdef" becomes "abc". If
    // the last kept unit is the first half of a surrogate pair, its second half was cut off, so it
    // goes too.
    if (n > nCapacity - 1) {
        n = nCapacity - 1;
        if (n > 0 && text[n - 1].isHighSurrogate())
            --n;
    }
    // Dropping one unit is enough: "x<<<>>>" becomes "x<<<>>", which no longer matches.
    if (text.first(n).endsWith(u"<<<>>>"))
        --n;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0)
        std::memcpy(pDst, text.utf16(), sizeof(char16_t) * static_cast<size_t>(n));
    pDst[n] = 0;
}

void LimitTyping(QLineEdit* pEdit, int nMax)
{
    // A second call replaces the validator in use, so the newest limit counts.
    pEdit->setValidator(new CTypingLimit(pEdit, nMax));
}

void SetLimitedText(QLineEdit* pEdit, const QString& text)
{
    // The length is recorded before the text changes, so the validator already measures against
    // the new text and not the previous one.
    pEdit->setProperty(kBaseline, static_cast<int>(text.size()));
    pEdit->setText(text);   // setText is not validated
}

// Reads like atoi but with a defined result on overflow. " -12abc" gives -12, and "abc" gives 0
// because the digit loop stops at once.
int32_t ParseFileTypeNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' ||
                               text[i] == u'\n' || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        bNegative = text[i] == u'-';
        ++i;
    }
    int64_t n = 0;
    // Capping at INT_MAX + 1 in each round keeps the 64-bit product from overflowing however many
    // digits follow. The extra 1 lets "-2147483648" come out exactly, while the same digits
    // without a sign are clamped to 2147483647 below.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        n = std::min<int64_t>(n * 10 + (text[i].unicode() - u'0'), int64_t(INT_MAX) + 1);
    if (bNegative)
        n = -n;
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT_MIN, INT_MAX));
}

CDlgFileTypeAdvanced::CDlgFileTypeAdvanced() = default;

// Affects later SetValues and GetValues calls and the enabling of the web boxes; tags already held
// are not touched here.
void CDlgFileTypeAdvanced::SetFileKind(int nKind)
{
    m_nFileKind = nKind;
}

void CDlgFileTypeAdvanced::SetValues(const char16_t* pszWebCodeStartTag,
                                     const char16_t* pszWebCodeEndTag,
                                     const char16_t* pszCodeBlockStartTag,
                                     const char16_t* pszCodeBlockEndTag, int nTabType,
                                     int nTabSize, const char16_t* pszFileTags, int nTagType,
                                     int nIndentType, int nIndentSize)
{
    // For other kinds the web tags are emptied, so tags of a previously loaded file type do not
    // linger in the members.
    const bool bWeb = m_nFileKind == nFILE_KIND_WEB_PAGE;
    CopyFileTypeText(m_szWebCodeStartTag, nFILE_TYPE_MARKER,
                     bWeb ? FromField(pszWebCodeStartTag) : QString());
    CopyFileTypeText(m_szWebCodeEndTag, nFILE_TYPE_MARKER,
                     bWeb ? FromField(pszWebCodeEndTag) : QString());
    CopyFileTypeText(m_szCodeBlockStartTag, nFILE_TYPE_MARKER, FromField(pszCodeBlockStartTag));
    CopyFileTypeText(m_szCodeBlockEndTag, nFILE_TYPE_MARKER, FromField(pszCodeBlockEndTag));
    m_nTabType = nTabType;
    m_nTabSize = nTabSize;
    CopyFileTypeText(m_szFileTags, nFILE_TYPE_FILE_TAGS, FromField(pszFileTags));
    m_nTagType = nTagType;
    m_nIndentType = nIndentType;
    m_nIndentSize = nIndentSize;
}

void CDlgFileTypeAdvanced::GetValues(char16_t* pszWebCodeStartTag, char16_t* pszWebCodeEndTag,
                                     char16_t* pszCodeBlockStartTag,
                                     char16_t* pszCodeBlockEndTag, int& nTabType, int& nTabSize,
                                     char16_t* pszFileTags, int& nTagType, int& nIndentType,
                                     int& nIndentSize) const
{
    // The kind is tested again because SetFileKind may have been called since SetValues. The web
    // buffers are then set to empty strings instead of being left as they were.
    const bool bWeb = m_nFileKind == nFILE_KIND_WEB_PAGE;
    CopyFileTypeText(pszWebCodeStartTag, nFILE_TYPE_MARKER,
                     bWeb ? FromField(m_szWebCodeStartTag) : QString());
    CopyFileTypeText(pszWebCodeEndTag, nFILE_TYPE_MARKER,
                     bWeb ? FromField(m_szWebCodeEndTag) : QString());
    CopyFileTypeText(pszCodeBlockStartTag, nFILE_TYPE_MARKER, FromField(m_szCodeBlockStartTag));
    CopyFileTypeText(pszCodeBlockEndTag, nFILE_TYPE_MARKER, FromField(m_szCodeBlockEndTag));
    nTabType = m_nTabType;
    nTabSize = m_nTabSize;
    CopyFileTypeText(pszFileTags, nFILE_TYPE_FILE_TAGS, FromField(m_szFileTags));
    nTagType = m_nTagType;
    nIndentType = m_nIndentType;
    nIndentSize = m_nIndentSize;
}

int CDlgFileTypeAdvanced::DoModal(QWidget* pParent)
{
    // The window lives on the stack and owns the controls, so the control pointers set by
    // OnInitDialog are valid only until this method returns.
    CAdvancedWindow window(pParent);
    window.setObjectName(QStringLiteral("CDlgFileTypeAdvanced"));
    window.setModal(true);
    window.m_onAccept = [this] { OnOK(); };
    m_pWindow = &window;
    // The controls must exist and be filled before exec starts handling input.
    OnInitDialog();
    const int nResult = window.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    m_pWindow = nullptr;
    return nResult;
}

int CDlgFileTypeAdvanced::OnInitDialog()
{
    QDialog* pWin = m_pWindow;
    pWin->setWindowTitle(Tr("Tags"));

    // The numbers passed to NewEdit limit typing only; the field capacities are enforced
    // separately when OnOK copies the texts.
    m_pWebStart = NewEdit(pWin, "webCodeStartTag", 12);
    m_pWebEnd = NewEdit(pWin, "webCodeEndTag", 12);
    m_pTagType = NewList(pWin, "tagType",
                         {"Use Both File Tags and Corvantis Tags", "Only Use File Tags",
                          "Only Use Corvantis Tags"});
    m_pFileTagsLabel = NewLabel(pWin, "File Tags:");
    m_pFileTags = NewEdit(pWin, "fileTags", 490);
    m_pCodeStartLabel = NewLabel(pWin, "Code Block Start Tag:");
    m_pCodeStart = NewEdit(pWin, "codeBlockStartTag", 12);
    m_pCodeEndLabel = NewLabel(pWin, "Code Block End Tag:");
    m_pCodeEnd = NewEdit(pWin, "codeBlockEndTag", 12);
    m_pTabType = NewList(pWin, "tabType", {"Use Default Definition", "Use Tab", "Use Blanks"});
    m_pTabSize = NewEdit(pWin, "tabSize", 2);
    m_pIndentType = NewList(pWin, "indentType",
                            {"Use Default Definition", "Use Tab", "Use Blanks", "No Indent"});
    m_pIndentSize = NewEdit(pWin, "indentSize", 2);

    auto* pGrid = new QGridLayout;
    int nRow = 0;
    // Captures nRow by reference, so rows and headings share one counter and their order here is
    // the order on screen.
    auto addRow = [&](QLabel* pLabel, QWidget* pField) {
        pGrid->addWidget(pLabel, nRow, 0);
        pGrid->addWidget(pField, nRow, 1);
        ++nRow;
    };
    AddHeading(pGrid, nRow++, pWin, "Web Page Code Tag");
    addRow(NewLabel(pWin, "Web Page Code Start Tag:"), m_pWebStart);
    addRow(NewLabel(pWin, "Web Page Code End Tag:"), m_pWebEnd);
    AddHeading(pGrid, nRow++, pWin, "Code Collapse and Format Tags");
    addRow(NewLabel(pWin, "Tag Type:"), m_pTagType);
    addRow(m_pFileTagsLabel, m_pFileTags);
    addRow(m_pCodeStartLabel, m_pCodeStart);
    addRow(m_pCodeEndLabel, m_pCodeEnd);
    AddHeading(pGrid, nRow++, pWin, "Tab");
    addRow(NewLabel(pWin, "Tab Type:"), m_pTabType);
    addRow(NewLabel(pWin, "Tab size:"), m_pTabSize);
    AddHeading(pGrid, nRow++, pWin, "Indent");
    addRow(NewLabel(pWin, "Indent Type:"), m_pIndentType);
    addRow(NewLabel(pWin, "Indent size:"), m_pIndentSize);
    pGrid->setColumnMinimumWidth(1, 300);

    auto* pLine = new QFrame(pWin);
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    auto* pSave = new QPushButton(Tr("&Save"), pWin);
    pSave->setObjectName(QStringLiteral("save"));
    auto* pCancel = new QPushButton(Tr("Cancel"), pWin);
    pCancel->setObjectName(QStringLiteral("cancel"));
    // Enter cancels unless "&Save" has the focus.
    pSave->setAutoDefault(true);
    pCancel->setAutoDefault(true);
    pCancel->setDefault(true);
    // Cancel goes to reject and thus bypasses m_onAccept, leaving the members as they were before
    // the window opened.
    QObject::connect(pSave, &QPushButton::clicked, pWin, &QDialog::accept);
    QObject::connect(pCancel, &QPushButton::clicked, pWin, &QDialog::reject);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(pSave);
    pButtons->addWidget(pCancel);
    pButtons->addStretch();
    auto* pMain = new QVBoxLayout(pWin);
    pMain->addLayout(pGrid);
    pMain->addWidget(pLine);
    pMain->addLayout(pButtons);

    const bool bWeb = m_nFileKind == nFILE_KIND_WEB_PAGE;
    m_pWebStart->setEnabled(bWeb);
    m_pWebEnd->setEnabled(bWeb);
    // SetLimitedText is used so that a stored value longer than the typing limit is shown whole: a
    // tab size of 100 appears with three digits although two can be typed.
    SetLimitedText(m_pWebStart, FromField(m_szWebCodeStartTag));
    SetLimitedText(m_pWebEnd, FromField(m_szWebCodeEndTag));
    SetLimitedText(m_pCodeStart, FromField(m_szCodeBlockStartTag));
    SetLimitedText(m_pCodeEnd, FromField(m_szCodeBlockEndTag));
    SelectLine(m_pTabType, m_nTabType);
    SetLimitedText(m_pTabSize, QString::number(m_nTabSize));
    SetLimitedText(m_pFileTags, FromField(m_szFileTags));
    SelectLine(m_pTagType, m_nTagType);
    SelectLine(m_pIndentType, m_nIndentType);
    SetLimitedText(m_pIndentSize, QString::number(m_nIndentSize));

    // Set the enabled states by hand, since the lists are not connected yet and a list whose
    // selection did not change would send no signal anyway.
    OnSelChangeIndentType();
    OnSelChangeTabType();
    OnSelChangeTagType();
    QObject::connect(m_pTagType, &QComboBox::currentIndexChanged, pWin,
                     [this] { OnSelChangeTagType(); });
    QObject::connect(m_pTabType, &QComboBox::currentIndexChanged, pWin,
                     [this] { OnSelChangeTabType(); });
    QObject::connect(m_pIndentType, &QComboBox::currentIndexChanged, pWin,
                     [this] { OnSelChangeIndentType(); });
    return 1;
}

void CDlgFileTypeAdvanced::OnSelChangeTagType()
{
    const int nLine = m_pTagType->currentIndex();
    const bool bFileTags = nLine == 0 || nLine == 1;
    const bool bOwnTags = nLine != 1;
    m_pFileTagsLabel->setEnabled(bFileTags);
    m_pFileTags->setEnabled(bFileTags);
    for (QWidget* p : {static_cast<QWidget*>(m_pCodeStartLabel),
                       static_cast<QWidget*>(m_pCodeStart),
                       static_cast<QWidget*>(m_pCodeEndLabel), static_cast<QWidget*>(m_pCodeEnd)})
        p->setEnabled(bOwnTags);
}

void CDlgFileTypeAdvanced::OnSelChangeTabType()
{
    // The line number is compared with the stored constant directly, so the line order given in
    // OnInitDialog has to agree with it.
    m_pTabSize->setEnabled(m_pTabType->currentIndex() == nTAB_TYPE_BLANKS);
}

void CDlgFileTypeAdvanced::OnSelChangeIndentType()
{
    // The first three lines equal those of the tab list, so the same constant applies.
    m_pIndentSize->setEnabled(m_pIndentType->currentIndex() == nTAB_TYPE_BLANKS);
}

// Called from CAdvancedWindow::accept, while the controls can still be read.
void CDlgFileTypeAdvanced::OnOK()
{
    // Disabled fields are stored as they stand.
    CopyFileTypeText(m_szWebCodeStartTag, nFILE_TYPE_MARKER, m_pWebStart->text());
    CopyFileTypeText(m_szWebCodeEndTag, nFILE_TYPE_MARKER, m_pWebEnd->text());
    CopyFileTypeText(m_szCodeBlockStartTag, nFILE_TYPE_MARKER, m_pCodeStart->text());
    CopyFileTypeText(m_szCodeBlockEndTag, nFILE_TYPE_MARKER, m_pCodeEnd->text());
    m_nTabType = m_pTabType->currentIndex();
    // A box without digits gives 0.
    m_nTabSize = ParseFileTypeNumber(m_pTabSize->text());
    CopyFileTypeText(m_szFileTags, nFILE_TYPE_FILE_TAGS, m_pFileTags->text());
    m_nTagType = m_pTagType->currentIndex();
    m_nIndentType = m_pIndentType->currentIndex();
    m_nIndentSize = ParseFileTypeNumber(m_pIndentSize->text());
}
