// The line tools over a text window: the operations as one table, undo,
// the export and its failures, cancel, the worker behind the progress
// dialog, REM_DUP, and the dialog's forms, checks and refusals.

#include "search/ui/dlg_fr_advanced_operation.h"

#include "core/buffered_writer.h"
#include "core/main_frame_services.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "editor/edit_flags.h"
#include "editor/edit_host.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/window_messages.h"
#include "search/line_tools.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/text_window_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_home.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <string>
#include <thread>

using namespace textwindow;

namespace {

using Dlg = CDlgFRAdvancedOperation;

// A host that turns word wrap off and on as the view's command does.
class WrapHost : public CEditWindowHost {
public:
    CEditText* win = nullptr;
    int nWrapCommands = 0;
    void InvalidateRect(int, int, int, int) override {}
    int HasFocus() override { return 0; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t) override
    {
        if (nMessage == WM_COMMAND && wParam == CMD_EDIT_WORD_WRAP) {
            ++nWrapCommands;
            win->m_nEditFlags ^= EF_WORD_WRAP;
        }
        return 0;
    }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
};

// The frame's output windows.
class FrameOutputs : public CMainFrameServices {
public:
    CDlgOutputWindow out1, out2;
    int nShown = -1;
    int OpenFileAtLine(const QString&, int64_t) override { return 0; }
    CDlgOutputWindow* GetOutputWindow(int nFlags) override { return (nFlags & FR_OUTPUT_WINDOW_2) ? &out2 : &out1; }
    void ShowOutputPane(int nFlags) override { nShown = nFlags; }
    QFont* GetEditorFont() override { return nullptr; }
};

QStringList Lines(const CDlgOutputWindow& out)
{
    QStringList lines;
    for (int i = 0; i < out.GetLineCount(); ++i)
        lines << out.GetLine(i);
    return lines;
}

struLineKeyOptions Options(int nKind, uint32_t nFlags = LINE_KEY_CASE_SENSITIVE, int nColumn = 0)
{
    struLineKeyOptions opt;
    opt.m_nLineKeyKind = nKind;
    opt.m_nKeyFlags = nFlags;
    opt.m_nColumnIndex = nColumn;
    return opt;
}

class LineTools : public TextWindowTest {
protected:
    LineTools()
    {
        UseSandboxHome(m_dir.path());
        host.win = &w;
        w.SetHost(&host);
        SetMainFrameServices(&frame);
        g_nLineToolOutput = 0;
        g_bExportDataOnly = 0;
        g_bLineKeyDigest = 0;
    }
    ~LineTools() override
    {
        SetMainFrameServices(nullptr);
        Dlg::SetExportPathChooser({});
        Dlg::SetPatternBuilder({});
        g_regularParser.SetTextEditor(nullptr);
        g_regularParser.Reset();
        FreeLineToolHistories();
        ClearWriteFaults();
        SetCancelRequested(0);
        w.SetHost(nullptr);
    }

    void LoadUtf8(const std::string& text, int nLineEnd = LINE_END_UNIX) { LoadBytes(text, ENCODING_UTF8, nLineEnd); }

    int Run(int nOperation, const struLineKeyOptions& opt, int nOrder = LINE_SORT_ASCENDING)
    {
        struLineToolJob job;
        job.m_pEdit = &w;
        job.m_opt = opt;
        job.m_nSortOrder = nOrder;
        job.m_strPath = QStringLiteral("/docs/a.txt");
        job.m_pOutput = &frame.out1;
        job.m_fnChooseExportPath = [this] { return m_strExport; };
        if (opt.m_nLineKeyKind == LINE_KEY_PATTERN)
            g_regularParser.SetTextEditor(&w);
        return RunLineToolJob(nullptr, nOperation, job);
    }
    void Pattern(const QString& strPattern, const QString& strTarget)
    {
        g_regularParser.Reset();
        g_regularParser.ParseRegularExpression(strPattern);
        g_regularParser.ParseReplaceString(strTarget);
    }

    std::unique_ptr<Dlg> MakeDialog(bool bExtract = false)
    {
        auto p = std::make_unique<Dlg>(nullptr, [this] { return &w; }, [] { return QStringLiteral("/docs/a.txt"); });
        if (bExtract)
            p->SetExtractMode();
        p->OnInitDialog();
        return p;
    }
    template <class T>
    static T* Get(const Dlg& d, int nId)
    {
        return qobject_cast<T*>(d.Control(nId));
    }
    static void Click(const Dlg& d, int nId) { Get<QAbstractButton>(d, nId)->click(); }

    // Lines of nUnits bytes each (line end included), "%08d" numbers
    // counting down, so every operation has work to do.
    static std::string Numbered(int64_t nLines, int nUnits)
    {
        std::string s;
        s.reserve(size_t(nLines * nUnits));
        char num[32];
        for (int64_t i = 0; i < nLines; ++i) {
            std::snprintf(num, sizeof num, "%08lld", static_cast<long long>(nLines - i));
            std::string line(num);
            line.resize(size_t(nUnits - 1), 'x');
            s += line + "\n";
        }
        return s;
    }

    QTemporaryDir m_dir;
    WrapHost host;
    FrameOutputs frame;
    QString m_strExport;
};

// ---- The operations ----

TEST_F(LineTools, OperationsOverSmallDocuments)
{
    struct Case {
        const char* name;
        std::string before;
        int nOperation;
        struLineKeyOptions opt;
        int nOrder;
        const char* pszPattern;  // pattern kind: pattern and target "%01"
        std::string after;
    };
    const uint32_t kCase = LINE_KEY_CASE_SENSITIVE;
    const Case cases[] = {
        {"code unit order, equal lines in document order", "b\na\nB\nA\na", LINE_OP_SORT,
         Options(LINE_KEY_WHOLE_LINE), 1, nullptr, "A\nB\na\na\nb"},
        {"a and A tie without case", "a\nB\nA\nb\na", LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE, 0), 1, nullptr,
         "a\nA\na\nB\nb"},
        {"integers", "10\n9\n-1\n100", LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE, kCase | LINE_KEY_INTEGER), 1,
         nullptr, "-1\n9\n10\n100"},
        {"descending: empty and keyless lines last, in order", "x\t2\ny\n\nz\t1\nw\t3", LINE_OP_SORT,
         Options(LINE_KEY_COLUMN, kCase, 1), 2, nullptr, "w\t3\nx\t2\nz\t1\ny\n"},
        {"descending by pattern: no-match lines last", "n\nk5\nm\nk7", LINE_OP_SORT, Options(LINE_KEY_PATTERN), 2,
         "[0-9]", "k7\nk5\nn\nm"},
        {"remove keeps the first of each key", "b\na\nb\nc\na", LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE), 1,
         nullptr, "b\na\nc"},
        {"remove without case", "a\nA\nb", LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE, 0), 1, nullptr, "a\nb"},
        {"remove by column", "1\tx\n2\tx\n3\ty", LINE_OP_REMOVE, Options(LINE_KEY_COLUMN, kCase, 1), 1, nullptr,
         "1\tx\n3\ty"},
        {"remove by pattern: only the first no-match line stays", "x1\nfoo\ny1\nbar\nz2", LINE_OP_REMOVE,
         Options(LINE_KEY_PATTERN), 1, "[0-9]", "x1\nfoo\nz2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadUtf8(c.before);
        if (c.pszPattern)
            Pattern(QString::fromLatin1(c.pszPattern), QStringLiteral("%01"));
        const int nVersion = buffer.GetCurrentVersion();
        EXPECT_EQ(Run(c.nOperation, c.opt, c.nOrder), LINE_TOOL_CHANGED);
        EXPECT_EQ(Text(), c.after);
        // One undo step gives the document back exactly.
        EXPECT_EQ(w.Undo(), 1);
        EXPECT_EQ(Text(), c.before);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
    }
}

TEST_F(LineTools, TheResultTakesTheDocumentsLineEnd)
{
    LoadUtf8("b\r\na\r\n", LINE_END_DOS);
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
    EXPECT_EQ(Text(), "\r\na\r\nb") << "the empty last line sorts first";
}

TEST_F(LineTools, RemovingWithoutDuplicatesSaysSoAndChangesNothing)
{
    LoadUtf8("a\nb\nA");
    const int nVersion = buffer.GetCurrentVersion();
    MessageRecorder boxes;
    EXPECT_EQ(Run(LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_UNCHANGED);
    EXPECT_EQ(boxes.texts, QStringList{"No duplicate lines were found!"});
    EXPECT_EQ(boxes.captions, QStringList{"Error"});
    EXPECT_EQ(Text(), "a\nb\nA");
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
}

TEST_F(LineTools, FindListsGroupsWithTheirSummaries)
{
    const QString strSummaryHead = QStringLiteral("- - - - -  - - - - - /docs/a.txt: ");
    const QString strSummaryTail = QStringLiteral(" - - - - -  - - - - -        ");
    // A column key lists the whole lines; the summary names the value.
    LoadUtf8("1\tx\n2\ty\n3\tx\n4\tz");
    EXPECT_EQ(Run(LINE_OP_FIND, Options(LINE_KEY_COLUMN, LINE_KEY_CASE_SENSITIVE, 1)), LINE_TOOL_UNCHANGED);
    EXPECT_EQ(Lines(frame.out1), (QStringList{"/docs/a.txt[1]: 1    x", "/docs/a.txt[3]: 3    x",
                                              strSummaryHead + "Found 2 occurrences of \"x\"." + strSummaryTail}));
    EXPECT_EQ(Text(), "1\tx\n2\ty\n3\tx\n4\tz");

    // Data only: the bare texts, the summary still.
    frame.out1.ClearLines();
    g_bExportDataOnly = 1;
    LoadUtf8("q\nr\nq");
    Run(LINE_OP_FIND, Options(LINE_KEY_WHOLE_LINE));
    EXPECT_EQ(Lines(frame.out1), (QStringList{"q", "q", strSummaryHead + "Found 2 occurrences of \"q\"." +
                                                             strSummaryTail}));

    // No duplicates: nothing at all.
    frame.out1.ClearLines();
    LoadUtf8("q\nr");
    Run(LINE_OP_FIND, Options(LINE_KEY_WHOLE_LINE));
    EXPECT_EQ(frame.out1.GetLineCount(), 0);
}

TEST_F(LineTools, CancelLeavesTheDocumentAndNoFile)
{
    const std::string text = Numbered(30000, 10);
    LoadUtf8(text);
    MessageRecorder boxes(IDYES);
    for (int nOperation : {LINE_OP_SORT, LINE_OP_REMOVE}) {
        struLineToolJob job;
        job.m_pEdit = &w;
        job.m_opt = Options(LINE_KEY_WHOLE_LINE, 0);
        SetCancelRequested(1);
        EXPECT_EQ(nOperation == LINE_OP_SORT ? SortLines(job) : RemoveDuplicateLines(job), LINE_TOOL_CANCELLED);
        EXPECT_EQ(Text(), text);
    }
    // A listing says it stopped.
    struLineToolJob job;
    job.m_pEdit = &w;
    job.m_pOutput = &frame.out1;
    EXPECT_EQ(ListDuplicateLines(job), LINE_TOOL_CANCELLED);
    EXPECT_EQ(Lines(frame.out1), QStringList{"The operation was stopped unfinished."});
    SetCancelRequested(0);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// ---- Export ----

class LineToolsExport : public LineTools {
protected:
    // 110,000 lines of 100 units: an estimate of 11,220,010 units.
    void SetUp() override
    {
        m_text = Numbered(110000, 100);
        LoadUtf8(m_text);
        m_strExport = m_dir.filePath("out.txt");
    }
    QByteArray Exported() const
    {
        QFile f(m_strExport);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    static std::string Sorted(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t nFrom = 0;
        for (size_t n; (n = text.find('\n', nFrom)) != std::string::npos; nFrom = n + 1)
            lines.push_back(text.substr(nFrom, n - nFrom));
        lines.push_back(text.substr(nFrom));
        std::stable_sort(lines.begin(), lines.end());
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i)
            out += (i ? "\n" : "") + lines[i];
        return out;
    }
    std::string m_text;
};

TEST_F(LineToolsExport, YesWritesTheFileAndLeavesTheDocument)
{
    MessageRecorder boxes(IDYES);
    const int nVersion = buffer.GetCurrentVersion();
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_EXPORTED);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("The file is too big and huge memory is required"));
    EXPECT_EQ(boxes.captions, QStringList{"Corvantis"});
    EXPECT_EQ(Exported().toStdString(), Sorted(m_text)) << "no final line end";
    EXPECT_EQ(Text(), m_text);
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);

    // Removal writes the kept lines in document order, in the document's
    // encoding and line end.
    std::string doubled = m_text;
    doubled.pop_back();
    std::string dos;
    for (char c : doubled + "\n" + doubled)
        dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    LoadBytes(dos, ENCODING_UTF8, LINE_END_DOS);
    EXPECT_EQ(Run(LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_EXPORTED);
    std::string kept = m_text;
    kept.pop_back();
    std::string keptDos;
    for (char c : kept)
        keptDos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Exported().toStdString(), keptDos);
}

TEST_F(LineToolsExport, NoOrACancelledFileDialogGiveTheResultInMemory)
{
    {
        MessageRecorder boxes(IDNO);
        EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
        EXPECT_EQ(Text(), Sorted(m_text));
    }
    LoadUtf8(m_text);
    m_strExport.clear();
    MessageRecorder boxes(IDYES);
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
    EXPECT_EQ(Text(), Sorted(m_text));
}

TEST_F(LineToolsExport, FailuresLeaveNoFileAndTheDocumentAsItWas)
{
    // A file that can't be made: the message, then the result in memory.
    {
        m_strExport = m_dir.filePath("missing/out.txt");
        MessageRecorder boxes(IDYES);
        EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
        EXPECT_EQ(boxes.texts.last(), "Fail to open and write to the output file.");
        EXPECT_EQ(Text(), Sorted(m_text));
    }
    // A write failing halfway: no file, the document unchanged.
    LoadUtf8(m_text);
    m_strExport = m_dir.filePath("out.txt");
    SetBufferedWriteCapacityForTests(64 * 1024);
    FailWritesAfter(3);
    {
        MessageRecorder boxes(IDYES);
        const int nVersion = buffer.GetCurrentVersion();
        EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_FAILED);
        EXPECT_EQ(boxes.texts.last(), "Fail to open and write to the output file.");
        EXPECT_FALSE(QFile::exists(m_strExport));
        EXPECT_EQ(Text(), m_text);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
    }
    ClearWriteFaults();
    SetBufferedWriteCapacityForTests(0);

    // Cancelled while the file is written: it goes.
    MessageRecorder boxes(IDYES);
    struLineToolJob job;
    job.m_pEdit = &w;
    job.m_opt = Options(LINE_KEY_WHOLE_LINE);
    job.m_fnChooseExportPath = [this] {
        SetCancelRequested(1);
        return m_strExport;
    };
    EXPECT_EQ(RemoveDuplicateLines(job), LINE_TOOL_UNCHANGED) << "nothing to remove";
    EXPECT_EQ(SortLines(job), LINE_TOOL_CANCELLED);
    SetCancelRequested(0);
    EXPECT_FALSE(QFile::exists(m_strExport));
    EXPECT_EQ(Text(), m_text);
}

// ---- The worker ----

TEST_F(LineTools, AboveNineHundredNinetyNineThousandNineHundredNinetyNineBytesAWorkerRuns)
{
    // The removal's "nothing found" box tells on which thread it ran.
    for (const int64_t nBytes : {int64_t(999999), int64_t(1000000)}) {
        SCOPED_TRACE(nBytes);
        std::string text = Numbered(nBytes / 10, 10);
        text.resize(size_t(nBytes), 'y');
        LoadUtf8(text);
        std::thread::id boxThread;
        SetMessageBoxHandler([&](const QString&, const QString&, unsigned) {
            boxThread = std::this_thread::get_id();
            return IDOK;
        });
        EXPECT_EQ(Run(LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_UNCHANGED);
        SetMessageBoxHandler({});
        EXPECT_EQ(boxThread == std::this_thread::get_id(), nBytes == 999999);
        EXPECT_FALSE(w.IsBusy());
    }
}

TEST_F(LineTools, TheWorkerReplacesTheTextAndListsThroughTheQueue)
{
    // 2 MB: the sort's SetAllText goes to the UI thread.
    std::string text = Numbered(200000, 10);
    LoadUtf8(text);
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
    EXPECT_EQ(Text().substr(0, 20), std::string("\n00000001x\n00000002x"));
    EXPECT_EQ(w.Undo(), 1);
    EXPECT_EQ(Text(), text);

    // The listing's lines arrive in the output window in order.
    text += Numbered(3, 10);
    LoadUtf8(text);
    EXPECT_EQ(Run(LINE_OP_FIND, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_UNCHANGED);
    const QStringList lines = Lines(frame.out1);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "/docs/a.txt[200000]: 00000001x");
    EXPECT_EQ(lines[1], "/docs/a.txt[200003]: 00000001x");
}

TEST_F(LineTools, CancelOnTheProgressDialogAsksAndStops)
{
    // Big enough that the dialog is up long before the keys are stored.
    const std::string text = Numbered(1000000, 10);
    LoadUtf8(text);
    MessageRecorder boxes(IDYES);
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the progress dialog stayed");
    watchdog.start();
    WhenShown([](QWidget* pDialog) { QTest::keyClick(pDialog, Qt::Key_Escape); });
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CANCELLED);
    EXPECT_EQ(boxes.texts, QStringList{"Do you want to stop the operation?"});
    EXPECT_EQ(Text(), text);
    EXPECT_FALSE(IsCancelRequested()) << "the next run starts clear";
}

TEST_F(LineTools, ScriptRemovalKeepsWordWrapAndUsesTheWorkerAboveTheLimit)
{
    for (const int nLines : {5, 200000}) {
        SCOPED_TRACE(nLines);
        std::string text = Numbered(nLines, 10);
        text += "00000001X\n00000001x";
        LoadUtf8(text);
        w.m_nEditFlags |= EF_WORD_WRAP;
        w.ReloadWordWrap(1, 0, w.GetViewLineCount());
        RemoveDuplicateLinesForScript(&w, QStringLiteral("/docs/a.txt"), 0, 0);
        EXPECT_EQ(host.nWrapCommands, 0);
        EXPECT_EQ(w.GetDocLineCount(), nLines) << "the two copies of a line go, case ignored";
        w.m_nEditFlags &= ~EF_WORD_WRAP;
    }
    // As numbers: 7, 07 and 7x are one.
    LoadUtf8("7\n07\n8\n7x");
    RemoveDuplicateLinesForScript(&w, QString(), 1, 1);
    EXPECT_EQ(Text(), "7\n8");
}

// ---- The dialog ----

TEST_F(LineTools, DialogFormsAndKeyControls)
{
    auto d = MakeDialog();
    EXPECT_EQ(d->windowTitle(), "Sort and find/remove duplicate lines");
    EXPECT_TRUE(Get<QRadioButton>(*d, Dlg::IDC_WHOLE_LINE)->isChecked());
    EXPECT_TRUE(Get<QCheckBox>(*d, Dlg::IDC_CASE)->isChecked());
    EXPECT_FALSE(Get<QCheckBox>(*d, Dlg::IDC_DIGEST)->isChecked());
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_INDEX)->count(), 99);
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_DELIMITER)->currentText(), "Tab");
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_COMPARE_AS)->currentText(), "Text");
    EXPECT_TRUE(d->Control(Dlg::IDC_COPY_TARGET)->isHidden());

    const auto enabled = [&](std::initializer_list<int> ids) {
        QString s;
        for (int nId : ids)
            s += d->Control(nId)->isEnabled() ? u'1' : u'0';
        return s;
    };
    const std::initializer_list<int> keyControls = {Dlg::IDC_DELIMITER, Dlg::IDC_INDEX, Dlg::IDC_PATTERN,
                                                    Dlg::IDC_TARGET, Dlg::IDC_COPY_TARGET};
    EXPECT_EQ(enabled(keyControls), "00000");
    Click(*d, Dlg::IDC_COLUMN);
    EXPECT_EQ(enabled(keyControls), "11001");
    Click(*d, Dlg::IDC_PATTERN_KEY);
    EXPECT_EQ(enabled(keyControls), "00111");
    Click(*d, Dlg::IDC_WHOLE_LINE);
    EXPECT_EQ(enabled(keyControls), "00000");

    auto x = MakeDialog(true);
    EXPECT_EQ(x->windowTitle(), "Extract strings");
    EXPECT_EQ(Get<QRadioButton>(*x, Dlg::IDC_COLUMN)->text(), "Copy a &Column");
    EXPECT_EQ(Get<QRadioButton>(*x, Dlg::IDC_PATTERN_KEY)->text(), "Copy Strings Defined By &Regular Expression");
    EXPECT_TRUE(Get<QRadioButton>(*x, Dlg::IDC_PATTERN_KEY)->isChecked());
    EXPECT_FALSE(x->Control(Dlg::IDC_COPY_TARGET)->isHidden());
    EXPECT_TRUE(x->Control(Dlg::IDC_COPY_TARGET)->isEnabled());
    for (int nId : {Dlg::IDC_WHOLE_LINE, Dlg::IDC_SORT_ASCENDING, Dlg::IDC_SORT_DESCENDING, Dlg::IDC_FIND_DUPLICATES,
                    Dlg::IDC_REMOVE_DUPLICATES, Dlg::IDC_OPTIONS, Dlg::IDC_CASE, Dlg::IDC_COMPARE_AS_LABEL,
                    Dlg::IDC_COMPARE_AS})
        EXPECT_TRUE(x->Control(nId)->isHidden()) << nId;
    EXPECT_LT(x->sizeHint().height(), d->sizeHint().height());
}

TEST_F(LineTools, OptionsMenuChecksAndCommands)
{
    auto d = MakeDialog();
    const auto checks = [&] {
        std::unique_ptr<QMenu> pMenu(d->CreateOptionsMenu());
        QString s;
        for (QAction* p : pMenu->actions())
            s += p->isChecked() ? u'1' : u'0';
        EXPECT_FALSE(pMenu->actions().last()->isEnabled()) << "count only has no meaning here";
        return s;
    };
    EXPECT_EQ(checks(), "1000");
    d->OnOptionsCommand(Dlg::ID_OUTPUT_WINDOW_2);
    d->OnOptionsCommand(Dlg::ID_EXPORT_DATA_ONLY);
    EXPECT_EQ(checks(), "0110");
    EXPECT_EQ(g_nLineToolOutput, FR_OUTPUT_WINDOW_2);

    // Find writes to the window chosen and shows its pane.
    LoadUtf8("a\na");
    Click(*d, Dlg::IDC_FIND_DUPLICATES);
    EXPECT_EQ(frame.out1.GetLineCount(), 0);
    EXPECT_EQ(Lines(frame.out2).first(), "a");
    EXPECT_EQ(frame.nShown, FR_OUTPUT_WINDOW_2);
    d->OnOptionsCommand(Dlg::ID_OUTPUT_WINDOW_1);
    d->OnOptionsCommand(Dlg::ID_EXPORT_DATA_ONLY);
    EXPECT_EQ(checks(), "1000");
}

TEST_F(LineTools, EmptyPatternOrTargetIsRefusedWithFocusOnTheBox)
{
    auto d = MakeDialog();
    d->show();
    LoadUtf8("b\na");
    Click(*d, Dlg::IDC_PATTERN_KEY);
    struct Case {
        const char* pattern;
        const char* target;
        const char* message;
        int nFocus;
    };
    for (const Case& c : {Case{"", "x", "Regular expression can't be empty!", Dlg::IDC_PATTERN},
                          Case{"a", "", "Target string can't be empty!", Dlg::IDC_TARGET}}) {
        Get<QComboBox>(*d, Dlg::IDC_PATTERN)->setEditText(c.pattern);
        Get<QComboBox>(*d, Dlg::IDC_TARGET)->setEditText(c.target);
        MessageRecorder boxes;
        Click(*d, Dlg::IDC_SORT_ASCENDING);
        EXPECT_EQ(boxes.texts, QStringList{c.message});
        EXPECT_EQ(boxes.captions, QStringList{"Error"});
        QWidget* pFocus = d->focusWidget();
        EXPECT_TRUE(pFocus == d->Control(c.nFocus) || d->Control(c.nFocus)->isAncestorOf(pFocus)) << c.message;
        EXPECT_EQ(Text(), "b\na");
    }
    EXPECT_TRUE(g_listRegularExpression.empty()) << "nothing recorded for a refused run";
}

TEST_F(LineTools, HistoriesNewestFirstRecordedOnUseNotRefilledWhileOpen)
{
    RecordTextEntry(g_listRegularExpression, nullptr, 0, "old");
    RecordTextEntry(g_listRegularExpression, nullptr, 0, "new");
    auto d = MakeDialog();
    auto* pPattern = Get<QComboBox>(*d, Dlg::IDC_PATTERN);
    ASSERT_EQ(pPattern->count(), 2);
    EXPECT_EQ(pPattern->itemText(0), "new");
    EXPECT_EQ(pPattern->currentText(), "new");

    LoadUtf8("k2\nk1");
    Click(*d, Dlg::IDC_PATTERN_KEY);
    pPattern->setEditText("[0-9]");
    Get<QComboBox>(*d, Dlg::IDC_TARGET)->setEditText("%01");
    Click(*d, Dlg::IDC_SORT_ASCENDING);
    EXPECT_EQ(Text(), "k1\nk2");
    ASSERT_EQ(g_listRegularExpression.size(), 3u);
    EXPECT_EQ(QString::fromUtf16(g_listRegularExpression.front()->m_pszText, g_listRegularExpression.front()->m_nCharCount), "[0-9]");
    EXPECT_EQ(QString::fromUtf16(g_listTargetString.front()->m_pszText, g_listTargetString.front()->m_nCharCount), "%01");
    EXPECT_EQ(pPattern->count(), 2) << "the box is not refilled while the dialog is open";
}

TEST_F(LineTools, EveryDialogOperationTurnsWordWrapOff)
{
    auto d = MakeDialog();
    for (int nButton : {Dlg::IDC_SORT_ASCENDING, Dlg::IDC_FIND_DUPLICATES, Dlg::IDC_REMOVE_DUPLICATES}) {
        LoadUtf8("b\na\nb");
        w.m_nEditFlags |= EF_WORD_WRAP;
        MessageRecorder boxes;
        Click(*d, nButton);
        EXPECT_FALSE(w.m_nEditFlags & EF_WORD_WRAP) << nButton;
    }
    auto x = MakeDialog(true);
    w.m_nEditFlags |= EF_WORD_WRAP;
    Get<QComboBox>(*x, Dlg::IDC_PATTERN)->setEditText("b");
    Get<QComboBox>(*x, Dlg::IDC_TARGET)->setEditText("%01");
    Click(*x, Dlg::IDC_COPY_TARGET);
    EXPECT_FALSE(w.m_nEditFlags & EF_WORD_WRAP);
}

TEST_F(LineTools, ExtractCopiesColumnsAndPatternTargets)
{
    auto x = MakeDialog(true);
    QClipboard* pClipboard = QGuiApplication::clipboard();
    pClipboard->setText("before");

    // One column value a line, empty where there is none; no final break.
    LoadUtf8("a\tb\tc\nd\ne\tf\n");
    Click(*x, Dlg::IDC_COLUMN);
    Get<QComboBox>(*x, Dlg::IDC_INDEX)->setCurrentIndex(1);
    Click(*x, Dlg::IDC_COPY_TARGET);
    EXPECT_EQ(pClipboard->text(), "b\r\n\r\nf\r\n");

    // Pattern targets: one line per line with matches.
    LoadUtf8("k1 k2\nnone\nk3");
    Click(*x, Dlg::IDC_PATTERN_KEY);
    Get<QComboBox>(*x, Dlg::IDC_PATTERN)->setEditText("[0-9]");
    Get<QComboBox>(*x, Dlg::IDC_TARGET)->setEditText("<%01>");
    Click(*x, Dlg::IDC_COPY_TARGET);
    EXPECT_EQ(pClipboard->text(), "<1><2>\r\n<3>");

    // Nothing found: the box, the clipboard as it was.
    pClipboard->setText("kept");
    Get<QComboBox>(*x, Dlg::IDC_PATTERN)->setEditText("zz");
    MessageRecorder boxes;
    Click(*x, Dlg::IDC_COPY_TARGET);
    EXPECT_EQ(boxes.texts, QStringList{"No match strings were found!"});
    EXPECT_EQ(pClipboard->text(), "kept");
}

TEST_F(LineTools, PatternBuilderFillsBothBoxes)
{
    auto d = MakeDialog();
    Dlg::SetPatternBuilder([](QWidget*, QString& strPattern, QString& strTarget) {
        strPattern = "p{x}";
        strTarget = "%01";
        return IDOK;
    });
    Click(*d, Dlg::IDC_PATTERN_BUILDER);
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_PATTERN)->currentText(), "p{x}");
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_TARGET)->currentText(), "%01");
}

} // namespace
