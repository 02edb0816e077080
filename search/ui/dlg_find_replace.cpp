/*
 * Builds one find and replace panel with all its controls, which a Layout method then cuts down to
 * find, replace, or either of them over files. The action buttons and Enter end in Run, which
 * checks the input, records the boxes in the shared histories, sets g_nSearchFlags and hands the
 * job to the frame, by message or, for files, by a direct call. The hex state is held twice: the
 * check box shows the mode chosen, m_bHexMode the mode the boxes' text is written in. A change of
 * mode must therefore record the boxes before it refills them. Showing the panel first applies a
 * preset from the globals, then refills the boxes and resets the scope.
 */
#include "search/ui/dlg_find_replace.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/search_flags.h"
#include "core/ui/dlg_file_select.h"
#include "core/ui/dlg_output_window.h"
#include "editor/edit_base.h"
#include "editor/edit_flags.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "search/ui/dlg_fr_string.h"
#include "search/ui/dlg_regex_input.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// The boxes take at most this many characters, a preset as many bytes.
constexpr int FIND_BOX_LIMIT = 10000;

// Typing stops at the limit; a preset set by the panel may be longer (the
// hexadecimal form of 10,000 bytes).
class CLengthLimit : public QValidator {
public:
    explicit CLengthLimit(QObject* pParent) : QValidator(pParent) {}
    State validate(QString& strInput, int&) const override
    {
        return strInput.size() <= FIND_BOX_LIMIT ? Acceptable : Invalid;
    }
};

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// The decimal id becomes the object name, which is how Control finds a widget later. Returning the
// pointer with its own type lets a control be created, named and stored in one expression.
template <class T>
T* Named(T* p, int nId)
{
    p->setObjectName(QString::number(nId));
    return p;
}

QComboBox* NewHistoryBox(QWidget* pParent, int nId)
{
    auto* p = Named(new QComboBox(pParent), nId);
    p->setEditable(true);
    // Enter in the box adds no item of its own; the items come from the histories through Fill.
    p->setInsertPolicy(QComboBox::NoInsert);
    // The search runs with exactly the text typed: the drop-down offers the
    // history, nothing completes inline (the default completer would turn
    // "a" into "aaa", and "app" into "APP" whatever Match Case says).
    p->setCompleter(nullptr);
    p->setMinimumContentsLength(30);
    return p;
}

QString EntryShown(const struFRData* p, bool bHex)
{
    // Each byte takes three units ("41 "), with one more for the NUL: two bytes need a buffer of 7
    // and give a text of 6. The max keeps a negative count from becoming a huge size.
    if (bHex) {
        std::vector<char16_t> text(size_t(std::max(p->m_nByteCount, 0)) * 3 + 1);
        const int n = FormatHexBytes(p->m_pBytes, p->m_nByteCount, text.data());
        return QString::fromUtf16(text.data(), n);
    }
    return QString::fromUtf16(p->m_pszText, p->m_nCharCount);
}

void Fill(QComboBox* pBox, const CFRDataList& list, bool bHex)
{
    pBox->clear();
    for (const struFRData* p : list)
        if (p)
            pBox->addItem(EntryShown(p, bHex));
    // The list runs from the most recent entry, so index 0 puts the last recorded text into the
    // edit line, over whatever was typed there. Text that must survive a refill has to be recorded
    // first.
    if (pBox->count() > 0)
        pBox->setCurrentIndex(0);
}

} // namespace

CDlgFindReplace::CDlgFindReplace(CFindPanelFrame* pFrame, QWidget* pParent)
    : QDialog(pParent, Qt::Tool), m_pFrame(pFrame)
{
    setWindowTitle(Tr("Find and replace"));
    auto* pOuter = new QHBoxLayout(this);
    // The row numbers are fixed: 0 find, 1 replace, 2 directories, 3 file filter, 4 options. The
    // Layout methods hide rows by these numbers, so a row moved here has to be moved there too.
    m_pGrid = new QGridLayout;
    pOuter->addLayout(m_pGrid, 1);
    auto* pButtons = new QVBoxLayout;
    pOuter->addLayout(pButtons);

    const auto label = [this](int nId, const char* psz) { return Named(new QLabel(Tr(psz), this), nId); };
    const auto more = [this](int nId) {
        auto* p = Named(new QPushButton(QStringLiteral("..."), this), nId);
        // Push buttons in a QDialog are auto-default, and one that has the focus would take Enter
        // as its own click. With this off, Enter goes on to keyPressEvent and OnOK picks the
        // action.
        p->setAutoDefault(false);
        return p;
    };
    m_pFind = NewHistoryBox(this, IDC_FIND);
    m_pReplace = NewHistoryBox(this, IDC_REPLACE);
    m_pDirList = NewHistoryBox(this, IDC_DIR_LIST);
    m_pFileFilter = NewHistoryBox(this, IDC_FILE_FILTER);
    // Only the find and replace boxes get the limit; the directory and filter boxes take a text of
    // any length.
    m_pFind->setValidator(new CLengthLimit(m_pFind));
    m_pReplace->setValidator(new CLengthLimit(m_pReplace));
    m_pGrid->addWidget(label(IDC_FIND_LABEL, "Find:"), 0, 0);
    m_pGrid->addWidget(m_pFind, 0, 1);
    QPushButton* pFindMore = more(IDC_FIND_MORE);
    m_pGrid->addWidget(pFindMore, 0, 2);
    m_pGrid->addWidget(label(IDC_REPLACE_LABEL, "Replace With:"), 1, 0);
    m_pGrid->addWidget(m_pReplace, 1, 1);
    QPushButton* pReplaceMore = more(IDC_REPLACE_MORE);
    m_pGrid->addWidget(pReplaceMore, 1, 2);
    m_pGrid->addWidget(label(IDC_DIR_LABEL, "Directory List:"), 2, 0);
    m_pGrid->addWidget(m_pDirList, 2, 1);
    QPushButton* pBrowse = more(IDC_DIR_BROWSE);
    m_pGrid->addWidget(pBrowse, 2, 2);
    m_pGrid->addWidget(label(IDC_FILTER_LABEL, "File of Type:"), 3, 0);
    m_pGrid->addWidget(m_pFileFilter, 3, 1);
    m_pExclude = Named(new QCheckBox(Tr("Exclude"), this), IDC_EXCLUDE);
    m_pGrid->addWidget(m_pExclude, 3, 2, 1, 2);

    auto* pOptions = new QGridLayout;
    m_pOptionsGrid = pOptions;
    m_pGrid->addLayout(pOptions, 4, 0, 1, 4);
    m_pMatchCase = Named(new QCheckBox(Tr("Match &Case"), this), IDC_MATCH_CASE);
    m_pWholeWord = Named(new QCheckBox(Tr("&Whole Word Only"), this), IDC_WHOLE_WORD);
    m_pRegular = Named(new QCheckBox(Tr("Regular &Expression"), this), IDC_REGULAR_EXPRESSION);
    m_pHex = Named(new QCheckBox(Tr("In &Hex Mode"), this), IDC_HEX_MODE);
    pOptions->addWidget(m_pMatchCase, 0, 0);
    pOptions->addWidget(m_pWholeWord, 1, 0);
    pOptions->addWidget(m_pRegular, 2, 0);
    pOptions->addWidget(m_pHex, 3, 0);
    auto* pGroup = Named(new QGroupBox(Tr("Search In"), this), IDC_SEARCH_IN);
    m_pSearchIn = pGroup;
    auto* pScope = new QVBoxLayout(pGroup);
    // The three radio buttons share the group box as parent, which is what makes them exclude one
    // another.
    m_pSelection = Named(new QRadioButton(Tr("&Selection"), pGroup), IDC_SELECTION);
    m_pCurrentFile = Named(new QRadioButton(Tr("Curren&t File"), pGroup), IDC_CURRENT_FILE);
    m_pAllOpen = Named(new QRadioButton(Tr("All &Open Files"), pGroup), IDC_ALL_OPEN_FILES);
    pScope->addWidget(m_pSelection);
    pScope->addWidget(m_pCurrentFile);
    pScope->addWidget(m_pAllOpen);
    m_pCurrentFile->setChecked(true);
    pOptions->addWidget(pGroup, 0, 1, 4, 1);

    const auto button = [&](int nId, const char* psz) {
        auto* p = Named(new QPushButton(Tr(psz), this), nId);
        p->setAutoDefault(false);
        pButtons->addWidget(p);
        return p;
    };
    m_pFindNext = button(IDC_FIND_NEXT, "&Find Next");
    m_pFindPrev = button(IDC_FIND_PREV, "Find Pre&v");
    m_pReplaceButton = button(IDC_REPLACE_BUTTON, "&Replace");
    m_pFindAll = button(IDC_FIND_ALL, "Find &All");
    m_pReplaceAll = button(IDC_REPLACE_ALL, "Replace A&ll");
    m_pOptions = button(IDC_OPTIONS, ">>");
    pButtons->addStretch(1);

    connect(m_pFindNext, &QPushButton::clicked, this, [this] { OnFindNext(); });
    connect(m_pFindPrev, &QPushButton::clicked, this, [this] { OnFindPrev(); });
    connect(m_pReplaceButton, &QPushButton::clicked, this, [this] { OnReplace(); });
    connect(m_pFindAll, &QPushButton::clicked, this, [this] { OnFindAll(); });
    connect(m_pReplaceAll, &QPushButton::clicked, this, [this] { OnReplaceAll(); });
    connect(m_pOptions, &QPushButton::clicked, this, [this] { OnOptionsMenu(); });
    connect(pBrowse, &QPushButton::clicked, this, [this] { OnBrowseDirectories(); });
    connect(pFindMore, &QPushButton::clicked, this, [this] { OnFindMore(); });
    connect(pReplaceMore, &QPushButton::clicked, this, [this] { OnReplaceMore(); });
    // clicked fires for the user's clicks but not for setChecked, so the handlers can change each
    // other's boxes without calling one another. Code that sets a box itself must call the handler
    // too, as ApplyPreset does.
    connect(m_pHex, &QCheckBox::clicked, this, [this] { OnHexMode(); });
    connect(m_pRegular, &QCheckBox::clicked, this, [this] { OnRegularExpression(); });
    for (QRadioButton* p : {m_pSelection, m_pCurrentFile, m_pAllOpen})
        connect(p, &QRadioButton::clicked, this, [this] { UpdateScopeControls(); });

    FillHistoryCombos();
    // Comes after the filling, which puts the latest recorded filter in the line. When the panel
    // is shown the boxes are filled again, so a recorded filter then takes the place of this one.
    m_pFileFilter->setEditText(QStringLiteral("*.*"));
}

// Ties the panel to a compare frame. With the options button disabled, its menu can't be opened
// from the panel, so the output window and export choices stay as they are.
void CDlgFindReplace::SetCmpFrame(CFindPanelFrame* pFrame)
{
    m_pFrame = pFrame;
    m_bCompareFrame = 1;
    m_pOptions->setEnabled(false);
}

// Looks a control up by the name Named gave it, through nested parents as well, so the radio
// buttons inside the group are found. Null for an id without a widget; menu entries are actions,
// not widgets, and are not found here.
QWidget* CDlgFindReplace::Control(int nId) const { return findChild<QWidget*>(QString::number(nId)); }

// ---------------------------------------------------------------------------
// Layouts

void CDlgFindReplace::SetRowVisible(int nRow, bool bVisible)
{
    // An empty cell gives no item and a nested layout gives an item without a widget; both are
    // passed over. A widget that spans columns is met once for each of them, which changes
    // nothing.
    for (int c = 0; c < m_pGrid->columnCount(); ++c)
        if (QLayoutItem* p = m_pGrid->itemAtPosition(nRow, c))
            if (p->widget())
                p->widget()->setVisible(bVisible);
}

// In the in-files layouts the two right-hand options stand beside
// "Match Case" and "Whole Word Only", where the scope group was.
void CDlgFindReplace::PlaceOptionsBesideCase()
{
    // Adding a widget that is already in the grid moves it. The scope group is hidden, not
    // deleted, because OptionBits and UpdateScopeControls still read its radio buttons.
    m_pOptionsGrid->addWidget(m_pRegular, 0, 1);
    m_pOptionsGrid->addWidget(m_pHex, 1, 1);
    m_pSearchIn->hide();
}

// The hidden boxes keep their text and RecordSearchHistory still reads them, so the replace text
// goes into the history from this layout as well.
void CDlgFindReplace::LayoutFind()
{
    m_bFindOnly = 1;
    setWindowTitle(Tr("Find"));
    SetRowVisible(1, false);
    SetRowVisible(2, false);
    SetRowVisible(3, false);
    m_pReplaceButton->hide();
    m_pReplaceAll->hide();
}

void CDlgFindReplace::LayoutReplace()
{
    m_bFindOnly = 0;
    m_bInFiles = 0;
    SetRowVisible(2, false);
    SetRowVisible(3, false);
    // Hiding the button also turns the action off: Run refuses Find All while this button is
    // hidden.
    m_pFindAll->hide();
}

void CDlgFindReplace::LayoutFindInFiles()
{
    m_bFindOnly = 1;
    m_bInFiles = 1;
    setWindowTitle(Tr("Find"));
    SetRowVisible(1, false);
    PlaceOptionsBesideCase();
    for (QWidget* p : {m_pFindNext, m_pFindPrev, m_pReplaceButton, m_pReplaceAll})
        static_cast<QPushButton*>(p)->hide();
}

void CDlgFindReplace::LayoutReplaceInFiles()
{
    m_bInFiles = 1;
    PlaceOptionsBesideCase();
    // OnOK tells the two in-files layouts apart by whether Find All is hidden.
    for (QWidget* p : {m_pFindNext, m_pFindPrev, m_pReplaceButton, m_pFindAll})
        static_cast<QPushButton*>(p)->hide();
}

// ---------------------------------------------------------------------------
// Boxes and histories

void CDlgFindReplace::SetFindText(const QString& strText) { m_pFind->setEditText(strText); }

// Passes m_bHexMode rather than the check box: after a click on the box its state is already the
// new one, while the texts are still written in the old one. Recording also makes the find text
// the current find entry, which Run relies on.
void CDlgFindReplace::RecordSearchHistory(CEditBase* pEditor)
{
    ::RecordSearchHistory(pEditor, m_bHexMode, m_pFind->currentText(), m_pReplace->currentText(),
                          m_pDirList->currentText(), m_pFileFilter->currentText());
}

void CDlgFindReplace::FillHistoryCombos()
{
    // Reads the check box, so the entries appear in the mode just chosen. Directory and filter
    // entries have no bytes and are shown as text in both modes.
    const bool bHex = m_pHex->isChecked();
    Fill(m_pFind, g_listFindData, bHex);
    Fill(m_pReplace, g_listReplaceData, bHex);
    Fill(m_pDirList, g_listDirList, false);
    Fill(m_pFileFilter, g_listFileFilter, false);
}

int CDlgFindReplace::PrepareRegularParser()
{
    // The parser is a global shared object, so its mode is set and it is reset on each call, even
    // when a box is empty. The replace text is parsed only in a layout that can replace.
    g_regularParser.SetHexMode(m_bHexMode);
    g_regularParser.Reset();
    if (!m_pFind->currentText().isEmpty())
        g_regularParser.ParseRegularExpression(m_pFind->currentText());
    if (!m_bFindOnly && !m_pReplace->currentText().isEmpty())
        g_regularParser.ParseReplaceString(m_pReplace->currentText());
    return 1;
}

// Adds the paths to a list separated by semicolons, leaving out those already in it. With "/x/a"
// in the box and the paths "/a" and "/x/a", the text becomes "/x/a;", then "/x/a;/a;", and the
// second path is skipped. No paths leave the text as it was.
QString CDlgFindReplace::AppendDirectoryPaths(const QString& strBox, const QStringList& paths)
{
    QString strResult = strBox;
    for (const QString& strPath : paths) {
        if (!strResult.isEmpty() && !strResult.endsWith(u';'))
            strResult += u';';
        // Items are compared whole: "/a" is not listed in "/x/a;".
        if (!strResult.split(u';', Qt::SkipEmptyParts).contains(strPath))
            strResult += strPath + u';';
    }
    return strResult;
}

void CDlgFindReplace::OnBrowseDirectories()
{
    // The dialog is given a pointer to this list, so the list is declared first and outlives it.
    QStringList paths;
    CDlgSelectUpload dlg(this);
    dlg.SetModeFindReplace();
    dlg.SetResultArray(&paths);
    if (dlg.DoModal() != IDOK)
        return;
    m_pDirList->setEditText(AppendDirectoryPaths(m_pDirList->currentText(), paths));
}

void CDlgFindReplace::OnFindMore()
{
    // For a pattern, the input dialog returns an expression and its target string together, so
    // both boxes are overwritten; cancelling leaves both as they were. Plain text goes to the
    // multi-line editor instead.
    if (!m_pRegular->isChecked()) {
        EditMultiLine(m_pFind);
        return;
    }
    CDlgRegexInput dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    m_pFind->setEditText(dlg.GetExpression());
    m_pReplace->setEditText(dlg.GetTargetString());
}

void CDlgFindReplace::OnReplaceMore() { EditMultiLine(m_pReplace); }

void CDlgFindReplace::EditMultiLine(QComboBox* pBox)
{
    // The whole text goes and comes back: a preset may be longer than what
    // the box takes typed, and CR LF makes a text longer still.
    CDlgFRString dlg(this);
    dlg.SetText(CDlgFRString::ToCRLF(pBox->currentText()));
    if (dlg.DoModal() != IDOK)
        return;
    pBox->setEditText(dlg.GetText());
}

// ---------------------------------------------------------------------------
// Option boxes and scope

void CDlgFindReplace::OnRegularExpression()
{
    // A pattern excludes Match Case, Whole Word Only and hex mode: the three are cleared and
    // disabled, so none of them adds a flag. Turning the pattern off enables them again but
    // doesn't bring back their earlier checks.
    const bool bPattern = m_pRegular->isChecked();
    for (QCheckBox* p : {m_pMatchCase, m_pWholeWord, m_pHex}) {
        if (bPattern)
            p->setChecked(false);
        p->setEnabled(!bPattern);
    }
}

void CDlgFindReplace::OnHexMode()
{
    // The boxes belong to the old mode: record them in it.
    RecordSearchHistory(m_pFrame ? m_pFrame->GetActiveTextEditor() : nullptr);
    // The entry just recorded is first in its list, so the same text comes back in the other
    // notation: "A" recorded without an editor returns as "41 ".
    FillHistoryCombos();
    const bool bHex = m_pHex->isChecked();
    // Changed only after the recording above; set earlier, it would have plain text read as
    // hexadecimal digits, or the reverse.
    m_bHexMode = bHex;
    if (bHex) {
        // Bytes are compared as they are, so case matching is forced on and the other two options
        // off, and all three are locked. Leaving hex mode unlocks them, but Match Case stays
        // checked.
        m_pMatchCase->setChecked(true);
        m_pWholeWord->setChecked(false);
        m_pRegular->setChecked(false);
    }
    for (QCheckBox* p : {m_pMatchCase, m_pWholeWord, m_pRegular})
        p->setEnabled(!bHex);
}

void CDlgFindReplace::UpdateScopeControls()
{
    // A column-mode editor can't be searched by selection, so that choice falls back to the
    // current file. This happens before the scope is read below, so that g_bSearchInSelection and
    // the buttons follow the corrected choice. The step buttons work only for the current file.
    CEditBase* pEditor = m_pFrame ? m_pFrame->GetActiveTextEditor() : nullptr;
    const bool bColumn = pEditor && (pEditor->m_nEditFlags & EF_COLUMN_MODE);
    if (bColumn && m_pSelection->isChecked())
        m_pCurrentFile->setChecked(true);
    m_pSelection->setEnabled(!bColumn);
    g_bSearchInSelection = m_pSelection->isChecked() ? 1 : 0;
    const bool bStep = !m_pSelection->isChecked() && !m_pAllOpen->isChecked();
    for (QPushButton* p : {m_pFindNext, m_pFindPrev, m_pReplaceButton})
        p->setEnabled(bStep);
}

// ---------------------------------------------------------------------------
// Actions

int CDlgFindReplace::OptionBits(bool bScope) const
{
    // Collects the flags from the boxes, starting from the output window's. The hex state is left
    // out, so a caller that needs it adds it. With bScope 0 neither scope flag is set, which is
    // how a single Replace is sent.
    int n = m_nOutputFlag;
    if (m_pMatchCase->isChecked())
        n |= FR_MATCH_CASE;
    if (m_pWholeWord->isChecked())
        n |= FR_WHOLE_WORD;
    if (m_pRegular->isChecked())
        n |= FR_REGULAR_EXPRESSION;
    if (m_pExclude->isChecked())
        n |= FR_EXCLUDE_FILE_TYPES;
    if (bScope && m_pAllOpen->isChecked())
        n |= FR_ALL_OPEN_FILES;
    if (bScope && m_pSelection->isChecked())
        n |= FR_IN_SELECTION;
    return n;
}

void CDlgFindReplace::Error(const QString& strText)
{
    PlatformMessageBox(strText, Tr("Error"), MB_OK | MB_ICONERROR);
}

// Carries out each of the five actions. The order matters: recording sets the current find entry
// that the next test reads, the flags choose the output window to clear, and nothing is sent
// before all the checks have passed. The layout tests come first because the On methods are also
// called without a button, as OnOK does.
void CDlgFindReplace::Run(Action action)
{
    const bool bStep = action == Action::FindNext || action == Action::FindPrev || action == Action::Replace;
    if ((action == Action::FindNext || action == Action::FindPrev) && m_bInFiles)
        return;
    if (action == Action::Replace && (m_bFindOnly || m_bInFiles))
        return;
    if (action == Action::ReplaceAll && m_bFindOnly)
        return;
    // isHidden tells whether the button itself was hidden by a layout; isVisible would also be
    // false while the whole panel is hidden.
    if (action == Action::FindAll && m_pFindAll->isHidden())
        return;
    if (m_pFind->currentText().isEmpty()) {
        Error(Tr("Searched string can't be empty!"));
        return;
    }
    // Comes before the directory and filter checks, so the texts are in the history even when one
    // of those turns the search down.
    RecordSearchHistory(m_pFrame ? m_pFrame->GetActiveTextEditor() : nullptr);
    if (m_pRegular->isChecked())
        PrepareRegularParser();
    // The test above looked at the typed text, this one at what recording made of it: hexadecimal
    // text that yields no characters stops here.
    if (!g_pCurFindData || g_pCurFindData->m_nCharCount <= 0) {
        Error(Tr("Searched string is invalid for HEX mode!"));
        return;
    }
    if (m_bInFiles) {
        if (m_pDirList->currentText().isEmpty()) {
            Error(Tr("Directory and file list can't be empty!"));
            m_pDirList->setFocus();
            return;
        }
        // Excluding "*.*" would leave no files to search. The test is for the text anywhere in the
        // filter, so "*.txt;*.*" is refused too.
        if (m_pExclude->isChecked() && m_pFileFilter->currentText().contains(QStringLiteral("*.*"))) {
            Error(Tr("Can't exclude file type \"*.*\"!"));
            m_pFileFilter->setFocus();
            return;
        }
    }

    // The hex state travels in g_nSearchFlags alone.
    if (m_pHex->isChecked()) {
        // In hex mode the global gets no scope, single-step or replace-all flag; those go to the
        // frame in the message word or the job flags below.
        g_nSearchFlags = m_nOutputFlag | FR_MATCH_CASE | FR_HEX_MODE | (m_pExclude->isChecked() ? FR_EXCLUDE_FILE_TYPES : 0);
    } else {
        g_nSearchFlags = OptionBits(true);
        if (bStep)
            g_nSearchFlags |= FR_SINGLE_STEP;
        if (action == Action::ReplaceAll)
            g_nSearchFlags |= FR_REPLACE_ALL;
    }
    // A single step leaves the earlier results listed. The window is picked by g_nSearchFlags, so
    // the flags must be set by now, and there may be no window.
    if (!bStep && m_pFrame)
        if (CDlgOutputWindow* pOutput = m_pFrame->GetResultOutputWindow(g_nSearchFlags))
            pOutput->ClearLines();
    g_bSearchStarted = 1;

    if (bStep) {
        uint32_t nMessage = WM_FIND_NEXT;
        uint64_t nWord = uint64_t(OptionBits(true) | FR_SINGLE_STEP);
        if (action == Action::FindPrev) {
            nMessage = WM_FIND_PREVIOUS;
        } else if (action == Action::Replace) {
            nMessage = WM_REPLACE;
            // The other two steps keep the scope flags; Replace is sent without them.
            nWord = uint64_t(OptionBits(false) | FR_SINGLE_STEP);
        }
        if (m_pFrame)
            m_pFrame->SendFindMessage(nMessage, nWord);
        // The panel stays open after a step, ready for Enter or a new text.
        m_pFind->setFocus();
        return;
    }
    const bool bFind = action == Action::FindAll;
    if (!m_bInFiles) {
        // Cleared before the frame starts the job, so that a cancel request from an earlier run
        // doesn't carry over.
        SetCancelRequested(0);
        if (m_pFrame)
            m_pFrame->SendFindMessage(bFind ? WM_FIND_ALL : WM_REPLACE_ALL,
                                      uint64_t(OptionBits(true) | (bFind ? 0 : FR_REPLACE_ALL)));
        // Only the searches in open documents close the panel; an in-files job leaves it up.
        hide();
    } else {
        if (!bFind &&
            ShowMessageBox(Tr("You will not be able to undo this operation. Are you sure to replace all the match "
                              "strings in the selected files?"),
                           MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        SetCancelRequested(0);
        // An in-files job has no selection to keep to, and its layouts hide the scope group.
        g_bSearchInSelection = 0;
        // Unlike the message words above, the job flags carry the hex state themselves.
        const int nJob = OptionBits(true) | (m_pHex->isChecked() ? FR_HEX_MODE : 0) | (bFind ? 0 : FR_REPLACE_ALL);
        if (m_pFrame)
            m_pFrame->FindReplaceInFiles(m_pDirList->currentText(), m_pFileFilter->currentText(), bFind ? 1 : 0,
                                         nJob);
    }
    if (m_pFrame)
        m_pFrame->ShowResults(g_nSearchFlags);
}

void CDlgFindReplace::OnFindNext() { Run(Action::FindNext); }
void CDlgFindReplace::OnFindPrev() { Run(Action::FindPrev); }
void CDlgFindReplace::OnReplace() { Run(Action::Replace); }
void CDlgFindReplace::OnReplaceAll() { Run(Action::ReplaceAll); }
void CDlgFindReplace::OnFindAll() { Run(Action::FindAll); }

// Picks what Enter does. In files it is the one action the layout shows; with a replace box it is
// Replace. The find layout uses Find All when all open files are chosen, since Find Next is
// disabled for that scope, and Find Next otherwise.
void CDlgFindReplace::OnOK()
{
    if (m_bInFiles) {
        if (!m_pFindAll->isHidden())
            OnFindAll();
        else
            OnReplaceAll();
    } else if (!m_bFindOnly) {
        OnReplace();
    } else if (m_pAllOpen->isChecked()) {
        OnFindAll();
    } else {
        OnFindNext();
    }
}

// ---------------------------------------------------------------------------
// Options menu

QMenu* CDlgFindReplace::CreateOptionsMenu(QWidget* pParent)
{
    // The checks are set as the items are created, so a menu is good for one showing. What it
    // offers depends on the layout: the output windows for all of them, the export choices when
    // only finding, and the zip choices when finding in files.
    auto* pMenu = new QMenu(pParent);
    const auto item = [this](QMenu* pTo, int nId, const char* psz, bool bChecked) {
        QAction* p = pTo->addAction(Tr(psz));
        p->setObjectName(QString::number(nId));
        p->setCheckable(true);
        p->setChecked(bChecked);
        connect(p, &QAction::triggered, this, [this, nId] { OnOptionsCommand(nId); });
    };
    item(pMenu, ID_OUTPUT_WINDOW_1, "Send Result to Output Window", m_nOutputFlag == 0);
    item(pMenu, ID_OUTPUT_WINDOW_2, "Send Result to Output Window 2", m_nOutputFlag == FR_OUTPUT_WINDOW_2);
    if (!m_bFindOnly)
        return pMenu;
    item(pMenu, ID_EXPORT_DATA_ONLY, "Only Export Data (without Line Number) and Count of Matches",
         g_bExportDataOnly != 0);
    item(pMenu, ID_EXPORT_COUNT_ONLY, "Only Export Count of Matches", g_bExportCountOnly != 0);
    if (!m_bInFiles)
        return pMenu;
    QMenu* pZip = pMenu->addMenu(Tr("Zip Files (*.zip)"));
    item(pZip, ID_DONT_UNZIP, "Don't Unzip", g_nZipFileOption == 0);
    item(pZip, ID_UNZIP_AND_DELETE, "Unzip and Delete the Unzipped Files after Searching", g_nZipFileOption == 1);
    item(pZip, ID_UNZIP_AND_KEEP, "Unzip and Keep the Unzipped Files after Searching", g_nZipFileOption == 2);
    return pMenu;
}

void CDlgFindReplace::OnOptionsMenu()
{
    QMenu* pMenu = CreateOptionsMenu(this);
    // exec returns once the menu has closed, so it can be deleted next. Without that, each opening
    // would leave another menu as a child of the panel.
    pMenu->exec(m_pOptions->mapToGlobal(m_pOptions->rect().topRight()));
    delete pMenu;
}

void CDlgFindReplace::OnOptionsCommand(int nId)
{
    // The output window belongs to this panel, while the export and zip choices are globals,
    // shared with other panels.
    switch (nId) {
    case ID_OUTPUT_WINDOW_1:
        m_nOutputFlag = 0;
        break;
    case ID_OUTPUT_WINDOW_2:
        m_nOutputFlag = FR_OUTPUT_WINDOW_2;
        break;
    case ID_EXPORT_DATA_ONLY:
        g_bExportDataOnly = !g_bExportDataOnly;
        // The two export choices exclude each other: switching one on clears the other, and both
        // may be off.
        if (g_bExportDataOnly)
            g_bExportCountOnly = 0;
        break;
    case ID_EXPORT_COUNT_ONLY:
        g_bExportCountOnly = !g_bExportCountOnly;
        if (g_bExportCountOnly)
            g_bExportDataOnly = 0;
        break;
    case ID_DONT_UNZIP:
        g_nZipFileOption = 0;
        break;
    case ID_UNZIP_AND_DELETE:
        g_nZipFileOption = 1;
        break;
    case ID_UNZIP_AND_KEEP:
        g_nZipFileOption = 2;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Showing, focus and keys

void CDlgFindReplace::ApplyPreset()
{
    CEditBase* pEditor = m_pFrame ? m_pFrame->GetActiveTextEditor() : nullptr;
    // A preset is used once: its counts are zeroed after it is recorded. Its kind also decides the
    // mode the panel opens in, even when there is nothing to preset.
    if (g_nFindPresetFlags & EF_HEX_WINDOW) {
        if (g_nFindPresetBytes > 0) {
            // The limit counts bytes here, so a full preset of 10,000 gives 30,000 characters in
            // the box.
            const int n = std::min(g_nFindPresetBytes, FIND_BOX_LIMIT);
            std::vector<char16_t> text(size_t(n) * 3 + 1);
            const int nUnits = FormatHexBytes(g_szRowBytes, n, text.data());
            m_pFind->setEditText(QString::fromUtf16(text.data(), nUnits));
            // The empty replace text is recorded too and becomes the latest entry; otherwise the
            // refill would bring an older replace text back.
            m_pReplace->setEditText(QString());
            // Set by hand before recording, because the box now holds hexadecimal text whatever
            // mode the panel was in before.
            m_bHexMode = 1;
            RecordSearchHistory(pEditor);
            g_nFindPresetBytes = g_nFindPresetChars = 0;
        }
        m_pHex->setChecked(true);
        // Records the boxes a second time when there was a preset; the equal entry is dropped
        // first, so the history doesn't get it twice.
        OnHexMode();
        return;
    }
    if (g_nFindPresetChars > 0) {
        m_pFind->setEditText(QString::fromUtf16(g_szRowText, std::min(g_nFindPresetChars, FIND_BOX_LIMIT)));
        m_pReplace->setEditText(QString());
        // Without this, a panel last used in hex mode would record the plain preset as hexadecimal
        // text.
        m_bHexMode = 0;
        RecordSearchHistory(pEditor);
        g_nFindPresetBytes = g_nFindPresetChars = 0;
    }
    m_pHex->setChecked(false);
    OnHexMode();
    // Must follow OnHexMode, which has just enabled the option boxes: if Regular Expression is
    // still checked, this locks the others again.
    OnRegularExpression();
}

void CDlgFindReplace::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    ApplyPreset();
    m_bHexMode = m_pHex->isChecked();
    FillHistoryCombos();
    m_pFind->setFocus();
    // With the whole text selected, typing replaces it.
    m_pFind->lineEdit()->selectAll();
    // A selection scope from the last showing is not kept; the panel starts again with the current
    // file.
    if (m_pSelection->isChecked())
        m_pCurrentFile->setChecked(true);
    UpdateScopeControls();
}

void CDlgFindReplace::hideEvent(QHideEvent* pEvent)
{
    QDialog::hideEvent(pEvent);
    UpdateScopeControls();
}

void CDlgFindReplace::changeEvent(QEvent* pEvent)
{
    QDialog::changeEvent(pEvent);
    // The event comes both when the window gains and when it loses activation; isActiveWindow
    // leaves only the first.
    if (pEvent->type() == QEvent::ActivationChange && isActiveWindow() && g_bKeepFocusOnFindPanel)
        m_pFind->setFocus();
}

void CDlgFindReplace::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter is taken before QDialog sees it, as that would look for a default button to click. The
    // main key and the keypad's have separate codes, so both are tested.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    // Esc hides the panel.
    QDialog::keyPressEvent(pEvent);
}
