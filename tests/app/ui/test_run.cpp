// The program as a user starts it: the start-up function with a file
// argument, and the built program itself.

#include "app/ui/main_frame.h"
#include "app/ui/child_frame.h"
#include "app/ui/program/sanitizer_suppressions.h"
#include "app/ui/vorlindel_app.h"
#include "app/main_menu.h"
#include "core/app_settings.h"
#include "core/buffered_writer.h"
#include "core/global_component.h"
#include "core/xml_parser.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_colors.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"
#include "panes/string_table.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "platform/temp_file_list.h"
#include "platform/ui/color_ref.h"
#include "remote/remote_connection.h"
#include "search/regular_parser.h"
#include "search/regular_segment.h"
#include "search/search_history.h"
#include "text/buffer_search.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/file_type.h"
#include "text/syntax_record.h"
#include "text/text_adapter_tables.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMdiArea>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTimer>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace {

class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        QDir().mkpath(m_tmp.path() + "/tmp");
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        // A language is set, so the built program asks for none.
        QDir().mkpath(DataDir());
        WriteFileBytes(DataDir() + "/CONFIG.DATA", "LANGUAGE_NAME<<>>English\r\n");
    }
    QString DataDir() const { return m_tmp.path() + "/share/Corvantis"; }
    QString WriteNotes()
    {
        const QString path = m_tmp.path() + "/notes.txt";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("The first line of the notes\nand a second one\n");
        return path;
    }
    QStringList HandOffFiles() const { return QDir(DataDir()).entryList({"O_P_*"}, QDir::Files); }
    void StartProgram(QProcess& process, const QString& program, const QString& file);

    QTemporaryDir m_tmp;
    MessageRecorder m_boxes;
};

// Columns of the band [top, bottom) that hold the colour.
std::vector<int> InkColumns(const QImage& img, QRect band, uint32_t cr)
{
    std::vector<int> cols;
    for (int x = band.left(); x <= band.right(); ++x)
        for (int y = band.top(); y <= band.bottom(); ++y)
            if (ColorRefFromColor(img.pixelColor(x, y)) == cr) {
                cols.push_back(x);
                break;
            }
    return cols;
}

TEST_F(RunTest, StartsWithItsFileShowsItAndExitsThroughTheFileMenu)
{
    const QString path = WriteNotes();
    CVorlindelApp app({path});
    bool bChecked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CMainFrame* pFrame = GetMainFrame();
        if (bChecked || !pFrame || !pFrame->isVisible())
            return;
        CVorlindelView* pView = pFrame->GetActiveView();
        if (!pView)
            return;
        bChecked = true;
        poll.stop();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pFrame));
        QApplication::processEvents();

        // The window's picture shows the first line in the text colour,
        // as wide as the line measures.
        const QImage img = pFrame->grab().toImage();
        if (qEnvironmentVariableIsSet("CV_GRAB_PNG"))
            img.save(qEnvironmentVariable("CV_GRAB_PNG"));
        CEditText* pText = pView->GetTextEdit();
        CEditHostWidget* pHost = pView->GetTextHost();
        const QPoint origin = pHost->mapTo(pFrame, QPoint(0, 0));
        const int x0 = origin.x() + pText->m_nGutterWidth;
        char16_t line[256] = {};
        const int64_t n = pText->GetRowTextW(0, line);
        EXPECT_EQ(QString::fromUtf16(line, n).trimmed(), "The first line of the notes");
        const int width = pText->MeasureRowText(u"The first line of the notes", 27);
        const QRect band(x0, origin.y(), width + 20, g_nRowHeight);
        const std::vector<int> ink = InkColumns(img, band, g_crColors[COLOR_EDITOR_TEXT]);
        ASSERT_FALSE(ink.empty());
        EXPECT_LE(ink.front() - x0, g_nMaxCharWidth);
        EXPECT_GE(ink.back() - x0, width - g_nMaxCharWidth);
        EXPECT_LE(ink.back() - x0, width);
        EXPECT_EQ(pFrame->windowTitle(), "Corvantis - " + path);

        // File, Exit.
        pFrame->GetCommand(ID_APP_EXIT)->trigger();
    });
    poll.start();
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(bChecked);
    EXPECT_TRUE(HandOffFiles().isEmpty());
    EXPECT_TRUE(QDir(PrivateTempDir()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(RunTest, FtpAccountOpensTheSiteListThatStartUpReadAndExitWrites)
{
    CVorlindelApp app({});
    QStringList rows;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CMainFrame* pFrame = GetMainFrame();
        if (!pFrame || !pFrame->isVisible() || QApplication::activeModalWidget())
            return;
        poll.stop();
        WhenShown([&](QWidget* w) {
            EXPECT_EQ(w->objectName(), "111");
            if (auto* list = w->findChild<QTreeWidget*>("1459"))
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    rows << list->topLevelItem(i)->text(0);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        pFrame->GetCommand(32833)->trigger();
        pFrame->GetCommand(ID_APP_EXIT)->trigger();
    });
    poll.start();
    EXPECT_EQ(app.Run(), 0);
    // Without a site file the sample site is the list, written at exit with
    // its password protected.
    EXPECT_EQ(rows, QStringList{"FTP Server Sample"});
    const QString sites = DataDir() + "/FTP_SERVER.XML";
    const QByteArray bytes = ReadFileBytes(sites);
    EXPECT_TRUE(bytes.startsWith("<CV>\r\n\t<Node Name = \"FTP Server Sample\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("Password = \"CVGCM1:"));
    EXPECT_EQ(QFile::permissions(sites), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// What is alive when the process ends through exit(), one row a child.
enum class ExitWorker {
    None,
    // Reads the line index and the text.
    Document,
    // Finds through the find history's entry, as Replace All does.
    PlainFind,
    // Matches and stores the segments of the parsed pattern.
    PatternFind,
    // Reads the file types and their keyword maps.
    FileTypes,
    // Reads the string table's categories.
    StringTable,
    // Fills the buffered writer's buffer.
    BufferedWriter,
    // Converts text of a code page and reads the scans' pair table.
    CodePage,
    // Registers, looks up and unregisters a temporary file, as a save does
    // (the holds and TEMP.DATA in the data folder).
    TempFile,
    // Reads and forgets a site's password, as a remote job's reconnection.
    SitePassword,
    // Prepares the buffer search's pattern and reads it back.
    BufferPattern,
    // Makes TLS contexts, as an FTPS connection does.
    Tls,
};

struct ExitCase {
    const char* szCase;
    ExitWorker worker;
    bool bPattern;
};

constexpr ExitCase kExitCases[] = {
    {"documents only", ExitWorker::None, false},
    {"a worker reads the document", ExitWorker::Document, false},
    {"the pattern engine holds a parsed pattern", ExitWorker::None, true},
    {"a worker finds through the find history", ExitWorker::PlainFind, false},
    {"a worker matches a parsed pattern", ExitWorker::PatternFind, true},
    {"a worker reads the file types", ExitWorker::FileTypes, false},
    {"a worker reads the string table", ExitWorker::StringTable, false},
    {"a worker fills the buffered writer", ExitWorker::BufferedWriter, false},
    {"a worker converts a code page", ExitWorker::CodePage, false},
    {"a worker registers a temporary file", ExitWorker::TempFile, false},
    {"a worker reads a site's password", ExitWorker::SitePassword, false},
    {"a worker prepares the buffer search's pattern", ExitWorker::BufferPattern, false},
    {"a worker makes TLS contexts", ExitWorker::Tls, false},
};
constexpr const char* kExitCaseVariable = "CV_TEST_EXIT_CASE";

// The row's work, over and over until the process is gone.
std::function<void()> ExitWorkerLoop(ExitWorker worker, CEditText* pText)
{
    switch (worker) {
    case ExitWorker::None:
        return {};
    case ExitWorker::Document:
        return [pTree = pText->m_pLineTree, pBuffer = pText->m_pBuffer] {
            int64_t anStarts[2];
            char bytes[16];
            pTree->GetRowStarts(0, 2, anStarts);
            pBuffer->ReadData(0, bytes, sizeof bytes);
        };
    case ExitWorker::PlainFind:
        RecordSearchHistory(pText, 0, QStringLiteral("second"), QStringLiteral("SECOND"), {}, {});
        PreparePlainSearch(pText);
        EXPECT_GT(pText->FindNextPlain(0), 0);
        return [pText] { pText->FindNextPlain(0); };
    case ExitWorker::PatternFind:
        g_regularParser.SetTextEditor(pText);
        return [] {
            int64_t bl = 0, bc = 0, el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
            if (g_regularParser.Find(bl, bc, el, ec))
                g_regularParser.ProcessMatch();
        };
    case ExitWorker::FileTypes:
        // As the file types' data gives one.
        if (struFileType* pType = NewFileType()) {
            pType->m_pKeywordMap = NewFileTypeMap();
            pType->m_pKeywordMap->insert(QStringLiteral("while"), QStringLiteral("while"));
            g_listFileTypes.append(pType);
        }
        return [] {
            for (const struFileType* pType : g_listFileTypes)
                if (pType->m_pKeywordMap)
                    pType->m_pKeywordMap->contains(QStringLiteral("while"));
        };
    case ExitWorker::StringTable:
        EXPECT_GE(g_StringTable.AddCategory(QStringLiteral("Greetings")), 0);
        g_StringTable.GetCategory(g_StringTable.GetCategoryCount() - 1)
            ->Append(QStringLiteral("hello"), 0, QStringLiteral("Hello there"), {});
        return [] {
            for (int i = 0; i < g_StringTable.GetCategoryCount(); ++i)
                g_StringTable.GetCategory(i)->m_arrValues.size();
        };
    case ExitWorker::BufferedWriter:
        // Small, so that it is flushed often as well.
        SetBufferedWriteCapacityForTests(4096);
        return [fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC)] {
            static const char s_szLine[] = "a line of the output\n";
            BeginBufferedWrite();
            for (int i = 0; i < 1000; ++i)
                BufferedWrite(fd, s_szLine, sizeof s_szLine - 1);
            EndBufferedWrite(fd);
        };
    case ExitWorker::CodePage:
        return [] {
            char16_t out[8];
            CvMultiByteToWideChar(1252, "caf\xe9", 4, out, 8);
            GetAnsiPairTable(1252);
        };
    case ExitWorker::TempFile: {
        const QString path = g_szTempDir + QStringLiteral("/held.tmp");
        WriteFileBytes(path, "kept while the save runs");
        return [path] {
            RegisterTempFile(path);
            IsTempFileHeld(path);
            UnregisterTempFile(path);
        };
    }
    case ExitWorker::SitePassword: {
        SetSitePasswordPrompt([](const QString&, QString& strPassword) {
            strPassword = QStringLiteral("secret");
            return IDOK;
        });
        struXMLElement* pSite = CXMLParser::Parse(QStringLiteral("<Node Name = \"Sample\" />"));
        EXPECT_NE(pSite, nullptr);
        return [pSite] {
            GetSitePassword(pSite);
            ForgetSitePassword(QStringLiteral("Sample"));
        };
    }
    case ExitWorker::BufferPattern:
        return [] {
            // Longer than a string keeps in place: the pattern is on the heap.
            static const char s_szPattern[] = "and a second one of the notes";
            SetBufferSearchPattern(s_szPattern, sizeof s_szPattern - 1, 0, 0);
            GetBufferSearchPattern();
        };
    case ExitWorker::Tls:
        return [] { SSL_CTX_free(SSL_CTX_new(TLS_client_method())); };
    }
    return {};
}

// The child's part: the file open and changed, what the row adds, exit(3).
void EndThroughExitWithTheFileOpen(const ExitCase& c, const QString& path)
{
    // Registered before anything sets OpenSSL up, so it runs after any exit
    // handler of OpenSSL's: the worker's TLS needs OpenSSL to the end.
    if (c.worker == ExitWorker::Tls) {
        std::atexit([] {
            if (OPENSSL_init_crypto(0, nullptr) != 1)
                std::_Exit(4);
        });
    }
    CVorlindelApp app({path});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* pFrame = GetMainFrame();
    ASSERT_NE(pFrame, nullptr);
    CVorlindelView* pView = pFrame->GetActiveView();
    ASSERT_NE(pView, nullptr);
    CEditText* pText = pView->GetTextEdit();
    for (const char16_t ch : std::u16string(u"typed "))
        pText->OnChar(ch, 1, 0);
    ASSERT_NE(pView->GetDocument()->IsChanged(), 0);
    // As a find with a regular expression leaves it.
    if (c.bPattern) {
        ASSERT_EQ(g_regularParser.ParseRegularExpression(QStringLiteral("l[a-z]+e")), 1);
    }
    if (const std::function<void()> fnWork = ExitWorkerLoop(c.worker, pText)) {
        static std::atomic<bool> s_bRunning{false};
        std::thread([fnWork] {
            for (;;) {
                fnWork();
                s_bRunning.store(true);
            }
        }).detach();
        while (!s_bRunning.load())
            std::this_thread::yield();
    }
    std::fflush(nullptr);
    std::exit(3);
}

// The platform ends the process with exit() when its display connection
// breaks, with the documents still open, changed and never closed, and
// perhaps a job's worker still reading one. This program started again (a
// fresh process, so that only its own threads run) does the same: it ends
// with the status it was given, nothing faults (or is reported by a
// sanitizer) while the static objects go, and the user's file is as it was.
TEST_F(RunTest, ExitWithAChangedDocumentStillOpenEndsCleanlyAndWritesNoFile)
{
    if (qEnvironmentVariableIsSet(kExitCaseVariable)) {
        const int nCase = qEnvironmentVariableIntValue(kExitCaseVariable);
        ASSERT_TRUE(nCase >= 0 && nCase < int(std::size(kExitCases)));
        EndThroughExitWithTheFileOpen(kExitCases[nCase], qEnvironmentVariable("CV_TEST_EXIT_FILE"));
        return;
    }
    const QString path = WriteNotes();
    const QByteArray before = ReadFileBytes(path);
    for (int i = 0; i < int(std::size(kExitCases)); ++i) {
        SCOPED_TRACE(kExitCases[i].szCase);
        // The child's sandbox (and the temporary folder it never removes,
        // as it ends through exit()) lies inside this test's.
        const QString root = m_tmp.path() + "/child" + QString::number(i);
        const QString runtime = root + "/run";
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kExitCaseVariable, QString::number(i));
        env.insert("CV_TEST_EXIT_FILE", path);
        env.insert("TMPDIR", root);
        env.insert("XDG_RUNTIME_DIR", runtime);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=RunTest.ExitWithAChangedDocumentStillOpenEndsCleanlyAndWritesNoFile"});
        ASSERT_TRUE(child.waitForFinished(300000));
        const std::string out = child.readAllStandardOutput().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 3) << out;
        EXPECT_EQ(child.readAllStandardError().toStdString(), "");
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

// The program started as a user starts it, in the sandbox, with a file.
void RunTest::StartProgram(QProcess& process, const QString& program, const QString& file)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", m_tmp.path());
    // As a desktop session has it.
    const QString runtime = m_tmp.path() + "/run";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_DATA_HOME", m_tmp.path() + "/share");
    env.insert("XDG_CONFIG_HOME", m_tmp.path() + "/config");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_tmp.path());
    process.start(program, {file});
    ASSERT_TRUE(process.waitForStarted(5000));
    // The file reaches its document through a hand-off file, which the
    // program reads right after showing its window.
    EXPECT_FALSE(process.waitForFinished(2000)) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
    // A loaded machine may need longer than that to come to the file; the
    // first start also measures the font's widths.
    for (int i = 0; i < 1200 && (!HandOffFiles().isEmpty() || !QFile::exists(DataDir() + "/FONT.XML")) &&
                    process.state() == QProcess::Running;
         ++i)
        QTest::qWait(50);
    EXPECT_TRUE(HandOffFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(DataDir() + "/FONT.XML"));
    // Let the window paint its file.
    QTest::qWait(500);
}

// The first start also measures every unit of the font, the scripts no
// installed font shapes included: nothing of it reaches stderr.
TEST_F(RunTest, TheBuiltProgramKeepsRunningWithItsWindowShownAndWritesNothingOnStderr)
{
    WriteNotes();
    QProcess process;
    StartProgram(process, QStringLiteral(CV_CORVANTIS_BINARY), "notes.txt");
    EXPECT_EQ(process.readAllStandardError().toStdString(), "");
    process.kill();
    process.waitForFinished(5000);
}

// "cmake --install" into a temporary prefix: the command on PATH starts the
// program, which finds its data files in its own folder (the file types
// reach the data folder from there).
TEST_F(RunTest, TheInstalledProgramFindsItsDataFiles)
{
    const QString prefix = m_tmp.path() + "/prefix";
    QProcess install;
    install.start(QStringLiteral(CV_CMAKE_COMMAND), {"--install", CV_BUILD_DIR, "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    const QString programDir = prefix + "/" + CV_PROGRAM_DIR_REL;
    for (const char* name : {"Corvantis", "libKubrix.so", "kubrix-open", "kubrix-register", "FILE_TYPE.DATA",
                             "STRING_TABLE.DATA", "English.properties"})
        EXPECT_TRUE(QFile::exists(programDir + "/" + name)) << name;

    WriteFileBytes(m_tmp.path() + "/main.cpp", "int main() { return 0; }\n");
    QProcess process;
    StartProgram(process, prefix + "/bin/corvantis", "main.cpp");
    EXPECT_EQ(ReadFileBytes(DataDir() + "/FILE_TYPE.DATA"), ReadFileBytes(CV_SOURCE_DIR "/data/FILE_TYPE.DATA"));
    EXPECT_EQ(process.readAllStandardError().toStdString(), "");
    process.kill();
    process.waitForFinished(5000);
}

} // namespace
