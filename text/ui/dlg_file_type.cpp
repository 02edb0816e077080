/*
 * Edits the list of file types in a modal window and saves it to FILE_TYPE.DATA. DoModal creates
 * the window, loads the types into m_listFileTypes, a working list this object owns, and shows one
 * record in the boxes. BuildRecord turns the boxes back into a record, which Add and Modify place
 * in the working list and the change check compares with the shown one. Nothing reaches the file
 * until OnOK saves the whole list. The controls belong to a window on DoModal's stack, so the
 * methods that touch them may run only while DoModal does.
 */
#include "text/ui/dlg_file_type.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace {
NoDestructor<CDlgFileType> g_dlgFileTypeStorage;
}  // namespace
// Bound to the storage above, which must stay the earlier definition: objects within one source
// file are initialised in the order they are written.
CDlgFileType& g_dlgFileType = *g_dlgFileTypeStorage;

namespace {

// Field widths a record takes from its boxes (terminator included).
constexpr int kNameCapacity = 50;
// The first limits what the user may type into the keyword box, the second how much of the box
// BuildRecord reads. They differ because a list loaded from the file may be longer than the typing
// limit.
constexpr int kKeywordTypingLimit = 5000;
constexpr int kKeywordReadLimit = 50000;

QString Tr(const char* psz)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(psz));
}

QString FileTypeDataPath()
{
    return g_szDataDir + QStringLiteral("/FILE_TYPE.DATA");
}

QString FromField(const char16_t* psz)
{
    return QString::fromUtf16(psz);
}

// The name or extension list as a record would hold it.
QString AsRecordText(const QString& text, int nCapacity)
{
    // The buffer has a fixed size, so nCapacity must not be greater than nFILE_TYPE_LONG_TEXT.
    char16_t sz[nFILE_TYPE_LONG_TEXT];
    CopyFileTypeText(sz, nCapacity, text);
    return FromField(sz);
}

// Changes a to z only and leaves other letters, such as é, as they are. The text keeps its length.
QString ToUpperAscii(QString text)
{
    for (QChar& ch : text)
        if (ch >= u'a' && ch <= u'z')
            ch = QChar(ch.unicode() - 32);
    return text;
}

// Orders by UTF-16 value and not by locale, so the keyword box lists a type the same way on every
// machine: "Z" (0x5A) comes before "a" (0x61).
bool LessByCodeUnits(const QString& a, const QString& b)
{
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(),
                                        b.utf16() + b.size());
}

// A delimiter box as line 7 of FILE_TYPE.DATA is read: trimmed, cut at the
// first and second blank; the third delimiter takes the rest.
void SplitDelimiters(const QString& text, char16_t (*pDelims)[nFILE_TYPE_MARKER])
{
    qsizetype nStart = 0;
    qsizetype nEnd = text.size();
    auto isBlank = [](QChar ch) {
        return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
    };
    // Tabs and line ends are trimmed at the two ends only. Between delimiters nothing but a space
    // separates.
    while (nStart < nEnd && isBlank(text[nStart]))
        ++nStart;
    while (nEnd > nStart && isBlank(text[nEnd - 1]))
        --nEnd;
    const QString line = text.mid(nStart, nEnd - nStart);
    const qsizetype nFirst = line.indexOf(u' ');
    // Empties the three slots first, because the early returns below leave the later ones
    // unwritten.
    for (int i = 0; i < 3; ++i)
        pDelims[i][0] = 0;
    if (nFirst < 0) {
        CopyFileTypeText(pDelims[0], nFILE_TYPE_MARKER, line);
        return;
    }
    CopyFileTypeText(pDelims[0], nFILE_TYPE_MARKER, QStringView(line).first(nFirst));
    // Just one space is dropped, so two in a row mean an empty second delimiter: "A  B" gives "A",
    // "" and "B", which JoinDelimiters writes back as "A  B".
    const QString rest = line.mid(nFirst + 1);
    const qsizetype nSecond = rest.indexOf(u' ');
    if (nSecond < 0) {
        CopyFileTypeText(pDelims[1], nFILE_TYPE_MARKER, rest);
        return;
    }
    CopyFileTypeText(pDelims[1], nFILE_TYPE_MARKER, QStringView(rest).first(nSecond));
    CopyFileTypeText(pDelims[2], nFILE_TYPE_MARKER, QStringView(rest).mid(nSecond + 1));
}

// Puts in both spaces even for empty delimiters, which keeps the third one in third place. A lone
// "A" becomes "A" with two trailing spaces, and SplitDelimiters trims them off again.
QString JoinDelimiters(const char16_t (*pDelims)[nFILE_TYPE_MARKER])
{
    return FromField(pDelims[0]) + u' ' + FromField(pDelims[1]) + u' ' + FromField(pDelims[2]);
}

// Compares up to the terminator, so whatever is left in the arrays behind it does not count as a
// difference.
bool SameText(const char16_t* a, const char16_t* b)
{
    return FromField(a) == FromField(b);
}

// A missing map counts as an empty one. Once the sizes are equal and not zero, both pointers are
// known to be set, which the loops below depend on. Values are not compared.
bool SameKeys(const CMapStringToString* a, const CMapStringToString* b)
{
    const qsizetype na = a ? a->size() : 0;
    const qsizetype nb = b ? b->size() : 0;
    if (na != nb)
        return false;
    if (na == 0)
        return true;
    for (auto it = a->cbegin(); it != a->cend(); ++it)
        if (!b->contains(it.key()))
            return false;
    for (auto it = b->cbegin(); it != b->cend(); ++it)
        if (!a->contains(it.key()))
            return false;
    return true;
}

// Whether the boxes hold the record: the keyword characters are left out,
// as the dialog derives them from the kind, the keywords and the case (in
// code-unit order, where a file may list them in any order).
bool SameRecord(const struFileType* a, const struFileType* b)
{
    if (!SameText(a->m_szName, b->m_szName) || !SameText(a->m_szExtensions, b->m_szExtensions) ||
        !SameText(a->m_szLineComment, b->m_szLineComment) ||
        !SameText(a->m_szBlockCommentStart, b->m_szBlockCommentStart) ||
        !SameText(a->m_szBlockCommentEnd, b->m_szBlockCommentEnd) ||
        !SameText(a->m_szLineContinuation, b->m_szLineContinuation) ||
        !SameText(a->m_szWebCodeStartTag, b->m_szWebCodeStartTag) ||
        !SameText(a->m_szWebCodeEndTag, b->m_szWebCodeEndTag) ||
        !SameText(a->m_szCodeBlockStartTag, b->m_szCodeBlockStartTag) ||
        !SameText(a->m_szCodeBlockEndTag, b->m_szCodeBlockEndTag) ||
        !SameText(a->m_szFileTags, b->m_szFileTags) ||
        !SameText(a->m_szReserved, b->m_szReserved))
        return false;
    for (int i = 0; i < 6; ++i)
        if (!SameText(a->m_szTextDelimiters[i], b->m_szTextDelimiters[i]))
            return false;
    // The file tag map is not compared, since BuildRecord derives it from m_szFileTags, which is.
    return a->m_nKind == b->m_nKind && a->m_nTabType == b->m_nTabType &&
           a->m_nTabSize == b->m_nTabSize && a->m_nTagType == b->m_nTagType &&
           a->m_nIndentType == b->m_nIndentType && a->m_nIndentSize == b->m_nIndentSize &&
           a->m_bCaseSensitive == b->m_bCaseSensitive &&
           SameKeys(a->m_pKeywordMap, b->m_pKeywordMap);
}

// Sends Qt's own ways of closing, such as Escape or the title bar's close button, to the dialog's
// handlers, so they can ask about unsaved work or refuse to close. The handlers end the window
// with done(), which is not overridden; calling accept() or reject() from them would come straight
// back here.
class CFileTypeWindow : public QDialog {
public:
    using QDialog::QDialog;
    // Both callbacks must be set before the window runs, as calling an empty std::function throws.
    std::function<void()> m_onAccept;
    std::function<void()> m_onReject;

    void accept() override { m_onAccept(); }
    void reject() override { m_onReject(); }
};

// Delete and Backspace in the list delete the selected types.
class CDeleteKeyFilter : public QObject {
public:
    CDeleteKeyFilter(QObject* pParent, std::function<void()> onDelete)
        : QObject(pParent), m_onDelete(std::move(onDelete))
    {
    }

    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::KeyPress) {
            const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
            if (nKey == Qt::Key_Delete || nKey == Qt::Key_Backspace) {
                m_onDelete();
                // Stops the key here, so the list does not handle it as well.
                return true;
            }
        }
        return QObject::eventFilter(pObject, pEvent);
    }

private:
    std::function<void()> m_onDelete;
};

QLineEdit* NewEdit(QWidget* pParent, const char* pszName, int nTypingLimit)
{
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(QString::fromLatin1(pszName));
    // This limits typing only and is separate from what a record can hold: the name box is given
    // 100, while BuildRecord copies the name with a capacity of 50, terminator included.
    LimitTyping(pEdit, nTypingLimit);
    return pEdit;
}

QLabel* NewLabel(QWidget* pParent, const char* pszText)
{
    auto* pLabel = new QLabel(Tr(pszText), pParent);
    // Keeps Qt from guessing at rich text, so a translated text with angle brackets is shown as
    // written.
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}

QPushButton* NewButton(QWidget* pParent, const char* pszText, const char* pszName)
{
    auto* pButton = new QPushButton(Tr(pszText), pParent);
    pButton->setObjectName(QString::fromLatin1(pszName));
    // Buttons in a QDialog are auto-default unless told otherwise, and one with the focus would
    // take over Enter. With this off, Enter stays with Save, which OnInitDialog makes the default.
    pButton->setAutoDefault(false);
    return pButton;
}

} // namespace

CDlgFileType::CDlgFileType() = default;

CDlgFileType::~CDlgFileType()
{
    // Empty after every run; the pool may already be gone at exit.
    if (!m_listFileTypes.isEmpty())
        FreeWorkingList();
}

// Runs the window until OnOK or OnCancel calls done(). The result is IDOK only if the list was
// saved; closing with nothing to save gives IDCANCEL.
int CDlgFileType::DoModal(QWidget* pParent)
{
    CFileTypeWindow window(pParent);
    window.setObjectName(QStringLiteral("CDlgFileType"));
    window.setModal(true);
    window.m_onAccept = [this] { OnOK(); };
    window.m_onReject = [this] { OnCancel(); };
    m_pWindow = &window;
    OnInitDialog();
    const int nResult = window.exec();
    // OnOK and OnCancel have already emptied the list when they close the window, and a second
    // call then finds nothing to free.
    FreeWorkingList();
    m_pWindow = nullptr;
    return nResult == IDOK ? IDOK : IDCANCEL;
}

// Builds the controls, loads the types, shows the first one and connects the handlers last.
// Connected earlier, the list and kind handlers could react to this filling as if the user had
// made a choice.
int CDlgFileType::OnInitDialog()
{
    QDialog* pWin = m_pWindow;
    pWin->setWindowTitle(Tr("Edit file types"));

    m_pList = new QTreeWidget(pWin);
    m_pList->setObjectName(QStringLiteral("fileTypeList"));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setColumnCount(1);
    m_pList->setHeaderLabels({Tr("File Type Name")});
    m_pList->setColumnWidth(0, 250);
    m_pName = NewEdit(pWin, "typeName", 100);
    m_pExtensions = NewEdit(pWin, "extensions", 100);
    m_pKind = new QComboBox(pWin);
    m_pKind->setObjectName(QStringLiteral("kind"));
    m_pLineComment = NewEdit(pWin, "lineComment", 8);
    m_pCommentStart = NewEdit(pWin, "commentStart", 8);
    m_pCommentEnd = NewEdit(pWin, "commentEnd", 8);
    m_pDelimiters1 = NewEdit(pWin, "delimiters1", 8);
    m_pDelimiters2 = NewEdit(pWin, "delimiters2", 8);
    m_pLineContinuation = NewEdit(pWin, "lineContinuation", 8);
    m_pKeywords = new QPlainTextEdit(pWin);
    m_pKeywords->setObjectName(QStringLiteral("keywords"));
    m_pKeywords->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pKeywords->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pCaseSensitive = new QCheckBox(Tr("Case Sensi&tive"), pWin);
    m_pCaseSensitive->setObjectName(QStringLiteral("caseSensitive"));
    m_pKeywordChars = new QLineEdit(pWin);
    m_pKeywordChars->setObjectName(QStringLiteral("keywordChars"));
    // Hidden from the user: it shows the characters that ShowRecord takes from the record or
    // BuildRecord works out.
    m_pKeywordChars->hide();

    // The keyword box takes 5,000 typed characters; a longer list read from
    // the file is shown whole and may shrink but not grow.
    auto lastChange = std::make_shared<std::pair<int, int>>(0, 0);
    // Held by shared pointers because the lambdas run long after this function has returned. The
    // flag stops the handler from reacting to its own removal of text.
    auto bTrimming = std::make_shared<bool>(false);
    // contentsChange comes before textChanged and is the one that tells where text went in and how
    // much, so it is noted here for the handler below.
    QObject::connect(m_pKeywords->document(), &QTextDocument::contentsChange, pWin,
                     [lastChange](int nPos, int, int nAdded) { *lastChange = {nPos, nAdded}; });
    QObject::connect(m_pKeywords, &QPlainTextEdit::textChanged, pWin, [this, lastChange, bTrimming] {
        if (*bTrimming)
            return;
        // characterCount() includes the paragraph end that a document has even when empty, hence
        // the minus one.
        const int nLength = m_pKeywords->document()->characterCount() - 1;
        const int nExcess = nLength - m_nKeywordLimit;
        if (nExcess <= 0 || lastChange->second <= 0)
            return;
        // Cuts from the end of the text just added and never more than was added, so older text
        // stays. With a limit of 5,000 and 4,990 characters present, pasting 30 at position 100
        // gives an excess of 20, and positions 110 to 130 are removed.
        const int nCut = std::min(nExcess, lastChange->second);
        const int nEnd = lastChange->first + lastChange->second;
        QTextCursor cursor(m_pKeywords->document());
        cursor.setPosition(nEnd - nCut);
        cursor.setPosition(nEnd, QTextCursor::KeepAnchor);
        *bTrimming = true;
        cursor.removeSelectedText();
        *bTrimming = false;
    });

    auto* pAdvanced = NewButton(pWin, "Advanced...", "advanced");
    auto* pAdd = NewButton(pWin, "&Add", "add");
    auto* pModify = NewButton(pWin, "&Modify", "modify");
    auto* pDelete = NewButton(pWin, "&Delete", "delete");
    auto* pSave = NewButton(pWin, "&Save", "save");
    auto* pCancel = NewButton(pWin, "Cancel", "cancel");
    pSave->setDefault(true);

    auto* pComments = new QGroupBox(Tr("Comments Tag"), pWin);
    auto* pCommentGrid = new QGridLayout(pComments);
    pCommentGrid->addWidget(NewLabel(pComments, "Line Tag:"), 0, 0);
    pCommentGrid->addWidget(m_pLineComment, 0, 1);
    pCommentGrid->addWidget(NewLabel(pComments, "Start Tag:"), 1, 0);
    pCommentGrid->addWidget(m_pCommentStart, 1, 1);
    pCommentGrid->addWidget(NewLabel(pComments, "End Tag:"), 2, 0);
    pCommentGrid->addWidget(m_pCommentEnd, 2, 1);
    auto* pTexts = new QGroupBox(Tr("Text Tag:"), pWin);
    auto* pTextGrid = new QGridLayout(pTexts);
    pTextGrid->addWidget(NewLabel(pTexts, "Text Delimiter:"), 0, 0);
    pTextGrid->addWidget(m_pDelimiters1, 0, 1);
    pTextGrid->addWidget(NewLabel(pTexts, "Text Delimiter 2:"), 1, 0);
    pTextGrid->addWidget(m_pDelimiters2, 1, 1);
    pTextGrid->addWidget(NewLabel(pTexts, "Line-continuation Char:"), 2, 0);
    pTextGrid->addWidget(m_pLineContinuation, 2, 1);

    auto* pFields = new QGridLayout;
    int nRow = 0;
    // Shares nRow with the lines below, so the rows follow the order of the calls: the three
    // fields take 0 to 2, the two groups 3 and 4, the keywords' label and box 5 and 6, and the
    // check box with Advanced 7.
    auto addRow = [&](const char* pszLabel, QWidget* pField) {
        pFields->addWidget(NewLabel(pWin, pszLabel), nRow, 0);
        pFields->addWidget(pField, nRow, 1);
        ++nRow;
    };
    addRow("Type Name:", m_pName);
    pFields->addWidget(new QLabel(QStringLiteral("*"), pWin), 0, 2);
    addRow("File Extensions:", m_pExtensions);
    addRow("File Type:", m_pKind);
    pFields->addWidget(pComments, nRow++, 0, 1, 3);
    pFields->addWidget(pTexts, nRow++, 0, 1, 3);
    pFields->addWidget(NewLabel(pWin, "Key Words:"), nRow++, 0, 1, 3);
    pFields->addWidget(m_pKeywords, nRow++, 0, 1, 3);
    pFields->addWidget(m_pCaseSensitive, nRow, 0);
    pFields->addWidget(pAdvanced, nRow++, 1, Qt::AlignRight);
    pFields->addWidget(m_pKeywordChars, nRow++, 0);

    auto* pLeft = new QVBoxLayout;
    pLeft->addWidget(NewLabel(pWin, "File Type List:"));
    pLeft->addWidget(m_pList);
    auto* pTop = new QHBoxLayout;
    pTop->addLayout(pLeft);
    pTop->addLayout(pFields);
    auto* pButtons = new QHBoxLayout;
    for (QPushButton* p : {pAdd, pModify, pDelete})
        pButtons->addWidget(p);
    pButtons->addStretch();
    pButtons->addWidget(pSave);
    pButtons->addWidget(pCancel);
    auto* pMain = new QVBoxLayout(pWin);
    pMain->addLayout(pTop);
    pMain->addLayout(pButtons);

    ClearBoxes();
    // The position in this list is the value stored in m_nKind, since BuildRecord saves the
    // current index. Reordering the entries would change the meaning of types already saved.
    for (const char* psz : {"Simple File", "Web Server Page File", "XML File"})
        m_pKind->addItem(Tr(psz));
    // ClearBoxes also picks index 0, but it ran while the combo box was still empty.
    m_pKind->setCurrentIndex(0);

    FreeWorkingList();
    m_nCurrentIndex = 0;
    m_strReadError.clear();
    if (!LoadFileTypes(m_listFileTypes, 0)) {
        // The user's types are in a file we cannot read: say so now, and
        // never save the (empty) working list over them.
        m_strReadError = Tr("Failed to read file") + u'\n' + FileTypeDataPath() + u'\n' +
                         QString::fromLocal8Bit(std::strerror(errno));
        ShowError(m_strReadError);
    }
    // With an empty list ShowRecord returns at once and the boxes keep the blank state from
    // ClearBoxes.
    FillList();
    ShowRecord();
    if (m_pList->topLevelItemCount() > 0) {
        const QSignalBlocker block(m_pList);
        m_pList->setCurrentItem(m_pList->topLevelItem(0));
    }
    m_bChanged = 0;

    QObject::connect(m_pKind, &QComboBox::currentIndexChanged, pWin, [this] { OnSelChangeKind(); });
    QObject::connect(m_pList, &QTreeWidget::itemSelectionChanged, pWin, [this] { OnItemChanged(); });
    QObject::connect(pAdvanced, &QPushButton::clicked, pWin, [this] { OnAdvanced(); });
    QObject::connect(pAdd, &QPushButton::clicked, pWin, [this] { OnAdd(); });
    QObject::connect(pModify, &QPushButton::clicked, pWin, [this] { OnModify(); });
    QObject::connect(pDelete, &QPushButton::clicked, pWin, [this] { OnDelete(); });
    QObject::connect(pSave, &QPushButton::clicked, pWin, [this] { OnOK(); });
    QObject::connect(pCancel, &QPushButton::clicked, pWin, [this] { OnCancel(); });
    // The list is the filter's parent and deletes it together with itself.
    m_pList->installEventFilter(new CDeleteKeyFilter(m_pList, [this] { OnDelete(); }));
    return 1;
}

// Carries just the name and the two block comment tags between boxes and members; BuildRecord
// reads the boxes directly. Call it with true before using m_strName, which otherwise holds the
// text of an earlier call.
void CDlgFileType::UpdateData(bool bSaveAndValidate)
{
    if (bSaveAndValidate) {
        m_strName = m_pName->text();
        m_strCommentStart = m_pCommentStart->text();
        m_strCommentEnd = m_pCommentEnd->text();
    } else {
        SetLimitedText(m_pName, m_strName);
        SetLimitedText(m_pCommentStart, m_strCommentStart);
        SetLimitedText(m_pCommentEnd, m_strCommentEnd);
    }
}

void CDlgFileType::ClearBoxes()
{
    for (QLineEdit* p : {m_pName, m_pExtensions, m_pLineComment, m_pCommentStart, m_pCommentEnd,
                         m_pDelimiters1, m_pDelimiters2, m_pLineContinuation, m_pKeywordChars})
        SetLimitedText(p, QString());
    // Set before the text, because the textChanged handler compares against it.
    m_nKeywordLimit = kKeywordTypingLimit;
    m_pKeywords->setPlainText(QString());
    m_pKind->setCurrentIndex(0);
    m_pCaseSensitive->setChecked(true);
    // Enabled explicitly, since the kind's signal comes only when the index really changes, and
    // the boxes may still be disabled from an XML type.
    m_pKeywords->setEnabled(true);
    m_pCaseSensitive->setEnabled(true);
    m_dlgAdvanced.SetFileKind(0);
    m_dlgAdvanced.SetValues(u"", u"", u"", u"", 0, 4, u"", 0, 0, 4);
}

// Fills the boxes and the advanced dialog from the record at m_nCurrentIndex. An index outside the
// list leaves them as they are.
void CDlgFileType::ShowRecord()
{
    if (m_nCurrentIndex < 0 || m_nCurrentIndex >= m_listFileTypes.size())
        return;
    const struFileType* p = m_listFileTypes[m_nCurrentIndex];
    SetLimitedText(m_pName, FromField(p->m_szName));
    SetLimitedText(m_pExtensions, FromField(p->m_szExtensions));
    {
        // The kind's own handler is for the user's choice.
        const QSignalBlocker block(m_pKind);
        // A kind the combo box does not list is shown as no selection rather than as a wrong one.
        m_pKind->setCurrentIndex(p->m_nKind >= 0 && p->m_nKind < m_pKind->count() ? p->m_nKind : -1);
    }
    SetLimitedText(m_pLineComment, FromField(p->m_szLineComment));
    SetLimitedText(m_pCommentStart, FromField(p->m_szBlockCommentStart));
    SetLimitedText(m_pCommentEnd, FromField(p->m_szBlockCommentEnd));
    SetLimitedText(m_pDelimiters1, JoinDelimiters(&p->m_szTextDelimiters[0]));
    SetLimitedText(m_pDelimiters2, JoinDelimiters(&p->m_szTextDelimiters[3]));
    SetLimitedText(m_pLineContinuation, FromField(p->m_szLineContinuation));
    m_pCaseSensitive->setChecked(p->m_bCaseSensitive != 0);
    SetLimitedText(m_pKeywordChars, FromField(p->m_szKeywordChars));

    QStringList keywords = p->m_pKeywordMap ? p->m_pKeywordMap->keys() : QStringList();
    // Sorted here, so the display does not depend on the order in which the map returns its keys.
    std::sort(keywords.begin(), keywords.end(), LessByCodeUnits);
    QString text;
    for (const QString& keyword : keywords)
        text += keyword + u'\n';
    // Must be raised before setPlainText, or the textChanged handler would trim a long list while
    // it is being shown. A text of 7,200 characters sets the limit to 7,200, one of 300 leaves it
    // at 5,000.
    m_nKeywordLimit = std::max<int>(kKeywordTypingLimit, static_cast<int>(text.size()));
    m_pKeywords->setPlainText(text);

    const bool bKeywords = p->m_nKind != nFILE_KIND_XML;
    m_pKeywords->setEnabled(bKeywords);
    m_pCaseSensitive->setEnabled(bKeywords);

    m_dlgAdvanced.SetFileKind(p->m_nKind);
    m_dlgAdvanced.SetValues(p->m_szWebCodeStartTag, p->m_szWebCodeEndTag, p->m_szCodeBlockStartTag,
                            p->m_szCodeBlockEndTag, p->m_nTabType, p->m_nTabSize, p->m_szFileTags,
                            p->m_nTagType, p->m_nIndentType, p->m_nIndentSize);
}

// Row i always stands for m_listFileTypes[i]; OnDelete and OnItemChanged use row numbers as list
// indices, so call this after adding, removing or renaming a record. The rebuild drops the
// selection, and the blocked signals keep OnItemChanged from running meanwhile.
void CDlgFileType::FillList()
{
    const QSignalBlocker block(m_pList);
    m_pList->clear();
    for (const struFileType* p : m_listFileTypes)
        m_pList->addTopLevelItem(new QTreeWidgetItem(QStringList{FromField(p->m_szName)}));
}

// Makes a new record from the boxes and the advanced dialog, or returns null if none can be had.
// The caller owns the result and must put it into the working list or free it. It also refreshes
// the hidden keyword character box, even when it is called only for a comparison.
struFileType* CDlgFileType::BuildRecord()
{
    struFileType* p = NewFileType();
    if (!p)
        return nullptr;
    CopyFileTypeText(p->m_szName, kNameCapacity, m_pName->text());
    // The whole list the field holds: the shipped types list more than 49
    // characters, and a cut list would lose extensions at the next save.
    CopyFileTypeText(p->m_szExtensions, nFILE_TYPE_LONG_TEXT, m_pExtensions->text());
    p->m_nKind = m_pKind->currentIndex();
    CopyFileTypeText(p->m_szLineComment, nFILE_TYPE_MARKER, m_pLineComment->text());
    CopyFileTypeText(p->m_szBlockCommentStart, nFILE_TYPE_MARKER, m_pCommentStart->text());
    CopyFileTypeText(p->m_szBlockCommentEnd, nFILE_TYPE_MARKER, m_pCommentEnd->text());
    SplitDelimiters(m_pDelimiters1->text(), &p->m_szTextDelimiters[0]);
    SplitDelimiters(m_pDelimiters2->text(), &p->m_szTextDelimiters[3]);
    CopyFileTypeText(p->m_szLineContinuation, nFILE_TYPE_MARKER, m_pLineContinuation->text());
    CopyFileTypeText(p->m_szReserved, nFILE_TYPE_MARKER, u"RESERVED");
    const bool bCase = m_pCaseSensitive->isChecked();
    p->m_bCaseSensitive = bCase ? 1 : 0;

    QString text;
    // An XML type gets an empty keyword map, whatever the disabled box still contains.
    if (p->m_nKind != nFILE_KIND_XML) {
        // The raw text keeps non-breaking spaces; paragraph ends become LF.
        text = m_pKeywords->document()->toRawText().left(kKeywordReadLimit);
        text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    }
    // Without case sensitivity the keywords are stored in upper case, so "while" and "While"
    // become the same key.
    if (!bCase)
        text = ToUpperAscii(text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // Two passes shorten runs of line ends: four become two and then one. Longer runs can leave
    // blank lines, which the loop below skips.
    text.replace(QStringLiteral("\n\n"), QStringLiteral("\n")).replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    p->m_pKeywordMap = NewFileTypeMap();
    if (p->m_pKeywordMap) {
        for (QString line : text.split(u'\n')) {
            if (line.isEmpty())
                continue;
            // Written back, a line ending in the record end would split it.
            if (line.endsWith(u"<<<>>>"))
                line.chop(1);
            p->m_pKeywordMap->insert(line, line);
        }
    }

    // With case off the text is already upper case, so a lower-case copy is searched too. The
    // keyword "x-y" then contributes X, Y, x, y and the hyphen.
    const QString lower = bCase ? QString() : text.toLower();
    QString chars;
    // Goes through the 94 visible ASCII characters, 33 to 126, in rising order, so blanks, control
    // characters and anything beyond ASCII are never included. Word characters are taken for every
    // kind, others only if a keyword contains them.
    for (char16_t ch = u'!'; ch <= u'~'; ++ch) {
        if (CGlobalComponent::IsWordChar(ch) ||
            (p->m_nKind != nFILE_KIND_XML && (text.contains(QChar(ch)) || lower.contains(QChar(ch)))))
            chars += QChar(ch);
    }
    SetLimitedText(m_pKeywordChars, chars);
    CopyFileTypeText(p->m_szKeywordChars, nFILE_TYPE_LONG_TEXT, chars);

    int nTabType = 0, nTabSize = 0, nTagType = 0, nIndentType = 0, nIndentSize = 0;
    m_dlgAdvanced.GetValues(p->m_szWebCodeStartTag, p->m_szWebCodeEndTag, p->m_szCodeBlockStartTag,
                            p->m_szCodeBlockEndTag, nTabType, nTabSize, p->m_szFileTags, nTagType,
                            nIndentType, nIndentSize);
    p->m_nTabType = nTabType;
    p->m_nTabSize = nTabSize;
    p->m_nTagType = nTagType;
    p->m_nIndentType = nIndentType;
    p->m_nIndentSize = nIndentSize;
    // Must come before ParseFileTags, so that the map is filled from the same upper-case text the
    // record stores.
    if (!bCase)
        {
        int n = 0;
        while (p->m_szFileTags[n])
            ++n;
        CGlobalComponent::ToUpperAscii(p->m_szFileTags, n);
    }
    p->m_pFileTagMap = NewFileTypeMap();
    if (p->m_pFileTagMap)
        ParseFileTags(p->m_szFileTags, p->m_pFileTagMap);
    return p;
}

void CDlgFileType::ShowError(const QString& strText)
{
    PlatformMessageBox(strText, Tr("Error"), MB_OK | MB_ICONERROR);
}

// Stops at the first box that fails, shows the reason, moves the focus there and returns 0. DoAdd
// and DoModify call it before they build a record.
int CDlgFileType::CheckBoxes()
{
    UpdateData(true);
    const QString strName = m_strName.trimmed();
    if (strName.isEmpty()) {
        ShowError(Tr("File type name can't be empty!"));
        m_pName->setFocus();
        return 0;
    }
    if (m_pExtensions->text().isEmpty()) {
        ShowError(Tr("File extensions can't be empty!"));
        m_pExtensions->setFocus();
        return 0;
    }
    // Both tags or neither: the test is true when exactly one of them is empty.
    if (m_strCommentStart.isEmpty() != m_strCommentEnd.isEmpty()) {
        ShowError(Tr("Comment start tag and end doesn't match!"));
        (m_strCommentStart.isEmpty() ? m_pCommentStart : m_pCommentEnd)->setFocus();
        return 0;
    }
    m_strName = strName;
    // Writes the trimmed name back to its box, which is where BuildRecord takes it from.
    UpdateData(false);
    return 1;
}

int CDlgFileType::FindByName(const QString& strName) const
{
    // Compared as the record would hold the name.
    const QString strKey = AsRecordText(strName.trimmed(), kNameCapacity);
    for (int i = 0; i < m_listFileTypes.size(); ++i)
        if (FromField(m_listFileTypes[i]->m_szName).compare(strKey, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Builds a temporary record from the boxes and compares it with the one at m_nCurrentIndex, so
// undoing an edit by hand counts as no change.
int CDlgFileType::IsShownRecordChanged()
{
    if (m_nCurrentIndex < 0 || m_nCurrentIndex >= m_listFileTypes.size()) {
        // With no record behind the boxes, a typed type is unsaved work.
        return m_pName->text().trimmed().isEmpty() ? 0 : 1;
    }
    struFileType* pBuilt = BuildRecord();
    // If no record can be built, the boxes are reported as changed, so that edits are not dropped
    // without a question.
    if (!pBuilt)
        return 1;
    const bool bSame = SameRecord(pBuilt, m_listFileTypes[m_nCurrentIndex]);
    FreeFileType(pBuilt);
    return bSame ? 0 : 1;
}

// Adds the boxes as a new type to the working list only. Returns 0 and leaves the list alone if a
// check fails, the name is taken or no record can be built.
int CDlgFileType::DoAdd()
{
    if (!CheckBoxes())
        return 0;
    if (FindByName(m_strName) >= 0) {
        ShowError(Tr("File type already exists!"));
        return 0;
    }
    struFileType* p = BuildRecord();
    if (!p)
        return 0;
    m_listFileTypes.append(p);
    FillList();
    // Points at the new last entry, so the boxes are now compared with the record just made from
    // them. With three types before, the new one has index 3.
    m_nCurrentIndex = static_cast<int>(m_listFileTypes.size()) - 1;
    m_bChanged = 1;
    return 1;
}

// Replaces the type whose name is in the name box, which need not be the one selected in the list.
// A changed name that matches no type is refused here and has to go through Add.
int CDlgFileType::DoModify()
{
    if (!CheckBoxes())
        return 0;
    const int nIndex = FindByName(m_strName);
    if (nIndex < 0) {
        ShowError(Tr("File type doesn't exist!"));
        return 0;
    }
    struFileType* p = BuildRecord();
    if (!p)
        return 0;
    // The old record is freed only after the new one exists, so a failed build leaves the list
    // intact.
    FreeFileType(m_listFileTypes[nIndex]);
    m_listFileTypes[nIndex] = p;
    FillList();
    m_bChanged = 1;
    return 1;
}

void CDlgFileType::OnAdd()
{
    DoAdd();
}

void CDlgFileType::OnModify()
{
    DoModify();
}

void CDlgFileType::OnDelete()
{
    QList<int> rows;
    for (QTreeWidgetItem* pItem : m_pList->selectedItems())
        rows.append(m_pList->indexOfTopLevelItem(pItem));
    if (rows.isEmpty()) {
        ShowError(Tr("Please select a file type to delete!"));
        return;
    }
    if (PlatformMessageBox(Tr("Are you sure to delete the selected file types?"), Tr("Corvantis"),
                           MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Removes from the highest row down, so the rows still to come keep their numbers. For rows 1
    // and 3, removing 1 first would move the other to 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int nRow : rows) {
        if (nRow < 0 || nRow >= m_listFileTypes.size())
            continue;
        FreeFileType(m_listFileTypes[nRow]);
        m_listFileTypes.removeAt(nRow);
    }
    FillList();
    m_nCurrentIndex = 0;
    ShowRecord();
    ClearBoxes();
    m_bChanged = 1;
}

void CDlgFileType::OnAdvanced()
{
    // The values stay in m_dlgAdvanced until BuildRecord fetches them; no record is altered here.
    m_dlgAdvanced.DoModal(m_pWindow);
}

void CDlgFileType::OnSelChangeKind()
{
    // Only disables the boxes and keeps their text, so switching to XML and back before saving
    // loses no keywords.
    const bool bKeywords = m_pKind->currentIndex() != nFILE_KIND_XML;
    m_pKeywords->setEnabled(bKeywords);
    m_pCaseSensitive->setEnabled(bKeywords);
}

void CDlgFileType::OnItemChanged()
{
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty())
        return;
    // Several rows can be selected at once. The current one is shown if it is part of the
    // selection; after it has been deselected, the first selected one takes its place.
    QTreeWidgetItem* pItem = m_pList->currentItem();
    if (!pItem || !pItem->isSelected())
        pItem = selected.first();
    const int nRow = m_pList->indexOfTopLevelItem(pItem);
    UpdateData(true);
    if (nRow < 0 || nRow == m_nCurrentIndex)
        return;
    // An empty name skips the question, as the boxes then hold no type that could be saved.
    if (!m_strName.isEmpty() && IsShownRecordChanged()) {
        if (PlatformMessageBox(
                Tr("You have made change to the file type. Do you want to save your changes?"),
                Tr("Corvantis"), MB_YESNO | MB_ICONQUESTION) == IDYES)
            return;
    }
    m_nCurrentIndex = nRow;
    ShowRecord();
}

void CDlgFileType::OnOK()
{
    UpdateData(true);
    // Taken before DoModify or DoAdd runs, since both change the list this compares with.
    const int bShownChanged = IsShownRecordChanged();
    // With nothing to save, the file is left alone and the caller gets IDCANCEL, the same as after
    // Cancel.
    if (!m_bChanged && !bShownChanged) {
        FreeWorkingList();
        m_pWindow->done(IDCANCEL);
        return;
    }
    // Checked before anything is written, and the window stays open, so Cancel is the way out
    // after a failed read.
    if (!m_strReadError.isEmpty()) {
        ShowError(m_strReadError);
        return;
    }
    if (!m_strName.isEmpty() && bShownChanged) {
        // A shown record that fails its check has shown why; the working
        // list is written without it.
        if (FindByName(m_strName) >= 0)
            DoModify();
        else
            DoAdd();
    }
    if (!SaveFileTypes(m_listFileTypes)) {
        // Nothing is lost: the working list and the boxes stay as they are.
        ShowError(Tr("Failed to write file") + u'\n' + FileTypeDataPath());
        return;
    }
    // Freed only after the save has succeeded, because a failed one returns above and the user can
    // try again with the same list.
    FreeWorkingList();
    m_pWindow->done(IDOK);
}

void CDlgFileType::OnCancel()
{
    UpdateData(true);
    // m_bChanged covers changes already in the working list, the second test those still only in
    // the boxes. Answering Yes returns to the open window with nothing written, and saving is then
    // up to the Save button.
    if (m_bChanged || (!m_strName.isEmpty() && IsShownRecordChanged())) {
        if (PlatformMessageBox(
                Tr("You have made change to the file type. Do you want to save your changes?"),
                Tr("Corvantis"), MB_YESNO | MB_ICONQUESTION) == IDYES)
            return;
    }
    FreeWorkingList();
    m_pWindow->done(IDCANCEL);
}

// Frees the records and then empties the list. Clearing is what makes a repeated call harmless, as
// pointers left behind would be freed twice.
void CDlgFileType::FreeWorkingList()
{
    for (struFileType* p : m_listFileTypes)
        FreeFileType(p);
    m_listFileTypes.clear();
}
