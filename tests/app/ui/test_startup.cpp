/*
 * Runs CVorlindelApp through its start-up and exit and checks the order of what happens, with
 * nearly all outside effects replaced by recorders. The step trace, the hooks in g_startupHooks
 * and the fake font maker append to one list, g_calls, so a test can tell between which two steps
 * a hook ran. The fixture redirects settings and data to a temporary folder before each test and
 * puts the process-wide state back afterwards. A test replaces hooks or writes its data files
 * first, then calls InitInstance and ExitInstance, or Run for both with the event loop between
 * them.
 */
#include "app/ui/vorlindel_app.h"

#include "app/doc_template.h"
#include "app/single_instance.h"
#include "app/startup_hooks.h"
#include "app/ui/app_main_frame.h"
#include "app/ui/main_frame.h"
#include "core/app_settings.h"
#include "editor/edit_colors.h"
#include "core/error_processor.h"
#include "core/global_component.h"
#include "core/main_frame_services.h"
#include "core/profile.h"
#include "core/ui/dlg_file_select.h"
#include "core/ui/path_dialog.h"
#include "core/memory_pool.h"
#include "editor/ui/editor_font.h"
#include "platform/app_services.h"
#include "platform/ui/image_list.h"
#include "search/regular_parser.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/file_bytes.h"
#include "tests/support/sandbox_settings.h"
#include "text/dynamic_tree.h"
#include "text/file_type.h"
#include "text/text_adapter.h"
#include "translation/ui/dlg_chg_msg_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Stands outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup,
// which searches the global namespace where QString lives. The quotes keep an empty text visible
// in a failure message.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The start-up's calls, in order: its steps and the hooks it calls.
std::vector<std::string> g_calls;
// What FakeEditorFont returns: 1 lets start-up pass step 13, 0 makes it stop there with status 1.
int g_nFontResult = 1;

// Ignores the requested font and makes none; the entry it logs shows when start-up asked for the
// font, which is between "init 13" and "init 14".
int FakeEditorFont(int, int, int, int, const QString&)
{
    g_calls.push_back("CSetFont");
    return g_nFontResult;
}

// Holds the sandbox folder, the message box recorder and the answer of the faked probe. Tests
// share the program's globals, so whatever a test changes there has to be undone in TearDown or by
// the test itself.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        g_calls.clear();
        g_nFontResult = 1;
        SetEditorFontMakerForTests(&FakeEditorFont);
        // Steps arrive as texts such as "init 5" or "exit 12" and go into the same list as the
        // hook names; the order checks depend on that mixing.
        SetStartupTrace([](const QString& step) { g_calls.push_back(step.toStdString()); });
        InstallRecordingHooks();
        QDir().mkpath(DataDir());
    }

    // Undoes both what SetUp installed and what a run of the program leaves in globals, so that
    // the next test starts from the same state.
    void TearDown() override
    {
        SetStartupTrace({});
        // Also drops the probe hook, which holds a pointer to this fixture and must not outlive
        // it.
        g_startupHooks = CStartupHooks();
        SetEditorFontMakerForTests(nullptr);
        SetErrorProcessor(nullptr);
        CDlgSelectUpload::SetFolderPicker({});
        // Exit returned the work buffers, which the rest of the program
        // gets once, before start-up.
        if (!g_pWorkBufferA) {
            // The size counts characters, not bytes: 50000 bytes for the narrow buffer, and 100000
            // bytes for 50000 char16_t of two bytes each.
            g_nWorkBufferSize = 50000;
            g_pWorkBufferA = static_cast<char*>(g_poolGlobal.Malloc(50000));
            g_pWorkBufferW = static_cast<char16_t*>(g_poolGlobal.Malloc(100000));
        }
        // The map and the loaded flag are reset together, so that the next test reads its own
        // CONFIG.DATA instead of keeping these values.
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
        ResetAppSettings();
    }

    // Must name the same folder the program works out for itself under the sandbox, because the
    // tests put their files here for start-up to read.
    QString DataDir() const { return m_tmp.path() + "/share/Corvantis"; }

    // Takes lines of the form KEY<<>>VALUE, each ended by CR LF. Call it before InitInstance,
    // which reads the settings.
    void Config(const QByteArray& lines) { WriteFileBytes(DataDir() + "/CONFIG.DATA", lines, true); }

    // Gives hooks a body that only logs its name. createMainFrame is not among them and keeps its
    // default, and the probe is added by InstallRecordingHooks because its answer comes from a
    // fixture member, which a static method cannot reach.
    static void Record(CStartupHooks& h)
    {
        // The inner lambda keeps only the pointer to the name, which is enough because the names
        // passed are string literals.
        auto rec = [](const char* name) { return [name] { g_calls.push_back(name); }; };
        h.giveReleasersToLaterPools = rec("giveReleasersToLaterPools");
        h.openInternetSession = rec("openInternetSession");
        // The path becomes part of the entry, so an empty path leaves "passFileToRunningInstance "
        // with a trailing space, as the missing.txt case expects.
        h.passFileToRunningInstance = [](const QString& path) {
            g_calls.push_back("passFileToRunningInstance " + path.toStdString());
        };
        // With the result 1 start-up goes on to the probe.
        h.acquireOpenLock = [] {
            g_calls.push_back("acquireOpenLock");
            return 1;
        };
        h.chooseLanguage = rec("chooseLanguage");
        h.loadFtpSites = rec("loadFtpSites");
        h.loadSearchHistories = rec("loadSearchHistories");
        h.loadLineToolHistories = rec("loadLineToolHistories");
        h.loadStringTable = rec("loadStringTable");
        h.loadFileGroups = rec("loadFileGroups");
        h.createRecentFileList = rec("createRecentFileList");
        h.releaseOpenLock = rec("releaseOpenLock");
        h.deleteRegisteredTempFiles = rec("deleteRegisteredTempFiles");
        h.newDocument = rec("newDocument");
        h.processHandOverFiles = rec("processHandOverFiles");
        h.saveSearchHistories = rec("saveSearchHistories");
        h.saveLineToolHistories = rec("saveLineToolHistories");
        h.saveFtpSites = rec("saveFtpSites");
        h.closeFtpConnection = rec("closeFtpConnection");
        h.closeInternetSession = rec("closeInternetSession");
        h.freeCompareSlots = rec("freeCompareSlots");
        h.freeStringTable = rec("freeStringTable");
        h.cleanUpSftp = rec("cleanUpSftp");
        h.saveRecentFileList = rec("saveRecentFileList");
    }

    // Starts from default hooks, so that those without a recorder behave as in the program.
    void InstallRecordingHooks()
    {
        g_startupHooks = CStartupHooks();
        Record(g_startupHooks);
        // Reads the member when it is called, not when it is installed, so a test can still set
        // m_bRunningInstance after SetUp.
        g_startupHooks.probeRunningInstance = [this] {
            g_calls.push_back("probeRunningInstance");
            return m_bRunningInstance;
        };
    }

    // Both ends are included: Steps("init", 4, 7) gives "init 4", "init 5", "init 6" and "init 7".
    // A start above the end gives an empty list.
    static std::vector<std::string> Steps(const char* phase, int from, int to)
    {
        std::vector<std::string> v;
        for (int i = from; i <= to; ++i)
            v.push_back(std::string(phase) + ' ' + std::to_string(i));
        return v;
    }

    // Puts the lists one after the other, so that runs from Steps and hand-written entries can
    // form one expected sequence.
    static std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
    {
        std::vector<std::string> v;
        for (const auto& p : parts)
            v.insert(v.end(), p.begin(), p.end());
        return v;
    }

    QTemporaryDir m_tmp;
    // Catches message boxes for the whole test; texts, captions and types share an index, one per
    // box.
    MessageRecorder m_boxes;
    // The probe's answer: 0 lets start-up continue, 1 makes it end in step 5 as handed over.
    int m_bRunningInstance = 0;
};

TEST_F(StartupTest, StepsAndExitRunInOrderAndWithoutArgumentNoLockNoProbe)
{
    // What earlier steps made must be there when later ones run.
    g_startupHooks.loadFtpSites = [] {
        // Replacing a hook also drops its recorder, so each replacement here logs its own name to
        // keep the list complete.
        g_calls.push_back("loadFtpSites");
        EXPECT_TRUE(QFile::exists(g_szDataDir + "/FONT.XML")) << "fonts before data files";
        EXPECT_EQ(g_pScratchBuffer, nullptr);
    };
    g_startupHooks.createRecentFileList = [] {
        g_calls.push_back("createRecentFileList");
        EXPECT_NE(g_pszFileTypeFilter, nullptr) << "file types and filters at step 15";
        // The document template comes later than this hook but before createMainFrame, so steps 20
        // to 22 are where it is made.
        EXPECT_EQ(g_pDocTemplate, nullptr);
    };
    g_startupHooks.createMainFrame = []() -> CAppMainFrame* {
        g_calls.push_back("createMainFrame");
        EXPECT_NE(g_pScratchBuffer, nullptr);
        EXPECT_NE(g_pDocTemplate, nullptr);
        return new CMainFrame;
    };
    // Runs twice, after "init 24" and after "exit 1", so the check also proves that the frame
    // services still exist when exit begins.
    g_startupHooks.deleteRegisteredTempFiles = [] {
        g_calls.push_back("deleteRegisteredTempFiles");
        EXPECT_NE(GetMainFrameServices(), nullptr);
    };
    g_startupHooks.processHandOverFiles = [] {
        g_calls.push_back("processHandOverFiles");
        // Returns from this lambda only and keeps the next line from using a null frame; start-up
        // itself goes on.
        ASSERT_NE(g_pMainFrame, nullptr);
        EXPECT_TRUE(g_pMainFrame->GetFrameWindow()->isVisible()) << "hand-off files open into the shown frame";
    };

    {
        // The inner block destroys the app before the list is compared, so anything its destructor
        // logged would count too.
        CVorlindelApp app({});
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    // A step is logged before the hooks it calls. "init 5" is followed directly by "init 6"
    // because without an argument there is no hand-over, and nothing stands between "init 26" and
    // "init 27" because no untitled document was asked for.
    const std::vector<std::string> expected = Join({
        {"init 1", "init 2", "giveReleasersToLaterPools", "init 3", "openInternetSession"},
        Steps("init", 4, 7),
        {"chooseLanguage"},
        Steps("init", 8, 13),
        {"CSetFont", "init 14", "init 15", "loadFtpSites", "loadSearchHistories", "loadLineToolHistories",
         "loadStringTable", "loadFileGroups"},
        Steps("init", 16, 19),
        {"createRecentFileList", "init 20", "init 21", "init 22", "createMainFrame", "init 23", "init 24",
         "deleteRegisteredTempFiles"},
        Steps("init", 25, 29),
        {"processHandOverFiles", "init 30", "init 31"},
        {"exit 1", "deleteRegisteredTempFiles", "exit 2", "saveSearchHistories", "saveLineToolHistories", "exit 3", "exit 4", "saveFtpSites", "exit 5", "exit 6", "closeFtpConnection",
         "exit 7", "closeInternetSession", "exit 8", "freeCompareSlots", "freeStringTable", "exit 9", "exit 10",
         "exit 11", "cleanUpSftp", "exit 12", "saveRecentFileList"},
    });
    EXPECT_EQ(g_calls, expected);
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join('\n').toStdString();
}

TEST_F(StartupTest, RunStartsTheEventLoopAndExitsWhenItEnds)
{
    CVorlindelApp app({});
    // Queued before Run, because Run returns only after the event loop has ended; without the quit
    // the test would hang.
    QTimer::singleShot(0, [] {
        EXPECT_NE(g_pMainFrame, nullptr);
        QApplication::quit();
    });
    EXPECT_EQ(app.Run(), 0);
    // This is the last hook of a full exit, so Run has gone through ExitInstance without the test
    // calling it.
    EXPECT_EQ(g_calls.back(), "saveRecentFileList");
    EXPECT_EQ(g_pMainFrame, nullptr);
}

// The lock is held from before the probe until this process listens as the
// instance, which is before any box of the start-up: the chooser finds it
// listening, whatever the command line.
TEST_F(StartupTest, AFileArgumentIsHandedOverUnderTheLock)
{
    QFile doc(m_tmp.path() + "/doc.txt");
    WriteFileBytes(doc.fileName(), "");
    // Each case lists the calls expected between "init 5" and "init 6". An existing file is passed
    // on with its cleaned path, a missing one with an empty path, DUMMY takes the lock and probes
    // without passing anything, and -p or no argument skips the hand-over altogether.
    const struct {
        QStringList args;
        std::vector<std::string> step5;
    } cases[] = {
        {{doc.fileName()},
         {"passFileToRunningInstance " + QDir::cleanPath(doc.fileName()).toStdString(), "acquireOpenLock",
          "probeRunningInstance", "releaseOpenLock"}},
        {{"DUMMY"}, {"acquireOpenLock", "probeRunningInstance", "releaseOpenLock"}},
        {{"missing.txt"},
         {"passFileToRunningInstance ", "acquireOpenLock", "probeRunningInstance", "releaseOpenLock"}},
        {{"-p", doc.fileName()}, {}},
        {{}, {}},
    };
    // Puts the listening state into the entry itself, so the search at the end of each case finds
    // it only if the server was already up.
    g_startupHooks.chooseLanguage = [] {
        g_calls.push_back(IsInstanceServerListening() ? "chooseLanguage listening" : "chooseLanguage unseen");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        g_calls.clear();
        CVorlindelApp app(c.args);
        ASSERT_TRUE(app.InitInstance());
        app.ExitInstance();
        const auto at = [](const std::string& s) { return std::find(g_calls.begin(), g_calls.end(), s); };
        // The range starts after "init 5" and stops before "init 6"; for DUMMY it holds exactly
        // the acquire, probe and release entries.
        EXPECT_EQ(std::vector<std::string>(at("init 5") + 1, at("init 6")), c.step5);
        // Counted over the whole run, exit included: a lock that was taken is released once, and
        // one that was not is never released.
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "releaseOpenLock"), c.step5.empty() ? 0 : 1);
        EXPECT_NE(at("chooseLanguage listening"), g_calls.end());
    }
}

TEST_F(StartupTest, AProcessWhoseFileARunningInstanceTookEndsWithStatusZero)
{
    m_bRunningInstance = 1;
    CVorlindelApp app({"DUMMY"});
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(app.HandedOver());
    // With the probe as the last entry, neither releaseOpenLock nor an exit step has followed it.
    EXPECT_EQ(g_calls.back(), "probeRunningInstance");
    EXPECT_EQ(app.GetInitStep(), 5);
    EXPECT_EQ(g_pMainFrame, nullptr);
}

TEST_F(StartupTest, OnlyExactlyYCreatesAnUntitledDocument)
{
    const struct {
        const char* value;
        bool created;
    } cases[] = {{"Y", true}, {"y", false}, {"Yes", false}, {"", false}};
    for (const auto& c : cases) {
        g_calls.clear();
        // All three have to go, the map, the flag and the file; otherwise a later case could still
        // see the value of an earlier one.
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
        QFile::remove(DataDir() + "/CONFIG.DATA");
        Config(QByteArray("CREATE_NEW_FILE_ON_STARTUP<<>>") + c.value + "\r\n");
        CVorlindelApp app({});
        ASSERT_TRUE(app.InitInstance());
        app.ExitInstance();
        const auto it = std::find(g_calls.begin(), g_calls.end(), "newDocument");
        EXPECT_EQ(it != g_calls.end(), c.created) << c.value;
        if (it != g_calls.end()) {
            // The entry just before it shows that step 26 creates the document and that no other
            // hook of that step comes first.
            EXPECT_EQ(*(it - 1), "init 26");
        }
    }
}

TEST_F(StartupTest, FailuresEndWithNonZeroStatusAndSaveNothingNeverLoaded)
{
    // The editor font cannot be made.
    g_nFontResult = 0;
    {
        CVorlindelApp app({});
        EXPECT_EQ(app.Run(), 1);
        EXPECT_EQ(app.GetInitStep(), 13);
    }
    // Loading starts at step 15 and this run stopped at 13, so saving now would write lists that
    // were never read.
    for (const char* never : {"saveSearchHistories", "saveLineToolHistories", "saveFtpSites", "saveRecentFileList",
                              "createMainFrame"})
        EXPECT_EQ(std::find(g_calls.begin(), g_calls.end(), never), g_calls.end()) << never;
    // The exit steps still run to the end; in a full run saveRecentFileList would follow this
    // entry.
    EXPECT_EQ(g_calls.back(), "exit 12");
    EXPECT_EQ(g_pMainFrame, nullptr);

    // No data folder can be made: a file stands where it would be.
    g_calls.clear();
    m_boxes.Clear();
    // A plain file used as a parent folder makes creating the data folder fail with the system's
    // "Not a directory", the text expected in the box.
    QFile blocker(m_tmp.path() + "/blocker");
    WriteFileBytes(blocker.fileName(), "");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker.fileName() + "/share"));
    {
        CVorlindelApp app({});
        EXPECT_EQ(app.Run(), 1);
        EXPECT_EQ(app.GetInitStep(), 0);
    }
    ASSERT_EQ(m_boxes.texts.size(), 1);
    EXPECT_EQ(m_boxes.texts[0], QStringLiteral("Not a directory"));
    EXPECT_EQ(m_boxes.captions[0], QStringLiteral("Corvantis"));
    EXPECT_EQ(m_boxes.types[0], MB_OK | MB_ICONERROR);
    // Of the names logged here only the exit steps begin with "e", so a count of 0 rules out the
    // init steps as well as the hooks.
    EXPECT_EQ(std::count_if(g_calls.begin(), g_calls.end(), [](const std::string& s) { return s[0] != 'e'; }), 0)
        << "exit steps only, no hook";
    EXPECT_FALSE(QFile::exists("/Corvantis")) << "never falls back to a folder at the root";
}

// The real editor font and the libraries' settings, with the width cache
// in place so that nothing is measured.
TEST_F(StartupTest, StartUpWiresWhatTheLibrariesWaitFor)
{
    SetEditorFontMakerForTests(nullptr);
    WriteFileBytes(DataDir() + "/FONT.XML",
                   "<CV Name=\"DejaVu Sans Mono\" Weight=\"400\" Italic=\"0\" Height=\"-13\" CharSet=\"0\"/>");
    // One entry of width 8 for each of the CHAR_WIDTH_COUNT characters.
    WriteFileBytes(DataDir() + "/FONT_WIDTH.DATA", QByteArray("8|").repeated(CHAR_WIDTH_COUNT));
    Config("MAX_FILE_SIZE_FOR_CODE_COLLAPSE<<>>5000\r\n"
           "DYNAMIC_TREE_IN_QUICK_MODE<<>>Y\r\nDYNAMIC_TREE_BOOK_MARK_SIZE<<>>2048\r\n"
           "TAB_SIZE<<>>8\r\nCORVANTIS_THEME<<>>VISUAL_STUDIO\r\nCOLOR_EDITOR_TEXT<<>>abc\r\n"
           "LANGUAGE_NAME<<>>Test\r\nMainFrm_Maximized<<>>N\r\nMainFrm_Rect<<>>10|20|410|320|\r\n");
    {
        // The inner block matters: QSettings writes the file when it is destroyed, which has to
        // happen before the app reads it.
        QSettings profile(ProfilePath(), QSettings::IniFormat);
        profile.setValue("Settings/PreviewPages", 2);
    }

    CVorlindelApp app({});
    ASSERT_TRUE(app.InitInstance());
    // LANGUAGE_NAME is already set in CONFIG.DATA, so start-up does not ask for a language.
    EXPECT_EQ(std::find(g_calls.begin(), g_calls.end(), "chooseLanguage"), g_calls.end());
    EXPECT_TRUE(QFile::exists(DataDir() + "/FONT_WIDTH.DATA")) << "a good FONT.XML keeps the cache";
    ASSERT_NE(GetEditorFont(), nullptr);
    EXPECT_EQ(GetEditorFont()->family(), QStringLiteral("DejaVu Sans Mono"));
    ASSERT_NE(GetMainFrameServices(), nullptr);
    EXPECT_EQ(GetMainFrameServices()->GetEditorFont(), GetEditorFont());
    EXPECT_EQ(g_nMaxFileSizeForCodeCollapse.load(), 5000);
    EXPECT_EQ(GetDynamicTreeNodeSize(), 2048);
    EXPECT_EQ(g_nTabSize, 8);
    EXPECT_EQ(g_nTheme, THEME_VISUAL_STUDIO);
    EXPECT_EQ(g_crLineIndexBackground, 14215660u);
    // The configured value "abc" is not a number and is read as 0.
    EXPECT_EQ(g_crColors[COLOR_EDITOR_TEXT], 0u);
    EXPECT_EQ(g_bLittleEndianHost, 1);
    EXPECT_EQ(g_msgValidation, QStringLiteral("Corvantis Validation"));
    EXPECT_EQ(g_msgOpenFile, QStringLiteral("Corvantis Open File"));
    EXPECT_EQ(g_nBinaryClipboardFormat, QStringLiteral("application/x-corvantis-clipboard-binary"));
    EXPECT_EQ(app.m_nNumPreviewPages, 2);
    EXPECT_EQ(g_strStartDir, QDir::currentPath() + "/");
    EXPECT_FALSE(g_szTempDir.isEmpty());

    ASSERT_NE(app.m_pImageList, nullptr);
    EXPECT_EQ(GetAppImageList(), app.m_pImageList);
    EXPECT_EQ(app.m_pImageList->GetImageCount(), 21);
    EXPECT_EQ(app.m_pImageList->GetImageSize(), QSize(16, 16));
    // The images that other windows pick by number differ from each other.
    const int used[] = {0, 1, 2, 4, 7, 8, 10};
    for (int a : used) {
        for (int b : used) {
            // Compares each pair once and never an image with itself: 7 images give 21 pairs.
            if (a < b) {
                EXPECT_NE(app.m_pImageList->GetPixmap(a).toImage(), app.m_pImageList->GetPixmap(b).toImage())
                    << a << ' ' << b;
            }
        }
    }

    ASSERT_NE(g_pDocTemplate, nullptr);
    EXPECT_EQ(g_pDocTemplate->GetResourceId(), 129);
    EXPECT_EQ(g_pDocTemplate->GetDocString(CMultiDocTemplate::docName), QStringLiteral("File"));
    EXPECT_EQ(g_pDocTemplate->GetDocString(CMultiDocTemplate::regFileTypeId), QStringLiteral("Vorlindel.Document"));
    EXPECT_EQ(g_pDocTemplate->GetDocString(CMultiDocTemplate::regFileTypeName), QStringLiteral("File Document"));
    // A new document comes with its child frame in the main frame's tabs.
    ASSERT_NE(GetMainFrame(), nullptr);
    EXPECT_NE(g_pDocTemplate->CreateNewDocument(), nullptr);
    EXPECT_EQ(GetMainFrame()->GetMdiArea()->subWindowList().size(), 1);

    // The whole scratch buffer is ours (the sanitizer checks the bounds).
    ASSERT_NE(g_pScratchBuffer, nullptr);
    std::memset(g_pScratchBuffer, 'x', SCRATCH_BUFFER_SIZE);

    ASSERT_NE(g_pMainFrame, nullptr);
    QMainWindow* pFrame = g_pMainFrame->GetFrameWindow();
    EXPECT_TRUE(pFrame->isVisible());
    EXPECT_FALSE(pFrame->isMaximized());
    // MainFrm_Rect holds left, top, right and bottom: 410 - 10 = 400 wide and 320 - 20 = 300 high.
    EXPECT_EQ(pFrame->size(), QSize(400, 300));
    EXPECT_TRUE(pFrame->acceptDrops());
    EXPECT_EQ(GetMainFrame()->GetStatusPaneText(0), QStringLiteral("Press F1 for help"));

    // Dialogs that ask for a local folder get the folder picker.
    bool bPicker = false;
    // Must be registered before PickFolder, which does not return until the dialog is closed.
    // Rejecting the dialog leads to the result -1.
    WhenShown([&bPicker](QWidget* pWindow) {
        bPicker = dynamic_cast<CPathDialog*>(pWindow) != nullptr;
        static_cast<QDialog*>(pWindow)->reject();
    });
    QString strFolder;
    EXPECT_EQ(CDlgSelectUpload::PickFolder("Select Directory", "Please select a directory:", strFolder), -1);
    EXPECT_TRUE(bPicker);

    // Leaves a parsed pattern behind, so that the segment count of 0 after exit proves a reset and
    // not just an unused parser.
    ASSERT_EQ(g_regularParser.ParseRegularExpression("a[0-9]"), 1);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(g_regularParser.GetSegmentCount(), 0) << "the pattern engine is reset";
    EXPECT_EQ(g_pMainFrame, nullptr);
    EXPECT_EQ(GetMainFrameServices(), nullptr);
    EXPECT_EQ(g_pScratchBuffer, nullptr);
    EXPECT_EQ(GetAppImageList(), nullptr);
    EXPECT_EQ(app.m_pImageList, nullptr);
    EXPECT_EQ(g_pWorkBufferA, nullptr);
    EXPECT_EQ(g_pszFileTypeFilter, nullptr);
    // The default passed is 0, so 2 can only come from the stored profile, which still holds it
    // after exit.
    EXPECT_EQ(GetProfileInt("Settings", "PreviewPages", 0), 2);
}

// The program's chooser: what it stores is the language loaded; the frame
// then writes the toolkit's resource file of that language, and command
// 32851 shows the chooser again.
TEST_F(StartupTest, TheLanguageChosenAtStartUpTranslatesItsTexts)
{
    // Puts the real chooser in place of the recorder, so this start-up opens a modal dialog that
    // the test has to answer.
    g_startupHooks.chooseLanguage = RunLanguageChooser;
    CVorlindelApp app({});
    g_szProgramDir = m_tmp.path();
    // The chooser offers this file as the language "Test". The last pair translates a file name,
    // which decides that the resource file written is ToolkitPro.ResourceDe.xml.
    WriteFileBytes(m_tmp.path() + "/Test.properties",
                   "Press F1 for help<<>>F1 hilft\r\n&File<<>>&Datei\r\n"
                   "ToolkitPro.ResourceEn.xml<<>>ToolkitPro.ResourceDe.xml\r\n");
    // The template the frame fills in: its strings and menus go between the opening line and the
    // menu 9121, as the checks on the start and end of the written file show.
    WriteFileBytes(m_tmp.path() + "/ToolkitPro.ResourceDe.xml", "<r>\r\n\t<menu id=\"9121\">\r\n</r>\r\n");
    QTimer watchdog;
    // If the answer below fails, the modal dialog would block the test for good; the timer closes
    // it and reports the text.
    CloseModalWindowsOnTimeout(watchdog, "the chooser stayed open");
    watchdog.start();
    // Finds the list and the button by their object names, "1102" and "1". The row is selected
    // before the click because the click accepts the current choice. A failed assertion leaves
    // only this lambda, with the dialog still open.
    auto choose = [](QWidget* pDialog) {
        auto* pList = pDialog->findChild<QListWidget*>(QStringLiteral("1102"));
        ASSERT_NE(pList, nullptr);
        ASSERT_EQ(pList->count(), 1);
        pList->setCurrentRow(0);
        pDialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
    };
    WhenShown(choose);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(CGlobalComponent::GetConfigValue(g_strLanguageKey), "Test");
    EXPECT_EQ(GetMainFrame()->GetStatusPaneText(0), QStringLiteral("F1 hilft"));
    EXPECT_EQ(GetMainFrame()->menuBar()->actions().value(0)->text(), QStringLiteral("&Datei"));
    const QByteArray written = ReadFileBytes(DataDir() + "/ToolkitPro.ResourceDe.xml");
    EXPECT_TRUE(written.startsWith("<r>\r\n\t<string id=\"57600\" value=\"Create a new document\"/>\r\n")) << written.left(80).constData();
    // The ampersand of "&Datei" has to be escaped in XML, hence "&amp;Datei".
    EXPECT_TRUE(written.contains("    <menuitem caption=\"&amp;Datei\">\r\n"));
    EXPECT_TRUE(written.endsWith("</menu>\r\n\t<menu id=\"9121\">\r\n</r>\r\n"));

    // A recorder of its own, so that the lists compared below hold only the box raised by the
    // command.
    MessageRecorder boxes;
    // The answer is registered again for the second dialog, before the command that opens it.
    WhenShown(choose);
    GetMainFrame()->ExecuteCommand(32851);
    EXPECT_EQ(boxes.texts, QStringList{"The new setting will take effect after re-start Corvantis!"});
    EXPECT_EQ(boxes.captions, QStringList{"Corvantis"});
    app.ExitInstance();
    // The translator and the language map are global; left in place, they could turn the texts a
    // later test expects into those of this language.
    SetTextTranslator(nullptr);
    g_mapLanguage.clear();
}

}  // namespace
