// The view over real documents: loading into the two editor windows, the
// display modes, scroll bars, blink, title mark and status panes, with the
// main frame and compare windows as recording fakes.

#include "../doc_test_support.h"
#include "../../editor/text_window_fixture.h"
#include "../../support/modal_window.h"
#include "../../editor/text_window_fixture.h"
#include "../../support/offscreen_test_main.h"
#include "../../support/text_locale.h"
#include "../../support/message_recorder.h"
#include "crypt/aes_encrypt.h"
#include "../../support/file_bytes.h"
#include "view_fakes.h"
#include "context_menu_checks.h"
#include "../../support/late_stop_driver.h"
#include "core/app_settings.h"
#include "core/date_time_format.h"
#include "core/global_component.h"
#include "core/memory_pool.h"
#include "core/search_flags.h"
#include "document/doc_frame_services.h"
#include "platform/save_faults.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "editor/edit_clipboard.h"
#include "platform/cmd_ui.h"
#include "document/ui/dlg_goto_line.h"
#include "document/ui/dlg_print_preview.h"
#include "document/ui/view_frame_services.h"
#include "document/view_commands.h"
#include "document/ui/vorlindel_view.h"
#include "editor/edit_bin.h"
#include "editor/edit_text.h"
#include "editor/encoding_change.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/ui/edit_progress_runner.h"
#include "editor/edit_progress.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/dlg_waiting_progress.h"
#include "editor/ui/encoding_change_host.h"
#include "core/ui/dlg_prompt.h"
#include "document/ui/dlg_change_file_format.h"
#include "editor/ui/editor_font.h"
#include "platform/window_messages.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "text/syntax_record.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// Opens temporary files through the program's own loading calls, sends commands, messages, keys
// and wheel steps to the view built on them, and checks the buffer, the caret, the bars and the
// bytes on disk. ViewTest holds one document with its view, and ViewTextCommandTest adds a fixed
// clock and an output window. Many settings are process-wide globals, so the fixtures set them
// before a view is made and take the services back after it is gone. Tests of long jobs install a
// progress runner, watch its dialog from timers and hold the worker through hooks. PrintTo makes
// failures show a QString as text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A view that notes whether word wrap was on when the search unfolded
// around the caret.
class ProbeView : public CVorlindelView {
public:
    using CVorlindelView::CVorlindelView;
    // One entry for each unfolding, in the order they came, so an empty list means that no search
    // got as far as unfolding.
    std::vector<int> wrapAtExpand;

protected:
    // Notes the wrap state before the base class does its work, so the value is the one the search
    // left on entry and not one changed by the unfolding.
    void ExpandAroundCaret() override
    {
        wrapAtExpand.push_back(IsWordWrap());
        CVorlindelView::ExpandAroundCaret();
    }
};

// Records what the editors put on and ask of the clipboard.
class FakeClipboard : public CEditClipboard {
public:
    // The byte array copies the data, so the record stays good after the editor has freed or
    // reused its own memory.
    void SetData(uint32_t nFormat, const char* pData, int64_t nSize) override
    {
        sets.push_back({nFormat, QByteArray(pData, qsizetype(nSize))});
    }
    // Says no to each format and only counts the question. A paste can thus be seen to have
    // reached the clipboard while the text stays as it was.
    int IsFormatAvailable(uint32_t) override
    {
        ++queries;
        return 0;
    }
    bool GetData(uint32_t, QByteArray*) override { return false; }
    std::vector<std::pair<uint32_t, QByteArray>> sets;
    int queries = 0;
};

class FakeDocFrame : public CDocFrameServices {
public:
    // An empty answer stands for a cancelled dialog and gives 0. The count lets a test show that a
    // command was refused before any file dialog came up.
    int PromptFileName(QString& path, int) override
    {
        ++nPrompts;
        path = answer;
        return answer.isEmpty() ? 0 : 1;
    }
    void CloseDocumentByPath(const QString&, int) override {}
    void RenameDocumentInTree(const QString&, const QString&) override {}
    void UpdateFileTreeIcon(const QString& path) override { icons << path; }
    void ActivateDocumentByPath(const QString&, int) override {}
    void AddToRecentFileList(const QString&) override {}
    CMessageTarget* GetMainFrameTarget() override { return nullptr; }
    QString answer;
    QStringList icons;
    int nPrompts = 0;
};

class ViewTest : public DocTest {
protected:
    // The view reads these globals while it loads and handles input, so they are put to fixed
    // values before a test opens anything. A test that needs another value sets it before its own
    // Open.
    void SetUp() override
    {
        DocTest::SetUp();
        // What start-up does before any window loads: line breaks by format.
        InitFileTypeDefaults();
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        SetViewFrameServices(&m_frame);
        g_bEnableWordWrapByDefault = 0;
        g_bKeepFocusOnFindPanel = 0;
        g_bMouseWheelOverHorizontalBar = 0;
        g_bShowFullPathInDocumentTitle = 0;
    }
    // The view goes first because it works on the document, and both go while the frame services
    // are still set, since a closing view still clears its editors in the frame.
    void TearDown() override
    {
        m_view.reset();
        m_doc.reset();
        SetViewFrameServices(nullptr);
        DocTest::TearDown();
    }
    // A document of `lines` numbered lines, each `width` characters wide, in
    // a view of the given client size.
    void Open(int lines, int width = 8, QSize size = QSize(400, 300))
    {
        // Each line takes width + 2 bytes with its CR LF, so with the usual width of 8 line n
        // starts at offset 10 * n. Most of the offsets expected in the tests come from this.
        QByteArray bytes;
        for (int i = 0; i < lines; ++i)
            bytes += QByteArray::number(i).rightJustified(width, '0') + "\r\n";
        OpenBytes(bytes, size);
    }
    void OpenBytes(const QByteArray& bytes, QSize size = QSize(400, 300), const QString& name = "doc.txt")
    {
        const QString path = Path(name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed before loading, since bytes still held in the QFile would be missing from what
        // OpenDocumentData reads.
        f.close();
        // A test may open several files one after the other. The old view goes before its old
        // document, in the same order as in TearDown.
        m_view.reset();
        m_doc.reset();
        // Loads the file before a document object exists. The view is then made and sized, and
        // OnNewDocument comes last because it fills the editors and lays them out for the size
        // they have by then.
        ASSERT_EQ(OpenDocumentData(path), 1);
        m_doc = std::make_unique<CVorlindelDoc>();
        m_view = std::make_unique<ProbeView>(m_doc.get());
        m_view->resize(size);
        m_doc->SetTitle(path);
        m_doc->OnNewDocument(0);
    }
    CEditText* Text() const { return m_view->GetTextEdit(); }
    CEditBase* Active() const { return m_view->GetActiveEdit(); }
    // Asks the active editor, so the result is a text row or a hex row according to the mode at
    // the time of the call.
    int64_t First() const { return Active()->m_nFirstVisibleLine; }
    QScrollBar* VBar() const { return m_view->GetVertBar(); }
    // Makes a new buffer version that inserts text at offset.
    void Edit(int64_t offset, const QByteArray& text)
    {
        // Works on the buffer directly and passes by the editors. Title, status bar and line index
        // therefore know nothing of the change until a test runs the step that refreshes them.
        CDynamicBuffer* b = m_view->GetBuffer();
        const int v = b->PushVersion(0, 0);
        b->InsertData(v, offset, text.constData(), text.size());
        b->Recount();
    }

    // The document's text as it stands in the buffer.
    QByteArray DocumentBytes() const
    {
        // The array has its full size before the read, because ReadData writes through the raw
        // pointer and does not make it grow.
        CDynamicBuffer* b = m_view->GetBuffer();
        QByteArray bytes(qsizetype(b->GetTotalLength()), '\0');
        b->ReadData(0, bytes.data(), bytes.size());
        return bytes;
    }

    FakeFrame m_frame;
    std::unique_ptr<CVorlindelDoc> m_doc;
    // Declared after the document, so that it would be destroyed before it even without the resets
    // in TearDown.
    std::unique_ptr<ProbeView> m_view;
};

// ---- Loading, modes and focus ----

TEST_F(ViewTest, LoadShowsTheTextWindowAndFillsTheStatusPanes)
{
    Open(20);
    EXPECT_EQ(Active(), Text());
    EXPECT_TRUE(m_view->GetTextHost()->isVisibleTo(m_view.get()));
    EXPECT_FALSE(m_view->GetHexHost()->isVisibleTo(m_view.get()));
    // Only the bits of the file format are compared. The two windows have different mode bits but
    // must agree on encoding and line ends.
    EXPECT_EQ(m_view->GetHexEdit()->m_nEditFlags & EF_FORMAT_MASK, Text()->m_nEditFlags & EF_FORMAT_MASK);
    EXPECT_EQ(m_frame.size, 20 * 10);
    EXPECT_EQ(m_frame.row, 0);
    EXPECT_EQ(m_frame.pos, 0);
    EXPECT_EQ(m_frame.bom, "NO");
    EXPECT_EQ(m_frame.overwrite, 0);
    EXPECT_EQ(m_frame.mainText, "Corvantis");
    // The active editor fills the view less the two bars.
    const int S = m_view->m_nScrollBarSize;
    // One bar stands at the right and one at the bottom, so the same thickness comes off the width
    // and off the height.
    EXPECT_EQ(m_view->GetTextHost()->geometry(), QRect(0, 0, 400 - S, 300 - S));
    EXPECT_EQ(Text()->m_nClientHeight, 300 - S);
}

TEST_F(ViewTest, WordWrapByDefaultUnlessACompareWindowShowsTheDocument)
{
    g_bEnableWordWrapByDefault = 1;
    Open(5);
    EXPECT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);

    // Loaded again (a reload) while a compare window shows it: unwrapped.
    m_view->OnWordWrap();
    std::vector<std::string> log;
    FakeCompare cmp(&log, "A");
    m_view->AddCompareFrame(&cmp);
    m_view->LoadDocumentIntoEditors(0);
    EXPECT_FALSE(Text()->m_nEditFlags & EF_WORD_WRAP);
    // The reloaded text is compared again; the window stays open.
    EXPECT_EQ(log, std::vector<std::string>{"recompare A"});
    // The fake lives on this function's stack and the view lives on until TearDown. Still
    // registered, it would be told of the closing after it is gone.
    m_view->RemoveCompareFrame(&cmp);
}

TEST_F(ViewTest, WordWrapAndColumnModeTurnEachOtherOff)
{
    Open(5);
    // Goes from column mode to word wrap and back again, so both directions of the rule are
    // checked with the same two toggles.
    m_view->OnColumnMode();
    EXPECT_TRUE(Text()->m_nEditFlags & EF_COLUMN_MODE);
    m_view->OnWordWrap();
    EXPECT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);
    EXPECT_FALSE(Text()->m_nEditFlags & EF_COLUMN_MODE);
    m_view->OnColumnMode();
    EXPECT_TRUE(Text()->m_nEditFlags & EF_COLUMN_MODE);
    EXPECT_FALSE(Text()->m_nEditFlags & EF_WORD_WRAP);
    EXPECT_TRUE(m_frame.format & EF_COLUMN_MODE);
}

TEST_F(ViewTest, ResizingAWrappedViewKeepsTheFirstVisibleRowsOffsetAtTheTop)
{
    // Lines of 300 characters wrap into several rows at any of these widths.
    Open(200, 300, QSize(500, 300));
    m_view->OnWordWrap();
    ASSERT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);
    // The column of -1 leaves the horizontal position alone. Row 40 is far enough down for its
    // offset to lie well past the first line.
    Text()->SetScrollPosition(-1, 40);
    m_view->UpdateScrollBars(VU_SCROLL_POSITIONS);
    const int64_t offset = Text()->RowToOffset(First());
    ASSERT_GT(offset, 0);
    // Narrower, wider and then the first size again, so that an offset drifting a little with each
    // layout would show up at the end.
    for (QSize size : {QSize(300, 300), QSize(700, 200), QSize(500, 300)}) {
        m_view->resize(size);
        // Rows begin at other offsets at each width, so row numbers cannot be compared. The rule
        // is that the remembered offset lies inside the top row, from its start up to but not
        // including the start of the next one.
        const int64_t first = First();
        EXPECT_LE(Text()->RowToOffset(first), offset) << size.width();
        EXPECT_GT(Text()->RowToOffset(first + 1), offset) << size.width();
    }
}

// A command that takes the wrap off around its work may show a box (no
// memory, characters lost) before it wraps the page again: a resize served
// in that box's loop, or the re-layout put off while its job ran, finds
// nothing wrapped and wraps the page for the new width, with no error box.
TEST_F(ViewTest, AResizeWhileNothingIsWrappedWrapsThePageWithoutAnError)
{
    Open(200, 300, QSize(500, 300));
    m_view->OnWordWrap();
    ASSERT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);
    // Takes the wrapped rows away but leaves the mode bit set. The negative head offset and the
    // equal line counts below show that state, which is the one a command leaves while its box is
    // open.
    Text()->ReloadWordWrap(0, 0, 0);
    ASSERT_LT(Text()->m_nWrapHeadOffset, 0);
    ASSERT_EQ(Text()->GetViewLineCount(), Text()->GetDocLineCount());
    m_messages.texts.clear();
    m_view->resize(QSize(300, 300));
    m_view->NotifyMoved();
    EXPECT_TRUE(m_messages.texts.empty()) << m_messages.texts.value(0).toStdString();
    EXPECT_GE(Text()->m_nWrapHeadOffset, 0);
    EXPECT_GT(Text()->GetViewLineCount(), Text()->GetDocLineCount());
}

TEST_F(ViewTest, TurningWordWrapOnClosesTheCompareWindowsAfterOneMessage)
{
    Open(5);
    std::vector<std::string> log;
    FakeCompare a(&log, "A"), b(&log, "B");
    m_view->AddCompareFrame(&a);
    m_view->AddCompareFrame(&b);
    m_view->OnWordWrap();
    // Closed in the order in which they were added. The message comes once for both windows, not
    // once for each.
    EXPECT_EQ(log, (std::vector<std::string>{"close A", "close B"}));
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts[0], "Since you have changed or closed this file, the compare window will also be closed.");
    EXPECT_FALSE(m_view->HasCompareFrames());
}

TEST_F(ViewTest, AComparePaneRefusesWordWrapAndHexMode)
{
    Open(5);
    // Sets the bit by hand in place of a real compare pane. It is cleared again at the end so that
    // the editor is torn down as an ordinary one.
    Text()->m_nEditFlags |= EF_COMPARE_MODE;
    m_view->OnWordWrap();
    m_view->OnHexMode();
    EXPECT_FALSE(Text()->m_nEditFlags & EF_WORD_WRAP);
    EXPECT_EQ(Active(), Text());
    Text()->m_nEditFlags &= ~EF_COMPARE_MODE;
}

TEST_F(ViewTest, HexAndBackKeepsTheByteOffsetAndReindexesTheHexEdits)
{
    Open(30);
    // As a caret move leaves the text window.
    Text()->m_nCaretOffset = 25;
    // The second argument of 1 puts the anchor at the caret, so the switch to hex carries over a
    // plain position without a selection.
    Text()->SetCaretByOffset(25, 1);
    m_view->OnHexMode();
    ASSERT_EQ(Active(), m_view->GetHexEdit());
    EXPECT_TRUE(Active()->m_nEditFlags & EF_HEX_WINDOW);
    EXPECT_TRUE(m_view->GetHexHost()->isVisibleTo(m_view.get()));
    EXPECT_FALSE(m_view->GetTextHost()->isVisibleTo(m_view.get()));
    EXPECT_EQ(Active()->m_nCaretOffset, 25);
    EXPECT_FALSE(m_frame.formatShown);

    // The hex window inserts two lines at offset 40 and records the region.
    const int64_t total = m_view->GetBuffer()->GetTotalLength();
    Edit(40, "AAAAAAAA\r\nBBBBBBBB\r\n");
    CEditBase* hex = Active();
    // The two values bound the changed part: the first 40 bytes and the last total - 40 bytes are
    // as before. With 300 bytes that is 40 and 260, which leaves only the insertion between them
    // to be indexed anew on the way back.
    hex->m_nMinChangeHead = 40;
    hex->m_nMinChangeTail = total - 40;
    hex->m_nCaretOffset = 45;

    m_view->OnHexMode();
    ASSERT_EQ(Active(), Text());
    EXPECT_EQ(Text()->m_nCaretOffset, 45);
    EXPECT_EQ(Text()->GetLineCount(), 33);  // 32 lines and the empty last one
    char16_t line[64] = {};
    // Offset 40 is the start of row 4, so the first inserted line must be found there after the
    // switch.
    Text()->GetRowTextW(4, line);
    EXPECT_EQ(QString::fromUtf16(line), "AAAAAAAA");
    // The largest value means that no change is waiting. Left at 40, the next switch would take
    // the same region for a new edit.
    EXPECT_EQ(Text()->m_nMinChangeHead, INT64_MAX);
    EXPECT_EQ(Text()->m_nTotalAtSwitch, total + 20);
}

TEST_F(ViewTest, HexEditsThatChangeTheEncodingApplyTheFileTypeAgain)
{
    Open(5);
    CGlobalComponent::SetConfigValue("TAB_SIZE", "8");
    for (bool changeEncoding : {false, true}) {
        // A value that differs from the configured 8 shows whether the file type was applied. It
        // stays 4 if only the mode changed and becomes 8 if the encoding changed too.
        Text()->m_nTabWidth = 4;
        m_view->OnHexMode();
        // Whatever the locale made of the text, the hex edit changes it.
        const int nOther = Text()->GetEncoding() == ENCODING_UTF8 ? ENCODING_ANSI : ENCODING_UTF8;
        // Only the hex window's flags change here. The text window learns of the new encoding when
        // the view switches back to it.
        if (changeEncoding)
            Active()->m_nEditFlags = ::ApplyFileFormat(Active()->m_nEditFlags, MakeFileFormat(nOther, 0, 0));
        m_view->OnHexMode();
        EXPECT_EQ(Text()->m_nTabWidth, changeEncoding ? 8 : 4) << changeEncoding;
    }
}

TEST_F(ViewTest, KeepFocusOnFindPanelLeavesTheFocusInThePanel)
{
    Open(5);
    for (int keep : {1, 0}) {
        g_bKeepFocusOnFindPanel = keep;
        // Set back in each round, because the fake keeps the focus noted in the round before.
        m_frame.panelFocus = 0;
        m_view->WindowProc(WM_FIND_NEXT, 0, 0);
        EXPECT_EQ(m_frame.panelFocus, keep) << keep;
    }
}

TEST_F(ViewTest, ReplaceAllMessageReplacesInTheBufferAsOneUndoVersion)
{
    Open(5);
    // As the replace panel records its entries and starts the search.
    RecordSearchHistory(Text(), 0, "00000003", "abc", QString(), QString());
    g_nSearchFlags = FR_MATCH_CASE | FR_FROM_START;
    // Taken before the message, so that the check below holds whatever number the loaded text has
    // and shows just one step to undo.
    const int version = m_view->GetBuffer()->GetCurrentVersion();
    m_view->WindowProc(WM_REPLACE_ALL, FR_MATCH_CASE | FR_FROM_START, 0);
    g_nSearchFlags = 0;
    FreeSearchHistories();
    char16_t line[64] = {};
    Text()->GetRowTextW(3, line);
    EXPECT_EQ(QString::fromUtf16(line), "abc");
    EXPECT_EQ(m_view->GetBuffer()->GetCurrentVersion(), version + 1);
}

// ---- Folding commands ----

TEST_F(ViewTest, FoldCommandsRunThroughTheViewOnTheTextWindow)
{
    // The type has to be registered before the file is opened, since it is chosen by the name
    // "doc.tst" while the file loads.
    struFileType* pType = textwindow::AddCodeFileType();
    ASSERT_TRUE(pType);
    OpenBytes("int f() {\r\n  a;\r\n  if (x) {\r\n    b;\r\n  }\r\n}\r\ng {\r\n}", QSize(400, 300), "doc.tst");
    CEditText* t = Text();
    QTimer watchdog;
    // The fold dialog keeps the command from returning. The timer closes a dialog that no one
    // answers, so a broken test fails and does not hang.
    CloseModalWindowsOnTimeout(watchdog, "the expand/collapse dialog stayed open");
    watchdog.start();

    EXPECT_EQ(m_view->OnFoldCommand(ID_FOLD_COLLAPSE_ALL), 1);
    EXPECT_EQ(t->GetLineCount(), 2);
    EXPECT_EQ(m_view->OnFoldCommand(ID_FOLD_EXPAND_ALL), 1);
    EXPECT_EQ(t->GetLineCount(), 8);
    // The dialog: Cancel runs nothing, OK with its defaults collapses all.
    WhenShown([](QWidget* dlg) { dlg->findChild<QPushButton*>("2")->click(); });
    EXPECT_EQ(m_view->OnFoldCommand(ID_FOLD_EXPAND_COLLAPSE), 1);
    EXPECT_EQ(t->GetLineCount(), 8);
    WhenShown([](QWidget* dlg) { dlg->findChild<QPushButton*>("1")->click(); });
    EXPECT_EQ(m_view->OnFoldCommand(ID_FOLD_EXPAND_COLLAPSE), 1);
    EXPECT_EQ(t->GetLineCount(), 2);
    m_view->OnFoldCommand(ID_FOLD_EXPAND_ALL);
    // The levels reach the text window in their order: collapsing level 2
    // only folds the inner block.
    WhenShown([](QWidget* dlg) {
        dlg->findChild<QComboBox*>("1022")->setCurrentIndex(1);
        dlg->findChild<QComboBox*>("1023")->setCurrentIndex(1);
        dlg->findChild<QPushButton*>("1")->click();
    });
    EXPECT_EQ(m_view->OnFoldCommand(ID_FOLD_EXPAND_COLLAPSE), 1);
    // The inner block shrinks from three rows to one, so two of the eight rows go and six are
    // left.
    EXPECT_EQ(t->GetLineCount(), 6);
    m_view->OnFoldCommand(ID_FOLD_EXPAND_ALL);
    EXPECT_EQ(t->GetLineCount(), 8);

    // Mark as Code Block under word wrap: the view turns word wrap off for
    // it and on again.
    m_view->OnWordWrap();
    ASSERT_TRUE(t->m_nEditFlags & EF_WORD_WRAP);
    t->SetCaretPosition(1, 2);
    CDynamicBuffer* pBuffer = m_view->GetBuffer();
    const QByteArray before = ReadBuffer(pBuffer, 0, pBuffer->GetTotalLength());
    const int version = pBuffer->GetCurrentVersion();
    EXPECT_EQ(m_view->OnFoldCommand(ID_FOLD_MARK_AS_CODE_BLOCK), 1);
    EXPECT_TRUE(t->m_nEditFlags & EF_WORD_WRAP);
    EXPECT_FALSE(t->m_nEditFlags & EF_COLUMN_MODE);
    // Both marks go in as one version, and one Undo takes both out.
    EXPECT_GT(pBuffer->GetTotalLength(), before.size());
    // Two marks are inserted but the version rises by only one. Two versions would need two Undo
    // commands to get the text back.
    EXPECT_EQ(pBuffer->GetCurrentVersion(), version + 1);
    m_view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(ReadBuffer(pBuffer, 0, pBuffer->GetTotalLength()), before);
    m_view->OnWordWrap();

    // Only on the text window.
    m_view->OnHexMode();
    EXPECT_EQ(m_view->OnFoldCommand(ID_FOLD_COLLAPSE_ALL), 0);
    m_view->OnHexMode();
    // The document was opened with this type, so the view and the document are destroyed before
    // the type is taken out of the table.
    m_view.reset();
    m_doc.reset();
    textwindow::RemoveFileType(pType);
}

// ---- Go to ----

// Runs Go to, typing text into the dialog and ticking "select lines".
void GoTo(CVorlindelView* view, const QString& text, bool select)
{
    // The three steps have to come in this order: the timer against a hanging dialog, the action
    // for when the dialog is shown, and only then OnGoTo, which returns after the dialog has
    // closed.
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the go-to dialog stayed open");
    watchdog.start();
    // Captures the text by value, since the lambda is kept and runs later, from inside the
    // dialog's event loop.
    WhenShown([text, select](QWidget* dlg) {
        QTest::keyClicks(dlg->findChild<QLineEdit*>(QString::number(IDC_GOTO_LINE)), text);
        dlg->findChild<QCheckBox*>(QString::number(IDC_GOTO_SELECT_LINES))->setChecked(select);
        QTest::keyClick(dlg, Qt::Key_Return);
    });
    view->OnGoTo();
}

TEST_F(ViewTest, GoToWithSelectLinesSelectsFromTheTargetLineToTheOldCaret)
{
    Open(20);
    m_view->show();
    m_view->activateWindow();
    // Something else of the window has the focus before.
    auto* other = new QLineEdit(m_view.get());
    other->show();
    other->setFocus();
    ASSERT_EQ(m_view->focusWidget(), other);
    Text()->GoToLine(9, 4, 0);
    GoTo(m_view.get(), "3", true);
    EXPECT_EQ(Text()->m_nCaretOffset, 2 * 10);
    EXPECT_EQ(Text()->m_nAnchorLine, 9);
    EXPECT_EQ(Text()->m_nAnchorByte, 4);
    EXPECT_TRUE(Text()->HasSelection());
    EXPECT_EQ(m_view->focusWidget(), m_view->GetTextHost());

    // Without the box the jump drops the selection.
    GoTo(m_view.get(), "15", false);
    EXPECT_EQ(Text()->m_nCaretOffset, 14 * 10);
    EXPECT_FALSE(Text()->HasSelection());
}

// Numbers past either end of the text, typed or passed on, are held to the
// text before any arithmetic (the sanitizers report any overflow), in the
// text and the hex window. (The hex window over 2 GiB: test_hex_window.)
TEST_F(ViewTest, GoToPastEitherEndStopsAtTheEndOrTheStart)
{
    // The first typed number is 2 to the power of 64 plus 1, which would turn into 1 if cut to 64
    // bits. The second fits into 64 bits but no longer does when multiplied by ten. The last two
    // go past the dialog and give the extremes of the type directly.
    struct Case {
        const char* typed;  // into the dialog; otherwise `line` is passed on
        int64_t line;
        bool atEnd;
    } cases[] = {
        {"18446744073709551617", 0, true},
        {"999999999999999999", 0, true},
        {"-1", 0, false},
        {nullptr, INT64_MAX, true},
        {nullptr, INT64_MIN, false},
    };
    Open(20);
    const int64_t total = m_view->GetBuffer()->GetTotalLength();
    for (const bool hex : {false, true}) {
        // Toggles only when the wanted window is not the active one. The text window is active at
        // first, so the command runs once, in the hex round.
        if ((Active() == m_view->GetHexEdit()) != hex)
            m_view->OnHexMode();
        ASSERT_EQ(Active() == m_view->GetHexEdit(), hex);
        for (const Case& c : cases) {
            const std::string what = std::string(c.typed ? c.typed : std::to_string(c.line)) + (hex ? " hex" : " text");
            // Starts from a place that is neither end of the text, so a jump that did nothing
            // could not be taken for one that stopped at the start.
            Active()->GoToLine(3, 0, 0);
            if (c.typed)
                GoTo(m_view.get(), c.typed, false);
            else
                Active()->GoToLine(c.line, 0, 0);
            EXPECT_EQ(Active()->m_nCaretOffset, c.atEnd ? total : 0) << what;
            EXPECT_FALSE(Active()->HasSelection()) << what;
            // The caret alone is not enough: a top row or a bar position worked out from the
            // number as typed could still lie outside the text.
            EXPECT_LE(First(), Active()->GetLineCount()) << what;
            EXPECT_LE(VBar()->value(), VBar()->maximum()) << what;
        }
    }
}

TEST_F(ViewTest, GoToInAWrappedDocumentCountsDocumentLinesAndWrapsAgain)
{
    // Lines of 300 characters wrap into several rows each.
    Open(50, 300, QSize(500, 300));
    m_view->OnWordWrap();
    ASSERT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);
    GoTo(m_view.get(), "30", false);
    EXPECT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);
    EXPECT_EQ(Text()->m_nCaretOffset, 29 * 302);
    EXPECT_EQ(Text()->GetViewLineStartOffset(Text()->m_nCaretLine), 29 * 302);
    // The text is wrapped again: the caret's row is a row of the wrapped text.
    EXPECT_GT(Text()->m_nCaretLine, 29);
}

// A document far larger than the wrapped rows around the view: the jumps to
// its ends and the page keys show only wrapped rows.
TEST_F(ViewTest, DocumentEndsAndPageKeysShowOnlyWrappedRows)
{
    Open(700, 300, QSize(500, 300)); // 211,400 bytes
    m_view->OnWordWrap();
    ASSERT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);
    // Room for far more units than the 300 characters of a line, so a row that came back unwrapped
    // would still fit and be measured, not cut.
    std::vector<char16_t> row(4096);
    const auto expectWrapped = [&](const char* what) {
        SCOPED_TRACE(what);
        const int nWidth = Text()->m_nClientWidth;
        // The end is exclusive and held to the row count, since after a jump to the end fewer rows
        // than a full page may be left.
        const int64_t nLast = std::min(First() + Text()->GetRowsPerPage(), Text()->GetLineCount());
        ASSERT_LT(First(), nLast);
        for (int64_t r = First(); r < nLast; ++r) {
            const int64_t n = Text()->GetRowTextW(r, row.data());
            EXPECT_LE(Text()->MeasureRowText(row.data(), n), nWidth) << "row " << r;
        }
    };
    const auto key = [this](Qt::Key nKey, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(m_view->GetTextHost(), nKey, modifiers);
    };
    // Ctrl+End and Ctrl+Home are the frame's keys for these commands.
    m_view->OnCommand(ID_EDIT_DOCUMENT_END);
    EXPECT_EQ(Text()->m_nCaretOffset, 700 * 302);
    expectWrapped("document end");
    // Three pages lead away from the place the jump went to. Rows that were not wrapped for the
    // jump come into view, and they have to be wrapped by then.
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_PageUp, Qt::NoModifier);
    expectWrapped("page up");
    m_view->OnCommand(ID_EDIT_DOCUMENT_START);
    EXPECT_EQ(Text()->m_nCaretOffset, 0);
    expectWrapped("document start");
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_PageDown, Qt::NoModifier);
    expectWrapped("page down");
}

// The horizontal bar has nothing to scroll while the rows are wrapped, and
// gets its range back when the wrap ends.
TEST_F(ViewTest, WrappedRowsLeaveTheHorizontalBarNothingToScroll)
{
    Open(200, 300, QSize(500, 300));
    m_view->show();
    QScrollBar* pBar = m_view->GetHorzBar();
    // The range before any wrapping, kept as the value that must come back when the wrap ends.
    const int nUnwrapped = pBar->maximum();
    ASSERT_GT(nUnwrapped, 0);
    int64_t col = 0, row = 0;
    for (int bWrap : {1, 0}) {
        SCOPED_TRACE(bWrap);
        // Toggles the wrap, which is off at the start, so the rounds run in the order on and then
        // off.
        m_view->OnWordWrap();
        ASSERT_EQ((Text()->m_nEditFlags & EF_WORD_WRAP) != 0, bWrap != 0);
        EXPECT_EQ(pBar->maximum(), bWrap ? 0 : nUnwrapped);
        // Tries to scroll a page to the right even when there should be no range. The column then
        // shows whether the editor moved, not only what the bar says.
        pBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QApplication::processEvents();
        Active()->GetScrollPosition(&col, &row);
        EXPECT_EQ(col > 0, !bWrap) << "column " << col;
        // Back to the left edge, so that the next round begins at column 0 and its check does not
        // see what this one left.
        pBar->triggerAction(QAbstractSlider::SliderToMinimum);
        QApplication::processEvents();
    }
}

// ---- Commands ----

TEST_F(ViewTest, CaretCommandsReachTheActiveEditorInTextAndHexMode)
{
    Open(20); // 200 bytes, 10 a line
    const struct {
        int id;
        int64_t caret; // -1: the end of the text
        bool selection;
    } cases[] = {
        {ID_EDIT_DOCUMENT_START, 0, false},       {ID_EDIT_DOCUMENT_END, -1, false},
        {ID_EDIT_SELECT_TO_START, 0, true},       {ID_EDIT_SELECT_TO_END, -1, true},
        {ID_EDIT_SELECT_ALL, -1, true},
    };
    for (bool hex : {false, true}) {
        if (hex) {
            ASSERT_EQ(m_view->OnCommand(ID_EDIT_HEX_MODE), 1);
        }
        ASSERT_EQ(Active() == m_view->GetHexEdit(), hex);
        for (const auto& c : cases) {
            // Places caret and anchor together in the middle of the 200 bytes. Moves to either end
            // can be told apart from there, and no selection from the case before is left.
            Active()->SetCaretByOffset(95, 1);
            EXPECT_EQ(m_view->OnCommand(c.id), 1) << c.id;
            EXPECT_EQ(Active()->m_nCaretOffset, c.caret < 0 ? 200 : c.caret) << c.id << " hex " << hex;
            EXPECT_EQ(Active()->HasSelection(), c.selection) << c.id << " hex " << hex;
        }
    }
    // Select Line in the text window: the caret's line.
    m_view->OnCommand(ID_EDIT_HEX_MODE);
    Text()->SetCaretByOffset(35, 1);
    m_view->OnCommand(ID_EDIT_SELECT_LINE);
    EXPECT_TRUE(Text()->HasSelection());
    EXPECT_EQ(Text()->m_nAnchorLine, 3);
    EXPECT_EQ(Text()->m_nAnchorByte, 0);
    EXPECT_GE(Text()->m_nCaretOffset, 38);
    // An id the view does not know goes on to the next target.
    EXPECT_EQ(m_view->OnCommand(57665), 0);
}

TEST_F(ViewTest, ModeCommandsToggleTheTextWindowAndAreRefusedWhereDisabled)
{
    Open(5);
    m_view->OnCommand(ID_EDIT_WORD_WRAP);
    EXPECT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);
    m_view->OnCommand(ID_EDIT_COLUMN_MODE);
    EXPECT_TRUE(Text()->m_nEditFlags & EF_COLUMN_MODE);
    EXPECT_FALSE(Text()->m_nEditFlags & EF_WORD_WRAP);
    m_view->OnCommand(ID_EDIT_HEX_MODE);
    EXPECT_EQ(Active(), m_view->GetHexEdit());
    // In hex mode word wrap and column mode do nothing.
    const uint32_t flags = Text()->m_nEditFlags;
    m_view->OnCommand(ID_EDIT_WORD_WRAP);
    m_view->OnCommand(ID_EDIT_COLUMN_MODE);
    // Compares only the two mode bits, because other bits of the text window's flags are free to
    // change while the hex window is active.
    EXPECT_EQ(Text()->m_nEditFlags & (EF_WORD_WRAP | EF_COLUMN_MODE), flags & (EF_WORD_WRAP | EF_COLUMN_MODE));
    m_view->OnCommand(ID_EDIT_HEX_MODE);
    EXPECT_EQ(Active(), Text());
}

TEST_F(ViewTest, UndoAndSaveRecompareTheComparedDocument)
{
    Open(3);
    std::vector<std::string> log;
    FakeCompare cmp(&log, "A");
    m_view->AddCompareFrame(&cmp);
    // Nothing has been edited yet, so there is nothing to undo or redo. The two commands compare
    // again all the same, once each.
    m_view->OnCommand(ID_EDIT_UNDO);
    m_view->OnCommand(ID_EDIT_REDO);
    EXPECT_EQ(log, (std::vector<std::string>{"recompare A", "recompare A"}));
    log.clear();
    // Save writes the edit and compares again.
    Edit(0, "x");
    m_view->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(log, std::vector<std::string>{"recompare A"});
    QFile f(Path("doc.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("x00000000"));
    m_view->RemoveCompareFrame(&cmp);
}

TEST_F(ViewTest, ClosingTheViewClosesItsCompareWindowsFirst)
{
    Open(5);
    std::vector<std::string> log;
    FakeCompare a(&log, "A");
    m_view->AddCompareFrame(&a);
    // Gives the fake frame an active editor first. Otherwise the null check below would hold even
    // if the closing view cleared nothing.
    m_frame.SetActiveEdit(Text(), Text());
    // Destroys only the view. The document stays, so the test can see from its descriptor of -1
    // that the file was let go.
    m_view.reset();
    EXPECT_EQ(log, std::vector<std::string>{"close A"});
    EXPECT_EQ(m_frame.text, nullptr);
    EXPECT_EQ(m_doc->m_hFile, -1);
}

// ---- Scroll bars ----

TEST_F(ViewTest, VerticalBarCountsRowsUpToAThousandThenScales)
{
    // Rows per page of the editor, and the page the bar is given.
    const int rh = g_nRowHeight;
    // Twenty full rows and 17 pixels more for the horizontal bar, so that the page size does not
    // depend on the font's height by chance.
    const QSize size(400, 20 * rh + 17);
    Open(1, 8, size);
    const int64_t P = Active()->GetRowsPerPage();
    // Counts the rows in the height of the whole view, bar included, so it can differ from the
    // editor's own page P.
    const int Pview = size.height() / rh;
    struct Case {
        int64_t largestFirstRow;
        int max;
        int page;
    } cases[] = {
        {1000, 1000, Pview},
        {1001, 1000, std::max(1, int(int64_t(Pview) * 1000 / 1001))},
        {3000, 1000, std::max(1, int(int64_t(Pview) * 1000 / 3000))},
    };
    for (const Case& c : cases) {
        // The largest first row is the line count plus P less 1, and the count takes in the empty
        // last line. With P = 20, 980 numbered lines give 981 lines and a range of exactly 1000.
        Open(int(c.largestFirstRow - P + 1) - 1, 8, size);  // plus the empty last line
        int64_t col, M;
        Active()->GetScrollRange(&col, &M);
        ASSERT_EQ(M, c.largestFirstRow);
        const auto info = m_view->GetBarInfo(true);
        EXPECT_EQ(info.nMax, c.max) << c.largestFirstRow;
        EXPECT_EQ(info.nPage, c.page) << c.largestFirstRow;
    }
    // Scaled positions round to the nearest step.
    for (auto [r, pos] : {std::pair{5, 2}, {4, 1}, {0, 0}}) {
        // The last document has a range of 3000, so three rows make one step of the bar. Row 5 is
        // 1.67 steps and shows as 2, row 4 is 1.33 steps and shows as 1.
        Active()->SetScrollPosition(-1, r);
        m_view->UpdateScrollBars(VU_SCROLL_POSITIONS);
        EXPECT_EQ(VBar()->value(), pos) << r;
    }
    // Unscaled, positions are rows.
    Open(50, 8, size);
    Active()->SetScrollPosition(-1, 7);
    m_view->UpdateScrollBars(VU_SCROLL_POSITIONS);
    EXPECT_EQ(VBar()->value(), 7);
}

TEST_F(ViewTest, ScalingRoundsToTheNearestStep)
{
    EXPECT_EQ(ScaleRowToBar(5, 3000), 2);
    EXPECT_EQ(ScaleRowToBar(4, 3000), 1);
    EXPECT_EQ(ScaleRowToBar(3000, 3000), 1000);
    // Row 2^40 of about 2^41 is just under half. It must round to 500, and none of the values on
    // the way may be cut to 32 bits.
    EXPECT_EQ(ScaleRowToBar(int64_t(1) << 40, (int64_t(1) << 41) + 1), 500);
}

TEST_F(ViewTest, DraggingTheThumbScrollsWhileItMoves)
{
    Open(3000);
    // Marks the thumb as held, so that the following moves reach the view as a drag under way and
    // not as finished jumps.
    VBar()->setSliderDown(true);
    VBar()->setSliderPosition(500);
    const int64_t atHalf = First();
    int64_t col, M;
    Active()->GetScrollRange(&col, &M);
    // From bar to row the division rounds down, unlike the way from row to bar, which rounds to
    // the nearest step.
    EXPECT_EQ(atHalf, 500 * M / 1000);
    VBar()->setSliderPosition(250);
    EXPECT_EQ(First(), 250 * M / 1000);
    VBar()->setSliderDown(false);
    // Letting go must not move the text again. A second conversion from bar to row and back could
    // shift it by a few rows.
    EXPECT_EQ(First(), 250 * M / 1000);
    EXPECT_EQ(VBar()->value(), 250);
}

TEST_F(ViewTest, ArrowAndPageDownStopAtTheLastLine)
{
    Open(100);
    // The text ends with CR LF, so the last row is the empty one after the 100 numbered lines,
    // with index 100.
    const int64_t last = Active()->GetLineCount() - 1;
    Active()->SetScrollPosition(-1, last);
    m_view->UpdateScrollBars(VU_SCROLL_POSITIONS);
    VBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(First(), last);

    // Three rows before the end, less than a page. The page step has to stop at the last line and
    // not scroll past it.
    Active()->SetScrollPosition(-1, last - 3);
    m_view->UpdateScrollBars(VU_SCROLL_POSITIONS);
    VBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(First(), last);
    EXPECT_EQ(VBar()->value(), last);

    VBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(First(), last - 1);
}

TEST_F(ViewTest, WheelScrollsFiveRowsOrFiveColumns)
{
    Open(100, 300);
    m_view->show();
    // Builds the event by hand so that the size of the step can be chosen. By Qt's convention 120
    // is one notch of a wheel, and a negative value scrolls down.
    auto wheel = [&](QWidget* target, int delta) {
        const QPointF local(5, 5);
        QWheelEvent ev(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &ev);
    };
    wheel(m_view->GetTextHost(), -120);
    EXPECT_EQ(First(), 5);
    wheel(m_view->GetTextHost(), -720);  // one fast message is one step
    EXPECT_EQ(First(), 10);
    for (int i = 0; i < 3; ++i)
        wheel(m_view->GetTextHost(), -40);  // small steps add up to one
    EXPECT_EQ(First(), 15);
    wheel(m_view->GetTextHost(), 120);
    EXPECT_EQ(First(), 10);

    int64_t col = 0, row = 0;
    // With the setting off, the wheel over the horizontal bar scrolls five rows like anywhere
    // else. With it on, it scrolls five columns and the rows stay where they are.
    for (int setting : {0, 1}) {
        g_bMouseWheelOverHorizontalBar = setting;
        // Read again in each round, because the round with the setting off moves the rows by five.
        const int64_t firstBefore = First();
        wheel(m_view->GetHorzBar(), -120);
        Active()->GetScrollPosition(&col, &row);
        EXPECT_EQ(col, setting ? 5 : 0) << setting;
        EXPECT_EQ(First(), setting ? firstBefore : firstBefore + 5) << setting;
    }
}

// ---- Blink, title and status ----

TEST_F(ViewTest, BlinkTickSkipsWhenToldDuringADragOrWhileBusy)
{
    Open(5);
    m_view->show();
    m_view->activateWindow();
    // The widget gets the keyboard focus only in an active window, and the blink is checked with
    // the focus in the text window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
    m_view->GetTextHost()->setFocus();
    ASSERT_TRUE(m_view->GetTextHost()->hasFocus());
    CEditBase* e = Active();
    // Takes away a skip left from loading or from the focus change, so that the first tick is sure
    // to turn the caret over.
    e->m_nEditFlags &= ~EF_SKIP_BLINK;
    auto shown = [&] { return (e->m_nEditFlags & EF_CARET_SHOWN) != 0; };
    bool before = shown();
    m_view->BlinkCaret();
    EXPECT_NE(shown(), before);

    before = shown();
    m_view->SetSkipBlink(1);
    m_view->BlinkCaret();
    EXPECT_EQ(shown(), before);
    m_view->SetSkipBlink(0);

    // A drag between two ticks costs one blink. The tick leaves the caret as it is and clears the
    // mark, so the next tick blinks again.
    e->m_nEditFlags |= EF_DRAG_MOVED;
    m_view->BlinkCaret();
    EXPECT_EQ(shown(), before);
    EXPECT_FALSE(e->m_nEditFlags & EF_DRAG_MOVED);

    // While the editor is busy the tick must return before it looks at the drag mark, which is why
    // the mark is still set afterwards. BeginBusy needs its EndBusy, or the view would refuse its
    // commands from here on.
    e->BeginBusy();
    e->m_nEditFlags |= EF_DRAG_MOVED;
    m_view->BlinkCaret();
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(e->m_nEditFlags & EF_DRAG_MOVED);
    e->EndBusy();
}

TEST_F(ViewTest, TitleMarkIsAddedOnceAndRemovedByUndoToTheSavedVersion)
{
    Open(5);
    const QString path = m_doc->GetFilePath();
    EXPECT_EQ(m_view->windowTitle(), "doc.txt");
    // Two edits with a refresh after each. The second finds the star already there and must
    // neither add another one nor tell the frame again.
    Edit(0, "x");
    m_view->UpdateTitleAndStatus();
    Edit(0, "y");
    m_view->UpdateTitleAndStatus();
    EXPECT_EQ(m_doc->GetTitle(), "doc.txt*");
    EXPECT_EQ(m_view->windowTitle(), "doc.txt*");
    EXPECT_EQ(m_frame.Count(ADP_MARK_MODIFIED), 1);
    EXPECT_EQ(m_frame.size, 5 * 10 + 2);

    uint32_t format = 0;
    // Each edit was a version of its own, so it takes two steps back to reach version 0, the one
    // that counts as saved.
    m_view->GetBuffer()->Undo(format);
    m_view->GetBuffer()->Undo(format);
    m_view->GetBuffer()->Recount();
    m_view->UpdateTitleAndStatus();
    EXPECT_EQ(m_doc->GetTitle(), "doc.txt");
    EXPECT_EQ(m_frame.Count(ADP_UNMARK_MODIFIED), 1);
    EXPECT_EQ(m_frame.activations.back(), std::make_pair(path, 0x12));
}

TEST_F(ViewTest, AComparePaneIsNeverMarkedAndRefreshesOnlyTheSize)
{
    Open(5);
    m_view->m_nViewFlags |= VF_COMPARE_PANE;
    Edit(0, "x");
    // Assigns a fresh fake to the same object. The recordings from opening are gone, while the
    // pointer held by the services is still right.
    m_frame = FakeFrame();
    m_view->UpdateTitleAndStatus();
    EXPECT_EQ(m_doc->GetTitle(), "doc.txt");
    EXPECT_TRUE(m_frame.activations.empty());
    // The row is still at the fresh fake's -1, which shows that the caret panes were not written
    // at all.
    EXPECT_EQ(m_frame.row, -1);
    EXPECT_EQ(m_frame.sizeCalls, 1);
    EXPECT_EQ(m_frame.size, 51);
    m_view->m_nViewFlags &= ~VF_COMPARE_PANE;
}

TEST_F(ViewTest, StatusShowsTheFormatOfAUtf8DocumentWithAMark)
{
    OpenBytes(QByteArray("\xEF\xBB\xBFone\ntwo\n"));
    EXPECT_EQ(GetFormatEncoding(m_frame.format), ENCODING_UTF8);
    EXPECT_EQ(m_frame.bom, "YES");
    m_view->OnHexMode();
    m_view->UpdateTitleAndStatus();
    EXPECT_FALSE(m_frame.formatShown);
    EXPECT_TRUE(m_frame.encodingCleared);
}

TEST_F(ViewTest, ApplyingTheChosenFormatLeavesTheModesConvertsAndShowsTheNewEncoding)
{
    Open(3);
    m_view->OnWordWrap();
    m_view->OnHexMode();
    // Sets the globals that the dialog would leave behind, so the message applies a choice without
    // a dialog on screen.
    g_nFileFormat = MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_UNIX);
    g_bRelabelOnly = 0;
    m_view->WindowProc(WM_APPLY_FILE_FORMAT, 0, 0);
    EXPECT_EQ(Active(), Text());
    EXPECT_FALSE(Text()->m_nEditFlags & EF_WORD_WRAP);
    char head[4] = {};
    m_view->GetBuffer()->ReadData(0, head, 4);
    // The literal is in two parts because the 0 after \xFE would otherwise be read as one more hex
    // digit. The length of 4 is given since the text contains a zero byte.
    EXPECT_EQ(QByteArray(head, 4), QByteArray("\xFF\xFE" "0\0", 4));
    EXPECT_EQ(GetFormatEncoding(m_frame.format), ENCODING_UTF16LE);
    EXPECT_EQ(GetFormatLineEnd(m_frame.format), LINE_END_UNIX);
    EXPECT_EQ(m_frame.bom, "YES");
    // Two bytes for the mark, then three lines of eight digits and one LF at two bytes a unit: 2 +
    // 3 * 9 * 2 = 56.
    EXPECT_EQ(m_frame.size, 2 + 3 * 9 * 2);
    EXPECT_EQ(m_doc->GetTitle(), "doc.txt*");
    char16_t line[16] = {};
    Text()->GetRowTextW(2, line);
    EXPECT_EQ(QString::fromUtf16(line), "00000002");
}

// ---- Command routing and enabling ----

struct Update {
    int handled;
    bool enableSet, enabled, checkSet;
    int check;
};

// Runs the view's update handler on an empty state object. It also returns whether the handler set
// a value, because a disabled item and one that was left alone would otherwise look the same.
Update UpdateOf(CVorlindelView* view, int id)
{
    CCmdUI ui(id);
    const int handled = view->OnUpdateCommand(id, &ui);
    return {handled, ui.m_bEnableChanged, ui.m_bEnabled, ui.m_bCheckChanged, ui.m_nCheck};
}

// Also expects that the handler set an enable state, so a result of false is a decision of the
// view and not a default.
bool Enabled(CVorlindelView* view, int id)
{
    const Update u = UpdateOf(view, id);
    EXPECT_TRUE(u.handled && u.enableSet) << id;
    return u.enabled;
}

TEST_F(ViewTest, CommandsReachTheirWindow)
{
    Open(5); // 50 bytes, 10 a line
    FakeClipboard clipboard;
    SetEditClipboard(&clipboard);
    // The first jump drops the selection and the second extends from there. Bytes 0 to 4 of the
    // first line are selected in either window.
    const auto selectFirstFour = [this] {
        Active()->GoToLine(0, 0, 0);
        Active()->GoToLine(0, 4, 1);
    };
    const struct {
        const char* name;
        int id;
        bool hex;
        int wrote;    // the clipboard was written; -1 not looked at
        bool read;    // the clipboard was asked for its data
        int64_t length;
    } cases[] = {
        {"copy in the hex window", ID_EDIT_COPY, true, true, false, 50},
        {"cut in the text window", ID_EDIT_CUT, false, -1, false, 46},
        {"cut in the hex window", ID_EDIT_CUT, true, true, false, 46},
        {"paste in the hex window", ID_EDIT_PASTE, true, false, true, 50},
        {"copy hex encoding", ID_EDIT_COPY_HEX, true, true, false, 50},
        {"copy hex encoding refused in text", ID_EDIT_COPY_HEX, false, false, false, 50},
        {"paste hex encoding", ID_EDIT_PASTE_HEX, true, false, true, 50},
        {"paste hex encoding refused in text", ID_EDIT_PASTE_HEX, false, false, false, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases alternate between the windows, so the mode is switched only where the next
        // case needs the other one.
        if ((Active() == m_view->GetHexEdit()) != c.hex)
            m_view->OnCommand(ID_EDIT_HEX_MODE);
        selectFirstFour();
        // Cleared after the selection is made, so that only what the command itself does with the
        // clipboard is counted.
        clipboard.sets.clear();
        clipboard.queries = 0;
        EXPECT_EQ(m_view->OnCommand(c.id), 1);
        if (c.wrote >= 0) {
            EXPECT_EQ(!clipboard.sets.empty(), c.wrote == 1);
        }
        EXPECT_EQ(clipboard.queries > 0, c.read);
        // Cutting the four selected bytes leaves 46 of 50. The paste cases stay at 50, because the
        // fake has nothing to give.
        EXPECT_EQ(m_view->GetBuffer()->GetTotalLength(), c.length);
        // Undo whatever changed the text.
        while (m_view->GetBuffer()->GetCurrentVersion() > 0)
            m_view->OnCommand(ID_EDIT_UNDO);
    }
    // The fake is about to go out of scope, and the editors would keep a pointer to it.
    SetEditClipboard(nullptr);
}

TEST_F(ViewTest, TextCommandsReachTheTextWindowOnlyWhereEnabled)
{
    OpenBytes("ab cd\nef gh\n");
    const auto selectFirstWord = [this] {
        Active()->GoToLine(0, 0, 0);
        Active()->GoToLine(0, 2, 1);
    };
    const struct {
        const char* name;
        int id;
        bool hex;
        bool column;
        QByteArray text;  // after the command, before its undo
    } cases[] = {
        {"uppercase", ID_TEXT_UPPERCASE, false, false, "AB cd\nef gh\n"},
        {"capitalize", ID_TEXT_CAPITALIZE, false, false, "Ab cd\nef gh\n"},
        {"invert case", ID_TEXT_INVERT_CASE, false, false, "AB cd\nef gh\n"},
        {"refused in hex mode", ID_TEXT_UPPERCASE, true, false, "ab cd\nef gh\n"},
        {"remove left word refused in column mode", ID_TEXT_REMOVE_LEFT_WORD, false, true, "ab cd\nef gh\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((Active() == m_view->GetHexEdit()) != c.hex)
            m_view->OnCommand(ID_EDIT_HEX_MODE);
        // Column mode is a state of the text window and is refused in hex mode, so it is only
        // toggled in the cases that run on the text window.
        if (!c.hex && bool(Text()->m_nEditFlags & EF_COLUMN_MODE) != c.column)
            m_view->OnCommand(ID_EDIT_COLUMN_MODE);
        selectFirstWord();
        // A command that is refused in the current mode still counts as handled and returns 1.
        // That it did nothing can only be seen from the text.
        EXPECT_EQ(m_view->OnCommand(c.id), 1);
        EXPECT_EQ(ReadBuffer(m_view->GetBuffer(), 0, m_view->GetBuffer()->GetTotalLength()), c.text);
        while (m_view->GetBuffer()->GetCurrentVersion() > 0)
            m_view->OnCommand(ID_EDIT_UNDO);
    }
    EXPECT_EQ(m_view->OnTextCommand(ID_EDIT_GO_TO, false), 0);
}

// A compare window reads the document's buffer and index through windows
// of its own, which no job makes busy: a large rewrite then stays on the
// window's thread, and goes behind the dialog again once the window closes.
TEST_F(ViewTest, ALargeRewriteStaysOnTheWindowsThreadWhileACompareWindowReadsTheText)
{
    struct CountingRunner : CEditProgressRunner {
        int runs = 0;
        // Does the work at once on the calling thread and only counts, so the test learns where
        // the view would have sent the job without starting a worker.
        void Run(CEditText*, const QString&, int64_t, const std::function<void()>& fnWork) override
        {
            ++runs;
            fnWork();
        }
    } runner;
    CEditProgressRunner* pPrevious = SetEditProgressRunner(&runner);
    QByteArray bytes;
    // Four times the limit up to which a job stays in the foreground, so the size alone would send
    // both commands to the runner.
    while (bytes.size() < 4 * nFOREGROUND_JOB_LIMIT)
        bytes += "some text  \r\n";
    OpenBytes(bytes);
    std::vector<std::string> log;
    FakeCompare cmp(&log, "A");
    for (const bool compared : {true, false}) {
        SCOPED_TRACE(compared ? "compared" : "not compared");
        if (compared)
            m_view->AddCompareFrame(&cmp);
        runner.runs = 0;
        // The text is in lower case to begin with, so upper and then lower case gives the first
        // bytes back. The version of 2 shows that both commands really ran.
        for (const int id : {ID_TEXT_UPPERCASE, ID_TEXT_LOWERCASE}) {
            m_view->OnCommand(ID_EDIT_SELECT_ALL);
            EXPECT_EQ(m_view->OnCommand(id), 1);
        }
        EXPECT_EQ(runner.runs, compared ? 0 : 2);
        EXPECT_EQ(ReadBuffer(m_view->GetBuffer(), 0, m_view->GetBuffer()->GetTotalLength()), bytes);
        EXPECT_EQ(m_view->GetBuffer()->GetCurrentVersion(), 2);
        while (m_view->GetBuffer()->GetCurrentVersion() > 0)
            m_view->OnCommand(ID_EDIT_UNDO);
        if (compared)
            m_view->RemoveCompareFrame(&cmp);
    }
    // Puts the earlier runner back, since the counting one lives on this stack.
    SetEditProgressRunner(pPrevious);
}

// ---- Text without a byte-order mark ----

TEST_F(ViewTest, TextWithoutAMarkLoadsAsUtf8InAUtf8Locale)
{
    // The two bytes of the character stand at bytes 2,000 and 2,001, so a check of the first 2,000
    // bytes alone would see half a character and could take the text for ANSI.
    const QByteArray cut = QByteArray(1999, 'a') + "\xC3\xA9" + "tail";  // "é" cut by byte 2,000
    struct Case {
        const char* name;
        QByteArray bytes;
        int nUtf8Locale;  // encoding in a UTF-8 locale
        int nPinned;      // with CORVANTIS_ANSI_CODEPAGE=1252 (-1: left to the scanners)
        QString firstRow;
    };
    const Case cases[] = {
        {"greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 caf\xC3\xA9\n", 1, 0,
         QStringLiteral("Καλημέρα café")},
        {"latin-1", "caf\xE9 \xFC\n", 0, 0, QStringLiteral("café ü")},
        {"ascii", "plain\n", 1, 0, QStringLiteral("plain")},
        {"cut by 2000", cut, 1, -1, QString()},
        {"cut at the end", QByteArray(1999, 'a') + "\xC3", 0, 0, QString()},
        {"mark", "\xEF\xBB\xBFx\n", 1, 1, QStringLiteral("x")},
    };
    // First without a fixed code page, then with it fixed at 1252. The variable is held by a
    // scoped object, so the process gets its old setting back after each round.
    for (const char* pinned : {static_cast<const char*>(nullptr), "1252"}) {
        ScopedTextLocale locale(pinned);
        for (const Case& c : cases) {
            OpenBytes(c.bytes);
            const int nExpected = pinned ? c.nPinned : c.nUtf8Locale;
            // With the code page fixed, this text is left to other detection, and the test makes
            // no claim about the result.
            if (nExpected < 0)
                continue;
            EXPECT_EQ(Text()->GetEncoding(), nExpected) << c.name << " " << (pinned ? 1 : 0);
            EXPECT_EQ(m_view->GetHexEdit()->GetEncoding(), nExpected) << c.name;
            // The row is compared only where the encoding is the one its expected text was written
            // for. Read as ANSI, the Greek bytes would show as other characters.
            if (!c.firstRow.isEmpty() && Text()->GetEncoding() == c.nUtf8Locale) {
                char16_t line[64] = {};
                Text()->GetRowTextW(0, line);
                EXPECT_EQ(QString::fromUtf16(line), c.firstRow) << c.name;
            }
        }
    }

    ScopedTextLocale locale(nullptr);
    // Typing into a UTF-8 document writes UTF-8.
    OpenBytes("caf\n");
    Text()->SetCaretPosition(0, 3);
    // Sends one UTF-16 unit as typed. In a UTF-8 document it has to arrive as the two bytes C3 A9.
    Text()->OnChar(u'é', 1, 0);
    m_view->OnCommand(ID_FILE_SAVE);
    QFile saved(Path("doc.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("caf\xC3\xA9\n"));

    // An edit never changes the encoding: deleting the one byte that was not
    // UTF-8 keeps the document ANSI.
    OpenBytes("ab\xFF\n");
    ASSERT_EQ(Text()->GetEncoding(), 0);
    // Between the b and the byte FF. Deleting forward removes the only byte that was not UTF-8,
    // and what is left would pass as either encoding.
    Text()->SetCaretPosition(0, 2);
    Text()->OnKeyDown(VK_DELETE, 1, 0);
    ASSERT_EQ(DocumentBytes(), QByteArray("ab\n"));
    EXPECT_EQ(Text()->GetEncoding(), 0);
}

TEST_F(ViewTest, SaveUndoAndRedoAreEnabledByTheVersions)
{
    Open(3);
    CDynamicBuffer* b = m_view->GetBuffer();
    EXPECT_FALSE(Enabled(m_view.get(), ID_FILE_SAVE)) << "just opened";
    EXPECT_FALSE(Enabled(m_view.get(), ID_EDIT_UNDO));
    EXPECT_FALSE(Enabled(m_view.get(), ID_EDIT_REDO));
    Edit(0, "x");
    EXPECT_TRUE(Enabled(m_view.get(), ID_FILE_SAVE)) << "edited";
    EXPECT_TRUE(Enabled(m_view.get(), ID_EDIT_UNDO));
    m_view->OnCommand(ID_EDIT_UNDO);
    ASSERT_EQ(b->GetCurrentVersion(), 0);
    EXPECT_FALSE(Enabled(m_view.get(), ID_FILE_SAVE)) << "undone to the saved version";
    EXPECT_TRUE(Enabled(m_view.get(), ID_EDIT_REDO));
    m_view->OnCommand(ID_EDIT_REDO);
    EXPECT_FALSE(Enabled(m_view.get(), ID_EDIT_REDO));
    m_view->OnCommand(ID_FILE_SAVE);
    EXPECT_FALSE(Enabled(m_view.get(), ID_FILE_SAVE)) << "saved";
    // The save made version 1 the saved one. Going back to version 0 is a step away from it, so
    // the document counts as changed although nothing new was typed.
    m_view->OnCommand(ID_EDIT_UNDO);
    EXPECT_TRUE(Enabled(m_view.get(), ID_FILE_SAVE)) << "undone below the saved version";
}

TEST_F(ViewTest, EnablingAndChecksFollowTheModes)
{
    Open(3);
    const int textIds[] = {ID_TEXT_JUMP_LEFT_WORD, ID_TEXT_JUMP_RIGHT_WORD, ID_TEXT_SELECT_LEFT_WORD,
                           ID_TEXT_SELECT_RIGHT_WORD, ID_TEXT_REMOVE_LEFT_WORD, ID_TEXT_REMOVE_RIGHT_WORD,
                           ID_TEXT_INCREASE_INDENT, ID_TEXT_DECREASE_INDENT, ID_TEXT_UPPERCASE, ID_TEXT_LOWERCASE,
                           ID_TEXT_CAPITALIZE, ID_TEXT_INVERT_CASE, ID_TEXT_REMOVE_LEADING_SPACES,
                           ID_TEXT_REMOVE_LEADING_TABS_AND_SPACES, ID_TEXT_REMOVE_TRAILING_SPACES,
                           ID_TEXT_REMOVE_TRAILING_TABS_AND_SPACES, ID_TEXT_DATE, ID_TEXT_TIME,
                           ID_TEXT_DATE_AND_TIME, ID_TEXT_CUSTOM_DATE_AND_TIME, ID_TEXT_REMOVE_BLANK_LINES,
                           ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES};
    struct Row {
        int id;
        bool enabled;
        int check; // -1: not set
    };
    // Checks a list of commands in one state. It also expects that no check mark is set where the
    // row says -1, so a handler that sets too much fails as well.
    const auto expect = [this](const char* state, const std::vector<Row>& rows) {
        SCOPED_TRACE(state);
        for (const Row& r : rows) {
            const Update u = UpdateOf(m_view.get(), r.id);
            EXPECT_EQ(u.handled, 1) << r.id;
            EXPECT_TRUE(u.enableSet) << r.id;
            EXPECT_EQ(u.enabled, r.enabled) << r.id;
            EXPECT_EQ(u.checkSet, r.check >= 0) << r.id;
            if (r.check >= 0) {
                EXPECT_EQ(u.check, r.check) << r.id;
            }
        }
    };
    std::vector<Row> text = {{ID_EDIT_COPY_HEX, false, -1},     {ID_EDIT_PASTE_HEX, false, -1},
                             {ID_EDIT_COLUMN_MODE, true, 0},    {ID_EDIT_WORD_WRAP, true, 0},
                             {ID_TEXT_FORMAT_SELECTION, false, -1}, {ID_FOLD_EXPAND_ALL, false, -1},
                             {ID_FILE_SAVE_AS_ENCRYPTED, true, -1}, {ID_FILE_SAVE_AS_NON_ENCRYPTED, false, -1},
                             {ID_FILE_SAVE_AS_NON_ENCRYPTED_FTP, false, -1}};
    // In the text window these commands are all enabled, and further down the same list is
    // expected to be off in hex mode.
    for (int id : textIds)
        text.push_back({id, true, -1});
    expect("text", text);
    // Hex mode has no enable rule, only its check.
    EXPECT_EQ(UpdateOf(m_view.get(), ID_EDIT_HEX_MODE).check, 0);
    EXPECT_FALSE(UpdateOf(m_view.get(), ID_EDIT_HEX_MODE).enableSet);

    m_view->OnCommand(ID_EDIT_WORD_WRAP);
    expect("word wrap", {{ID_EDIT_WORD_WRAP, true, 1}, {ID_EDIT_COLUMN_MODE, true, 0}});
    m_view->OnCommand(ID_EDIT_COLUMN_MODE);
    // Of the two commands that remove a word, only the one to the left is refused in column mode.
    expect("column mode", {{ID_EDIT_COLUMN_MODE, true, 1},
                           {ID_EDIT_WORD_WRAP, true, 0},
                           {ID_TEXT_REMOVE_LEFT_WORD, false, -1},
                           {ID_TEXT_REMOVE_RIGHT_WORD, true, -1}});
    m_view->OnCommand(ID_EDIT_COLUMN_MODE);

    // A document with a file type may be formatted.
    struSyntaxRecord record = g_DefaultSyntaxRecord;
    // A local record that is not the default one is enough for the view to see a file type. The
    // pointer goes back to the default further down, before the record is gone.
    Text()->m_pSyntaxRecord = &record;
    expect("file type", {{ID_TEXT_FORMAT_SELECTION, true, -1}});

    // Sets the flag directly. The two commands that save without encryption depend on it and not
    // on what is in the file.
    m_doc->m_bEncrypted = 1;
    expect("encrypted", {{ID_FILE_SAVE_AS_NON_ENCRYPTED, true, -1}, {ID_FILE_SAVE_AS_NON_ENCRYPTED_FTP, true, -1}});

    m_view->OnCommand(ID_EDIT_HEX_MODE);
    std::vector<Row> hex = {{ID_EDIT_COPY_HEX, true, -1},      {ID_EDIT_PASTE_HEX, true, -1},
                            {ID_EDIT_COLUMN_MODE, false, 0},   {ID_EDIT_WORD_WRAP, false, 0},
                            {ID_TEXT_FORMAT_SELECTION, false, -1}, {ID_FOLD_EXPAND_ALL, false, -1},
                            {ID_FOLD_MARK_AS_CODE_BLOCK, false, -1}};
    for (int id : textIds)
        hex.push_back({id, false, -1});
    expect("hex", hex);
    EXPECT_EQ(UpdateOf(m_view.get(), ID_EDIT_HEX_MODE).check, 1);
    Text()->m_pSyntaxRecord = &g_DefaultSyntaxRecord;
    m_doc->m_bEncrypted = 0;

    // The empty handler sets nothing; an id the view does not know goes on.
    const Update none = UpdateOf(m_view.get(), ID_TEXT_NO_OPERATION);
    EXPECT_TRUE(none.handled && !none.enableSet && !none.checkSet);
    EXPECT_EQ(UpdateOf(m_view.get(), 57665).handled, 0);

    // A compare pane leaves Word Wrap and HEX Mode as they are.
    m_view->m_nViewFlags |= VF_COMPARE_PANE;
    for (int id : {ID_EDIT_WORD_WRAP, ID_EDIT_HEX_MODE}) {
        const Update u = UpdateOf(m_view.get(), id);
        EXPECT_TRUE(u.handled && !u.enableSet && !u.checkSet) << id;
    }
    m_view->m_nViewFlags &= ~VF_COMPARE_PANE;
}

TEST_F(ViewTest, FoldingCommandsNeedTagsAroundTheCaretAndAnIndexInUse)
{
    struFileType* type = textwindow::AddCodeFileType();
    ASSERT_TRUE(type);
    OpenBytes("int f() {\r\n  a;\r\n}\r\nb;\r\n", QSize(400, 300), "doc.tst");
    const int folds[] = {ID_FOLD_EXPAND_ALL, ID_FOLD_COLLAPSE_ALL, ID_FOLD_EXPAND_COLLAPSE, ID_FOLD_MARK_AS_CODE_BLOCK};
    Text()->GoToLine(1, 2, 0);
    // Works out which tags stand around the caret. The jump alone does not refresh them, so the
    // enable check would use the block of the place before.
    Text()->HighlightCurrentWord();
    for (int id : folds)
        EXPECT_TRUE(Enabled(m_view.get(), id)) << id;
    EXPECT_TRUE(Enabled(m_view.get(), ID_FOLD_SELECT_BETWEEN_TAGS)) << "inside the block";
    EXPECT_TRUE(Enabled(m_view.get(), ID_TEXT_FORMAT_SELECTION)) << "a file type";
    Text()->GoToLine(3, 0, 0);
    Text()->HighlightCurrentWord();
    EXPECT_FALSE(Enabled(m_view.get(), ID_FOLD_SELECT_BETWEEN_TAGS)) << "outside every block";
    // A type whose blocks are only the format's own cannot take marks.
    CCodeBlockTree* tree = Text()->GetCodeBlockTree();
    const int tagType = tree->GetTagType();
    // Changes the tree's type by hand for two checks and puts it back, as only marking a block
    // depends on it while unfolding does not.
    tree->SetTagType(1);
    EXPECT_FALSE(Enabled(m_view.get(), ID_FOLD_MARK_AS_CODE_BLOCK));
    EXPECT_TRUE(Enabled(m_view.get(), ID_FOLD_EXPAND_ALL));
    tree->SetTagType(tagType);
    m_view.reset();
    m_doc.reset();
    textwindow::RemoveFileType(type);

    // Without tags the four folding commands are off.
    Open(3);
    for (int id : folds)
        EXPECT_FALSE(Enabled(m_view.get(), id)) << id;
}

TEST_F(ViewTest, FindNextBeforeAnySearchOpensTheFindPanelAfterwardsSearchesUnwrapped)
{
    Open(20);
    // Set to 0 by hand because the flag is global and an earlier search in the same process would
    // have left it set.
    g_bSearchStarted = 0;
    m_view->OnCommand(ID_EDIT_FIND_NEXT);
    m_view->OnCommand(ID_EDIT_FIND_PREVIOUS);
    EXPECT_EQ(m_frame.panelsShown, (std::vector<int>{FIND_PANEL_FIND, FIND_PANEL_FIND}));
    EXPECT_EQ(Text()->m_nCaretOffset, 0);
    EXPECT_TRUE(m_view->wrapAtExpand.empty());

    // As a panel leaves it: the entries recorded, the word set, started.
    RecordSearchHistory(Text(), 0, "00000007", QString(), QString(), QString());
    g_nSearchFlags = FR_MATCH_CASE;
    g_bSearchStarted = 1;
    m_view->OnWordWrap();
    m_view->OnCommand(ID_EDIT_FIND_NEXT);
    // The one entry is 0: the wrap was on before the command but off when the search unfolded
    // around its hit.
    EXPECT_EQ(m_view->wrapAtExpand, std::vector<int>{0}) << "unfolded with word wrap off";
    EXPECT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP) << "and wrapped again";
    EXPECT_TRUE(Text()->HasSelection());
    EXPECT_EQ(Text()->m_nCaretOffset, 78);
    EXPECT_TRUE(m_messages.texts.isEmpty());
    Text()->GoToLine(19, 0, 0);
    m_view->OnCommand(ID_EDIT_FIND_PREVIOUS);
    // Searching back may leave the caret at either end of the match. Offsets 70 and 78 both divide
    // to 7, so only the line is checked.
    EXPECT_EQ(Text()->m_nCaretOffset / 10, 7);
    // No match at all: the not-found box of the one step.
    FreeSearchHistories();
    RecordSearchHistory(Text(), 0, "zzz", QString(), QString(), QString());
    m_view->OnCommand(ID_EDIT_FIND_NEXT);
    EXPECT_EQ(m_messages.texts, QStringList{"Search string not found."});
    // The panel count is still the two from the start, so a failed search reports and does not
    // open a panel.
    EXPECT_EQ(m_frame.panelsShown.size(), 2u);
    g_nSearchFlags = 0;
    g_bSearchStarted = 0;
    FreeSearchHistories();
}

TEST_F(ViewTest, FindAndReplaceTakeTheSelectionClearTheExportOptionsAndShowOnePanel)
{
    Open(5);
    Text()->GoToLine(2, 0, 0);
    Text()->GoToLine(2, 4, 1);
    // Sets all three at once, so that the sum of 0 below shows that the command cleared each of
    // them.
    g_bExportDataOnly = g_bExportCountOnly = g_bSearchInSelection = 1;
    m_view->OnCommand(ID_EDIT_REPLACE);
    EXPECT_EQ(g_bExportDataOnly + g_bExportCountOnly + g_bSearchInSelection, 0);
    // The four selected digits are handed over in the shared row buffer with a length. The flags
    // passed beside them tell the panel which window and format they come from.
    EXPECT_EQ(QString::fromUtf16(g_szRowText, g_nFindPresetChars), "0000");
    EXPECT_EQ(g_nFindPresetFlags, Text()->m_nEditFlags);
    m_view->OnCommand(ID_EDIT_HEX_MODE);
    m_view->OnCommand(ID_EDIT_FIND);
    EXPECT_TRUE(g_nFindPresetFlags & EF_HEX_WINDOW);
    EXPECT_EQ(m_frame.panelsShown, (std::vector<int>{FIND_PANEL_REPLACE, FIND_PANEL_FIND}));

    // A pane shows its compare window's panels.
    std::vector<std::string> log;
    FakeCompare cmp(&log, "A");
    // Sets the compare window the view belongs to as a pane, which is different from the list of
    // windows that compare its document.
    m_view->SetCompareFrame(&cmp);
    m_view->m_nViewFlags |= VF_COMPARE_PANE;
    m_view->OnCommand(ID_EDIT_FIND);
    m_view->OnCommand(ID_EDIT_REPLACE);
    m_view->m_nViewFlags &= ~VF_COMPARE_PANE;
    m_view->SetCompareFrame(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"panel 0 A", "panel 1 A"}));
    EXPECT_EQ(m_frame.panelsShown.size(), 2u);
    // The preset is global too, so it is emptied for whatever opens a panel next.
    g_nFindPresetBytes = g_nFindPresetChars = 0;
}

// Returns a text of its own for a file that cannot be opened, so a missing file is not mistaken
// for an empty one in a failure message.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST_F(ViewTest, CancelledOrFailedSaveAsEncryptedKeepsThePasswordAndThePlainSave)
{
    FakeDocFrame docFrame;
    SetDocFrameServices(&docFrame);
    Open(3);
    m_doc->SetPassword(QStringLiteral("old"));
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the password dialog stayed open");
    // Puts the password into the dialog and runs the command.
    const auto run = [&](int id, const QString& password) {
        // The dialog has two password fields and both get the same text, since a mismatch would be
        // refused before the part that is tested here.
        WhenShown([password](QWidget* dlg) {
            for (const char* name : {"password", "passwordAgain"})
                dlg->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(password);
            QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        });
        watchdog.start();
        m_view->OnCommand(id);
        watchdog.stop();
    };
    const auto unchanged = [&](const char* step) {
        // Four things must stay after a command that did not finish: the password, the encryption
        // state, the two pending save modes and the path. Any of them left changed would alter
        // what the next plain Save writes.
        EXPECT_EQ(m_doc->m_strPassword, "old") << step;
        EXPECT_EQ(m_doc->IsEncrypted(), 0) << step;
        EXPECT_EQ(m_doc->m_bSaveAsEncrypted + m_doc->m_bSaveAsNonEncrypted, 0) << step;
        EXPECT_EQ(m_doc->GetFilePath(), Path("doc.txt")) << step;
    };

    docFrame.answer.clear();
    run(ID_FILE_SAVE_AS_ENCRYPTED, QStringLiteral("new"));
    unchanged("cancelled in the file dialog");

    // A password the ANSI code page cannot hold is refused at the box, as
    // Encrypt Local Files refuses it: no file dialog, nothing written.
    {
        ScopedTextLocale locale("1252");
        docFrame.answer = Path("secret.txt");
        const int nPrompts = docFrame.nPrompts;
        m_messages.Clear();
        run(ID_FILE_SAVE_AS_ENCRYPTED, QString::fromUtf8("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"));
        EXPECT_EQ(docFrame.nPrompts, nPrompts);
        EXPECT_EQ(m_messages.texts, QStringList{CAESEncrypt::UnusablePasswordText()});
        unchanged("a password the code page lacks");
        EXPECT_FALSE(QFile::exists(Path("secret.txt")));
        m_messages.Clear();
    }

    docFrame.answer = Path("secret.txt");
    // Makes only the encrypting step fail with an input/output error. The file dialog has been
    // answered by then, so this is a failure later than the cancelled case.
    SetSaveFaultHookForTests([](SaveCall c) { return c == SaveCall::Encrypt ? EIO : 0; });
    run(ID_FILE_SAVE_AS_ENCRYPTED, QStringLiteral("new"));
    SetSaveFaultHookForTests(nullptr);
    unchanged("failed");
    EXPECT_FALSE(QFile::exists(Path("secret.txt")));

    // The next plain Save writes plain text.
    Edit(0, "x");
    // Shows what the kept state is for: after a cancelled, a refused and a failed attempt, Save
    // still goes to the old file and writes it readable.
    m_view->OnCommand(ID_FILE_SAVE);
    EXPECT_TRUE(ReadAll(Path("doc.txt")).startsWith("x00000000"));

    run(ID_FILE_SAVE_AS_ENCRYPTED, QStringLiteral("new"));
    EXPECT_EQ(m_doc->m_strPassword, "new");
    EXPECT_EQ(m_doc->IsEncrypted(), 1);
    // Searches for a line of the text and not for a header, so the check does not depend on the
    // form of the encrypted file.
    EXPECT_FALSE(ReadAll(Path("secret.txt")).contains("00000001"));
    EXPECT_EQ(docFrame.icons.last(), Path("secret.txt"));

    // Non-encrypted back to plain text, without a password dialog.
    docFrame.answer = Path("plain.txt");
    m_view->OnCommand(ID_FILE_SAVE_AS_NON_ENCRYPTED);
    EXPECT_EQ(m_doc->IsEncrypted(), 0);
    EXPECT_TRUE(ReadAll(Path("plain.txt")).startsWith("x00000000"));
    SetDocFrameServices(nullptr);
}

TEST_F(ViewTest, UndoAndSaveInAPaneRunInTheSourceViewAndCompareAgain)
{
    Open(3);
    std::vector<std::string> log;
    FakeCompare cmp(&log, "A");
    m_view->AddCompareFrame(&cmp);
    Edit(0, "x");
    // The pane has no document of its own. Undo, Redo and Save have to go through the source view
    // set here, or they would have nothing to work on.
    CVorlindelView pane(nullptr);
    pane.m_nViewFlags |= VF_COMPARE_PANE;
    pane.m_pSourceView = m_view.get();
    // Each step compares the source document's windows again.
    const auto step = [&](int id) {
        log.clear();
        pane.OnCommand(id);
        EXPECT_FALSE(log.empty()) << id;
        // Checks that the log holds only comparisons and at least one. How many of them a step
        // makes is left open.
        EXPECT_EQ(std::count(log.begin(), log.end(), "recompare A"), qsizetype(log.size())) << id;
    };
    step(ID_EDIT_UNDO);
    EXPECT_EQ(m_view->GetBuffer()->GetCurrentVersion(), 0);
    step(ID_EDIT_REDO);
    EXPECT_EQ(m_view->GetBuffer()->GetCurrentVersion(), 1);
    step(ID_FILE_SAVE);
    EXPECT_TRUE(ReadAll(Path("doc.txt")).startsWith("x00000000"));
    // The pane is destroyed at the end of this function, and it should go as an ordinary view
    // without the pane's special paths.
    pane.m_nViewFlags &= ~VF_COMPARE_PANE;
    m_view->RemoveCompareFrame(&cmp);
}

TEST_F(ViewTest, ChangeFileEncodingLeavesHexResetsTheSeriesAndAppliesToOneOrAll)
{
    Open(3);
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the change-encoding dialog stayed open");
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all documents" : "this document");
        m_view->OnCommand(ID_EDIT_HEX_MODE);
        ASSERT_EQ(Active(), m_view->GetHexEdit());
        // An answer left from an earlier series of files. Kept, it would decide for the new change
        // without asking, so the command has to reset it to 0.
        g_promptEncodingChange.m_nAnswer = CDlgPrompt::PROMPT_CANCEL;
        WhenShown([all](QWidget* dlg) {
            auto* box = dlg->findChild<QCheckBox*>(QString::number(IDC_CHANGE_ALL_FILES));
            ASSERT_NE(box, nullptr);
            box->setChecked(all);
            QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDOK)), Qt::LeftButton);
        });
        watchdog.start();
        // The view has been put into hex mode before this. The command must go back to the text
        // window by itself, in the case of one document and of all.
        m_view->OnCommand(ID_CHANGE_FILE_ENCODING);
        watchdog.stop();
        EXPECT_EQ(Active(), Text());
        EXPECT_EQ(g_promptEncodingChange.GetAnswer(), 0);
        EXPECT_EQ(m_frame.changeAll, all ? 1 : 0);
    }
}

// A change of encoding that would turn characters into "?" says how many
// and where the first is before anything changes: No keeps the text and
// brings the dialog back for another encoding, Yes converts.
TEST_F(ViewTest, AChangeToAnEncodingThatCannotHoldTheTextWarnsFirst)
{
    ScopedTextLocale locale("1252");
    const QByteArray text = "\xEF\xBB\xBF" + QStringLiteral("plain?\r\nΚαλημέρα κόσμε\r\nend\r\n").toUtf8();
    const QString warning = QStringLiteral(
        "13 characters cannot be held in ANSI and would become \"?\" (the first on line 2). Change the encoding "
        "anyway? Choose No to keep the text as it is and choose another encoding.");
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the change-encoding dialog stayed open");
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
        OpenBytes(text);
        ASSERT_EQ(Text()->GetEncoding(), ENCODING_UTF8);
        MessageRecorder boxes(answer);
        int nDialogs = 0;
        // A std::function, so that it can hand itself to WhenShown again. The first dialog's
        // action does that after No, and the second dialog is then met by the branch above the
        // choice.
        std::function<void(QWidget*)> choose = [&](QWidget* dlg) {
            ++nDialogs;
            if (nDialogs > 1) {
                // Back after No: the choice made is shown; Cancel ends.
                EXPECT_EQ(dlg->findChild<QComboBox*>(QString::number(IDC_CHANGE_ENCODING))->currentIndex(),
                          ENCODING_ANSI);
                QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDCANCEL)), Qt::LeftButton);
                return;
            }
            dlg->findChild<QComboBox*>(QString::number(IDC_CHANGE_ENCODING))->setCurrentIndex(ENCODING_ANSI);
            dlg->findChild<QCheckBox*>(QString::number(IDC_RELABEL_ONLY))->setChecked(false);
            dlg->findChild<QCheckBox*>(QString::number(IDC_CHANGE_ALL_FILES))->setChecked(false);
            QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDOK)), Qt::LeftButton);
            // Armed before this action returns, because the warning and the second dialog both
            // come while the one command is still running.
            if (answer == IDNO)
                WhenShown(choose);
        };
        WhenShown(choose);
        watchdog.start();
        m_view->OnCommand(ID_CHANGE_FILE_ENCODING);
        watchdog.stop();
        EXPECT_EQ(boxes.texts, QStringList{warning});
        if (answer == IDNO) {
            EXPECT_EQ(nDialogs, 2);
            EXPECT_EQ(DocumentBytes(), text) << "the text is kept";
            EXPECT_EQ(Text()->GetEncoding(), ENCODING_UTF8);
            EXPECT_EQ(m_doc->GetTitle(), "doc.txt");
        } else {
            EXPECT_EQ(nDialogs, 1);
            EXPECT_EQ(Text()->GetEncoding(), ENCODING_ANSI);
            EXPECT_EQ(DocumentBytes().mid(DocumentBytes().indexOf("\r\n") + 2, 14), QByteArray(8, '?') + " " + "?????");
        }
        // Text the encoding holds whole changes without a word.
        boxes.Clear();
        // The earlier change is dropped by opening a new file, so the same loop can go on with
        // other texts under the same answer.
        OpenBytes("plain\r\n");
        g_nFileFormat = MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX);
        g_bRelabelOnly = 0;
        m_view->WindowProc(WM_APPLY_FILE_FORMAT, 0, 0);
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_EQ(DocumentBytes(), "plain\n");
        // One character is told of in the singular.
        const QByteArray one = "\xEF\xBB\xBF" + QStringLiteral("ok\r\nπ\r\n").toUtf8();
        OpenBytes(one);
        m_view->WindowProc(WM_APPLY_FILE_FORMAT, 0, 0);
        EXPECT_EQ(boxes.texts,
                  QStringList{"1 character cannot be held in ANSI and would become \"?\" (on line 2). Change the "
                              "encoding anyway? Choose No to keep the text as it is and choose another encoding."});
        EXPECT_EQ(DocumentBytes(), answer == IDNO ? one : QByteArray("ok\n?\n"));
    }
}

// A line longer than the work buffers can take whole (as a line of a few
// GiB is) is counted all the same: the warning tells every character that
// would become "?", a byte that is no UTF-8 included, and no memory error
// comes first; Yes then writes exactly that many.
TEST_F(ViewTest, AChangeToANSICountsALineTooLongToHoldWhole)
{
    ScopedTextLocale locale("1252");
    QString line;
    // 50,000 repeats of eight characters with one Greek letter in each. One more letter on the
    // last line and the stray byte FF make 50,002.
    for (int i = 0; i < 50000; ++i)
        line += QStringLiteral("xxxxxxx\u03ba");
    const QByteArray text =
        "\xEF\xBB\xBF" + QStringLiteral("first\n%1\nend \u03c9").arg(line).toUtf8() + "\xFF\n";
    const QString warning = QStringLiteral(
        "50002 characters cannot be held in ANSI and would become \"?\" (the first on line 2). Change the encoding "
        "anyway? Choose No to keep the text as it is and choose another encoding.");
    g_nFileFormat = MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX);
    g_bRelabelOnly = 0;
    OpenBytes(text);
    ASSERT_EQ(Text()->GetEncoding(), ENCODING_UTF8);
    {
        // The work buffers as the program starts with them; none larger can
        // be had.
        g_poolGlobal.Free(g_pWorkBufferA);
        g_poolGlobal.Free(g_pWorkBufferW);
        // Both buffers get the same number of units, 50,000, which takes 100,000 bytes for the
        // wide one. The size has to match them, because the code that fills the buffers goes by
        // it.
        g_nWorkBufferSize = 50000;
        g_pWorkBufferA = static_cast<char*>(g_poolGlobal.Malloc(50000));
        g_pWorkBufferW = static_cast<char16_t*>(g_poolGlobal.Malloc(100000));
        // Refuses requests of 4 MiB and more, so growing the buffers far enough for the long line
        // fails. The hook is taken off again before the second change, which is meant to run
        // through.
        CMemoryPool::SetSystemAllocFailureForTests([](uint64_t nBytes) { return nBytes >= (uint64_t(4) << 20); });
        MessageRecorder no(IDNO);
        m_view->WindowProc(WM_APPLY_FILE_FORMAT, 0, 0);
        CMemoryPool::SetSystemAllocFailureForTests(nullptr);
        EXPECT_EQ(no.texts, QStringList{warning});
        EXPECT_EQ(DocumentBytes(), text);
        EXPECT_EQ(Text()->GetEncoding(), ENCODING_UTF8);
    }
    MessageRecorder yes(IDYES);
    m_view->WindowProc(WM_APPLY_FILE_FORMAT, 0, 0);
    EXPECT_EQ(yes.texts, QStringList{warning});
    EXPECT_EQ(Text()->GetEncoding(), ENCODING_ANSI);
    // The text has no question mark of its own, so the marks in the result are exactly the
    // characters that were lost.
    EXPECT_EQ(DocumentBytes().count('?'), 50002);
}

// A save of characters that typing or pasting put in as "?" (the encoding
// cannot hold them) says how many and where the first is: No saves
// nothing, Yes saves; typing undone, or text the encoding holds, saves
// without a word.
TEST_F(ViewTest, SavingCharactersTheEncodingCannotHoldWarnsFirst)
{
    ScopedTextLocale locale("1252");
    const QString warning = QStringLiteral(
        "3 characters cannot be held in ANSI and were put in as \"?\" (the first on line 2). Saving writes "
        "\"?\" in their place. Save anyway?");
    auto typeGreek = [this] {
        Text()->SetCaretPosition(1, 0);
        for (const char16_t c : std::u16string(u"Κ?αé"))
            Text()->OnChar(c, 1, 0);
    };
    {
        OpenBytes("a\r\nb\r\n");
        ASSERT_EQ(Text()->GetEncoding(), ENCODING_ANSI);
        typeGreek();
        // The code \x3F is a question mark as well, so three of them stand in a row. The literal
        // breaks off before the b, which would otherwise count as a hex digit of the escape.
        ASSERT_EQ(DocumentBytes(), "a\r\n?\x3F?\xE9" "b\r\n");
        MessageRecorder no(IDNO);
        m_view->OnCommand(ID_FILE_SAVE);
        EXPECT_EQ(no.texts, QStringList{QString(warning).replace("3 characters", "2 characters")});
        EXPECT_EQ(ReadFileBytes(Path("doc.txt")), "a\r\nb\r\n") << "nothing saved";
        EXPECT_EQ(m_doc->IsChanged(), 1);
    }
    {
        // More typed on the line above: the count grows and the first line moves.
        Text()->SetCaretPosition(0, 1);
        Text()->OnChar(u'λ', 1, 0);
        MessageRecorder yes(IDYES);
        m_view->OnCommand(ID_FILE_SAVE);
        EXPECT_EQ(yes.texts, QStringList{QString(warning).replace("line 2", "line 1")});
        EXPECT_EQ(ReadFileBytes(Path("doc.txt")), "a?\r\n?\x3F?\xE9" "b\r\n");
        // Known now: the next save does not ask again.
        yes.Clear();
        Text()->OnChar(u'x', 1, 0);
        m_view->OnCommand(ID_FILE_SAVE);
        EXPECT_TRUE(yes.texts.isEmpty());
    }
    {
        OpenBytes("a\r\nb\r\n");
        typeGreek();
        // Four characters were typed, and each takes one Undo. After that no lost character is
        // left in the text, and the save must not ask about those that were there.
        for (int i = 0; i < 4; ++i)
            m_view->OnCommand(ID_EDIT_UNDO);
        ASSERT_EQ(DocumentBytes(), "a\r\nb\r\n");
        Text()->SetCaretPosition(1, 0);
        Text()->OnChar(u'é', 1, 0);
        MessageRecorder none(IDNO);
        m_view->OnCommand(ID_FILE_SAVE);
        EXPECT_TRUE(none.texts.isEmpty()) << none.texts.join("|").toStdString();
        EXPECT_EQ(ReadFileBytes(Path("doc.txt")), "a\r\n\xE9" "b\r\n");
    }
    {
        // Typed into every row of a column block: counted in each, and the
        // line is the document's, whatever rows are shown.
        OpenBytes("a\r\nb\r\nc\r\n");
        // The block runs from offset 3 to 6, the starts of the second and third line, so it covers
        // two rows and has no width. One key then writes into both rows.
        m_view->OnColumnMode();
        Text()->SetCaretByOffset(3, 1);
        Text()->SetCaretByOffset(6, 0);
        Text()->OnChar(u'λ', 1, 0);
        ASSERT_EQ(DocumentBytes(), "a\r\n?b\r\n?c\r\n");
        MessageRecorder no(IDNO);
        m_view->OnCommand(ID_FILE_SAVE);
        EXPECT_EQ(no.texts, QStringList{QString(warning).replace("3 characters", "2 characters")});
    }
    {
        const QByteArray longLine(600, 'w');
        OpenBytes(longLine + "\r\nb\r\n");
        m_view->OnWordWrap();
        Text()->SetCaretByOffset(longLine.size() + 2, 1);
        Text()->SetCaretByOffset(longLine.size() + 2, 0);
        ASSERT_GT(Text()->m_nCaretLine, 1) << "the long line wraps";
        Text()->OnChar(u'λ', 1, 0);
        MessageRecorder no(IDNO);
        m_view->OnCommand(ID_FILE_SAVE);
        EXPECT_EQ(no.texts, QStringList{"1 character cannot be held in ANSI and was put in as \"?\" (on line 2). "
                                        "Saving writes \"?\" in its place. Save anyway?"});
    }
}

// ---- The popup menu ----

TEST_F(ViewTest, ThePopupMenuListsItsItemsWithTheFileGroupsThereAre)
{
    Open(3);
    const QStringList five = {"G1", "Notes & more", "G3", "G4", "G5"};
    // With no groups and with five of them. One name has an ampersand in it, which a menu would
    // take for a shortcut mark if it were not escaped.
    for (const QStringList& groups : {QStringList(), five}) {
        SCOPED_TRACE(groups.size());
        m_frame.groups = groups;
        QStringList lines;
        EXPECT_TRUE(RightClickMenu(m_view->GetTextHost(), QPoint(5, 5),
                                   [&lines](QMenu* menu) { lines = ContextMenuLines(menu); }));
        EXPECT_EQ(lines.join('\n').toStdString(), ExpectedContextMenuLines(false, groups).join('\n').toStdString());
    }
    // Groups beyond ten have no item.
    for (int i = 6; i <= 12; ++i)
        m_frame.groups << QStringLiteral("G%1").arg(i);
    // Built without being shown. The loop left five groups and seven were added, so the menu may
    // only list the first ten of twelve.
    std::unique_ptr<QMenu> menu = m_view->BuildContextMenu();
    EXPECT_EQ(ContextMenuLines(menu.get()).join('\n').toStdString(),
              ExpectedContextMenuLines(false, m_frame.groups.mid(0, 10)).join('\n').toStdString());
}

TEST_F(ViewTest, ThePopupMenusStatesAreTheMenuBarsForTheVersionsAndTheModes)
{
    Open(3);
    const auto states = [this] {
        // Clicks on whichever window is active, since the menu of a hidden window could not be
        // opened with the mouse.
        QStringList out;
        EXPECT_TRUE(RightClickMenu(Active() == Text() ? m_view->GetTextHost() : m_view->GetHexHost(), QPoint(5, 5),
                                   [&out](QMenu* menu) { out = ContextMenuStates(menu); }));
        return out.join(' ').toStdString();
    };
    // A file without a file type has no tags to select between; the
    // hexadecimal encodings need the hex window.
    EXPECT_EQ(states(), "32981 57643 57644 32959 32960") << "unedited";
    Edit(0, "x");
    // The version goes from 0 to 1, back to 0 and to 1 again. The ids 57643 and 57644 come and go
    // in the list with it, while the rest of the list stays the same.
    EXPECT_EQ(states(), "32981 57644 32959 32960") << "edited";
    m_view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(states(), "32981 57643 32959 32960") << "undone";
    m_view->OnCommand(ID_EDIT_REDO);
    m_view->OnCommand(ID_EDIT_WORD_WRAP);
    EXPECT_EQ(states(), "32981 57644 32959 32960 32776*") << "word wrap";
    m_view->OnCommand(ID_EDIT_COLUMN_MODE);
    EXPECT_EQ(states(), "32981 57644 32959 32960 32774* 33015") << "column mode";
    m_view->OnCommand(ID_EDIT_COLUMN_MODE);
    // Every command of the text window is off in hex mode.
    m_view->OnCommand(ID_EDIT_HEX_MODE);
    EXPECT_EQ(states(), "32981 57644 32774 32776 32793* 32994 32995 32996 32997 32841 32842 33001 33002 32961 32962 "
                        "32965 32966 32967 32970 33009 33010 33011 33012 33015 33016 33029 33030")
        << "hex";
}

TEST_F(ViewTest, ThePopupMenuIsTranslatedButForTheGroupNamesAndMoreFileGroups)
{
    Open(3);
    // One group has the name "Line", and that word is also put into the translations. The menu
    // must still show the name as the user wrote it.
    m_frame.groups = {"Line", "G2"};
    g_mapLanguage.clear();
    QStringList captions;
    for (const struExpectedItem& item : ExpectedContextMenu(false))
        if (item.id >= 0)
            captions << QString::fromUtf8(item.caption);
    // The translation is looked up by the table's caption, whose key text
    // names no key; the item shows the frame's key after it.
    captions << "Line" << "G2" << "Jump to the Right Word\tCtro + Right";
    for (const QString& caption : captions)
        g_mapLanguage.insert(caption, "DE " + caption);
    std::unique_ptr<QMenu> menu = m_view->BuildContextMenu();
    // Emptied before the comparison, so the expected lines get their prefix from the argument and
    // not from a lookup of their own.
    g_mapLanguage.clear();
    EXPECT_EQ(ContextMenuLines(menu.get()).join('\n').toStdString(),
              ExpectedContextMenuLines(false, m_frame.groups, "DE ").join('\n').toStdString());
}

TEST_F(ViewTest, AChosenItemRunsThroughTheViewAndCloseThroughTheFrame)
{
    SetLocalTimeClock([] {
        // The fields follow the C library: years count from 1900 and months from 0, so 126 and 11
        // are December 2026.
        std::tm t{};
        t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 13, t.tm_min = 5, t.tm_sec = 9;
        return t;
    });
    OpenBytes("ab\n");
    EXPECT_TRUE(RightClickMenu(m_view->GetTextHost(), QPoint(5, 5),
                               [](QMenu* menu) { EXPECT_TRUE(ChooseContextCommand(menu, ID_TEXT_DATE)); }));
    EXPECT_EQ(DocumentBytes(), "12/14/26ab\n");
    // A command the view runs itself must not show up in the frame's list. The second choice then
    // must, together with the view it came from.
    EXPECT_TRUE(m_frame.viewCommands.empty());
    EXPECT_TRUE(RightClickMenu(m_view->GetTextHost(), QPoint(5, 5),
                               [](QMenu* menu) { EXPECT_TRUE(ChooseContextCommand(menu, 57602)); }));
    EXPECT_EQ(m_frame.viewCommands, (std::vector<std::pair<CVorlindelView*, int>>{{m_view.get(), 57602}}));
    SetLocalTimeClock({});
}

// ---- Date, time and blank lines ----

class ViewTextCommandTest : public ViewTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first. The clock and the main frame are added before any test
        // opens a file, so output and dates are the same in each run.
        ViewTest::SetUp();
        SetLocalTimeClock([] {
            std::tm t{};
            t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 13, t.tm_min = 5, t.tm_sec = 9;
            // Weekday and day of the year are set by hand because nothing works them out from the
            // date. The day counts from 0, so 347 prints as 348.
            t.tm_wday = 1, t.tm_yday = 347;
            return t;
        });
        SetMainFrameServices(&m_main);
    }
    void TearDown() override
    {
        // Gives the real clock and the empty main frame back while the view still exists, and lets
        // the base class destroy the view after that.
        SetLocalTimeClock({});
        SetMainFrameServices(nullptr);
        g_regularParser.Reset();
        g_bReplaceAllInQuickMode = 0;
        ViewTest::TearDown();
    }
    int Version() const { return m_view->GetBuffer()->GetCurrentVersion(); }
    QStringList OutputLines() const
    {
        QStringList lines;
        // Copies the lines out as they stand, so a comparison of the whole list also finds extra
        // lines and a wrong order.
        for (int i = 0; i < m_main.output.GetLineCount(); ++i)
            lines << m_main.output.GetLine(i);
        return lines;
    }

    FakeMainFrame m_main;
};

TEST_F(ViewTextCommandTest, DateAndTimeReplaceTheSelectionAsOneVersion)
{
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {ID_TEXT_DATE, "12/14/26"},
        {ID_TEXT_TIME, "13:05:09"},
        {ID_TEXT_DATE_AND_TIME, "12/14/26 13:05:09"},
        {ID_TEXT_CUSTOM_DATE_AND_TIME, "2026-12-14 13:05:09"},
    };
    OpenBytes("abcd\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Selects bytes 1 to 3, the letters b and c. They have to give way to the text in the same
        // version, so that one Undo brings both back.
        Active()->GoToLine(0, 1, 0);
        Active()->GoToLine(0, 3, 1);
        EXPECT_EQ(m_view->OnCommand(c.id), 1);
        EXPECT_EQ(DocumentBytes(), QByteArray("a") + c.text + "d\r\n");
        EXPECT_EQ(Version(), 1);
        m_view->OnCommand(ID_EDIT_UNDO);
    }
    // The default format was stored for users to change.
    g_mapConfig.clear();
    // Marks the settings as not loaded, so the next read takes them from where they are stored.
    // That shows the default was written there and not just held in memory.
    g_bConfigLoaded = 0;
    EXPECT_EQ(CGlobalComponent::GetConfigValue("COSTOMIZED_DATE_AND_TIME"), "%Y-%m-%d %H:%M:%S");
    CGlobalComponent::SetConfigValue("COSTOMIZED_DATE_AND_TIME", "[%A %j]");
    Active()->GoToLine(0, 0, 0);
    m_view->OnCommand(ID_TEXT_CUSTOM_DATE_AND_TIME);
    EXPECT_EQ(DocumentBytes(), "[Monday 348]abcd\r\n");
}

TEST_F(ViewTextCommandTest, NoTextNoVersionAndInHexModeOnlyTheStoredDefault)
{
    OpenBytes("abcd\r\n");
    // 200 characters: longer than any expansion may be; then a conversion
    // strftime does not define.
    CGlobalComponent::SetConfigValue("COSTOMIZED_DATE_AND_TIME", QString(199, u'x') + "%d");
    m_view->OnCommand(ID_TEXT_CUSTOM_DATE_AND_TIME);
    CGlobalComponent::SetConfigValue("COSTOMIZED_DATE_AND_TIME", "%Q");
    m_view->OnCommand(ID_TEXT_CUSTOM_DATE_AND_TIME);
    EXPECT_EQ(DocumentBytes(), "abcd\r\n");
    EXPECT_EQ(Version(), 0);

    // An empty setting asks for the default. The custom command stores it even in hex mode, where
    // it inserts nothing.
    CGlobalComponent::SetConfigValue("COSTOMIZED_DATE_AND_TIME", QString());
    m_view->OnCommand(ID_EDIT_HEX_MODE);
    for (int id : {ID_TEXT_DATE, ID_TEXT_TIME, ID_TEXT_DATE_AND_TIME, ID_TEXT_CUSTOM_DATE_AND_TIME,
                   ID_TEXT_REMOVE_BLANK_LINES})
        EXPECT_EQ(m_view->OnCommand(id), 1);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("COSTOMIZED_DATE_AND_TIME"), "%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(DocumentBytes(), "abcd\r\n");
    EXPECT_EQ(Version(), 0);
}

TEST_F(ViewTextCommandTest, BlankLinesGoInTheBufferOrThroughAResultFileWithTheReportAlone)
{
    const char* const three = "blank lines have been removed.";
    const struct {
        const char* name;
        // The three blank lines of the first text give different results for the redundant form: 2
        // go in the buffer and 1 goes through a file. A change to either way has to keep its own
        // count.
        QByteArray text;
        int id;
        bool throughFile;
        QByteArray result;
        int removed;  // 0: nothing matched
    } cases[] = {
        {"remove, DOS", "a\r\n\r\n\r\n\r\nb\r\n", ID_TEXT_REMOVE_BLANK_LINES, false, "a\r\nb\r\n", 3},
        {"remove, through a file", "a\r\n\r\n\r\n\r\nb\r\n", ID_TEXT_REMOVE_BLANK_LINES, true, "a\r\nb\r\n", 3},
        {"redundant, DOS", "a\r\n\r\n\r\n\r\nb\r\n", ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES, false, "a\r\n\r\nb\r\n", 2},
        {"redundant, through a file", "a\r\n\r\n\r\n\r\nb\r\n", ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES, true,
         "a\r\n\r\n\r\nb\r\n", 1},
        {"spaces, then an empty line", "a\r\n  \r\n\r\nb\r\n", ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES, false,
         "a\r\n  \r\nb\r\n", 1},
        {"a blank last line without a line end stays", "a\r\n\r\n  ", ID_TEXT_REMOVE_BLANK_LINES, false,
         "a\r\n  ", 1},
        {"the same, redundant", "a\r\n\t", ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES, false, "a\r\n\t", 0},
        {"UNIX", "a\n\n \nb\n", ID_TEXT_REMOVE_BLANK_LINES, false, "a\nb\n", 2},
        {"UNIX with CR LF blank lines", "a\n\r\n\nb\n", ID_TEXT_REMOVE_BLANK_LINES, false, "a\n\r\nb\n", 1},
        {"MAC keeps its blank lines", "a\r\r\rb\r", ID_TEXT_REMOVE_BLANK_LINES, false, "a\r\r\rb\r", 0},
        {"nothing to remove", "a\r\nb\r\n", ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES, false, "a\r\nb\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBytes(c.text);
        // The same command takes two ways. This switch decides between editing the buffer and
        // writing a result file that the document then takes over.
        g_bReplaceAllInQuickMode = c.throughFile ? 1 : 0;
        // The engine was last bound to another window, with another pattern.
        g_regularParser.Reset();
        // Leaves the shared pattern engine with another pattern and bound to the hex window. The
        // command has to set up both for itself and not rely on what it finds.
        g_regularParser.ParseRegularExpression("x");
        g_regularParser.SetHexEditor(m_view->GetHexEdit());
        // An old line in the output window. The command must clear it even when it removes
        // nothing, so the report stands alone or the list is empty.
        m_main.output.AddText("an older search");
        const int shown = m_main.shown;
        EXPECT_EQ(m_view->OnCommand(c.id), 1);
        // The output window is brought up once per command, also when there was nothing to remove.
        EXPECT_EQ(m_main.shown, shown + 1);
        EXPECT_EQ(DocumentBytes(), c.result);
        // A result is an unnamed file beside the document's own, never one
        // in the private folder.
        EXPECT_EQ(QDir(PrivateTempDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
        if (c.removed) {
            EXPECT_EQ(OutputLines(), QStringList{Path("doc.txt") + QStringLiteral(": %1 ").arg(c.removed) + three});
        } else {
            EXPECT_EQ(OutputLines(), QStringList());
            EXPECT_EQ(Version(), 0);
        }
        EXPECT_TRUE(m_messages.texts.isEmpty());
    }
}

// ---- Long jobs on a worker ----

TEST_F(ViewTextCommandTest, LargeReplaceAllAndSaveRunOnAWorkerWhileTheFrameKeepsProcessingEvents)
{
    InstallEditProgressRunner();
    // 50 MB of lines, every thousandth with a mark.
    const QByteArray line = "a line of a large document, fifty bytes long ...\r\n";
    const QByteArray marked = "a line of a large document with a MARK in it ...\r\n";
    QByteArray bytes;
    bytes.reserve(qsizetype(51) << 20);
    // Both kinds of line are 50 bytes long, so line starts stay easy to reckon. The replacement
    // has one letter more than the mark, which shifts the text after each hit.
    for (int i = 0; bytes.size() < (qsizetype(50) << 20); ++i)
        bytes += i % 1000 == 0 ? marked : line;
    QByteArray expected = bytes;
    expected.replace("MARK", "Mark!");
    const qsizetype nHits = bytes.count("MARK");

    // A timer of the frame, and what it finds while the editors are busy.
    struct Seen {
        int ticks = 0;
        int refused = 0;
        QStringList texts;
    };
    std::map<std::string, Seen> seen;
    std::string phase;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Ticks outside a job do not count. The ones inside can only come because the waiting
        // dialog runs an event loop while the worker has the text.
        if (!m_view->IsBusy())
            return;
        Seen& now = seen[phase];
        ++now.ticks;
        // The view's commands are off and refused meanwhile.
        now.refused += !Enabled(m_view.get(), ID_EDIT_UNDO) && m_view->OnCommand(ID_EDIT_UNDO) == 1;
        // Collects each text the dialog shows, once. The dialog may change its lines while the job
        // runs, so a single look could miss the one with the file's name.
        if (auto* pDialog = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget()))
            for (QLabel* pLabel : pDialog->findChildren<QLabel*>())
                if (!pLabel->text().isEmpty() && !now.texts.contains(pLabel->text()))
                    now.texts << pLabel->text();
    });

    for (const bool throughFile : {false, true}) {
        SCOPED_TRACE(throughFile ? "through a file" : "in the buffer");
        OpenBytes(bytes);
        g_bReplaceAllInQuickMode = throughFile ? 1 : 0;
        seen.clear();
        m_main.output.ClearLines();
        tick.start();
        phase = "replace";
        RecordSearchHistory(Text(), 0, "MARK", "Mark!", QString(), QString());
        g_nSearchFlags = FR_MATCH_CASE | FR_FROM_START;
        m_view->WindowProc(WM_REPLACE_ALL, FR_MATCH_CASE | FR_FROM_START, 0);
        g_nSearchFlags = 0;
        FreeSearchHistories();
        EXPECT_FALSE(m_view->IsBusy());
        ASSERT_EQ(DocumentBytes().size(), expected.size());
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print 50 MB on a failure.
        EXPECT_TRUE(DocumentBytes() == expected);
        EXPECT_EQ(OutputLines(),
                  QStringList{Path("doc.txt") + QStringLiteral(": %1 occurrences of \"MARK\" have been replaced to "
                                                               "\"Mark!\".")
                                                    .arg(nHits)});
        EXPECT_TRUE(Enabled(m_view.get(), ID_FILE_SAVE));
        // Lines of 50 bytes, rounded up, and one more for the empty line after the last line end.
        // The replacing must leave that number as it was.
        EXPECT_EQ(Text()->GetDocLineCount(), (bytes.size() + 49) / 50 + 1);

        phase = "save";
        EXPECT_EQ(m_view->OnCommand(ID_FILE_SAVE), 1);
        tick.stop();
        EXPECT_FALSE(Enabled(m_view.get(), ID_FILE_SAVE)) << "saved";
        QFile saved(Path("doc.txt"));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll() == expected) << "the saved bytes";
        EXPECT_FALSE(QFile::exists(Path("doc.txt$CV.TMP")));

        tick.start();
        phase = "save as";
        ASSERT_EQ(m_doc->SaveAs(Path("copy.txt")), 1);
        tick.stop();
        QFile copy(Path("copy.txt"));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copy.readAll() == expected) << "the bytes saved as";

        for (const char* job : {"replace", "save", "save as"}) {
            const Seen& now = seen[job];
            EXPECT_GT(now.ticks, 0) << job << ": the timer fired during the job";
            // The two counts are equal only if the view refused the command on each tick of the
            // job.
            EXPECT_EQ(now.refused, now.ticks) << job;
        }
        EXPECT_TRUE(seen["replace"].texts.contains("Replacing doc.txt")) << seen["replace"].texts.join('|').toStdString();
        EXPECT_TRUE(seen["save"].texts.contains("Saving doc.txt")) << seen["save"].texts.join('|').toStdString();
        EXPECT_TRUE(seen["save as"].texts.contains("Saving copy.txt")) << seen["save as"].texts.join('|').toStdString();
        EXPECT_TRUE(m_messages.texts.isEmpty());
    }
    // Takes the runner away, so later tests run their jobs on the calling thread again.
    SetEditProgressRunner(nullptr);
}

// A script's Replace All behind the progress dialog: its bar moves while it
// runs, and Stop (Esc, then Yes) ends the script with the document as it
// was, in the buffer and through a file.
TEST_F(ViewTextCommandTest, ScriptReplaceAllShowsItsProgressAndStopsWithTheDocumentAsBefore)
{
    InstallEditProgressRunner();
    const QByteArray line = "2026-12-16 01:02:03 INFO a line of the log, with some text\n";
    QByteArray bytes;
    // Sizes that keep each form going long enough to be seen on a fast
    // machine (in place, each line edited is indexed anew).
    auto logOf = [&](qsizetype nSize) {
        QByteArray bytes;
        while (bytes.size() < nSize)
            bytes += line;
        return bytes;
    };

    // The main frame's part: the block's Replace All goes to the view.
    struct ViewTarget : CMessageTarget {
        CVorlindelView* pView = nullptr;
        // Passes on whatever the script sends, so the script works on this view with no real main
        // frame.
        int64_t WindowProc(uint32_t nMsg, uint64_t wParam, int64_t lParam) override
        {
            return pView->WindowProc(nMsg, wParam, lParam);
        }
    } target;
    const QString script = Path("info.ZMK");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The variable s is 1 before the replacing and 2 after it. Its value afterwards tells
        // whether the script went on past that step.
        file.write("set s = 1\nFND:INFO\nset k = 1\nREP:information\nset s = 2\n");
    }

    // The bar's positions as the dialog shows them, and Esc once the job is
    // under way when asked to stop.
    std::vector<int> positions;
    bool bStop = false;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        auto* pDialog = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget());
        auto* pBar = pDialog ? pDialog->findChild<QProgressBar*>("currentProgress") : nullptr;
        // The replacing's dialog, not the load of its result file after it.
        auto* pTask = pDialog ? pDialog->findChild<QLabel*>("taskLine") : nullptr;
        if (!pBar || !pBar->isVisible() || !pTask || pTask->text() != "Replacing doc.txt")
            return;
        // Keeps a value only when it differs from the last one, so the list shows the movements of
        // the bar and not how often the timer fired.
        if (positions.empty() || positions.back() != pBar->value())
            positions.push_back(pBar->value());
        // Waits until the bar has moved, so that the stop comes during the work. The flag is
        // cleared before the key is sent, because the key opens a question and the timer may fire
        // again meanwhile.
        if (bStop && pBar->value() > 0) {
            bStop = false;
            QTest::keyClick(pDialog, Qt::Key_Escape);
        }
    });

    for (const bool throughFile : {false, true}) {
        SCOPED_TRACE(throughFile ? "through a file" : "in the buffer");
        g_bReplaceAllInQuickMode = throughFile ? 1 : 0;
        const QByteArray bytes = logOf(throughFile ? qsizetype(6) << 20 : qsizetype(1) << 20);
        QByteArray expected = bytes;
        expected.replace("INFO", "information");
        // Stopped: Esc asks, Yes stops.
        OpenBytes(bytes);
        target.pView = m_view.get();
        const int nVersion = Version();
        positions.clear();
        bStop = true;
        m_main.output.ClearLines();
        // The request to stop is a global that outlives the job. It is cleared before and after,
        // so that one run cannot stop the next.
        SetCancelRequested(0);
        {
            MessageRecorder yes(IDYES);
            tick.start();
            EXPECT_EQ(RunScriptFile(script, 0, &target), -1);
            tick.stop();
            EXPECT_EQ(yes.texts, QStringList{"Do you want to stop the operation?"});
        }
        // The flag is cleared only by the timer when it sends Esc. If it is still set, the job was
        // over before the dialog could be seen, and the checks below would prove nothing.
        EXPECT_FALSE(bStop) << "the dialog was seen under way";
        EXPECT_TRUE(DocumentBytes() == bytes);
        EXPECT_EQ(Version(), nVersion);
        EXPECT_FALSE(Enabled(m_view.get(), ID_FILE_SAVE)) << "not modified";
        EXPECT_EQ(g_regularParser.GetValue("s"), "1") << "the script ended";
        // The count is 0 because the replacements already made were taken back, not because none
        // had been made.
        EXPECT_EQ(OutputLines(), QStringList({"The operation was stopped unfinished.",
                                              Path("doc.txt") + ": 0 occurrences have been processed."}));
        SetCancelRequested(0);

        // Run to the end: the bar only ever grows, and moves on the way.
        positions.clear();
        m_main.output.ClearLines();
        tick.start();
        EXPECT_EQ(RunScriptFile(script, 0, &target), 1);
        tick.stop();
        EXPECT_TRUE(DocumentBytes() == expected);
        EXPECT_EQ(g_regularParser.GetValue("s"), "2");
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << ::testing::PrintToString(positions);
        // At least two values strictly between 0 and 100. A bar that jumps from start to end would
        // pass the check for order but not this one.
        EXPECT_GE(std::count_if(positions.begin(), positions.end(), [](int n) { return n > 0 && n < 100; }), 2)
            << ::testing::PrintToString(positions);
    }

    // The panel's plain Replace All in the buffer stops the same way: its
    // one version is taken back.
    g_bReplaceAllInQuickMode = 0;
    const QByteArray big = logOf(qsizetype(12) << 20);
    OpenBytes(big);
    const int nVersion = Version();
    m_main.output.ClearLines();
    RecordSearchHistory(Text(), 0, "INFO", "information", QString(), QString());
    g_nSearchFlags = FR_MATCH_CASE | FR_FROM_START;
    // The stopped run from the script left positions behind. They are emptied for the shared
    // timer, which also goes by bStop here.
    positions.clear();
    bStop = true;
    SetCancelRequested(0);
    {
        MessageRecorder yes(IDYES);
        tick.start();
        m_view->WindowProc(WM_REPLACE_ALL, FR_MATCH_CASE | FR_FROM_START, 0);
        tick.stop();
    }
    SetCancelRequested(0);
    g_nSearchFlags = 0;
    FreeSearchHistories();
    EXPECT_FALSE(bStop) << "the dialog was seen under way";
    EXPECT_TRUE(DocumentBytes() == big);
    EXPECT_EQ(Version(), nVersion);
    EXPECT_FALSE(Enabled(m_view.get(), ID_FILE_SAVE)) << "not modified";
    EXPECT_EQ(OutputLines(),
              QStringList({"The operation was stopped unfinished.",
                           Path("doc.txt") + ": 0 occurrences of \"INFO\" have been replaced to \"information\"."}));
    SetEditProgressRunner(nullptr);
}


// Find All of a large text runs behind the progress dialog while the frame
// keeps processing events; Stop (Esc, then Yes) ends it with the stop line
// and the summary of the hits so far, also in the long stretch without hits
// after its one hit, plain and by pattern. The worker holds its first
// result line until the Stop is answered, so the stop always comes under way.
std::atomic<bool> g_bFindAllHeld{false};
// The second half of a handshake: the worker sets the first flag when it has a result line, and
// the window's thread sets this one to let it go on.
std::atomic<bool> g_bFindAllReleased{false};

TEST_F(ViewTextCommandTest, FindAllRunsBehindTheProgressAndStops)
{
    InstallEditProgressRunner();
    const QByteArray filler = "2026-12-16 01:02:03 INFO a line of the log, with some text\n";
    QByteArray bytes;
    bytes.reserve(qsizetype(33) << 20);
    while (bytes.size() < (qsizetype(4) << 20))
        bytes += filler;
    bytes += "the NEEDLE7 line\n";
    while (bytes.size() < (qsizetype(32) << 20))
        bytes += filler;
    // Replaces the call that adds a line to the output window. On the window's own thread it goes
    // straight through, and on a worker it waits for up to two minutes.
    InstallOutputWindowCalls({[](CDlgOutputWindow* pWindow, char16_t* pszLine) {
                                  if (QThread::currentThread() != qApp->thread())
                                      g_bFindAllHeld.store(true);
                                  for (int i = 0; i < 120000 && QThread::currentThread() != qApp->thread() &&
                                                  !g_bFindAllReleased.load();
                                       ++i)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  return pWindow->AddLine(pszLine);
                              },
                              [](CDlgOutputWindow* pWindow, int b) { pWindow->SetDashLinksOnly(b); }});

    // Esc once the search's bar has moved and its first line is held; the
    // ticks that came meanwhile.
    int nTicks = 0;
    bool bStopped = false;
    QElapsedTimer sinceStop;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        auto* pDialog = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget());
        auto* pBar = pDialog ? pDialog->findChild<QProgressBar*>("currentProgress") : nullptr;
        auto* pTask = pDialog ? pDialog->findChild<QLabel*>("taskLine") : nullptr;
        if (!pBar || !pBar->isVisible() || !pTask || pTask->text() != "Searching doc.txt")
            return;
        ++nTicks;
        // All three conditions are needed: not stopped yet, the bar has moved, and the worker is
        // standing in the hook. Esc before that could come too early to be a stop under way.
        if (!bStopped && pBar->value() > 0 && g_bFindAllHeld.load()) {
            bStopped = true;
            QTest::keyClick(pDialog, Qt::Key_Escape);
            sinceStop.start();
            // Set after the key has been sent and the question answered, so the worker goes on
            // with the request to stop already in place.
            g_bFindAllReleased.store(true);
        }
    });

    const struct {
        const char* name;
        uint64_t nFlags;
    } forms[] = {{"plain", FR_MATCH_CASE}, {"pattern", FR_MATCH_CASE | FR_REGULAR_EXPRESSION}};
    OpenBytes(bytes);
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        RecordSearchHistory(Text(), 0, "NEEDLE", QString(), QString(), QString());
        g_regularParser.Reset();
        g_regularParser.ParseRegularExpression("NEEDLE[0-9]");
        m_main.output.ClearLines();
        SetCancelRequested(0);
        // Both flags start anew for each form. A release left from the plain search would let the
        // pattern search run past its first line.
        g_bFindAllHeld.store(false);
        g_bFindAllReleased.store(false);
        nTicks = 0;
        bStopped = false;
        {
            MessageRecorder yes(IDYES);
            tick.start();
            m_view->WindowProc(WM_FIND_ALL, form.nFlags, 0);
            tick.stop();
            EXPECT_EQ(yes.texts, QStringList{"Do you want to stop the operation?"});
        }
        ASSERT_TRUE(bStopped) << "the dialog was seen under way";
        // The time counts from the stop. The hit is near the start of the 32 MiB, so a search that
        // ignored the request would still have most of the text before it.
        EXPECT_LT(sinceStop.elapsed(), 20000) << "a generous bound: the rest of the text is not searched";
        EXPECT_GT(nTicks, 0);
        EXPECT_FALSE(m_view->IsBusy());
        // The worker's last lines reach the window on its timer.
        for (int i = 0; i < 500 && m_main.output.GetLineCount() < 4; ++i)
            QTest::qWait(10);
        const QString strFound = QStringLiteral("Found 1 occurrences of \"NEEDLE\".");
        EXPECT_EQ(OutputLines(),
                  QStringList({Path("doc.txt") + "[71091]: the NEEDLE7 line", "The operation was stopped unfinished.",
                               "- - - - -  - - - - - " + Path("doc.txt") + ": " + strFound +
                                   " - - - - -  - - - - -        ",
                               QString()}));
        FreeSearchHistories();
    }
    SetCancelRequested(0);
    g_regularParser.Reset();
    CDlgOutputWindow restore; // a new window installs the plain calls again
    SetEditProgressRunner(nullptr);
}

// Change File Encoding of a large text: the conversion runs on a worker
// behind the progress dialog with Stop while the frame keeps processing
// events. A Stop (answered late, at the point where the new text would
// stand) leaves text, encoding, undo and redo and the modified flag as they
// were; run to the end, the text is converted.
TEST_F(ViewTextCommandTest, ChangeFileEncodingConvertsOnAWorkerWithProgressAndStop)
{
    InstallEditProgressRunner();
    // Mixes letters that ANSI can hold with five Greek ones that it cannot. The later part of the
    // test needs that to have a count for its question.
    const QString line = QStringLiteral("2026-12-16 01:02:03 INFO \u00e9t\u00e9 \u03ba\u03cc\u03c3\u03bc\u03b5 line\r\n");
    QString text;
    while (text.size() < 1500000)
        text += line;
    const QByteArray bytes = text.toUtf8();
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the change-encoding dialog stayed open");

    // What a timer of the frame sees while the editors are busy.
    int nTicks = 0;
    QStringList tasks;
    bool bStopShown = false;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The timer also fires while the encoding dialog is open. Only ticks during the job count,
        // since the test is about what the frame can do then.
        if (!m_view->IsBusy())
            return;
        ++nTicks;
        if (auto* pDialog = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget())) {
            const QString task = pDialog->findChild<QLabel*>("taskLine")->text();
            if (!tasks.contains(task))
                tasks << task;
            bStopShown = bStopShown || pDialog->findChild<QPushButton*>("cancelButton")->isVisible();
        }
    });
    // One change from start to end. The answer to the encoding dialog is armed first, and the
    // frame's timer runs only around the command.
    auto change = [&](int nEncoding = ENCODING_UTF16LE) {
        WhenShown([nEncoding](QWidget* dlg) {
            dlg->findChild<QComboBox*>(QString::number(IDC_CHANGE_ENCODING))->setCurrentIndex(nEncoding);
            dlg->findChild<QCheckBox*>(QString::number(IDC_RELABEL_ONLY))->setChecked(false);
            dlg->findChild<QCheckBox*>(QString::number(IDC_CHANGE_ALL_FILES))->setChecked(false);
            QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDOK)), Qt::LeftButton);
        });
        watchdog.start();
        tick.start();
        EXPECT_EQ(m_view->OnCommand(ID_CHANGE_FILE_ENCODING), 1);
        tick.stop();
        watchdog.stop();
    };

    OpenBytes(bytes);
    ASSERT_EQ(Text()->GetEncoding(), ENCODING_UTF8);
    // An edit undone: unmodified, with a redo to keep.
    Edit(0, "edited ");
    m_view->WindowProc(WM_CHECK_SAVED_VERSION, 0, 0);
    ASSERT_EQ(m_view->OnCommand(ID_EDIT_UNDO), 1);
    const int nVersion = Version();
    ASSERT_EQ(m_doc->IsChanged(), 0);
    SetCancelRequested(0);
    {
        // Holds the worker at its last point before the new text would stand and gives the answer
        // only then, so the whole conversion has been done when it is thrown away.
        LateStopDriver stop;
        stop.Start();
        change();
        stop.Stop();
        EXPECT_TRUE(stop.WorkerWaited());
        EXPECT_EQ(stop.questions, QStringList{"Do you want to stop the operation?"}) << "no error box";
    }
    SetCancelRequested(0);
    EXPECT_GT(nTicks, 0) << "the frame's timer fired during the job";
    EXPECT_TRUE(bStopShown);
    // One entry only, so the dialog kept one task text through all stages of the job.
    EXPECT_EQ(tasks, QStringList{"Changing the encoding of doc.txt"});
    EXPECT_FALSE(m_view->IsBusy());
    EXPECT_TRUE(DocumentBytes() == bytes);
    EXPECT_EQ(Text()->GetEncoding(), ENCODING_UTF8);
    EXPECT_EQ(Version(), nVersion);
    EXPECT_EQ(m_doc->IsChanged(), 0);
    EXPECT_TRUE(Enabled(m_view.get(), ID_EDIT_REDO)) << "the redo is kept";
    // Really runs the Redo that was kept and then undoes it, as an enabled command alone would not
    // show that the text behind it is still there.
    EXPECT_EQ(m_view->OnCommand(ID_EDIT_REDO), 1);
    EXPECT_TRUE(DocumentBytes().startsWith("edited 2026"));
    EXPECT_EQ(m_view->OnCommand(ID_EDIT_UNDO), 1);

    // Without Stop; a Stop left over from an earlier job ends nothing.
    nTicks = 0;
    tasks.clear();
    MessageRecorder none;
    // Sets the request by hand before the job. A new job has to clear it at its start, or it would
    // end at once.
    SetCancelRequested(1);
    change();
    SetCancelRequested(0);
    EXPECT_GT(nTicks, 0);
    EXPECT_TRUE(none.texts.isEmpty());
    EXPECT_EQ(Text()->GetEncoding(), ENCODING_UTF16LE);
    // The result begins with a byte-order mark or not, so the text is taken from behind whatever
    // length the editor gives.
    const QByteArray converted = DocumentBytes().mid(Text()->m_nBomLength);
    ASSERT_EQ(converted.size(), text.size() * 2);
    EXPECT_TRUE(QStringView(reinterpret_cast<const char16_t*>(converted.constData()), converted.size() / 2) == text);
    EXPECT_EQ(Version(), nVersion + 1);
    EXPECT_EQ(m_doc->IsChanged(), 1);
    EXPECT_EQ(m_view->OnCommand(ID_EDIT_UNDO), 1);
    EXPECT_TRUE(DocumentBytes() == bytes);

    // To ANSI the count of what it cannot hold comes first, behind the same
    // dialog: a Stop there asks nothing more and changes nothing.
    ScopedTextLocale locale("1252");
    // Each line has five letters that ANSI lacks, so the number in the question must be five times
    // this one.
    const int64_t nLines = text.count(u'\n');
    nTicks = 0;
    tasks.clear();
    bStopShown = false;
    {
        LateStopDriver stop;
        stop.Start();
        change(ENCODING_ANSI);
        stop.Stop();
        EXPECT_TRUE(stop.WorkerWaited());
        EXPECT_EQ(stop.questions, QStringList{"Do you want to stop the operation?"}) << "no loss question";
    }
    SetCancelRequested(0);
    EXPECT_GT(nTicks, 0);
    EXPECT_TRUE(bStopShown);
    EXPECT_EQ(tasks, QStringList{"Changing the encoding of doc.txt"});
    EXPECT_TRUE(DocumentBytes() == bytes);
    EXPECT_EQ(Text()->GetEncoding(), ENCODING_UTF8);
    EXPECT_EQ(Version(), nVersion);
    EXPECT_EQ(m_doc->IsChanged(), 0);
    // Run to the end: the count's question, then the conversion.
    {
        MessageRecorder yes(IDYES);
        change(ENCODING_ANSI);
        EXPECT_EQ(yes.texts, QStringList{QStringLiteral("%1 characters cannot be held in ANSI and would become \"?\" "
                                                        "(the first on line 1). Change the encoding anyway? Choose "
                                                        "No to keep the text as it is and choose another encoding.")
                                             .arg(5 * nLines)});
    }
    EXPECT_EQ(Text()->GetEncoding(), ENCODING_ANSI);
    // toLatin1 writes a question mark for characters it cannot hold and the same byte as code page
    // 1252 for the accented ones, so it serves as an independent result.
    EXPECT_TRUE(DocumentBytes() == text.toLatin1());
    EXPECT_EQ(Version(), nVersion + 1);
    SetEditProgressRunner(nullptr);
}

TEST_F(ViewTextCommandTest, ALargeSaveCountsItsBytesAndStopLeavesTheTargetAsItWas)
{
    InstallEditProgressRunner();
    // 40 MB, read in place.
    const QByteArray line = "a line of a large document, fifty bytes long ...\n";
    QByteArray bytes;
    bytes.reserve(qsizetype(41) << 20);
    while (bytes.size() < (qsizetype(40) << 20))
        bytes += line;
    // The seven bytes are the length of "edited ", which is put in front of the text before it is
    // saved.
    const int64_t nTotal = bytes.size() + 7;
    auto readFile = [](const QString& path) {
        QByteArray b;
        ReadWholeFile(path, b);
        return b;
    };

    // The worker holds at its first write into "$CV.TMP" after 8 MiB and
    // after 24 MiB were written, until the test has read the dialog's bar.
    const int64_t nHolds[] = {int64_t(8) << 20, int64_t(24) << 20};
    // Atomic because the worker changes these in the write hook while the timer reads them on the
    // window's thread.
    std::atomic<int64_t> nTempBytes{0};
    std::atomic<int> nNextHold{0};
    std::atomic<int> nHeldAt{0};       // 1 or 2 while held
    std::atomic<int64_t> nHeldBytes{0}; // written before the held write
    std::atomic<bool> bRelease{false};
    // Called before each write with the descriptor and the size. A result of 0 lets the write go
    // on, so the hook only counts and waits and does not make anything fail.
    SetWriteFaultHook([&](int fd, size_t size) -> long {
        char link[64];
        char target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        // readlink does not end its result with a zero, so the length it returns is used. The link
        // gives the file's name, which picks out the temporary file of the save.
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n <= 0 || !QByteArray(target, int(n)).endsWith("$CV.TMP"))
            return 0;
        // Gives the count before this write is added. The bar can only be expected to show that
        // much, because the write itself has not happened yet.
        const int64_t nBefore = nTempBytes.fetch_add(int64_t(size));
        // Reports made before the dialog is up are not shown: the first
        // write waits for it, as a loaded machine may be slow to show it.
        for (int i = 0; nBefore == 0 && i < 30000 && !g_bWaitingProgressReady.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int nHold = nNextHold.load();
        if (nHold < 2 && nBefore >= nHolds[nHold]) {
            nNextHold = nHold + 1;
            // The byte count is stored before the hold is announced. The other way round, the
            // timer could see the hold and compare with the count of the one before.
            nHeldBytes = nBefore;
            nHeldAt = nHold + 1;
            // Waits for up to about 30 seconds. Reading the release also clears it, so that one
            // release does not free the second hold as well.
            for (int i = 0; i < 30000 && !bRelease.exchange(false); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            nHeldAt = 0;
        }
        return 0;
    });
    QStringList questions;
    SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
        questions << text;
        return IDYES;
    });

    struct Case {
        const char* name;
        bool bSaveAs;
    };
    for (const Case& c : {Case{"save", false}, Case{"save as over a file", true}}) {
        SCOPED_TRACE(c.name);
        OpenBytes(bytes);
        // Makes sure that the document reads from the file in place. Only then does the save have
        // to keep its own source intact while it writes.
        ASSERT_EQ(m_doc->m_bMapped, 1);
        Edit(0, "edited ");
        const QString target = Path(c.bSaveAs ? "copy.txt" : "doc.txt");
        // The target of Save As exists already. What was in it must still be there after the stop,
        // so it gets a content of its own.
        if (c.bSaveAs) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("what was there");
        }
        const QByteArray before = readFile(target);
        nTempBytes = 0;
        nNextHold = 0;
        questions.clear();
        std::vector<int> seen;
        int nHandled = 0;
        bool bStopOffered = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* pDialog = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget());
            const int nHeld = nHeldAt.load();
            // Each hold once: the worker may not have gone on yet.
            if (!pDialog || nHeld <= nHandled)
                return;
            const int nBar = pDialog->findChild<QProgressBar*>("currentProgress")->value();
            // The bar shows what was written before the held write.
            if (nBar < nHeldBytes.load() * 100 / nTotal)
                return;
            // The two holds come after 8 and 24 of about 40 MiB, so the values noted here are at
            // least 19 and 59.
            seen.push_back(nBar);
            nHandled = nHeld;
            // Stops at the second hold only. The first one is there to get a lower value of the
            // bar for the comparison.
            if (nHeld == 2) {
                QPushButton* pStop = pDialog->findChild<QPushButton*>("cancelButton");
                bStopOffered = pStop->isVisible();
                pStop->click();
            }
            bRelease = true;
        });
        poll.start();
        // Both ways of saving return 0 when they are stopped, although no error came up.
        if (c.bSaveAs)
            EXPECT_EQ(m_doc->SaveAs(target), 0);
        else
            EXPECT_EQ(m_doc->SaveLocalDocument(), 0);
        poll.stop();

        ASSERT_EQ(seen.size(), 2u);
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], seen[0]) << "the bar grows";
        EXPECT_TRUE(bStopOffered);
        EXPECT_EQ(questions, QStringList{"Do you want to stop saving?"});
        EXPECT_TRUE(readFile(target) == before) << "the target as it was";
        EXPECT_FALSE(QFile::exists(target + "$CV.TMP"));
        // Save As must not give the document its new name before the file stands, so after a stop
        // the path is still the old one.
        EXPECT_EQ(m_doc->GetFilePath(), Path("doc.txt"));
        EXPECT_EQ(m_doc->IsChanged(), 1);
        EXPECT_FALSE(m_view->IsBusy());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    SetMessageBoxHandler({});
    ClearWriteFaults();
    SetCancelRequested(0);
    SetEditProgressRunner(nullptr);
}

// A Stop answered late: the worker stands where its work would stand for
// good (every replacement made, the whole file written) while the question
// is on screen, and waits for the answer; Yes then leaves the text, the file
// and the undo history as they were, with no error box and nothing of the
// stopped work to redo.
TEST_F(ViewTextCommandTest, AStopAnsweredLateLeavesTextFileAndUndoHistoryAsTheyWere)
{
    InstallEditProgressRunner();
    QByteArray bytes;
    while (bytes.size() < 600000)
        bytes += "2026-12-16 01:02:03 INFO a line of the log, with some text\n";
    auto readFile = [](const QString& path) {
        QByteArray b;
        ReadWholeFile(path, b);
        return b;
    };

    // One driver for all cases. Start and Stop stand around each job, so the questions it has
    // noted belong to that job alone.
    LateStopDriver stop;
    enum class Job { ReplaceInBuffer, ReplaceThroughFile, Save, SaveAs };
    const struct {
        const char* name;
        Job job;
        const char* question;
    } cases[] = {
        {"replace all in the buffer", Job::ReplaceInBuffer, "Do you want to stop the operation?"},
        {"replace all through a file", Job::ReplaceThroughFile, "Do you want to stop the operation?"},
        {"save", Job::Save, "Do you want to stop saving?"},
        {"save as over a file", Job::SaveAs, "Do you want to stop saving?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBytes(bytes);
        // One edit to undo, so the history has something to keep.
        Edit(0, "edited ");
        m_view->WindowProc(WM_CHECK_SAVED_VERSION, 0, 0);
        // Taken with the edit in it. This and not the file's content is what a stopped job has to
        // bring back.
        const QByteArray edited = DocumentBytes();
        const int nVersion = Version();
        const QString target = Path(c.job == Job::SaveAs ? "copy.txt" : "doc.txt");
        if (c.job == Job::SaveAs) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("what was there");
        }
        // Read before the job, for Save the file just opened and for Save As the text that was
        // there, so one check at the end serves both.
        const QByteArray onDisk = readFile(target);
        m_main.output.ClearLines();
        SetCancelRequested(0);
        stop.Start();
        switch (c.job) {
        case Job::ReplaceInBuffer:
        case Job::ReplaceThroughFile:
            g_bReplaceAllInQuickMode = c.job == Job::ReplaceThroughFile ? 1 : 0;
            RecordSearchHistory(Text(), 0, "INFO", "information", QString(), QString());
            g_nSearchFlags = FR_MATCH_CASE | FR_FROM_START;
            m_view->WindowProc(WM_REPLACE_ALL, FR_MATCH_CASE | FR_FROM_START, 0);
            g_nSearchFlags = 0;
            FreeSearchHistories();
            // A worker's lines reach the window through its event queue.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !OutputLines().isEmpty(); }, 10000));
            EXPECT_EQ(OutputLines().value(0), "The operation was stopped unfinished.");
            break;
        case Job::Save:
            EXPECT_EQ(m_doc->SaveLocalDocument(), 0);
            break;
        case Job::SaveAs:
            EXPECT_EQ(m_doc->SaveAs(target), 0);
            EXPECT_EQ(m_doc->GetFilePath(), Path("doc.txt"));
            break;
        }
        stop.Stop();
        SetCancelRequested(0);
        EXPECT_TRUE(stop.WorkerWaited());
        EXPECT_EQ(stop.questions, QStringList{c.question}) << "no error box";
        EXPECT_TRUE(DocumentBytes() == edited);
        EXPECT_EQ(Version(), nVersion);
        // A job that is taken back like an Undo would leave its work to be redone. After a stop
        // nothing of it may be on offer.
        EXPECT_FALSE(Enabled(m_view.get(), ID_EDIT_REDO)) << "nothing to redo";
        EXPECT_TRUE(readFile(target) == onDisk) << "the file as it was";
        EXPECT_FALSE(QFile::exists(target + "$CV.TMP"));
        EXPECT_EQ(m_doc->IsChanged(), 1);
        EXPECT_FALSE(m_view->IsBusy());
        // The history as before: Undo takes the edit back, Redo brings the
        // edit, never part of the stopped work.
        EXPECT_EQ(m_view->OnCommand(ID_EDIT_UNDO), 1);
        EXPECT_TRUE(DocumentBytes() == bytes);
        EXPECT_EQ(m_view->OnCommand(ID_EDIT_REDO), 1);
        EXPECT_TRUE(DocumentBytes() == edited);
    }
    g_bReplaceAllInQuickMode = 0;

    // Past that point a save cannot be stopped: Esc during the backup's copy
    // (the hard link refused) asks nothing and shows no error.
    OpenBytes(bytes);
    Edit(0, "edited ");
    const int nBackupOption = g_nBackupOption;
    g_nBackupOption = BACKUP_ADD_BAK;
    // Says that the hard link would cross file systems. The backup then has to be a real copy,
    // which is written through the hook below and can be held.
    SetSaveFaultHookForTests([](SaveCall call) { return call == SaveCall::Link ? EXDEV : 0; });
    std::mutex mutex;
    std::condition_variable released;
    std::atomic<bool> bInBackup{false};
    std::atomic<bool> bRelease{false};
    SetWriteFaultHook([&](int fd, size_t) -> long {
        char link[64];
        char name[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, name, sizeof name - 1);
        // Holds only the first write into the backup's temporary file. The exchange sets the flag
        // and tells in one step whether it was set before.
        if (n <= 0 || !QByteArray(name, int(n)).contains(".BAK.CV") || bInBackup.exchange(true))
            return 0;
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::minutes(2), [&] { return bRelease.load(); });
        return 0;
    });
    MessageRecorder none(IDYES);
    bool bGreyed = false;
    QTimer esc;
    esc.setInterval(5);
    QObject::connect(&esc, &QTimer::timeout, [&] {
        auto* pDialog = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget());
        // Does nothing until the worker stands in the backup and the dialog is visible, and
        // nothing more after the release.
        if (bRelease.load() || !bInBackup.load() || !pDialog || !pDialog->isVisible())
            return;
        QPushButton* pCancel = pDialog->findChild<QPushButton*>("cancelButton");
        if (pCancel->isEnabled())
            return; // the dialog greys it at its next refresh
        bGreyed = true;
        // The button is greyed by now, so Esc must have no effect. The worker is let go only
        // afterwards, which makes sure that the key came during the copy.
        QTest::keyClick(pDialog, Qt::Key_Escape);
        {
            std::lock_guard lock(mutex);
            // Set under the lock, so that the change cannot fall between the worker's check of the
            // flag and the start of its wait, where the notice would be lost.
            bRelease = true;
        }
        released.notify_all();
    });
    esc.start();
    EXPECT_EQ(m_doc->SaveLocalDocument(), 1);
    esc.stop();
    ClearWriteFaults();
    SetSaveFaultHookForTests({});
    g_nBackupOption = nBackupOption;
    EXPECT_TRUE(bGreyed);
    EXPECT_TRUE(none.texts.isEmpty()) << none.texts.join('|').toStdString();
    // The backup has the bytes from before the edit and the file has the new ones, so the save
    // went through in full after the Esc.
    EXPECT_TRUE(readFile(Path("doc.txt.BAK")) == bytes);
    EXPECT_TRUE(readFile(Path("doc.txt")) == DocumentBytes());
    SetEditProgressRunner(nullptr);
}

// A file's line end is the first one in it, however long its first line
// (looked for up to 64 MiB); a file without one, as far as that, takes the
// line end of new documents. Enter writes that line end.
TEST_F(ViewTest, EnterWritesTheFilesFirstLineEndHoweverLongTheFirstLine)
{
    // These settings are shared by the whole process, so the old values are read first and written
    // back after the loop.
    const QString strKeep = CGlobalComponent::GetConfigValue("NEW_FILE_ENCODING");
    // The setting holds encoding, mark and line end packed into one number and written out in
    // decimal.
    const QString strLf = QString::number(MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX));
    const QString strCrLf = QString::number(MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_DOS));
    const QByteArray first2100(2100, 'a');
    const QByteArray line50M(qsizetype(50) << 20, 'a');
    const QByteArray line65M(qsizetype(65) << 20, 'a');
    const struct {
        const char* name;
        QByteArray bytes;
        QString newDocuments; // NEW_FILE_ENCODING
        QByteArray enter;
    } cases[] = {
        {"LF after a first line of 2,100 bytes", first2100 + "\n\n\n", strCrLf, "\n"},
        {"CR LF after a first line of 2,100 bytes", first2100 + "\r\n\r\n", strLf, "\r\n"},
        {"CR alone after 2,100 bytes", first2100 + "\rb\r", strLf, "\r"},
        {"a single line of 50 MB with its LF", line50M + "\n", strCrLf, "\n"},
        {"a single line of 50 MB, no line end", line50M, strLf, "\n"},
        {"no line end, new documents CR LF", first2100, strCrLf, "\r\n"},
        {"no line end, the default of new documents", first2100, QString(),
         GetFormatLineEnd(DefaultNewDocumentFormat()) == LINE_END_UNIX ? "\n" : "\r\n"},
        {"the first line end past 64 MiB is not looked for", line65M + "\r\n", strLf, "\n"},
        {"empty", QByteArray(), strLf, "\n"},
    };
    // Values chosen in Options.
    const QString strKeepChosen = CGlobalComponent::GetConfigValue("NEW_FILE_ENCODING_CHOSEN");
    CGlobalComponent::SetConfigValue("NEW_FILE_ENCODING_CHOSEN", "Y");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGlobalComponent::SetConfigValue("NEW_FILE_ENCODING", c.newDocuments);
        OpenBytes(c.bytes);
        ASSERT_EQ(Text()->m_nCaretOffset, 0);
        // Enter at offset 0 goes in before a line that can be 50 MB long, so the line end cannot
        // be taken from anything near the caret.
        QTest::keyClick(m_view->GetTextHost(), Qt::Key_Return);
        // One byte more than the line end itself. For CR alone the next byte must be the first one
        // of the text, which shows that no LF was added.
        const QByteArray head = DocumentBytes().left(c.enter.size() + 1);
        EXPECT_EQ(head, c.enter + c.bytes.left(1));
    }
    CGlobalComponent::SetConfigValue("NEW_FILE_ENCODING", strKeep);
    CGlobalComponent::SetConfigValue("NEW_FILE_ENCODING_CHOSEN", strKeepChosen);
}

// The first line end decides, read whole wherever a read block cuts it: a
// CR whose LF begins the next block is CR LF, a CR standing alone first is
// CR, and the first line's length changes nothing. The status bar shows it
// and Enter at the end writes it, never inside a CR LF.
TEST_F(ViewTest, TheFirstLineEndDecidesWhereverABlockEnds)
{
    QByteArray lines;
    // Ten ordinary CR LF lines after the doubtful spot. They must not outvote the first line end
    // in the cases where that is a lone CR.
    for (int i = 0; i < 10; ++i)
        lines += "x\r\n";
    const QByteArray long2100(2100, 'b');
    const struct {
        const char* name;
        QByteArray bytes;
        int lineEnd;
    } cases[] = {
        {"CR LF with its CR at byte 2,000", QByteArray(1999, 'a') + "\r\n" + lines, LINE_END_DOS},
        {"CR LF with its CR at byte 4,096", QByteArray(4095, 'a') + "\r\n" + lines, LINE_END_DOS},
        {"CR LF with its CR at byte 1 MiB", QByteArray((1 << 20) - 1, 'a') + "\r\n" + lines, LINE_END_DOS},
        {"a lone CR, then CR LF", "line1\rline2\r\nline3\r\n", LINE_END_MAC},
        {"a lone CR, then LF", "a\rb\nc\n", LINE_END_MAC},
        {"2,100 bytes, a lone CR, then CR LF", long2100 + "\rline2\r\nline3\r\n", LINE_END_MAC},
        {"2,100 bytes, a lone CR, then LF", long2100 + "\rb\nc\n", LINE_END_MAC},
        {"2,100 bytes, then CR LF", long2100 + "\r\n" + lines, LINE_END_DOS},
        {"a lone CR as the last byte of 2,000", QByteArray(1999, 'a') + "\r", LINE_END_MAC},
    };
    // Indexed by the line end constants in the cases, so the order of the strings has to follow
    // the values of those constants.
    const char* const breaks[] = {"\r\n", "\n", "\r"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBytes(c.bytes);
        EXPECT_EQ(Text()->GetLineEndStyle(), c.lineEnd);
        EXPECT_EQ(GetFormatLineEnd(m_frame.format), c.lineEnd) << "status bar";
        m_view->OnCommand(ID_EDIT_DOCUMENT_END);
        // A letter, Enter and another letter at the very end. The letters show on both sides where
        // the line end begins and stops.
        QTest::keyClick(m_view->GetTextHost(), Qt::Key_Z);
        QTest::keyClick(m_view->GetTextHost(), Qt::Key_Return);
        QTest::keyClick(m_view->GetTextHost(), Qt::Key_Y);
        m_view->OnCommand(ID_FILE_SAVE);
        const QByteArray saved = ReadFileBytes(Path("doc.txt"));
        EXPECT_EQ(saved.size(), c.bytes.size() + 2 + qsizetype(strlen(breaks[c.lineEnd])));
        // The bytes that were in the file must come back unchanged, so mixed line ends are not
        // made alike by an edit and a save.
        EXPECT_EQ(saved.left(c.bytes.size()), c.bytes) << "the text before the caret is kept";
        EXPECT_EQ(saved.mid(c.bytes.size()), QByteArray("z") + breaks[c.lineEnd] + "y");
    }
}

// After Save As of a large file read in place, Undo back over a delete
// made before it reads the deleted lines from the file left behind; a file
// another program only appended to still holds them, but once that program
// wrote over them, the undo says so, the text stays and Undo is greyed.
TEST_F(ViewTest, UndoPastSaveAsChecksTheFileLeftBehind)
{
    QByteArray bytes;
    // Ten bytes a line and more than 12 MiB in all, a size at which the file is read in place and
    // not copied.
    for (int i = 0; bytes.size() < (12 << 20); ++i)
        bytes += QByteArray::number(i).rightJustified(9, '0') + "\n";
    enum { KEPT, GROWN, WRITTEN_OVER };
    for (const int nChange : {KEPT, GROWN, WRITTEN_OVER}) {
        const bool bChanged = nChange == WRITTEN_OVER;
        SCOPED_TRACE(nChange);
        m_messages.Clear();
        OpenBytes(bytes);
        ASSERT_TRUE(m_doc->m_bMapped && !m_doc->m_bTempCopy);
        QWidget* host = m_view->GetTextHost();
        // Three times Shift with Down from the start selects three lines, bytes 0 to 30. After the
        // delete only the old file still holds them.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(host, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(host, Qt::Key_Delete);
        ASSERT_EQ(DocumentBytes(), bytes.mid(30));
        ::unlink(QFile::encodeName(Path("copy.txt")).constData());
        ASSERT_EQ(m_doc->SaveAs(Path("copy.txt")), 1);
        const QString old = Path("doc.txt");
        if (nChange == GROWN) {
            // Runs in another process through the shell, so the change does not pass through the
            // program's own file calls.
            ASSERT_EQ(std::system(QString("printf x >> '%1'").arg(old).toLocal8Bit().constData()), 0);
        } else if (nChange == WRITTEN_OVER) {
            // Writes one byte at offset 5 and leaves the length alone. The byte lies inside the
            // three deleted lines, so the text Undo needs is no longer there.
            ASSERT_EQ(std::system(QString("printf x | dd of='%1' bs=1 seek=5 conv=notrunc status=none")
                                      .arg(old)
                                      .toLocal8Bit()
                                      .constData()),
                      0);
        }
        m_view->OnCommand(ID_EDIT_UNDO);
        EXPECT_EQ(DocumentBytes(), bChanged ? bytes.mid(30) : bytes);
        // Greyed in all three rounds for different reasons: either the one edit has been undone,
        // or the older versions can no longer be had.
        EXPECT_EQ(Enabled(m_view.get(), ID_EDIT_UNDO), false);
        EXPECT_EQ(m_messages.texts,
                  bChanged ? QStringList{"\"" + Path("doc.txt") +
                                         "\" was changed by another program, and the older versions of the document "
                                         "read their text from it. They can no longer be restored."}
                           : QStringList());
        // Saved as the user has it, wherever the caret was left.
        QTest::keyClick(host, Qt::Key_Q);
        const QByteArray text = DocumentBytes();
        EXPECT_EQ(text.size(), (bChanged ? bytes.size() - 30 : bytes.size()) + 1);
        EXPECT_EQ(m_view->OnCommand(ID_FILE_SAVE), 1);
        // The document moved to the copy with Save As, so that is the file to look at. The old
        // file only lent its bytes.
        EXPECT_TRUE(ReadFileBytes(Path("copy.txt")) == text);
    }
}

TEST_F(ViewTest, CloseAllButThisKeepsExactlyThisPath)
{
    Open(2);
    // One path differs only in case and one only has more at its end. Both count as other files
    // and must be closed, in the order of the list.
    m_frame.openPaths = {Path("a.txt"), Path("doc.txt"), Path("Doc.txt"), Path("doc.txt.bak")};
    m_view->OnCommand(ID_FILE_CLOSE_ALL_BUT_THIS);
    ASSERT_EQ(m_frame.closed.size(), 1u);
    EXPECT_EQ(m_frame.closed[0], (QStringList{Path("a.txt"), Path("Doc.txt"), Path("doc.txt.bak")}));
}

// ---- A resize while a job on a worker has the text ----

// Every long job of a document with word wrap on, once as it is and once
// with the view resized (the view, its text window's host, a wrap
// re-layout and the scroll bars) on every tick of a frame's timer while the
// job has the text. Nothing of the text may be read or changed on the
// window's thread meanwhile (a sanitizer would see it); the text, counts
// and output equal the undisturbed run's, and the rows around the view are
// wrapped for the size the view was left at as soon as the job ends.
TEST_F(ViewTextCommandTest, AResizeWhileAJobHasTheTextWaitsForItsEndAndWrapsForTheNewSize)
{
    InstallEditProgressRunner();
    g_bEnableWordWrapByDefault = 1;
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a dialog of a job stayed open");
    // Short, long (wrapped at any of the sizes), indented, blank and
    // trailing-blank lines, a few MB of them: every job runs on its worker.
    QByteArray bytes;
    bytes.reserve(qsizetype(3) << 20);
    // About 2.5 MiB of mixed lines. The number in each line makes them differ, so text moved to a
    // wrong place would show in the comparison.
    for (int i = 0; bytes.size() < (qsizetype(5) << 19); ++i) {
        bytes += "line " + QByteArray::number(i) + ": ";
        switch (i % 6) {
        case 0:
            bytes += QByteArray("a long line of words that wraps into several rows at any width ").repeated(6);
            break;
        case 1:
            bytes += "\tindented with a MARK in it";
            break;
        case 2:
            bytes += "trailing blanks  \t ";
            break;
        case 3:
            bytes += "\r\n";
            break;
        default:
            bytes += "short";
            break;
        }
        bytes += "\r\n";
    }
    const QSize opened(900, 400), sizes[] = {QSize(300, 250), QSize(470, 330)};

    int nDisturbed = 0;
    bool bDisturb = false;
    QTimer disturb;
    disturb.setInterval(1);
    QObject::connect(&disturb, &QTimer::timeout, [&] {
        if (!bDisturb || !m_view || !m_view->IsBusy())
            return;
        // The two sizes take turns, so each tick is a real change and the last one before the job
        // ends may be either.
        const QSize size = sizes[nDisturbed++ % 2], old = m_view->size();
        m_view->resize(size);
        // Sent by hand because the view is not shown in this test, and Qt holds back the resize
        // event of a hidden widget.
        QResizeEvent resized(size, old);
        QCoreApplication::sendEvent(m_view.get(), &resized);
        CEditHostWidget* pHost = m_view->GetTextHost();
        const QSize hostSize = size - QSize(16, 16), hostOld = pHost->size();
        pHost->resize(hostSize);
        QResizeEvent hostResized(hostSize, hostOld);
        QCoreApplication::sendEvent(pHost, &hostResized);
        m_view->NotifyMoved();
        m_view->UpdateScrollBars(VU_SCROLL_RANGES | VU_SCROLL_POSITIONS | VU_REDRAW);
    });

    // Opens the file again for each run, so the disturbed run starts from the same text and
    // version as the one it is compared with.
    auto open = [&] {
        OpenBytes(bytes, opened);
        ASSERT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);
    };
    auto selectAll = [&] { m_view->OnCommand(ID_EDIT_SELECT_ALL); };
    auto search = [&](const char* pszFind, const char* pszReplace, const char* pszPattern) {
        RecordSearchHistory(Text(), 0, pszFind, pszReplace, QString(), QString());
        g_regularParser.Reset();
        if (pszPattern)
            g_regularParser.ParseRegularExpression(pszPattern);
    };
    // Filled in by the preview and read after it has closed, so the page count can be compared
    // like the other results.
    QPrinter* pPrinter = nullptr;
    unsigned nPages = 0;
    auto preview = [&](bool bRelayOut) {
        pPrinter = m_view->GetPrinter();
        pPrinter->setPageSize(QPageSize(QPageSize::A4));
        pPrinter->setPageOrientation(QPageLayout::Portrait);
        WhenShown(
            [&, bRelayOut](QWidget* w) {
                auto* pPreview = static_cast<CDlgPrintPreview*>(w);
                // The view is resized while the preview is open.
                QTest::qWait(20);
                // A change to landscape lays the pages out a second time, now from inside the open
                // preview, which is another way for the job to begin.
                if (bRelayOut)
                    pPreview->findChild<QAction*>(QStringLiteral("landscape"))->trigger();
                QTest::qWait(20);
                nPages = pPreview->GetPageCount();
                pPreview->reject();
            },
            [](QWidget* w) { return qobject_cast<CDlgPrintPreview*>(w) != nullptr; });
        m_view->OnCommand(ID_FILE_PRINT_PREVIEW);
    };
    // Each entry has two parts. The first one runs in peace and the second is disturbed, so only
    // the job that is named meets the resizes.
    const struct {
        const char* name;
        std::function<void()> prepare, run;
    } jobs[] = {
        {"a start with a file (load and index)", [] {}, [&] { open(); }},
        {"reload after an outside change", [&] {
             open();
             QFile f(Path("doc.txt"));
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("x\r\n");
         },
         [&] { EXPECT_EQ(m_doc->ReloadDocument(), 1); }},
        {"print preview layout", open, [&] { preview(false); }},
        {"print preview layout again in landscape", open, [&] { preview(true); }},
        {"whole-text change case", open, [&] {
             selectAll();
             EXPECT_EQ(m_view->OnCommand(ID_TEXT_UPPERCASE), 1);
         }},
        {"Find All, plain", [&] {
             open();
             search("MARK", "", nullptr);
         },
         [&] { m_view->WindowProc(WM_FIND_ALL, FR_MATCH_CASE, 0); }},
        {"Find All, pattern", [&] {
             open();
             search("M.RK", "", "M.RK");
         },
         [&] { m_view->WindowProc(WM_FIND_ALL, FR_MATCH_CASE | FR_REGULAR_EXPRESSION, 0); }},
        {"Find All, edited text", [&] {
             open();
             // Two keys before the search, so the text comes partly from the file and partly from
             // what was typed.
             QTest::keyClick(m_view->GetTextHost(), Qt::Key_Q);
             QTest::keyClick(m_view->GetTextHost(), Qt::Key_Return);
             search("MARK", "", nullptr);
         },
         [&] { m_view->WindowProc(WM_FIND_ALL, FR_MATCH_CASE, 0); }},
        {"Replace All", [&] {
             open();
             search("MARK", "Mark!", nullptr);
         },
         [&] {
             g_nSearchFlags = FR_MATCH_CASE | FR_FROM_START;
             m_view->WindowProc(WM_REPLACE_ALL, FR_MATCH_CASE | FR_FROM_START, 0);
             g_nSearchFlags = 0;
         }},
        {"a line tool: Remove Blank Lines", open,
         [&] { EXPECT_EQ(m_view->OnCommand(ID_TEXT_REMOVE_BLANK_LINES), 1); }},
        {"a line tool: Remove Trailing Tabs and Spaces", open, [&] {
             selectAll();
             EXPECT_EQ(m_view->OnCommand(ID_TEXT_REMOVE_TRAILING_TABS_AND_SPACES), 1);
         }},
        {"the encoding change", open, [&] {
             WhenShown([](QWidget* dlg) {
                 dlg->findChild<QComboBox*>(QString::number(IDC_CHANGE_ENCODING))->setCurrentIndex(ENCODING_UTF16LE);
                 dlg->findChild<QCheckBox*>(QString::number(IDC_RELABEL_ONLY))->setChecked(false);
                 dlg->findChild<QCheckBox*>(QString::number(IDC_CHANGE_ALL_FILES))->setChecked(false);
                 QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDOK)), Qt::LeftButton);
             });
             EXPECT_EQ(m_view->OnCommand(ID_CHANGE_FILE_ENCODING), 1);
         }},
        {"Save As", open, [&] { EXPECT_EQ(m_doc->SaveAs(Path("copy.txt")), 1); }},
        {"Increase Indent", open, [&] {
             selectAll();
             EXPECT_EQ(m_view->OnCommand(ID_TEXT_INCREASE_INDENT), 1);
         }},
    };

    // What a job leaves that may not depend on the resizes. The rows are not part of it, since
    // they do differ with the width.
    struct Outcome {
        QByteArray text;
        int64_t nDocLines = 0;
        int nVersion = 0;
        unsigned nPages = 0;
        bool bWrap = false;
        QStringList output, messages;
    };
    auto outcome = [&] {
        Outcome o;
        o.text = DocumentBytes();
        o.nDocLines = Text()->GetDocLineCount();
        o.nVersion = Version();
        o.nPages = nPages;
        o.bWrap = (Text()->m_nEditFlags & EF_WORD_WRAP) != 0;
        o.output = OutputLines();
        o.messages = m_messages.texts;
        return o;
    };
    // The offsets of the rows the view shows and of those a page on.
    auto rowsAround = [&] {
        std::vector<int64_t> offsets;
        const int64_t nFirst = First(), nRows = Text()->GetRowsPerPage();
        // Two pages from the top row, or fewer at the end of the text, so rows just below the
        // window are checked as well.
        for (int64_t r = nFirst; r < std::min(nFirst + 2 * nRows, Text()->GetLineCount()); ++r)
            offsets.push_back(Text()->RowToOffset(r));
        return offsets;
    };

    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        std::optional<Outcome> undisturbed;
        // The quiet run comes first and its outcome is the measure for the second one. Nothing is
        // compared in the first round.
        for (const bool bResize : {false, true}) {
            SCOPED_TRACE(bResize ? "resized" : "as it is");
            job.prepare();
            // Opening the file may leave lines and messages too, so both lists are emptied after
            // the preparation.
            m_main.output.ClearLines();
            m_messages.texts.clear();
            nDisturbed = 0;
            nPages = 0;
            // Switched on only after the preparation. The timer also looks at the view's busy
            // state, so resizes come only while a job really has the text.
            bDisturb = bResize;
            watchdog.start();
            disturb.start();
            job.run();
            disturb.stop();
            watchdog.stop();
            bDisturb = false;
            // What the job put off runs at the next pass of the event loop.
            QCoreApplication::processEvents();
            ASSERT_FALSE(m_view->IsBusy());
            const Outcome now = outcome();
            FreeSearchHistories();
            if (!bResize) {
                undisturbed = now;
                continue;
            }
            // Without this the comparison could pass because the job ended before the first tick.
            EXPECT_GT(nDisturbed, 0) << "the view was resized while the job had the text";
            EXPECT_TRUE(now.text == undisturbed->text);
            EXPECT_EQ(now.nDocLines, undisturbed->nDocLines);
            EXPECT_EQ(now.nVersion, undisturbed->nVersion);
            EXPECT_EQ(now.nPages, undisturbed->nPages);
            EXPECT_EQ(now.bWrap, undisturbed->bWrap);
            EXPECT_EQ(now.output, undisturbed->output);
            EXPECT_EQ(now.messages, undisturbed->messages);
            // Laid out for the size the view was left at, and wrapped for it:
            // a re-layout now changes no row.
            ASSERT_NE(m_view->size(), opened);
            EXPECT_EQ(Text()->GetHost(), m_view->GetTextHost());
            EXPECT_EQ(Text()->GetClientHeight(), m_view->GetTextHost()->height());
            // The area for the text and the gutter beside it have to fill the host exactly. An old
            // width would show here as a gap or an overlap.
            EXPECT_EQ(Text()->GetTextAreaWidth() + Text()->m_nGutterWidth, m_view->GetTextHost()->width());
            const std::vector<int64_t> rows = rowsAround();
            if (now.bWrap) {
                EXPECT_GT(Text()->GetLineCount(), Text()->GetDocLineCount()) << "rows are wrapped";
            }
            // Asks for one more layout at the same size. The rows were noted before, so a layout
            // that was still out of date would now change them.
            m_view->NotifyMoved();
            EXPECT_EQ(rowsAround(), rows);
        }
    }
    // The last pattern and its tie to this view's windows are dropped before the view is
    // destroyed.
    g_regularParser.Reset();
    SetEditProgressRunner(nullptr);
}

} // namespace
