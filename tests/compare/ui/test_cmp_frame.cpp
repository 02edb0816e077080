// The compare window over real documents and views: several at once, its
// bars and keys, its saved layout, theme, title, help and closing, and the
// detail bar.

#include "tests/document/doc_test_support.h"
#include "tests/document/ui/view_fakes.h"
// The screen the sizes are checked on.
#define CV_OFFSCREEN_SCREEN 1600, 1000
#include "tests/support/offscreen_test_main.h"
#include "tests/support/texts_whole.h"
#include "compare/cmp_bars.h"
#include "compare/compare_alignment.h"
#include "compare/ui/cmp_frame.h"
#include "compare/ui/dlg_cmp_detail_bar.h"
#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/main_frame_services.h"
#include "core/ui/dlg_output_window.h"
#include "editor/compare_alignment.h"
#include "editor/edit_colors.h"
#include "editor/edit_flags.h"
#include "editor/edit_text.h"
#include "core/search_flags.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/ui/editor_font.h"
#include "platform/ui/shell_open.h"
#include "search/ui/dlg_find_replace.h"
#include "text/file_type.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QListView>
#include <QStatusBar>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

#include <memory>
#include <tuple>

namespace {

// The smallest set of main window services a compare window can run with. Opening a file reports
// 0, showing the output pane does nothing, and the editor font is null.
class MainServices : public CMainFrameServices {
public:
    int OpenFileAtLine(const QString&, int64_t) override { return 0; }
    // Hands out the same window whatever number is asked for, so the caller gets a usable pointer
    // as long as the fixture lives.
    CDlgOutputWindow* GetOutputWindow(int) override { return &output; }
    void ShowOutputPane(int) override {}
    QFont* GetEditorFont() override { return nullptr; }
    CDlgOutputWindow output;
};

// The main window as a compare window sees it: it keeps the active one.
class FrameServices : public FakeFrame {
public:
    // Keeps the pointer without owning it. The tests also write activeCompare by hand to set up or
    // check the state around a close.
    void SetActiveCompareFrame(CViewCompareFrame* p) override { activeCompare = p; }
    void ForgetCompareFrame(CViewCompareFrame* p) override
    {
        // The comparison matters with several windows open: one that closes must not wipe the
        // record of another that became active in the meantime.
        if (activeCompare == p)
            activeCompare = nullptr;
    }
};

// Left "same / ab / end", right "same / ab / x / end", the second row with
// CR LF on the left and LF on the right, both last lines without a break:
//   row  left       right
//   0    same   =   same
//   1    ab\r\n     ab\n
//   2    -          x
//   3    end    =   end
const QByteArray kLeft = "same\r\nab\r\nend";
const QByteArray kRight = "same\r\nab\nx\r\nend";

// Gives each test two documents loaded from files, a view on each, and Make to build compare
// windows over them. Much of the state touched is global, so whatever SetUp installs or a test
// changes must be put back in TearDown, or the next test starts from it.
class CmpFrameTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        InitFileTypeDefaults();
        // A failed ASSERT in SetUp makes the framework skip the test body, but TearDown still
        // runs. It therefore works on the containers only and does not touch m_left or m_right,
        // which are still null then.
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        // The services are members of the fixture and are registered through globals. They go in
        // before Open makes the first view, and TearDown takes them out only after the last view
        // is gone.
        SetViewFrameServices(&m_services);
        SetMainFrameServices(&m_main);
        InstallCmpAlignmentReader();
        // These switches are globals that outlive a test, so they get a known value here instead
        // of whatever was left behind.
        g_bEnableWordWrapByDefault = 0;
        g_bKeepFocusOnFindPanel = 0;
        m_left = Open("left.txt", kLeft);
        m_right = Open("right.txt", kRight);
    }
    void TearDown() override
    {
        // A frame the test has already closed and deleted reads as null here and is skipped; the
        // vector holds guarded pointers, not ownership.
        for (const QPointer<CCmpFrame>& frame : m_frames)
            if (frame)
                frame->close();
        // close() only queues the deletion. The windows have to be really gone before their source
        // views are destroyed below, and the views before the documents they point to.
        Flush();
        m_views.clear();
        m_docs.clear();
        g_mapLanguage.clear();
        g_nTheme = 1;
        // A test's handler may capture a local list by reference, as the help test does. When an
        // ASSERT leaves that test early the handler is still installed, so it is dropped here.
        SetShellOpenHandlerForTests({});
        SetCmpAlignmentReader(nullptr);
        SetMainFrameServices(nullptr);
        SetViewFrameServices(nullptr);
        DocTest::TearDown();
    }
    // Writes the bytes to a file, loads it, and builds a document with a view on top. The returned
    // pointer is borrowed: m_views owns the view, so it is valid until TearDown or until a test
    // resets that entry.
    CVorlindelView* Open(const QString& name, const QByteArray& bytes)
    {
        const QString path = Path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        EXPECT_EQ(OpenDocumentData(path), 1);
        m_docs.push_back(std::make_unique<CVorlindelDoc>());
        m_views.push_back(std::make_unique<CVorlindelView>(m_docs.back().get()));
        m_views.back()->resize(400, 300);
        // The title is the full path. The status panes, the detail bar's path fields and the path
        // links in the output are later compared with this same string.
        m_docs.back()->SetTitle(path);
        m_docs.back()->OnNewDocument(0);
        return m_views.back().get();
    }
    // A compare window made and shown as the compare command does, over the
    // alignment above.
    CCmpFrame* Make()
    {
        return Make(m_left, m_right, {{0, 0}, {2, 3}}, 3, 4);
    }
    // Over two views: the matched line pairs, then both line counts.
    CCmpFrame* Make(CVorlindelView* left, CVorlindelView* right, std::vector<std::pair<int64_t, int64_t>> matches,
                    int64_t leftLines, int64_t rightLines)
    {
        // Created without a parent and owned by nobody here: closing the window queues its own
        // deletion, so a test must not delete it.
        auto* frame = new CCmpFrame;
        EXPECT_EQ(frame->LoadFrame(), 1);
        // The source views are attached before the index is filled and shown. The panes of the
        // frame are views of their own; these two are only what they refer back to.
        frame->AttachSourceViews(left, right);
        CCmpLineIndex& index = frame->m_LineIndex;
        EXPECT_EQ(index.Init(), 1);
        for (const auto& [l, r] : matches)
            index.AddMatch(l, r);
        // Comes after the last AddMatch and before AppendTail, so that the matched rows are in
        // place when the lines behind the last match are added up to the two line counts.
        index.FlushMatches();
        index.AppendTail(leftLines, rightLines);
        frame->ShowAlignment();
        frame->ShowCompareWindow();
        m_frames.push_back(frame);
        return frame;
    }
    // Runs what closing and deleting left queued.
    static void Flush()
    {
        // Without a running event loop, processEvents does not carry out deferred deletions, so
        // they are sent explicitly. The second round catches the deletions queued while the other
        // events ran.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static long Listed(CVorlindelView* source, CViewCompareFrame* frame)
    {
        // Counts instead of searching, so that a window registered twice with the same source view
        // would show up as 2.
        return std::count(source->m_listCmpFrames.begin(), source->m_listCmpFrames.end(), frame);
    }
    static QString Caption(CCmpFrame* frame)
    {
        // The cast is unchecked: Control returns a plain widget for the id, so the id has to be
        // that of a label.
        return static_cast<QLabel*>(frame->GetDetailBar()->Control(CDlgCmpDetailBar::IDC_CAPTION))->text();
    }

    FrameServices m_services;
    MainServices m_main;
    // Declared before m_views on purpose of lifetime: members are destroyed in reverse order, so a
    // view never outlives the document it points to.
    std::vector<std::unique_ptr<CVorlindelDoc>> m_docs;
    std::vector<std::unique_ptr<CVorlindelView>> m_views;
    // Only watches the windows, so that TearDown can close those a test left open. An entry turns
    // null by itself when its window is deleted.
    std::vector<QPointer<CCmpFrame>> m_frames;
    // Borrowed from the first two entries of m_views. After a test resets m_views[0], m_left
    // dangles and must not be used.
    CVorlindelView* m_left = nullptr;
    CVorlindelView* m_right = nullptr;
};

// ---- Several windows, closing ----

TEST_F(CmpFrameTest, TwoWindowsKeepTheirOwnPartsAndClosingOneLeavesTheOther)
{
    // Both ways of closing go through the same checks. Each round ends with both windows closed
    // and the lists of the source views empty, so the second round starts like the first.
    for (const bool bExitCommand : {true, false}) {
        SCOPED_TRACE(bExitCommand ? "Exit" : "close box");
        QPointer<CCmpFrame> a = Make();
        QPointer<CCmpFrame> b = Make();
        EXPECT_NE(a->GetLeftPane(), b->GetLeftPane());
        EXPECT_NE(a->GetFindPanel(), b->GetFindPanel());
        EXPECT_NE(a->GetReplacePanel(), b->GetReplacePanel());
        EXPECT_NE(a->GetOutputWindow(), b->GetOutputWindow());
        EXPECT_EQ(a->GetLeftPane()->GetSourceView(), m_left);
        EXPECT_EQ(a->GetRightPane()->GetSourceView(), m_right);
        EXPECT_EQ(Listed(m_left, a), 1);
        EXPECT_EQ(Listed(m_right, b), 1);
        // Set by hand so that closing the window has something to forget, whichever of the two was
        // activated last.
        m_services.activeCompare = a;
        QPointer<CDlgFindReplace> panel = a->GetFindPanel();
        // The panel is open while its window closes; the guarded pointer then shows that the panel
        // was deleted along with it.
        a->ShowFindPanel(0);

        if (bExitCommand)
            EXPECT_EQ(a->OnCommand(ID_CMP_EXIT), 1);
        else
            a->close();
        // Taken before Flush, because the guarded pointer is null afterwards. From then on it
        // serves as a bare address to compare with and to look up, and this test does not
        // dereference it.
        CCmpFrame* gone = a;
        Flush();
        EXPECT_TRUE(a.isNull());
        EXPECT_TRUE(panel.isNull());
        // Forgotten; the other window may have taken the focus since.
        EXPECT_NE(m_services.activeCompare, gone);
        // A result of 0 means the window was not in the list any more: closing had already taken
        // it out of both source views.
        EXPECT_EQ(m_left->RemoveCompareFrame(gone), 0);
        EXPECT_EQ(m_right->RemoveCompareFrame(gone), 0);

        // The other one still shows and moves through its own rows.
        ASSERT_FALSE(b.isNull());
        EXPECT_EQ(Listed(m_left, b), 1);
        EXPECT_EQ(b->m_LineIndex.GetRowCount(), 4);
        // Row 3 holds "end" in both panes, without a line break, so the hex text is 65 6E 64, each
        // byte followed by one blank.
        b->GetLeftPane()->GoToRow(3);
        b->GetRightPane()->GoToRow(3);
        b->ShowComparedLines();
        EXPECT_EQ(b->GetDetailBar()->GetLeftHex(), "65 6E 64 ");
        // Forgetting a window that is not the active one keeps the active.
        m_services.activeCompare = b;
        // This window is the active one, so ForgetCompareFrame must clear the pointer, unlike for
        // a window that is not active.
        b->close();
        Flush();
        EXPECT_EQ(m_services.activeCompare, nullptr);
        EXPECT_TRUE(m_left->m_listCmpFrames.empty());
        EXPECT_TRUE(m_right->m_listCmpFrames.empty());
    }
}

// Closing a window and deleting it are two moments, and the test checks both: what has to be
// released at once, and what may wait for the event loop. The second half starts the close from
// the source side.
TEST_F(CmpFrameTest, ClosingFreesTheIndexAndASourceClosingClosesTheWindow)
{
    CCmpFrame* frame = Make();
    QPointer<CCmpFrame> guard = frame;
    // The close must free the index itself instead of leaving that to the destructor, because the
    // object lives on until the queue is run.
    frame->close();
    // Closed, not yet deleted: the index is already empty.
    ASSERT_FALSE(guard.isNull());
    EXPECT_EQ(frame->m_LineIndex.GetRowCount(), 0);
    Flush();

    guard = Make();
    // The left document goes: its view closes the window with it.
    m_views[0].reset();
    // The document goes after its view, which still points to it while it is being destroyed.
    m_docs[0].reset();
    Flush();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(m_right->m_listCmpFrames.empty());
}

// ---- Layout ----

TEST_F(CmpFrameTest, AResizeMakesTheColumnsEqualAgain)
{
    CCmpFrame* frame = Make();
    frame->resize(800, 500);
    QCoreApplication::processEvents();
    // Makes the columns clearly unequal first. The ASSERT after it proves that this worked;
    // otherwise the check in the loop could pass without the resize having done anything.
    frame->GetSplitter()->setSizes({100, 600});
    ASSERT_LT(frame->GetSplitter()->sizes()[0], 200);
    // One ordinary width, and one far too narrow for two usable columns; even then each column
    // keeps at least 10 pixels.
    for (const int width : {900, 30}) {
        frame->resize(width, 500);
        QCoreApplication::processEvents();
        const QList<int> sizes = frame->GetSplitter()->sizes();
        // An odd width cannot be split into two equal whole numbers, so a difference of one pixel
        // is allowed.
        EXPECT_LE(std::abs(sizes[0] - sizes[1]), 1) << width;
        EXPECT_GE(sizes[0], 10);
    }
}

// At its first size the window shows every label, check box and button
// whole, the summary of a run with many lines too, and lies on the screen:
// in the default font and in a wider one.
TEST_F(CmpFrameTest, AtItsFirstSizeEveryTextShowsWholeOnTheScreen)
{
    const QFont appFont = QApplication::font();
    QFont wide(QStringLiteral("DejaVu Sans Mono"));
    wide.setPointSizeF(appFont.pointSizeF() + 1);
    // The font belongs to the whole application. The guard restores it even when an ASSERT leaves
    // the function in the middle of the loop.
    const auto restore = qScopeGuard([&] { QApplication::setFont(appFont); });
    for (const QFont& font : {appFont, wide}) {
        SCOPED_TRACE(font.family().toStdString());
        QApplication::setFont(font);
        // Built by hand instead of with Make, because the long summary has to be set before
        // ShowCompareWindow works out the first size.
        auto* frame = new CCmpFrame;
        // Registered at once, so that TearDown closes the window if one of the ASSERTs below ends
        // the test.
        m_frames.push_back(frame);
        ASSERT_EQ(frame->LoadFrame(), 1);
        frame->AttachSourceViews(m_left, m_right);
        ASSERT_EQ(frame->m_LineIndex.Init(), 1);
        // Only the first lines match; the remaining two on the left and three on the right reach
        // the index through the tail.
        frame->m_LineIndex.AddMatch(0, 0);
        frame->m_LineIndex.FlushMatches();
        frame->m_LineIndex.AppendTail(3, 4);
        frame->ShowAlignment();
        frame->GetDetailBar()->SetSummary(
            "These two files are different. Left File: 1234567 identical lines, 2345678 different lines. "
            "Right File: 1234567 identical lines, 2345679 different lines.");
        frame->ShowCompareWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        // The panes take their sizes in the event loop.
        QTest::qWait(10);
        EXPECT_TRUE(frame->screen()->availableGeometry().contains(frame->frameGeometry()))
            << frame->frameGeometry().width() << "x" << frame->frameGeometry().height();
        // Makes sure the detail bar is really inside its pane. Were it not attached, its labels
        // would not be among the texts checked next.
        EXPECT_EQ(frame->GetPane(ID_CMP_RESULT_PANE)->widget(), frame->GetDetailBar());
        ExpectTextsWhole(frame);
        frame->close();
        Flush();
    }
}

TEST_F(CmpFrameTest, TheLayoutSavedLastIsTheNextWindowsOne)
{
    // The translations are entered before the window is made, as its pane titles are read from
    // this map.
    g_mapLanguage.insert("Comparison Result", "Vergleichsergebnis");
    g_mapLanguage.insert("Output Window", "Ausgabe");
    // First use: both panes at the bottom, open.
    CCmpFrame* first = Make();
    QCoreApplication::processEvents();
    for (const int id : {ID_CMP_RESULT_PANE, ID_CMP_OUTPUT_PANE}) {
        EXPECT_EQ(first->dockWidgetArea(first->GetPane(id)), Qt::BottomDockWidgetArea) << id;
        EXPECT_TRUE(first->GetPane(id)->isVisible()) << id;
    }
    EXPECT_EQ(first->GetPane(ID_CMP_RESULT_PANE)->widget(), first->GetDetailBar());
    EXPECT_EQ(first->GetPane(ID_CMP_OUTPUT_PANE)->windowTitle(), "Ausgabe");

    // Two windows: the result pane closed in one, the output pane in the
    // other; the one closed last decides.
    CCmpFrame* second = Make();
    // The command toggles, so on an open pane it closes it. The first window now has only its
    // output pane open, the second only its result pane.
    first->OnCommand(ID_CMP_RESULT_PANE);
    second->OnCommand(ID_CMP_OUTPUT_PANE);
    // The order of these two closes is the point of the test: the first window saves last, so the
    // next window opens with the result pane hidden and the output pane visible.
    second->close();
    first->close();
    Flush();

    CCmpFrame* third = Make();
    QCoreApplication::processEvents();
    QDockWidget* result = third->GetPane(ID_CMP_RESULT_PANE);
    EXPECT_TRUE(result->isHidden());
    EXPECT_FALSE(third->GetPane(ID_CMP_OUTPUT_PANE)->isHidden());
    // Showing it attaches the detail bar and titles it in the language.
    EXPECT_NE(result->widget(), third->GetDetailBar());
    // The same toggle that hid the pane earlier now shows it. Until then the pane holds some other
    // widget, and its title and contents are only checked after this.
    third->OnCommand(ID_CMP_RESULT_PANE);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result->isHidden());
    EXPECT_EQ(result->widget(), third->GetDetailBar());
    EXPECT_EQ(result->windowTitle(), "Vergleichsergebnis");
}

// ---- Bars and keys ----

TEST_F(CmpFrameTest, ButtonsInOrderWithTranslatedTooltipsAndDescriptions)
{
    // A language file that marks every text it translates.
    for (size_t i = 0; i < g_nCmpButtonTexts; ++i) {
        // Each text is mapped to itself in angle brackets. A button that shows its text without
        // them has bypassed the translation.
        g_mapLanguage.insert(g_aCmpButtonTexts[i].pszTooltip, QStringLiteral("<%1>").arg(g_aCmpButtonTexts[i].pszTooltip));
        g_mapLanguage.insert(g_aCmpButtonTexts[i].pszDescription,
                             QStringLiteral("<%1>").arg(g_aCmpButtonTexts[i].pszDescription));
    }
    CCmpFrame* frame = Make();
    const struct {
        // The expected order is written as the object names of the actions, which are the command
        // ids in decimal, with a dash for each separator. A moved button or a missing separator
        // changes the joined string.
        int bar;
        const char* buttons;
    } bars[] = {
        {ID_CMP_BAR_STANDARD, "57603 - 57643 57644 57635 57634 57637 - 32774 - 32781 32843 32784 32780 - 32845 - 32799 "
                              "32801 - 57664"},
        {ID_CMP_BAR_FIND, "32930 32931 32932 - 32943 - 32933 32934 32935 - 32944"},
    };
    int buttons = 0;
    for (const auto& bar : bars) {
        QStringList order;
        for (QAction* action : frame->GetToolBar(bar.bar)->actions()) {
            if (action->isSeparator()) {
                order << "-";
                continue;
            }
            order << action->objectName();
            // Counts over both bars, separators left out: 15 on the standard bar and 8 on the find
            // bar make the 23 expected at the end.
            ++buttons;
            const int id = action->data().toInt();
            const auto* text = std::find_if(g_aCmpButtonTexts, g_aCmpButtonTexts + g_nCmpButtonTexts,
                                            [id](const struCmpButtonText& t) { return t.nID == id; });
            // Must be an ASSERT: find_if returns the end of the table for an unknown id, and the
            // next lines dereference the result.
            ASSERT_NE(text, g_aCmpButtonTexts + g_nCmpButtonTexts) << id;
            EXPECT_EQ(action->toolTip(), QStringLiteral("<%1>").arg(text->pszTooltip)) << id;
            EXPECT_EQ(action->statusTip(), QStringLiteral("<%1>").arg(text->pszDescription)) << id;
        }
        EXPECT_EQ(order.join(' '), bar.buttons);
    }
    EXPECT_EQ(buttons, 23);
    EXPECT_EQ(frame->GetToolBar(ID_CMP_BAR_STANDARD)->findChild<QAction*>("57603")->toolTip(), "<Save>");
}

TEST_F(CmpFrameTest, KeysReachTheirCommands)
{
    CCmpFrame* frame = Make();
    // Returns the command id bound to a key, or 0 when no action has it. It goes through all
    // actions instead of stopping at the first hit, so that a key bound to two commands is
    // reported.
    const auto commandOf = [frame](const char* key) {
        int found = 0;
        for (QAction* action : frame->GetAcceleratorActions())
            if (action->shortcuts().contains(QKeySequence(QString::fromLatin1(key)))) {
                EXPECT_EQ(found, 0) << key << " twice";
                found = action->data().toInt();
            }
        return found;
    };
    // Two keys may lead to one command, as Alt+C and Ctrl+E do, but one key must not lead to two.
    const struct {
        const char* key;
        int id;
    } cases[] = {
        {"Alt+C", 32774},      {"Ctrl+E", 32774},        {"Ctrl+Backspace", 33015}, {"Ctrl+Del", 33016},
        {"F6", 57680},         {"Shift+F6", 57681},      {"F1", 57670},             {"Ctrl+Ins", 57634},
        {"Shift+Del", 57635},  {"Shift+Ins", 57637},     {"Alt+Backspace", 57643},  {"Ctrl+F3", 32843},
        {"Shift+Tab", 32962},  {"Ctrl+Shift+End", 32791}, {"Ctrl+Shift+Right", 33012}, {"Ctrl+W", 32776},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commandOf(c.key), c.id) << c.key;
    // The counter-check: a key without a binding gives 0, so the lookup does not simply find
    // something for every key.
    EXPECT_EQ(commandOf("Ctrl+Q"), 0);
}

// ---- Theme, title, help ----

TEST_F(CmpFrameTest, EveryThemeGivesTheOutputTheCompareColours)
{
    CCmpFrame* frame = Make();
    // Besides 1 to 4 the list has 0 and 5. The result must be the same white background and black
    // text for each value.
    for (const int theme : {1, 2, 3, 4, 0, 5}) {
        g_nTheme = theme;
        // Puts in two colours that are expected nowhere, so that only ApplyTheme can have brought
        // the right ones back.
        frame->GetOutputWindow()->SetColors(0x123456, 0x654321);
        frame->ApplyTheme();
        EXPECT_EQ(frame->GetOutputWindow()->GetBackgroundColor(), 0xFFFFFFu) << theme;
        EXPECT_EQ(frame->GetOutputWindow()->GetTextColor(), 0u) << theme;
    }
    // TearDown does not restore the colour table, so the test does it itself. Only EXPECTs stand
    // between saving and restoring, because an ASSERT could return before the old values are back.
    const uint32_t saved[2] = {g_crColors[COLOR_CMP_WINDOW_OUTPUT_BACKGROUND], g_crColors[COLOR_CMP_WINDOW_OUTPUT_TEXT]};
    g_crColors[COLOR_CMP_WINDOW_OUTPUT_BACKGROUND] = 0x202020;
    g_crColors[COLOR_CMP_WINDOW_OUTPUT_TEXT] = 0xE0E0E0;
    frame->ApplyTheme();
    EXPECT_EQ(frame->GetOutputWindow()->GetBackgroundColor(), 0x202020u);
    EXPECT_EQ(frame->GetOutputWindow()->GetTextColor(), 0xE0E0E0u);
    g_crColors[COLOR_CMP_WINDOW_OUTPUT_BACKGROUND] = saved[0];
    g_crColors[COLOR_CMP_WINDOW_OUTPUT_TEXT] = saved[1];
}

TEST_F(CmpFrameTest, TitleAndStatusPanesShowTheTwoPaths)
{
    // Has to be in the map before Make, since the title is checked straight after the window is
    // built.
    g_mapLanguage.insert("Corvantis - Compare and Merge Files", "Corvantis - Dateien vergleichen");
    CCmpFrame* frame = Make();
    EXPECT_EQ(frame->windowTitle(), "Corvantis - Dateien vergleichen");
    EXPECT_EQ(frame->GetStatusPaneText(0), Path("left.txt"));
    EXPECT_EQ(frame->GetStatusPaneText(1), Path("right.txt"));
    // A prompt: the translated description before its line feed.
    EXPECT_EQ(frame->GetToolBar(ID_CMP_BAR_FIND)->findChild<QAction*>("32931")->statusTip(),
              "Find the next different block");
}

// The name of the help file comes from the language map and so may be any text. The cases show
// that only a real file directly in the program folder is accepted; for everything else the
// untranslated name is used.
TEST_F(CmpFrameTest, HelpOpensTheTranslatedFileOnlyWhenItIsOneOfTheProgramFolder)
{
    QDir().mkpath(g_szProgramDir + "/sub");
    // The files stay empty: only their existence and place count. One lies directly in the program
    // folder, the other one level below.
    for (const char* name : {"Hilfe.chm", "sub/Nested.chm"}) {
        QFile f(g_szProgramDir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Exists, but one level above the program folder, so "../x.chm" is refused for its place and
    // not because the file is missing.
    QFile outside(g_szProgramDir + "/../x.chm");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // The second argument is the link that is created. It lies in the program folder and even
    // points to an accepted file, yet the name must still be refused.
    ASSERT_TRUE(QFile::link(g_szProgramDir + "/Hilfe.chm", g_szProgramDir + "/Link.chm"));
    CCmpFrame* frame = Make();
    const struct {
        const char* translation;
        const char* opened;
    } cases[] = {
        {"Hilfe.chm", "Hilfe.chm"},     {"../x.chm", "Corvantis.chm"}, {"sub/Nested.chm", "Corvantis.chm"},
        {"Missing.chm", "Corvantis.chm"}, {"Link.chm", "Corvantis.chm"}, {"sub", "Corvantis.chm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.translation);
        // Inserting replaces the translation of the previous case, so each round tests one name
        // alone.
        g_mapLanguage.insert("Corvantis.chm", c.translation);
        QList<QUrl> opened;
        // Answers false, as a desktop that could not open the file would. That is why each case
        // expects exactly one message box, whether or not a file was handed over.
        SetShellOpenHandlerForTests([&opened](const QUrl& url) {
            opened << url;
            return false;
        });
        // Made anew in each round, so that the message count starts from zero for each
        // translation.
        MessageRecorder boxes;
        EXPECT_EQ(frame->OnCommand(ID_CMP_HELP), 1);
        // A help file that is not there is never handed to the desktop.
        if (QFile::exists(g_szProgramDir + "/" + c.opened)) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened[0].toLocalFile(), g_szProgramDir + "/" + c.opened);
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Can't open file \"%1\"!").arg(c.opened)));
        EXPECT_EQ(boxes.captions[0], "Error");
    }
    // Opened: no message.
    g_mapLanguage.insert("Corvantis.chm", "Hilfe.chm");
    // This time the handler reports success, so the command has nothing to complain about.
    SetShellOpenHandlerForTests([](const QUrl&) { return true; });
    MessageRecorder boxes;
    frame->OnCommand(ID_CMP_HELP);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// ---- Detail bar ----

TEST_F(CmpFrameTest, DetailBarShowsTheCaretRowsOfBothPanes)
{
    CCmpFrame* frame = Make();
    CDlgCmpDetailBar* bar = frame->GetDetailBar();
    EXPECT_EQ(static_cast<QLineEdit*>(bar->Control(CDlgCmpDetailBar::IDC_LEFT_PATH))->text(), Path("left.txt"));
    EXPECT_EQ(static_cast<QLineEdit*>(bar->Control(CDlgCmpDetailBar::IDC_RIGHT_PATH))->text(), Path("right.txt"));
    // The hex texts include the line break bytes, so row 1 differs although both sides read "ab":
    // 0D 0A against 0A. A gap row gives an empty text.
    const struct {
        int64_t row;
        const char* left;
        const char* right;
        bool identical;
    } cases[] = {
        {0, "73 61 6D 65 0D 0A ", "73 61 6D 65 0D 0A ", true},
        {1, "61 62 0D 0A ", "61 62 0A ", false},  // CR LF against LF
        {2, "", "78 0D 0A ", false},              // a gap against a line
        {3, "65 6E 64 ", "65 6E 64 ", true},      // no break after the last line
    };
    for (const auto& c : cases) {
        frame->GetLeftPane()->GoToRow(c.row);
        frame->GetRightPane()->GoToRow(c.row);
        // The carets are placed by code here, so the test asks for the comparison itself before it
        // reads the bar.
        frame->ShowComparedLines();
        EXPECT_EQ(bar->GetLeftHex(), c.left) << c.row;
        EXPECT_EQ(bar->GetRightHex(), c.right) << c.row;
        EXPECT_EQ(Caption(frame), c.identical ? "The selected two lines are identical:"
                                              : "The selected two lines are different:")
            << c.row;
    }
    // The carets need not share a row.
    frame->GetLeftPane()->GoToRow(0);
    frame->GetRightPane()->GoToRow(3);
    frame->ShowComparedLines();
    EXPECT_EQ(Caption(frame), "The selected two lines are different:");
    // The view holds the left text, a line break, an empty line's break and the right text, so the
    // content begins with "same" and ends with two breaks and "end".
    const QString text = static_cast<QPlainTextEdit*>(bar->Control(CDlgCmpDetailBar::IDC_TEXT_VIEW))->toPlainText();
    EXPECT_TRUE(text.startsWith("same")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\nend")) << text.toStdString();
}

// The views show at most 50000 bytes or characters of a line, while the caption must judge all of
// it. The long lines are built so that a caption based on the visible part would be wrong.
TEST(CmpDetailBar, CaptionJudgesTheWholeBytesAndTheViewsHoldFiftyThousand)
{
    const QByteArray longLeft(60000, 'x');
    QByteArray longRight = longLeft;
    // The only difference is at index 59999, well behind the last byte shown. Both views would
    // look identical, yet the caption has to say different.
    longRight[59999] = 'y';
    const struct {
        QByteArray left, right;
        bool identical;
    } cases[] = {
        {"", "", true},                  // two gap rows; a gap facing an empty last line
        {"a\r\n", "a\n", false},
        {"a", "a", true},
        {longLeft, longRight, false},    // only the last byte differs
        {longLeft, longLeft, true},
    };
    for (const auto& c : cases) {
        CDlgCmpDetailBar bar;
        // Bytes and text are set separately. Between "a\r\n" and "a\n" the verdict rests on the
        // bytes, where the carriage return is still present.
        bar.SetLeftLineBytes(c.left);
        bar.SetRightLineBytes(c.right);
        bar.SetLeftLineText(QString::fromLatin1(c.left));
        bar.SetRightLineText(QString::fromLatin1(c.right));
        const QString caption = static_cast<QLabel*>(bar.Control(CDlgCmpDetailBar::IDC_CAPTION))->text();
        EXPECT_EQ(caption, c.identical ? "The selected two lines are identical:" : "The selected two lines are different:")
            << c.left.size();
        // Each byte takes three characters, two digits and a blank. The 60000 byte line is cut to
        // 50000 bytes, which gives 150000 characters; the one byte line gives 3.
        EXPECT_EQ(bar.GetLeftHex().size(), std::min<qsizetype>(c.left.size(), 50000) * 3);
        const QStringList text = static_cast<QPlainTextEdit*>(bar.Control(CDlgCmpDetailBar::IDC_TEXT_VIEW))
                                     ->toPlainText()
                                     .split('\n');
        if (c.left.size() > 50000) {
            // The first line of the view is the left text, cut at the same limit as the hex view.
            EXPECT_EQ(text[0].size(), 50000);
        }
    }
}

TEST(CmpDetailBar, WindowTextsHexSwitchAndLayout)
{
    // The texts are translated while the bar is being built. The map is emptied right after, also
    // because this test has no fixture to clear it, and the check box must keep its translated
    // text.
    g_mapLanguage.insert("Show HEX encoding", "HEX zeigen");
    CDlgCmpDetailBar bar;
    g_mapLanguage.clear();
    const auto label = [&bar](int id) { return static_cast<QLabel*>(bar.Control(id))->text(); };
    EXPECT_EQ(label(CDlgCmpDetailBar::IDC_SUMMARY), "Summary");
    EXPECT_EQ(label(CDlgCmpDetailBar::IDC_CAPTION), "Please select one line from each file to compare: ");
    EXPECT_EQ(label(CDlgCmpDetailBar::IDC_LEFT_LABEL), "The left line:");
    auto* hexBox = static_cast<QCheckBox*>(bar.Control(CDlgCmpDetailBar::IDC_SHOW_HEX));
    EXPECT_EQ(hexBox->text(), "HEX zeigen");
    bar.SetLeftLineText("ab");
    bar.SetLeftLineBytes("ab");
    bar.SetSummary("3 rows");
    EXPECT_EQ(label(CDlgCmpDetailBar::IDC_SUMMARY), "3 rows");
    bar.show();
    QWidget* hex = bar.Control(CDlgCmpDetailBar::IDC_HEX_VIEW);
    QWidget* text = bar.Control(CDlgCmpDetailBar::IDC_TEXT_VIEW);
    const auto contents = [](QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); };
    // Remembered so that the end of the loop can show that the switch changes only which view is
    // visible, not what either contains.
    const QString hexBefore = contents(hex), textBefore = contents(text);
    for (const bool checked : {false, true, false}) {
        // Clicks only when the state differs. The first round thus checks the state the bar opens
        // in, the next ones switch to hex and back.
        if (hexBox->isChecked() != checked)
            QTest::mouseClick(hexBox, Qt::LeftButton);
        EXPECT_EQ(hex->isVisible(), checked);
        EXPECT_EQ(text->isVisible(), !checked);
    }
    EXPECT_EQ(contents(hex), hexBefore);
    EXPECT_EQ(contents(text), textBefore);
    // The left line "ab" gives 61 62, then come the two breaks between left and right; the right
    // line was not set and adds nothing.
    EXPECT_EQ(hexBefore, "61 62 \n\n");

    // Checks an even, an odd and a small width. For 301 the half is 150, so the left field spans 5
    // to 148 and the right one 152 to 296: a margin of 5 on both sides and 4 pixels between them.
    for (const int width : {600, 301, 200}) {
        bar.resize(width, 200);
        QCoreApplication::processEvents();
        const QRect left = bar.Control(CDlgCmpDetailBar::IDC_LEFT_PATH)->geometry();
        const QRect right = bar.Control(CDlgCmpDetailBar::IDC_RIGHT_PATH)->geometry();
        EXPECT_EQ(left.left(), 5) << width;
        EXPECT_EQ(left.left() + left.width(), width / 2 - 2) << width;
        EXPECT_EQ(right.left(), width / 2 + 2) << width;
        EXPECT_EQ(right.left() + right.width(), width - 5) << width;
        EXPECT_EQ(text->geometry().left() + text->width(), width - 5) << width;
        // The place holders only reserve room in the layout; the icons must lie exactly over them
        // at each width.
        EXPECT_EQ(bar.Control(CDlgCmpDetailBar::IDC_ICON_1)->geometry(),
                  bar.Control(CDlgCmpDetailBar::IDC_PLACE_HOLDER_1)->geometry());
        EXPECT_EQ(bar.Control(CDlgCmpDetailBar::IDC_ICON_2)->geometry(),
                  bar.Control(CDlgCmpDetailBar::IDC_PLACE_HOLDER_2)->geometry());
    }
}

// ---- Commands: scrolling, relay, block jumps, links ----

TEST(CmpScrollPass, TheOtherPaneGetsWhatItsFlagsLetThrough)
{
    // A position of -1 means that direction is not part of the scroll. In the third case the
    // horizontal flag is off, so h 5 comes out as -1 while v 7 stays 7 and brings row 70 along.
    const struct {
        bool fromLeft;
        int horz, vert;               // synchronisation flags
        int h, v;                     // positions (offsets and rows are 10 times these)
        bool pass, toLeft;
        int outH, outV;
    } cases[] = {
        {true, 1, 1, 5, 7, true, false, 5, 7},
        {false, 1, 1, 5, 7, true, true, 5, 7},
        {false, 0, 1, 5, 7, true, true, -1, 7},
        {true, 1, 0, 5, 7, true, false, 5, -1},
        {true, 1, 0, -1, 7, false, false, -1, -1},   // a vertical scroll, not synchronised
        {false, 0, 1, 5, -1, false, true, -1, -1},   // a horizontal one, not synchronised
        {true, 1, 1, -1, -1, false, false, -1, -1},  // nothing to pass
        {true, 0, 0, 5, 7, false, false, -1, -1},
    };
    for (const auto& c : cases) {
        // Columns and rows are ten times the scroll positions, so a mix-up of the two would be
        // noticed. The -1 must be passed on as it is, since -10 would not mean "none".
        const struCmpScrollPass pass = CmpScrollPass(c.fromLeft, c.horz, c.vert, c.h, c.h < 0 ? -1 : c.h * 10, c.v,
                                                     c.v < 0 ? -1 : c.v * 10);
        // The index of the case in the table, so that a failure can be traced to its row.
        const std::string trace = std::to_string(&c - cases);
        EXPECT_EQ(pass.bPass, c.pass) << trace;
        // With nothing to pass, the other members are not checked; what the table holds for them
        // in those rows does not matter.
        if (!c.pass)
            continue;
        EXPECT_EQ(pass.bToLeft, c.toLeft) << trace;
        EXPECT_EQ(pass.nHorzPos, c.outH) << trace;
        EXPECT_EQ(pass.nColumn, c.outH < 0 ? -1 : c.outH * 10) << trace;
        EXPECT_EQ(pass.nVertPos, c.outV) << trace;
        EXPECT_EQ(pass.nRow, c.outV < 0 ? -1 : c.outV * 10) << trace;
    }
}

TEST_F(CmpFrameTest, PanelsRelayToThePanesAndSummariseTheirOwnHits)
{
    // Three hits on the left and four on the right. The counts differ on purpose, so the number in
    // the summary tells which pane was searched: 3, 4 or 7 for both.
    CVorlindelView* left = Open("three.txt", "x x\nx\n");
    CVorlindelView* right = Open("four.txt", "x\nx x x\n");
    // No matched pairs at all; the three lines on each side include the empty one behind the final
    // line break.
    CCmpFrame* frame = Make(left, right, {}, 3, 3);
    std::vector<std::pair<CVorlindelView*, uint64_t>> sent;
    // The spy is static and serves all frames. It writes to a local vector, so it has to be taken
    // out again before the function ends, which the last line does.
    CCmpFrame::SetPaneMessageSpyForTests(
        [&sent](CVorlindelView* pane, uint32_t, uint64_t wParam, int64_t) { sent.push_back({pane, wParam}); });
    using Panel = CDlgFindReplace;
    // The replacing case comes last because it turns each "x" into "y" and leaves nothing for a
    // further search to count.
    const struct {
        bool replace;
        int scope;
        bool rightActive;
        const char* summary;
    } cases[] = {
        {false, Panel::IDC_ALL_OPEN_FILES, false, "Find 7 occurrences of \"x\" in 2 files."},
        {false, Panel::IDC_CURRENT_FILE, true, "Find 4 occurrences of \"x\" in 1 files."},
        {false, Panel::IDC_CURRENT_FILE, false, "Find 3 occurrences of \"x\" in 1 files."},
        {true, Panel::IDC_ALL_OPEN_FILES, false, "7 occurrences of \"x\" have been replaced to \"y\" in 2 files."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        frame->SetActiveCmpView(c.rightActive ? frame->GetRightPane() : frame->GetLeftPane());
        frame->ShowFindPanel(c.replace ? 1 : 0);
        Panel* panel = c.replace ? frame->GetReplacePanel() : frame->GetFindPanel();
        panel->FindBox()->setEditText("x");
        if (c.replace)
            static_cast<QComboBox*>(panel->Control(Panel::IDC_REPLACE))->setEditText("y");
        static_cast<QAbstractButton*>(panel->Control(c.scope))->click();
        // Emptied after the panel has been set up, so that only messages sent by the search or
        // replacement itself are counted.
        sent.clear();
        if (c.replace)
            panel->OnReplaceAll();
        else
            panel->OnFindAll();
        CDlgOutputWindow* output = frame->GetOutputWindow();
        ASSERT_GT(output->GetLineCount(), 0);
        EXPECT_EQ(output->GetLine(output->GetLineCount() - 1), c.summary);
        // Every pane searched got the panel's flag word.
        ASSERT_EQ(sent.size(), c.scope == Panel::IDC_ALL_OPEN_FILES ? 2u : 1u);
        // With all files in scope the left pane is asked first. With the current file only, the
        // single message goes to the active pane.
        EXPECT_EQ(sent[0].first, sent.size() == 2 ? frame->GetLeftPane() : frame->GetActiveCmpView());
        EXPECT_EQ(sent.back().second & FR_ALL_OPEN_FILES, c.scope == Panel::IDC_ALL_OPEN_FILES ? FR_ALL_OPEN_FILES : 0u);
    }
    // The step messages reach the active pane alone, as they came.
    frame->SetActiveCmpView(frame->GetRightPane());
    const int lines = frame->GetOutputWindow()->GetLineCount();
    // Unlike the two runs above, these messages must pass through unchanged, both parameters
    // included; 77 is just a value that is easy to recognise.
    for (const uint32_t message : {2003u, 2006u, 2013u}) {
        std::vector<std::tuple<CVorlindelView*, uint32_t, uint64_t, int64_t>> seen;
        CCmpFrame::SetPaneMessageSpyForTests([&seen](CVorlindelView* pane, uint32_t msg, uint64_t w, int64_t l) {
            seen.emplace_back(pane, msg, w, l);
        });
        EXPECT_EQ(frame->WindowProc(message, FR_MATCH_CASE, 77), 0);
        ASSERT_EQ(seen.size(), 1u) << message;
        EXPECT_EQ(seen[0], std::make_tuple(frame->GetRightPane(), message, uint64_t(FR_MATCH_CASE), int64_t(77)));
    }
    // Single steps write no summary, so the output is as long as before.
    EXPECT_EQ(frame->GetOutputWindow()->GetLineCount(), lines);
    CCmpFrame::SetPaneMessageSpyForTests({});
}

class CmpBlockTest : public CmpFrameTest {
protected:
    // Rows 0, 2 and 4 identical, 1 and 3 different.
    CCmpFrame* MakeBlocks()
    {
        CVorlindelView* left = Open("b1.txt", "a\nb\nc\nd\ne");
        CVorlindelView* right = Open("b2.txt", "a\nB\nc\nD\ne");
        return Make(left, right, {{0, 0}, {2, 2}, {4, 4}}, 5, 5);
    }
    // The panes show the aligned rows, so the caret line of a pane is the row in the alignment and
    // not the line in the source file.
    static int64_t Row(CVorlindelView* pane) { return pane->GetTextEdit()->m_nCaretLine; }
};

TEST_F(CmpBlockTest, JumpsWrapAndMoveBothPanesWhateverTheSynchronisation)
{
    CCmpFrame* frame = MakeBlocks();
    // Different blocks are rows 1 and 3, identical ones rows 0, 2 and 4. From row 3 there is no
    // later different block, so next wraps to 1; from row 0 there is no earlier identical one, so
    // previous wraps to 4.
    const struct {
        int64_t from;
        int command;
        int64_t to;
    } cases[] = {
        {0, ID_CMP_NEXT_DIFFERENT_BLOCK, 1},
        {3, ID_CMP_NEXT_DIFFERENT_BLOCK, 1},   // from inside the last one: the first
        {1, ID_CMP_PREV_DIFFERENT_BLOCK, 3},
        {0, ID_CMP_PREV_IDENTICAL_BLOCK, 4},   // from inside the first one: the last
        {2, ID_CMP_NEXT_IDENTICAL_BLOCK, 4},
        {4, ID_CMP_NEXT_IDENTICAL_BLOCK, 0},
    };
    MessageRecorder boxes;
    for (const bool sync : {true, false}) {
        // Synchronisation starts switched on and the command toggles it. The list has false only
        // once, so it is switched off exactly once.
        if (!sync)
            frame->OnCommand(ID_CMP_SYNC_VERTICAL);
        ASSERT_EQ(frame->m_bSyncVertical, sync ? 1 : 0);
        for (const auto& c : cases) {
            const std::string trace = std::to_string(c.from) + " " + std::to_string(c.command);
            // Only the active pane's caret counts; the other one is elsewhere.
            frame->GetLeftPane()->GoToRow(c.from);
            // Puts the other pane on a row that is not the starting one, so that a jump calculated
            // from the wrong caret would end elsewhere.
            frame->GetRightPane()->GoToRow(c.from == 0 ? 4 : 0);
            // Not at the line start, so that the check below shows that the jump sets the column
            // back to 0.
            frame->GetLeftPane()->GetTextEdit()->m_nCaretColumn = 1;
            frame->SetActiveCmpView(frame->GetLeftPane());
            EXPECT_EQ(frame->OnCommand(c.command), 1);
            EXPECT_EQ(Row(frame->GetLeftPane()), c.to) << trace;
            EXPECT_EQ(Row(frame->GetRightPane()), c.to) << trace;
            EXPECT_EQ(frame->GetLeftPane()->GetTextEdit()->m_nCaretColumn, 0) << trace;
        }
    }
    EXPECT_TRUE(boxes.texts.isEmpty());
    // The detail bar shows the row jumped to.
    frame->GetLeftPane()->GoToRow(0);
    // From row 0 to row 1 with synchronisation off: "b" and a line feed are 62 0A, "B" and a line
    // feed 42 0A. The bar is filled without a call to ShowComparedLines.
    frame->OnCommand(ID_CMP_NEXT_DIFFERENT_BLOCK);
    EXPECT_EQ(frame->GetDetailBar()->GetLeftHex(), "62 0A ");
    EXPECT_EQ(frame->GetDetailBar()->GetRightHex(), "42 0A ");
}

TEST_F(CmpBlockTest, NoBlockOfTheKindSaysSoAndMovesNothing)
{
    // One view serves as both sources, so all rows match and there is no different block to find.
    CVorlindelView* same = Open("same.txt", "a\nb\nc");
    CCmpFrame* frame = Make(same, same, {{0, 0}, {1, 1}, {2, 2}}, 3, 3);
    MessageRecorder boxes;
    for (const int command : {ID_CMP_NEXT_DIFFERENT_BLOCK, ID_CMP_PREV_DIFFERENT_BLOCK}) {
        frame->GetLeftPane()->GoToRow(1);
        // The two panes stand on different rows, so that a move of either one, or a
        // synchronisation between them, would be seen.
        frame->GetRightPane()->GoToRow(2);
        EXPECT_EQ(frame->OnCommand(command), 1);
        EXPECT_EQ(Row(frame->GetLeftPane()), 1);
        EXPECT_EQ(Row(frame->GetRightPane()), 2);
    }
    // One message for each of the two commands; they share the same text whatever the direction.
    EXPECT_EQ(boxes.texts, QStringList({"No different lines were found!", "No different lines were found!"}));
    EXPECT_EQ(boxes.captions, QStringList({"Error", "Error"}));
    // The whole file is one identical block, so this command finds its target and adds no message
    // to the two before.
    frame->OnCommand(ID_CMP_NEXT_IDENTICAL_BLOCK);
    EXPECT_EQ(boxes.texts.size(), 2);
}

TEST_F(CmpFrameTest, ResultLinksMoveThePanesTheyName)
{
    CCmpFrame* frame = Make();
    // Both sides have the same path here, so a link with that path names both panes and has to
    // move both, even without synchronisation.
    CCmpFrame* self = Make(m_left, m_left, {{0, 0}, {1, 1}, {2, 2}}, 3, 3);
    const QString leftPath = Path("left.txt"), rightPath = Path("right.txt");
    const struct {
        CCmpFrame* frame;
        bool sync;
        QString line;
        int64_t left, right;  // rows after the double click, from rows 0 and 0
    } cases[] = {
        {frame, true, "[]<-->[4]: end", 3, 3},
        {frame, false, "[2]<-->[]: ab", 1, 1},
        {frame, true, "[2]<-->[3]: ab", 1, 1},
        {frame, false, rightPath + "[3]: x", 0, 2},
        {frame, true, rightPath + "[3]: x", 2, 2},
        {frame, false, leftPath + "[2]: ab", 1, 0},
        {self, false, leftPath + "[3]: end", 2, 2},   // a file compared with itself
        {frame, true, Path("other.txt") + "[2]: ab", 0, 0},
        {frame, true, Path("Right.txt") + "[2]: ab", 0, 0},  // differs only in case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        CCmpFrame* f = c.frame;
        // The setting stays with the window from case to case, so it is toggled only when it
        // differs from what the case wants.
        if (f->m_bSyncVertical != (c.sync ? 1 : 0))
            f->OnCommand(ID_CMP_SYNC_VERTICAL);
        f->GetLeftPane()->GoToRow(0);
        f->GetRightPane()->GoToRow(0);
        // Fills the bar with a text that no line has. The last check then shows that the bar was
        // refreshed, also in the cases where neither caret moves.
        f->GetDetailBar()->SetLeftLineBytes("stale");
        // Find All ends a run with an empty line; a path link on the last
        // line is not followed.
        CDlgOutputWindow* output = f->GetOutputWindow();
        output->ClearLines();
        output->AddText(c.line);
        output->AddText(QString());
        f->OnCommand(ID_CMP_OUTPUT_PANE);
        // The command toggles, so it may just have hidden the pane. A second call brings it back;
        // either way the list is visible for the mouse.
        if (f->GetPane(ID_CMP_OUTPUT_PANE)->isHidden())
            f->OnCommand(ID_CMP_OUTPUT_PANE);
        QCoreApplication::processEvents();
        QListView* view = output->GetListView();
        // The link is the first item. Its rectangle is read after the events have run, when the
        // list has been laid out and the click can hit it.
        const QRect rect = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        EXPECT_EQ(f->GetLeftPane()->GetTextEdit()->m_nCaretLine, c.left);
        EXPECT_EQ(f->GetRightPane()->GetTextEdit()->m_nCaretLine, c.right);
        EXPECT_NE(f->GetDetailBar()->GetLeftHex(), "73 74 61 6C 65 ");
    }
}

// ---- Commands: carets, toggles, keys ----

TEST_F(CmpFrameTest, ACaretMoveInEitherPaneRefreshesTheDetailBar)
{
    CCmpFrame* frame = Make();
    CDlgCmpDetailBar* bar = frame->GetDetailBar();
    // Already filled with row 0 when the window is shown, before any caret has moved.
    EXPECT_EQ(bar->GetRightHex(), "73 61 6D 65 0D 0A ");
    // Only the right caret moves. The left hex text must stay on "same", because a caret move does
    // not take the other pane along.
    QTest::keyClick(frame->GetRightPane()->GetTextHost(), Qt::Key_Down);
    EXPECT_EQ(frame->GetRightPane()->GetTextEdit()->m_nCaretLine, 1);
    EXPECT_EQ(bar->GetRightHex(), "61 62 0A ");
    EXPECT_EQ(bar->GetLeftHex(), "73 61 6D 65 0D 0A ");
    QTest::keyClick(frame->GetLeftPane()->GetTextHost(), Qt::Key_Down);
    EXPECT_EQ(bar->GetLeftHex(), "61 62 0D 0A ");
    // A click puts the caret too.
    QTest::mouseClick(frame->GetLeftPane()->GetTextHost(), Qt::LeftButton, {}, QPoint(60, 2));
    EXPECT_EQ(bar->GetLeftHex(), "73 61 6D 65 0D 0A ");
}

TEST_F(CmpFrameTest, ToggleCommandsAndTheirChecks)
{
    // Runs the update by hand before reading the check mark, since the mark shows the state at the
    // last update and not at the last command.
    const auto checked = [](CCmpFrame* frame, int id) {
        QAction* action = frame->GetMenuCommand(id);
        frame->UpdateCommandUI(action);
        return action->isChecked();
    };
    CCmpFrame* first = Make();
    QCoreApplication::processEvents();
    for (const int id : {ID_CMP_SYNC_VERTICAL, ID_CMP_SYNC_HORIZONTAL}) {
        EXPECT_TRUE(checked(first, id)) << id;
        first->OnCommand(id);
        EXPECT_FALSE(checked(first, id)) << id;
    }
    // Both flags are 0, so the commands change the window's own state and not only the check
    // marks.
    EXPECT_EQ(first->m_bSyncVertical + first->m_bSyncHorizontal, 0);
    // Each show gives the pane the focus; each command flips what it shows.
    const struct {
        int id;
        std::function<bool(CCmpFrame*)> shown;
    } toggles[] = {
        {ID_CMP_RESULT_PANE, [](CCmpFrame* f) { return !f->GetPane(ID_CMP_RESULT_PANE)->isHidden(); }},
        {ID_CMP_OUTPUT_PANE, [](CCmpFrame* f) { return !f->GetPane(ID_CMP_OUTPUT_PANE)->isHidden(); }},
        {ID_CMP_TOOLBAR_STANDARD, [](CCmpFrame* f) { return !f->GetToolBar(ID_CMP_BAR_STANDARD)->isHidden(); }},
        {ID_CMP_TOOLBAR_SEARCH, [](CCmpFrame* f) { return !f->GetToolBar(ID_CMP_BAR_FIND)->isHidden(); }},
        {ID_CMP_STATUS_BAR, [](CCmpFrame* f) { return !f->statusBar()->isHidden(); }},
    };
    // Each part is hidden and shown again, so it ends as it began. That is why each round can
    // demand that its part is visible at the start.
    for (const auto& t : toggles) {
        ASSERT_TRUE(t.shown(first)) << t.id;
        for (const bool shown : {false, true}) {
            first->OnCommand(t.id);
            QCoreApplication::processEvents();
            EXPECT_EQ(t.shown(first), shown) << t.id;
            EXPECT_EQ(checked(first, t.id), shown) << t.id;
        }
    }
    // Hides and shows the result pane once more, because the loop went on to other parts and the
    // focus may have moved since.
    first->OnCommand(ID_CMP_RESULT_PANE);
    first->OnCommand(ID_CMP_RESULT_PANE);
    QWidget* focus = QApplication::focusWidget();
    // The focus may sit on the bar or on a control inside it. The null test comes first as no
    // widget need have the focus.
    EXPECT_TRUE(focus && (focus == first->GetDetailBar() || first->GetDetailBar()->isAncestorOf(focus)));
    // The synchronisation is not saved: a new window starts with both on.
    first->close();
    CCmpFrame* second = Make();
    EXPECT_TRUE(checked(second, ID_CMP_SYNC_VERTICAL));
    EXPECT_TRUE(checked(second, ID_CMP_SYNC_HORIZONTAL));
}

TEST_F(CmpFrameTest, KeysGoToThePaneClickedLast)
{
    CCmpFrame* frame = Make();
    // Shortcuts work only in the active window, and the keys below are sent to the frame instead
    // of a pane.
    QApplication::setActiveWindow(frame);
    QCoreApplication::processEvents();
    CVorlindelView* right = frame->GetRightPane();
    QTest::mouseClick(right->GetTextHost(), Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_EQ(frame->GetActiveCmpView(), right);
    // Sent to the frame on purpose: the frame must direct select all and copy to the pane that was
    // clicked last.
    QTest::keyClick(frame, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(frame, Qt::Key_C, Qt::ControlModifier);
    // Only the right file has the line "x" (the copy ends lines with LF).
    EXPECT_EQ(QApplication::clipboard()->text(), "same\nab\nx\nend");

    // The panels' Selection scope follows the column mode of that pane.
    frame->ShowFindPanel(0);
    QWidget* selection = frame->GetFindPanel()->Control(CDlgFindReplace::IDC_SELECTION);
    // Switches the right pane to column mode. The ASSERT proves it, as the checks on the Selection
    // button mean nothing otherwise.
    QTest::keyClick(frame, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(right->GetTextEdit()->m_nEditFlags & EF_COLUMN_MODE);
    // After the key the panels are updated by hand. After the clicks below no such call is made,
    // so changing the active pane has to update them itself.
    frame->UpdateFindPanels();
    EXPECT_FALSE(selection->isEnabled());
    QTest::mouseClick(frame->GetLeftPane()->GetTextHost(), Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_EQ(frame->GetActiveCmpView(), frame->GetLeftPane());
    EXPECT_TRUE(selection->isEnabled());
    // Column mode belongs to the pane: coming back to the right one disables the scope again
    // without another key.
    QTest::mouseClick(right->GetTextHost(), Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_FALSE(selection->isEnabled());
}

} // namespace
