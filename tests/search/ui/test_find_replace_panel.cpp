// The find and replace panel in its four layouts over a frame that records
// what it is sent: the message words, g_nSearchFlags, the guards, the
// messages, Enter, the scope and option rules, the preset and the menus.

#include "search/ui/dlg_find_replace.h"

#include "core/app_settings.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "editor/edit_base.h"
#include "editor/edit_bin.h"
#include "editor/edit_flags.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "search/search_history.h"
#include "search/ui/dlg_fr_string.h"
#include "search/ui/dlg_regex_input.h"
#include "search/ui/dlg_regex_input_segment.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_home.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Panel = CDlgFindReplace;

// Stands in for the main frame and keeps a record of what the panel asks of it, so a test can run
// an action and then read what left the panel. Nothing is searched and nothing is written to the
// output window from here. The fixture owns one frame for a whole test, so loops over several
// cases clear the two lists themselves before each case.
class RecordingFrame : public CFindPanelFrame {
public:
    int64_t SendFindMessage(uint32_t nMessage, uint64_t wParam) override
    {
        sent.push_back({nMessage, wParam});
        return 0;
    }
    CEditBase* GetActiveTextEditor() override { return pEditor; }
    // The same window is handed out whichever output window the flags pick, so a test that cares
    // about the choice reads outputFlags, not the window.
    CDlgOutputWindow* GetResultOutputWindow(int nFlags) override
    {
        outputFlags = nFlags;
        return &output;
    }
    void ShowResults(int nFlags) override { shown = nFlags; }
    void FindReplaceInFiles(const QString& strDirs, const QString& strFilter, int bFind, int nFlags) override
    {
        // Packs the three arguments into one string, so a test can compare a whole job at once:
        // directories "app", filter "app" and bFind 0 give "app|app|0". The last character is
        // therefore the find or replace marker.
        jobs.push_back({strDirs + u'|' + strFilter + u'|' + QString::number(bFind), nFlags});
    }

    std::vector<std::pair<uint32_t, uint64_t>> sent;
    std::vector<std::pair<QString, int>> jobs;
    // Not owned. A test that sets it keeps the editor alive for as long as a panel may ask for it.
    CEditBase* pEditor = nullptr;
    CDlgOutputWindow output;
    // -1 in this field and the next means that the panel has not asked for an output window or for
    // the results to be shown.
    int outputFlags = -1;
    int shown = -1;
};

enum class Layout { Find, Replace, FindInFiles, ReplaceInFiles };

// The panel works on global histories, flags and presets, so the fixture puts these back both
// before and after each test; otherwise one test's entries would show up in the next. Panels are
// locals of the test bodies and hold a pointer to the frame member, so they are gone before the
// frame is.
class FindPanel : public ::testing::Test {
protected:
    FindPanel() { Reset(); }
    ~FindPanel() override { Reset(); }
    static void Reset()
    {
        // The lists are emptied first and the current-entry pointers cleared right after, so that
        // none is left pointing at a freed entry.
        for (CFRDataList* p : {&g_listFindData, &g_listReplaceData, &g_listDirList, &g_listFileFilter})
            FreeHistoryList(*p);
        g_pCurFindData = g_pCurReplaceData = g_pCurDirList = g_pCurFileFilter = nullptr;
        g_nSearchFlags = 0;
        g_bSearchInSelection = g_bExportDataOnly = g_bExportCountOnly = 0;
        g_nZipFileOption = 0;
        // Zero counts mean that no preset was captured. The row buffers themselves can keep old
        // contents, because a panel being shown goes by the counts.
        g_nFindPresetBytes = g_nFindPresetChars = 0;
        g_nFindPresetFlags = 0;
        g_bKeepFocusOnFindPanel = 0;
    }

    // Returns a panel that is laid out but not yet shown. Tests that look at focus or visibility,
    // or that depend on the preset being applied, call show() themselves.
    std::unique_ptr<Panel> Make(Layout layout)
    {
        auto p = std::make_unique<Panel>(&frame);
        switch (layout) {
        case Layout::Find:
            p->LayoutFind();
            break;
        case Layout::Replace:
            p->LayoutReplace();
            break;
        case Layout::FindInFiles:
            p->LayoutFindInFiles();
            break;
        case Layout::ReplaceInFiles:
            p->LayoutReplaceInFiles();
            break;
        }
        return p;
    }
    template <class T>
    static T* Get(Panel& p, int nId)
    {
        // Yields null if the control is missing or of another type, and the helpers below use the
        // result unchecked, so a wrong id crashes the test.
        return qobject_cast<T*>(p.Control(nId));
    }
    static bool FocusIn(Panel& p, QWidget* pWidget)
    {
        // focusWidget() names the child holding the focus within this window even when the window
        // is not active, so the check does not depend on window activation. A child of the wanted
        // control counts too, since a combo box contains a line edit.
        QWidget* pFocus = p.focusWidget();
        return pFocus && (pFocus == pWidget || pWidget->isAncestorOf(pFocus));
    }
    // Goes through the button's own click(), so the panel's handlers run as for a user. A disabled
    // button ignores it.
    static void Click(Panel& p, int nId) { Get<QAbstractButton>(p, nId)->click(); }
    // Replaces the text in one step without key events. Tests that depend on what happens during
    // typing send real keys instead.
    static void Text(Panel& p, int nId, const QString& s) { Get<QComboBox>(p, nId)->setEditText(s); }

    RecordingFrame frame;
};

// ---- The words sent and g_nSearchFlags ----

TEST_F(FindPanel, MessageWordsAndTheFlagWord)
{
    struct Case {
        const char* name;
        Layout layout;
        // Runs after the find and replace boxes have been filled with "ab" and "cd", so it can
        // override them.
        std::function<void(Panel&)> setUp;
        void (Panel::*action)();
        uint32_t message; // 0: none
        // The wParam expected with the message. It is kept apart from the flag word because the
        // two can differ, as in the hex and replace rows.
        uint64_t word;
        int flags;       // g_nSearchFlags
        int jobFlags;    // -1: no job
    };
    // The mode is switched before the bytes are entered, because switching converts what is in the
    // box. Entered first, "41 42" would be taken as five characters and become "34 31 20 34 32 ".
    const auto hex = [](Panel& p) {
        Click(p, Panel::IDC_HEX_MODE);
        Text(p, Panel::IDC_FIND, QStringLiteral("41 42"));
    };
    // Reading the rows against each other gives the bits: match case 0x1, whole word 0x2, all open
    // files 0x4, pattern 0x8, hex 0x10, second output window 0x400, excluded types 0x40000 and
    // selection 0x80000. The stepping messages and the single replace also carry 0x1000, which the
    // find-all and replace-all rows lack. Example: find previous with whole word and the second
    // window is 0x1000 + 0x400 + 0x2 = 0x1402. Hex brings 0x1 along without a click on match case.
    const Case cases[] = {
        {"find next, match case", Layout::Find, [](Panel& p) { Click(p, Panel::IDC_MATCH_CASE); }, &Panel::OnFindNext,
         WM_FIND_NEXT, 0x1001, 0x1001, -1},
        {"find prev, whole word, second output window", Layout::Find,
         [](Panel& p) {
             Click(p, Panel::IDC_WHOLE_WORD);
             p.OnOptionsCommand(Panel::ID_OUTPUT_WINDOW_2);
         },
         &Panel::OnFindPrev, WM_FIND_PREVIOUS, 0x1402, 0x1402, -1},
        {"replace: pattern, no scope bits", Layout::Replace,
         [](Panel& p) {
             // The all-open-files choice reaches g_nSearchFlags as 0x4 but is left out of the word
             // sent: 0x100C against 0x1008.
             Click(p, Panel::IDC_REGULAR_EXPRESSION);
             Click(p, Panel::IDC_ALL_OPEN_FILES);
         },
         &Panel::OnReplace, WM_REPLACE, 0x1008, 0x100C, -1},
        {"replace all in the selection", Layout::Replace, [](Panel& p) { Click(p, Panel::IDC_SELECTION); },
         &Panel::OnReplaceAll, WM_REPLACE_ALL, 0x80220, 0x80220, -1},
        {"find all in all open files", Layout::Find, [](Panel& p) { Click(p, Panel::IDC_ALL_OPEN_FILES); },
         &Panel::OnFindAll, WM_FIND_ALL, 0x4, 0x4, -1},
        {"hex: the word has no 0x10", Layout::Find, hex, &Panel::OnFindNext, WM_FIND_NEXT, 0x1001, 0x11, -1},
        {"hex with the second output window", Layout::Find,
         [&](Panel& p) {
             hex(p);
             p.OnOptionsCommand(Panel::ID_OUTPUT_WINDOW_2);
         },
         &Panel::OnFindAll, WM_FIND_ALL, 0x401, 0x411, -1},
        {"find in files, hex, excluded types", Layout::FindInFiles,
         [&](Panel& p) {
             hex(p);
             Text(p, Panel::IDC_DIR_LIST, QStringLiteral("/d;"));
             Text(p, Panel::IDC_FILE_FILTER, QStringLiteral("*.o"));
             Click(p, Panel::IDC_EXCLUDE);
         },
         &Panel::OnFindAll, 0, 0, 0x40011, 0x40011},
        {"replace in files", Layout::ReplaceInFiles,
         [](Panel& p) {
             Click(p, Panel::IDC_MATCH_CASE);
             Text(p, Panel::IDC_DIR_LIST, QStringLiteral("/d;"));
         },
         &Panel::OnReplaceAll, 0, 0, 0x221, 0x221},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame is shared by the whole table, so the records of the previous row have to go
        // before the counts below mean anything.
        frame.sent.clear();
        frame.jobs.clear();
        auto p = Make(c.layout);
        p->show();
        Text(*p, Panel::IDC_FIND, QStringLiteral("ab"));
        Text(*p, Panel::IDC_REPLACE, QStringLiteral("cd"));
        c.setUp(*p);
        // Created after the set-up so that it records just the boxes the action itself raises.
        // IDYES is needed by the replace-in-files row, whose question would otherwise stop the
        // job.
        MessageRecorder boxes(IDYES);
        ((*p).*c.action)();
        // Replace in files is the one layout here that may raise a box, its confirmation question.
        // In the other layouts a box would mean that the action ended in an error.
        EXPECT_TRUE(boxes.texts.isEmpty() || c.layout == Layout::ReplaceInFiles) << boxes.texts.join(u'|').toStdString();
        if (c.message) {
            ASSERT_EQ(frame.sent.size(), 1u);
            EXPECT_EQ(frame.sent[0].first, c.message);
            EXPECT_EQ(frame.sent[0].second, c.word);
        } else {
            EXPECT_TRUE(frame.sent.empty());
        }
        EXPECT_EQ(GetSearchFlags(), c.flags);
        if (c.jobFlags >= 0) {
            ASSERT_EQ(frame.jobs.size(), 1u);
            EXPECT_EQ(frame.jobs[0].second, c.jobFlags);
        } else {
            EXPECT_TRUE(frame.jobs.empty());
        }
        EXPECT_EQ(g_bSearchStarted, 1);
    }
}

TEST_F(FindPanel, GuardsLeaveActionsOfOtherLayoutsAlone)
{
    // Each pair joins an action to a layout it does not belong to. Stepping belongs to Find and
    // Replace, the single replace to Replace, replace all to Replace and Replace in Files, and
    // find all to Find and Find in Files.
    const std::pair<Layout, void (Panel::*)()> cases[] = {
        {Layout::FindInFiles, &Panel::OnFindNext}, {Layout::ReplaceInFiles, &Panel::OnFindPrev},
        {Layout::Find, &Panel::OnReplace},         {Layout::FindInFiles, &Panel::OnReplace},
        {Layout::ReplaceInFiles, &Panel::OnReplace}, {Layout::Find, &Panel::OnReplaceAll},
        {Layout::FindInFiles, &Panel::OnReplaceAll}, {Layout::Replace, &Panel::OnFindAll},
        {Layout::ReplaceInFiles, &Panel::OnFindAll},
    };
    for (const auto& [layout, action] : cases) {
        auto p = Make(layout);
        Text(*p, Panel::IDC_FIND, QString()); // would show a box if it ran
        MessageRecorder boxes(IDYES);
        ((*p).*action)();
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_TRUE(frame.sent.empty());
        EXPECT_TRUE(frame.jobs.empty());
    }
}

// ---- Messages, each ending the action ----

TEST_F(FindPanel, ErrorMessages)
{
    // One recorder serves all the blocks and is cleared between them, so each comparison sees the
    // boxes of its own step. The IDNO answer matters in the last block, where the box is a
    // question.
    MessageRecorder boxes(IDNO);
    {
        auto p = Make(Layout::Find);
        p->OnFindNext();
        EXPECT_EQ(boxes.texts, QStringList({u"Searched string can't be empty!"_qs}));
        EXPECT_EQ(boxes.captions, QStringList({u"Error"_qs}));
        EXPECT_EQ(boxes.types[0] & MB_ICONMASK, MB_ICONERROR);
        // The empty check comes before the histories are written, so a refused empty search leaves
        // no entry behind.
        EXPECT_TRUE(g_listFindData.empty()) << "nothing recorded";
    }
    boxes.Clear();
    {
        auto p = Make(Layout::Find);
        Click(*p, Panel::IDC_HEX_MODE);
        Text(*p, Panel::IDC_FIND, QStringLiteral("zz"));
        p->OnFindNext();
        EXPECT_EQ(boxes.texts, QStringList({u"Searched string is invalid for HEX mode!"_qs}));
        // The hex check comes after recording, unlike the empty check above, so text that cannot
        // be read as bytes still lands in the history.
        EXPECT_FALSE(g_listFindData.empty()) << "the entries are recorded";
    }
    boxes.Clear();
    {
        auto p = Make(Layout::FindInFiles);
        p->show();
        Text(*p, Panel::IDC_FIND, QStringLiteral("ab"));
        Text(*p, Panel::IDC_DIR_LIST, QString());
        p->OnFindAll();
        EXPECT_EQ(boxes.texts, QStringList({u"Directory and file list can't be empty!"_qs}));
        // After the message the focus is in the box that has to be corrected, here the directory
        // list and further down the filter.
        EXPECT_TRUE(FocusIn(*p, p->Control(Panel::IDC_DIR_LIST)));

        boxes.Clear();
        Text(*p, Panel::IDC_DIR_LIST, QStringLiteral("/d"));
        // The pattern stands second in the list, so the check has to look at each part of the
        // filter and not just compare the whole text with "*.*".
        Text(*p, Panel::IDC_FILE_FILTER, QStringLiteral("*.c;*.*"));
        Click(*p, Panel::IDC_EXCLUDE);
        p->OnFindAll();
        EXPECT_EQ(boxes.texts, QStringList({u"Can't exclude file type \"*.*\"!"_qs}));
        EXPECT_TRUE(FocusIn(*p, p->Control(Panel::IDC_FILE_FILTER)));
        EXPECT_TRUE(frame.jobs.empty());
    }
    boxes.Clear();
    {
        // No to the replace-in-files question: nothing runs, but the output
        // window was emptied.
        auto p = Make(Layout::ReplaceInFiles);
        Text(*p, Panel::IDC_FIND, QStringLiteral("ab"));
        Text(*p, Panel::IDC_DIR_LIST, QStringLiteral("/d"));
        char16_t line[] = u"old";
        // Puts a line into the output window beforehand, so that the count of 0 below shows it was
        // emptied and not merely never filled.
        frame.output.AddLine(line);
        p->OnReplaceAll();
        EXPECT_EQ(boxes.texts, QStringList({u"You will not be able to undo this operation. Are you sure to replace all "
                                            u"the match strings in the selected files?"_qs}));
        EXPECT_EQ(boxes.captions, QStringList({u"Corvantis"_qs}));
        EXPECT_EQ(boxes.types[0] & MB_TYPEMASK, MB_YESNO);
        EXPECT_TRUE(frame.jobs.empty());
        EXPECT_EQ(frame.output.GetLineCount(), 0);
        // Still the initial value: the results pane is not brought up when the question is
        // answered with No.
        EXPECT_EQ(frame.shown, -1);
    }
}

// ---- Enter ----

TEST_F(FindPanel, EnterRunsTheLayoutsAction)
{
    struct Case {
        Layout layout;
        // Chooses the all-open-files scope. In the Find layout this changes what Enter does, from
        // finding the next match to finding all.
        bool allOpen;
        uint32_t message;
        int job; // 1 find, 0 replace, -1 none
    };
    const Case cases[] = {
        {Layout::Replace, false, WM_REPLACE, -1},
        {Layout::Find, false, WM_FIND_NEXT, -1},
        {Layout::Find, true, WM_FIND_ALL, -1},
        {Layout::FindInFiles, false, 0, 1},
        {Layout::ReplaceInFiles, false, 0, 0},
    };
    for (const Case& c : cases) {
        frame.sent.clear();
        frame.jobs.clear();
        auto p = Make(c.layout);
        p->show();
        Text(*p, Panel::IDC_FIND, QStringLiteral("ab"));
        Text(*p, Panel::IDC_DIR_LIST, QStringLiteral("/d"));
        if (c.allOpen)
            Click(*p, Panel::IDC_ALL_OPEN_FILES);
        // Answers Yes to the confirmation in Replace in Files; the other layouts raise no question
        // for these inputs.
        MessageRecorder boxes(IDYES);
        // The key goes to the line edit inside the find box, where a user would press it, so the
        // path from the box to the panel's action is covered as well.
        QTest::keyClick(p->FindBox()->lineEdit(), Qt::Key_Return);
        if (c.message) {
            ASSERT_EQ(frame.sent.size(), 1u);
            EXPECT_EQ(frame.sent[0].first, c.message);
        }
        if (c.job >= 0) {
            ASSERT_EQ(frame.jobs.size(), 1u);
            // The recorded job ends with bFind, so a find job ends in "1" and a replace job in
            // "0".
            EXPECT_TRUE(frame.jobs[0].first.endsWith(QString::number(c.job)));
        }
    }
}

// ---- History boxes ----

TEST_F(FindPanel, HistoryBoxesSearchWithExactlyTheTextTyped)
{
    // With "aaa" and "APP" in every history, typing "a" or "app" must search,
    // replace, walk and filter with just that text, Match Case or not, by
    // button and by Enter; and the history files keep what was typed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The histories are saved to files further down, and this keeps them inside the temporary
    // directory instead of the home of whoever runs the tests.
    UseSandboxHome(dir.path());
    const int boxes[] = {Panel::IDC_FIND, Panel::IDC_REPLACE, Panel::IDC_DIR_LIST, Panel::IDC_FILE_FILTER};
    struct Case {
        QString typed;
        bool bMatchCase;
        bool bEnter;
    };
    // "a" is a prefix of the stored "aaa", which inline completion would fill in, and "app"
    // differs from "APP" only in case, which a case-insensitive match would replace. Each text is
    // tried with both the button and Enter, and with match case both on and off.
    const Case cases[] = {{u"a"_qs, false, false}, {u"app"_qs, true, false}, {u"app"_qs, false, true},
                          {u"a"_qs, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.bMatchCase ? " match case" : "") + (c.bEnter ? " enter" : ""));
        // Empties the histories for each case, so texts typed in an earlier round cannot serve as
        // stored entries in this one.
        Reset();
        // The four texts go to the find, replace, directory and filter histories in that order.
        RecordSearchHistory(nullptr, 0, u"aaa"_qs, u"aaa"_qs, u"aaa"_qs, u"aaa"_qs);
        RecordSearchHistory(nullptr, 0, u"APP"_qs, u"APP"_qs, u"APP"_qs, u"APP"_qs);
        frame.jobs.clear();
        auto p = Make(Layout::ReplaceInFiles);
        p->show();
        if (c.bMatchCase)
            Click(*p, Panel::IDC_MATCH_CASE);
        for (int nId : boxes) {
            QLineEdit* pEdit = Get<QComboBox>(*p, nId)->lineEdit();
            pEdit->setFocus();
            pEdit->selectAll();
            // Select all and Backspace empty the box by key, and the text is then typed by key
            // too, because completion acts on key events; setEditText would pass it by and the
            // test would show nothing.
            QTest::keyClick(pEdit, Qt::Key_Backspace);
            QTest::keyClicks(pEdit, c.typed);
            EXPECT_EQ(Get<QComboBox>(*p, nId)->currentText(), c.typed) << nId;
        }
        MessageRecorder answers(IDYES);
        if (c.bEnter)
            QTest::keyClick(Get<QComboBox>(*p, Panel::IDC_FILE_FILTER)->lineEdit(), Qt::Key_Return);
        else
            Click(*p, Panel::IDC_REPLACE_ALL);
        ASSERT_EQ(frame.jobs.size(), 1u);
        // Directories and filter are passed on exactly as typed, without a separator added. For
        // "app" the job reads "app|app|0".
        EXPECT_EQ(frame.jobs[0].first, c.typed + u'|' + c.typed + u"|0"_qs);
        EXPECT_EQ(bool(frame.jobs[0].second & FR_MATCH_CASE), c.bMatchCase);
        // The current entry of each history has to be the typed text as well, since a search could
        // take its text from there and not from the box.
        for (const struFRData* pEntry : {g_pCurFindData, g_pCurReplaceData, g_pCurDirList, g_pCurFileFilter}) {
            ASSERT_NE(pEntry, nullptr);
            EXPECT_EQ(QString::fromUtf16(pEntry->m_pszText, pEntry->m_nCharCount), c.typed);
        }
        // The files written at exit hold the typed texts first.
        SaveSearchHistories();
        // Frees the lists in memory before loading, so what is compared below can come from the
        // files alone.
        FreeSearchHistories();
        LoadSearchHistories();
        for (CFRDataList* pList : {&g_listFindData, &g_listReplaceData, &g_listDirList, &g_listFileFilter}) {
            QStringList texts;
            for (const struFRData* pEntry : *pList)
                texts << QString::fromUtf16(pEntry->m_pszText, pEntry->m_nCharCount);
            ASSERT_FALSE(texts.isEmpty());
            EXPECT_EQ(texts.front(), c.typed);
            // The seeded entries have to survive next to the typed one: "app" must not overwrite
            // or merge with "APP".
            EXPECT_TRUE(texts.contains(u"aaa"_qs) && texts.contains(u"APP"_qs)) << texts.join(u' ').toStdString();
        }
    }
}

// ---- Scope and option boxes ----

TEST_F(FindPanel, ScopeRules)
{
    // Declared before the panel, so the panel is destroyed first and the frame never hands it an
    // editor that is gone.
    CEditBin editor;
    frame.pEditor = &editor;
    auto p = Make(Layout::Replace);
    p->show();
    auto* pSelection = Get<QRadioButton>(*p, Panel::IDC_SELECTION);
    // Adds up three bools, so 3 means that find next, find previous and replace are all enabled
    // and 0 that none is. A value between would mean that the three no longer change together.
    const auto stepEnabled = [&] {
        return Get<QPushButton>(*p, Panel::IDC_FIND_NEXT)->isEnabled() +
               Get<QPushButton>(*p, Panel::IDC_FIND_PREV)->isEnabled() +
               Get<QPushButton>(*p, Panel::IDC_REPLACE_BUTTON)->isEnabled();
    };
    EXPECT_EQ(stepEnabled(), 3);
    Click(*p, Panel::IDC_SELECTION);
    EXPECT_EQ(g_bSearchInSelection, 1);
    // Stepping makes sense within the current file alone: both the selection scope and the
    // all-open-files scope switch the three buttons off.
    EXPECT_EQ(stepEnabled(), 0);
    Click(*p, Panel::IDC_ALL_OPEN_FILES);
    EXPECT_EQ(g_bSearchInSelection, 0);
    EXPECT_EQ(stepEnabled(), 0);
    Click(*p, Panel::IDC_SELECTION);
    // A view switched into column mode moves the scope at the next run.
    editor.m_nEditFlags |= EF_COLUMN_MODE;
    // The flag was changed directly on the editor, which tells the panel nothing, so the update
    // has to be asked for. It moves the scope to the current file, clears g_bSearchInSelection and
    // gives the step buttons back.
    p->UpdateScopeControls();
    EXPECT_TRUE(Get<QRadioButton>(*p, Panel::IDC_CURRENT_FILE)->isChecked());
    EXPECT_FALSE(pSelection->isEnabled());
    EXPECT_EQ(g_bSearchInSelection, 0);
    EXPECT_EQ(stepEnabled(), 3);
    editor.m_nEditFlags &= ~EF_COLUMN_MODE;
    p->UpdateScopeControls();
    // Leaving column mode makes the selection scope available again.
    EXPECT_TRUE(pSelection->isEnabled());
}

TEST_F(FindPanel, OptionBoxes)
{
    auto p = Make(Layout::Find);
    p->show();
    auto* pCase = Get<QCheckBox>(*p, Panel::IDC_MATCH_CASE);
    auto* pWord = Get<QCheckBox>(*p, Panel::IDC_WHOLE_WORD);
    auto* pRegular = Get<QCheckBox>(*p, Panel::IDC_REGULAR_EXPRESSION);
    auto* pHex = Get<QCheckBox>(*p, Panel::IDC_HEX_MODE);
    // Both boxes are checked first, so that the loop below shows the pattern option clearing them
    // and not just finding them clear.
    pCase->setChecked(true);
    pWord->setChecked(true);
    Click(*p, Panel::IDC_REGULAR_EXPRESSION);
    for (QCheckBox* b : {pCase, pWord, pHex}) {
        EXPECT_FALSE(b->isChecked());
        EXPECT_FALSE(b->isEnabled());
    }
    Click(*p, Panel::IDC_REGULAR_EXPRESSION);
    // Turning the pattern option off gives hex mode back, so the two exclude each other without
    // locking either out.
    EXPECT_TRUE(pHex->isEnabled());

    // Hex mode records the boxes as text first, then shows the histories
    // as byte lists.
    Text(*p, Panel::IDC_FIND, QStringLiteral("AB"));
    pWord->setChecked(true);
    Click(*p, Panel::IDC_HEX_MODE);
    // One entry, and it holds the text form "AB": recording happens before the mode changes. The
    // box then shows one group of two digits and a space for each byte, 'A' as 41 and 'B' as 42,
    // which gives "41 42 " with a trailing space.
    ASSERT_EQ(g_listFindData.size(), 1u);
    EXPECT_EQ(QString::fromUtf16(g_listFindData.front()->m_pszText), u"AB"_qs);
    EXPECT_EQ(p->FindBox()->currentText(), u"41 42 "_qs);
    EXPECT_EQ(p->m_bHexMode, 1);
    // Hex mode forces match case on and clears the other two, whole word included although it was
    // checked just before. All three are locked while the mode lasts.
    EXPECT_TRUE(pCase->isChecked());
    EXPECT_FALSE(pWord->isChecked());
    EXPECT_FALSE(pRegular->isChecked());
    for (QCheckBox* b : {pCase, pWord, pRegular})
        EXPECT_FALSE(b->isEnabled());
    Click(*p, Panel::IDC_HEX_MODE);
    // Switching back turns the bytes into text again, so going there and back loses nothing.
    EXPECT_EQ(p->FindBox()->currentText(), u"AB"_qs);
    EXPECT_TRUE(pRegular->isEnabled());
}

// ---- Showing over the preset ----

TEST_F(FindPanel, ShowingOverThePreset)
{
    auto p = Make(Layout::Find);
    auto* pHex = Get<QCheckBox>(*p, Panel::IDC_HEX_MODE);
    // A hex window's 9,999 bytes.
    std::memset(g_szRowBytes, 'A', 9999);
    // The count, not a terminator, tells how much of the buffer is valid, and the hex window flag
    // tells that the preset is bytes rather than text.
    g_nFindPresetBytes = 9999;
    g_nFindPresetFlags = EF_HEX_WINDOW;
    p->show();
    EXPECT_TRUE(pHex->isChecked());
    // Each byte takes three characters, two digits and a space, so the box holds 29,997 of them
    // and must not cut the text at a shorter limit.
    EXPECT_EQ(p->FindBox()->currentText().size(), 9999 * 3);
    EXPECT_TRUE(p->FindBox()->currentText().startsWith(u"41 41 "_qs));
    // Showing the panel uses the preset up, so a later show does not put the same bytes in again.
    EXPECT_EQ(g_nFindPresetBytes, 0);
    p->hide();

    // A text window's text unchecks the box.
    const std::u16string text = u"h\u00E9llo";
    std::copy(text.begin(), text.end(), g_szRowText);
    g_nFindPresetChars = int(text.size());
    // The text has 5 characters but 6 bytes in UTF-8, because the accented letter takes two. With
    // the counts different, a mix-up of the two would give the wrong length.
    g_nFindPresetBytes = 6;
    g_nFindPresetFlags = 0;
    p->show();
    EXPECT_FALSE(pHex->isChecked());
    EXPECT_EQ(p->FindBox()->currentText(), QString::fromStdU16String(text));
    p->hide();

    // Nothing captured (10,000 bytes or more were selected): the box keeps
    // its last text.
    Text(*p, Panel::IDC_FIND, QStringLiteral("typed"));
    // This also shows that the text preset above was used up, since otherwise it would replace
    // "typed" here.
    p->show();
    EXPECT_EQ(p->FindBox()->currentText(), u"typed"_qs);
    p->SetFindText(QStringLiteral("set"));
    EXPECT_EQ(p->FindBox()->currentText(), u"set"_qs);
}

// ---- Where the results go ----

TEST_F(FindPanel, FindAllHidesOnlyOutsideTheInFilesLayouts)
{
    char16_t line[] = u"old";
    {
        auto p = Make(Layout::Find);
        p->show();
        Text(*p, Panel::IDC_FIND, QStringLiteral("ab"));
        // Chosen so that the flags handed to the frame can be checked for the second window's bit.
        p->OnOptionsCommand(Panel::ID_OUTPUT_WINDOW_2);
        frame.output.AddLine(line);
        p->OnFindAll();
        EXPECT_FALSE(p->isVisible());
        // The old results are cleared as part of the action, and the frame is told to show the
        // window with the same flags that the search uses.
        EXPECT_EQ(frame.output.GetLineCount(), 0);
        EXPECT_EQ(frame.outputFlags & FR_OUTPUT_WINDOW_2, FR_OUTPUT_WINDOW_2);
        EXPECT_EQ(frame.shown, GetSearchFlags());
    }
    {
        auto p = Make(Layout::FindInFiles);
        p->show();
        Text(*p, Panel::IDC_FIND, QStringLiteral("ab"));
        Text(*p, Panel::IDC_DIR_LIST, QStringLiteral("/d"));
        p->OnFindAll();
        // In Find in Files the panel stays open after the job has been handed over, unlike the
        // Find layout above.
        EXPECT_TRUE(p->isVisible());
        EXPECT_EQ(frame.jobs.size(), 1u);
    }
    {
        // A compare frame's panel sends to its frame; no options menu.
        RecordingFrame compare;
        // The panel is built on the ordinary frame and redirected afterwards. The compare frame is
        // declared first and so outlives it.
        auto p = Make(Layout::Find);
        p->SetCmpFrame(&compare);
        p->show();
        Text(*p, Panel::IDC_FIND, QStringLiteral("ab"));
        compare.output.AddLine(line);
        p->OnFindNext();
        p->OnFindAll();
        // Find next and find all both arrive at the compare frame, and its own output window is
        // the one cleared.
        EXPECT_EQ(compare.sent.size(), 2u);
        EXPECT_EQ(compare.output.GetLineCount(), 0);
        EXPECT_FALSE(p->Control(Panel::IDC_OPTIONS)->isEnabled());
    }
}

// ---- Options menus ----

TEST_F(FindPanel, OptionsMenus)
{
    // Turns a menu into a list of texts: each item's object name, which is its command number,
    // with "*" added if it is checked. The submenu becomes a single "zip:" entry with its items
    // joined by commas, so one comparison covers presence, order and check marks.
    const auto ids = [](QMenu* pMenu) {
        QStringList out;
        for (QAction* a : pMenu->actions())
            out << (a->menu() ? QStringLiteral("zip:") + [&] {
                QStringList sub;
                for (QAction* s : a->menu()->actions())
                    sub << s->objectName() + (s->isChecked() ? u"*"_qs : QString());
                return sub.join(u',');
            }()
                              : a->objectName() + (a->isChecked() ? u"*"_qs : QString()));
        return out;
    };
    struct Case {
        Layout layout;
        QStringList items;
    };
    // The output window choice is in every layout, the export items belong to the two find
    // layouts, and the zip submenu belongs to Find in Files alone. The marks are the defaults left
    // by Reset: first output window and first zip choice.
    const Case cases[] = {
        {Layout::Find, {u"32912*"_qs, u"32911"_qs, u"33040"_qs, u"33046"_qs}},
        {Layout::FindInFiles, {u"32912*"_qs, u"32911"_qs, u"33040"_qs, u"33046"_qs, u"zip:33045*,33043,33044"_qs}},
        {Layout::ReplaceInFiles, {u"32912*"_qs, u"32911"_qs}},
        {Layout::Replace, {u"32912*"_qs, u"32911"_qs}},
    };
    for (const Case& c : cases) {
        auto p = Make(c.layout);
        // The menu is a child of the panel and is also held by the unique_ptr. Being declared
        // after the panel, it is destroyed first and takes itself off the panel's children, so it
        // is not deleted twice.
        std::unique_ptr<QMenu> pMenu(p->CreateOptionsMenu(p.get()));
        EXPECT_EQ(ids(pMenu.get()), c.items);
    }

    auto p = Make(Layout::FindInFiles);
    // A second panel living at the same time, to tell what belongs to one panel from what is
    // shared.
    auto second = Make(Layout::Find);
    p->OnOptionsCommand(Panel::ID_OUTPUT_WINDOW_2);
    p->OnOptionsCommand(Panel::ID_EXPORT_DATA_ONLY);
    p->OnOptionsCommand(Panel::ID_UNZIP_AND_KEEP);
    std::unique_ptr<QMenu> pMenu(p->CreateOptionsMenu(p.get()));
    EXPECT_EQ(ids(pMenu.get()), QStringList({u"32912"_qs, u"32911*"_qs, u"33040*"_qs, u"33046"_qs,
                                             u"zip:33045,33043,33044*"_qs}));
    // The output window is kept per panel, whereas the export and zip choices are globals and so
    // hold for every panel.
    EXPECT_EQ(second->GetOutputFlag(), 0) << "the output choice is the panel's";
    // The export items exclude each other; triggering goes through the menu.
    pMenu->findChild<QAction*>(QStringLiteral("33046"))->trigger();
    // Data-only was on when the menu was built; triggering count-only turns it off.
    EXPECT_EQ(g_bExportCountOnly, 1);
    EXPECT_EQ(g_bExportDataOnly, 0);
    p->OnOptionsCommand(Panel::ID_EXPORT_COUNT_ONLY);
    // Choosing the active export item again switches it off and does not fall back to the other,
    // so both end at 0.
    EXPECT_EQ(g_bExportCountOnly, 0);
    EXPECT_EQ(g_bExportDataOnly, 0);
    p->OnOptionsCommand(Panel::ID_UNZIP_AND_DELETE);
    EXPECT_EQ(g_nZipFileOption, 1);
    p->OnOptionsCommand(Panel::ID_DONT_UNZIP);
    EXPECT_EQ(g_nZipFileOption, 0);
}

// ---- Directory list and focus ----

TEST_F(FindPanel, DirectoryPathsAreComparedWhole)
{
    // In the first row "/a" is the tail of "/x/a" but a different directory, so it is added. The
    // next two find the whole path already there, with or without the closing semicolon, and add
    // nothing but the missing semicolon. The last drops a repeat within the added paths
    // themselves.
    const struct {
        const char16_t* box;
        QStringList paths;
        const char16_t* result;
    } cases[] = {
        {u"/x/a;", {u"/a"_qs}, u"/x/a;/a;"},
        {u"/x/a", {u"/x/a"_qs}, u"/x/a;"},
        {u"/x/a;", {u"/x/a"_qs}, u"/x/a;"},
        {u"", {u"/a"_qs, u"/b"_qs, u"/a"_qs}, u"/a;/b;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Panel::AppendDirectoryPaths(QString::fromUtf16(c.box), c.paths), QString::fromUtf16(c.result));
}

TEST_F(FindPanel, KeepFocusPutsTheFocusIntoTheFindBox)
{
    g_bKeepFocusOnFindPanel = 1;
    auto p = Make(Layout::Replace);
    p->show();
    p->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.get()));
    // Moves the focus away from the find box, so that the final check cannot pass just because it
    // was there from the start.
    p->Control(Panel::IDC_REPLACE)->setFocus();
    // The window is already active and would get no further activation event by itself, so one is
    // delivered by hand.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(p.get(), &activation);
    EXPECT_TRUE(FocusIn(*p, p->FindBox()));
}

// ---- The "..." buttons ----

// The multi-line input's box shown by a "..." button, edited and answered.
struct MultiLineRun {
    QString title;
    // The lines as the box showed them when it opened, before the edit was applied.
    QStringList lines;
};

// Clicking the button runs a modal dialog and does not return until that closes, so the watchdog
// and the callback have to be in place before the click. The callback reads the dialog, applies
// the edit and presses the button whose object name is nAnswer. It may write to the local run
// because it has finished by the time the click returns.
MultiLineRun RunMultiLine(Panel& p, int nButton, const std::function<void(QPlainTextEdit*)>& edit, int nAnswer)
{
    MultiLineRun run;
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the multi-line input stayed open");
    watchdog.start();
    WhenShown([&](QWidget* w) {
        auto* pDlg = dynamic_cast<CDlgFRString*>(w);
        // A failed assertion leaves just the callback, with the dialog still open; the watchdog
        // then closes it and the test does not hang.
        ASSERT_NE(pDlg, nullptr);
        run.title = pDlg->windowTitle();
        for (QTextBlock b = pDlg->Box()->document()->begin(); b.isValid(); b = b.next())
            run.lines << b.text();
        edit(pDlg->Box());
        qobject_cast<QPushButton*>(pDlg->findChild<QWidget*>(QString::number(nAnswer)))->click();
    });
    qobject_cast<QPushButton*>(p.Control(nButton))->click();
    return run;
}

TEST_F(FindPanel, MoreButtonsEditTheBoxesOverSeveralLines)
{
    auto p = Make(Layout::Replace);
    p->show();
    // Holds each of the three line break forms once. The box shows each as a single break, so
    // there are four lines and no empty one.
    Text(*p, Panel::IDC_FIND, QStringLiteral("one\ntwo\r\nthree\rfour"));
    MultiLineRun run = RunMultiLine(*p, Panel::IDC_FIND_MORE, [](QPlainTextEdit* pBox) {
        pBox->moveCursor(QTextCursor::End);
        QTest::keyClick(pBox, Qt::Key_Return);
        QTest::keyClicks(pBox, QStringLiteral("five"));
    }, IDOK);
    EXPECT_EQ(run.title, QStringLiteral("Input multi-line string"));
    EXPECT_EQ(run.lines, QStringList({u"one"_qs, u"two"_qs, u"three"_qs, u"four"_qs}));
    // Breaks come back as carriage return and line feed, whatever form they had on the way in.
    EXPECT_EQ(p->FindBox()->currentText(), QStringLiteral("one\r\ntwo\r\nthree\r\nfour\r\nfive"));

    // Cancel leaves the box as it was, edits and all.
    Text(*p, Panel::IDC_REPLACE, QStringLiteral("x\ny"));
    run = RunMultiLine(*p, Panel::IDC_REPLACE_MORE, [](QPlainTextEdit* pBox) { pBox->setPlainText(u"gone"_qs); },
                       IDCANCEL);
    EXPECT_EQ(run.lines, QStringList({u"x"_qs, u"y"_qs}));
    EXPECT_EQ(Get<QComboBox>(*p, Panel::IDC_REPLACE)->currentText(), QStringLiteral("x\ny"));
    // OK without an edit still rewrites the text: the lone line feed that Cancel left alone
    // becomes a full pair.
    RunMultiLine(*p, Panel::IDC_REPLACE_MORE, [](QPlainTextEdit*) {}, IDOK);
    EXPECT_EQ(Get<QComboBox>(*p, Panel::IDC_REPLACE)->currentText(), QStringLiteral("x\r\ny"));

    // A preset longer than the box takes typed comes back whole.
    QString strHex;
    // Builds the form a byte preset has in hex mode, running through the byte values again and
    // again: 255 gives "FF " and 256 starts over with "00 ". At three characters each, 9,999 bytes
    // make 29,997.
    for (int i = 0; i < 9999; ++i)
        strHex += QStringLiteral("%1 ").arg(i % 256, 2, 16, QChar(u'0')).toUpper();
    ASSERT_EQ(strHex.size(), 29997);
    Text(*p, Panel::IDC_FIND, strHex);
    run = RunMultiLine(*p, Panel::IDC_FIND_MORE, [](QPlainTextEdit*) {}, IDOK);
    EXPECT_EQ(run.lines, QStringList{strHex});
    EXPECT_EQ(p->FindBox()->currentText(), strHex);
}

TEST_F(FindPanel, MultiLineInputRefusesTypingBeyondTheLimit)
{
    // Opens the dialog without a modal loop, so the test can type into it and read it step by
    // step. The cursor goes to the end so that keys add to the text and do not go in front of it.
    const auto open = [](const QString& strText) {
        auto pDlg = std::make_unique<CDlgFRString>();
        pDlg->SetText(strText);
        pDlg->OnInitDialog();
        pDlg->show();
        pDlg->Box()->moveCursor(QTextCursor::End);
        return pDlg;
    };
    // OnOK moves the box's content into the text that GetText returns, so it has to run before
    // each reading. The same dialog is typed into again afterwards.
    const auto typed = [](CDlgFRString& d) {
        d.OnOK();
        return d.GetText();
    };
    // A line break counts two, as it comes back.
    auto d = open(QString(9997, u'a') + QStringLiteral("\r\n"));
    QTest::keyClicks(d->Box(), QStringLiteral("bcd"));
    // The 9,997 letters and the break counted as two make 9,999, so of "bcd" just the "b" fits and
    // the total stops at 10,000.
    EXPECT_EQ(typed(*d).size(), 10000);
    EXPECT_TRUE(typed(*d).endsWith(QStringLiteral("\r\nb")));
    QTest::keyClick(d->Box(), Qt::Key_Backspace);
    // After the Backspace there is room for one character. The break would need two and is
    // refused, while the "x" typed next fits and the "y" does not.
    QTest::keyClick(d->Box(), Qt::Key_Return);
    EXPECT_TRUE(typed(*d).endsWith(QStringLiteral("\r\n"))) << "a line break needs two";
    QTest::keyClicks(d->Box(), QStringLiteral("xy"));
    EXPECT_TRUE(typed(*d).endsWith(QStringLiteral("\r\nx")));

    // A paste takes what fits.
    d = open(QString(9998, u'a'));
    QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
    d->Box()->paste();
    // There is room for two, so the paste is cut to "xy" rather than refused as a whole.
    EXPECT_EQ(typed(*d), QString(9998, u'a') + QStringLiteral("xy"));

    // Over the limit already: typing is refused, deleting works.
    d = open(QString(29997, u'a'));
    QTest::keyClicks(d->Box(), QStringLiteral("b"));
    // Text handed to the dialog is not cut to the limit, which is what lets a long hex preset
    // through. The limit holds back additions but not deletions.
    EXPECT_EQ(typed(*d), QString(29997, u'a'));
    QTest::keyClick(d->Box(), Qt::Key_Backspace);
    EXPECT_EQ(typed(*d).size(), 29996);
}

TEST_F(FindPanel, FindMoreWithPatternsRunsTheBuilder)
{
    auto p = Make(Layout::Replace);
    p->show();
    // With the pattern option on, the button next to the find box opens the pattern builder in
    // place of the multi-line input.
    Click(*p, Panel::IDC_REGULAR_EXPRESSION);
    Text(*p, Panel::IDC_FIND, QStringLiteral("old"));
    Text(*p, Panel::IDC_REPLACE, QStringLiteral("kept"));
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the pattern builder stayed open");
    // Cancel comes first, while the boxes still hold "old" and "kept"; after OK has replaced them
    // there would be nothing left to show that Cancel keeps them.
    for (int nAnswer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(nAnswer);
        watchdog.start();
        WhenShown([nAnswer](QWidget* w) {
            auto* pBuilder = dynamic_cast<CDlgRegexInput*>(w);
            ASSERT_NE(pBuilder, nullptr);
            for (const char* psz : {"a.b", "c"}) {
                // Each segment is entered in a dialog of its own on top of the builder. Its
                // callback is registered just before the click that opens it, because that click
                // does not return until the dialog is closed.
                WhenShown([psz](QWidget* pSegment) {
                    auto* pDlg = dynamic_cast<CDlgRegexInputSegment*>(pSegment);
                    ASSERT_NE(pDlg, nullptr);
                    qobject_cast<QLineEdit*>(pDlg->Control(CDlgRegexInputSegment::IDC_STRING))
                        ->setText(QString::fromLatin1(psz));
                    qobject_cast<QPushButton*>(pDlg->Control(IDOK))->click();
                });
                qobject_cast<QPushButton*>(pBuilder->Control(CDlgRegexInput::IDC_ADD_SEGMENT))->click();
            }
            qobject_cast<QLineEdit*>(pBuilder->Control(CDlgRegexInput::IDC_TARGET))->setText(u"%02%01"_qs);
            qobject_cast<QPushButton*>(pBuilder->Control(nAnswer))->click();
        });
        Click(*p, Panel::IDC_FIND_MORE);
        watchdog.stop();
        if (nAnswer == IDCANCEL) {
            EXPECT_EQ(p->FindBox()->currentText(), QStringLiteral("old"));
            EXPECT_EQ(Get<QComboBox>(*p, Panel::IDC_REPLACE)->currentText(), QStringLiteral("kept"));
        }
    }
    // The two segments are joined in the order they were added, "a.b" and "c", and replace the old
    // pattern. The builder's target goes to the replace box unchanged.
    EXPECT_EQ(p->FindBox()->currentText(), QStringLiteral("a.bc"));
    EXPECT_EQ(Get<QComboBox>(*p, Panel::IDC_REPLACE)->currentText(), QStringLiteral("%02%01"));
}

} // namespace
