// The single-instance hand-over between processes: this test program is
// the running instance (or not), the built program is started beside it.

#include "app/hand_off.h"
#include "app/single_instance.h"
#include "app/startup_hooks.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "platform/app_services.h"
#include "app/instance_channel.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "shellext/kubrix_ext.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"
#include "text/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

extern char** environ;

namespace {

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        QDir().mkpath(m_tmp.path() + "/tmp");
        ASSERT_EQ(::mkdir(QFile::encodeName(m_tmp.path() + "/run").constData(), 0700), 0);
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
        // The data folder the programs compute from the sandbox.
        g_szDataDir = DataDir();
        QDir().mkpath(g_szDataDir);
        // A pinned font with its width cache, so that no start measures it.
        WriteFileBytes(DataDir() + "/FONT.XML",
                       "<CV Name=\"DejaVu Sans Mono\" Weight=\"400\" Italic=\"0\" Height=\"-13\" CharSet=\"0\"/>");
        WriteFileBytes(DataDir() + "/FONT_WIDTH.DATA", QByteArray("8|").repeated(65536));
        // A language is set, so the programs ask for none.
        WriteFileBytes(DataDir() + "/CONFIG.DATA", "LANGUAGE_NAME<<>>English\r\n");
    }
    void TearDown() override
    {
        for (QProcess* p : m_processes) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }

    QString DataDir() const { return m_tmp.path() + "/share/Corvantis"; }
    QStringList HandOffFiles() const { return QDir(DataDir()).entryList({"O_P_*"}, QDir::Files); }
    QString WriteFile(const QString& name)
    {
        const QString path = m_tmp.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("some text\n");
        return path;
    }

    QProcess* Start(const QStringList& args, const QString& program = QStringLiteral(CV_CORVANTIS_BINARY))
    {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR", "XDG_RUNTIME_DIR"})
            env.insert(name, qEnvironmentVariable(name));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(m_tmp.path());
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        m_processes.push_back(p);
        return p;
    }
    // The library starts the built program from its folder; nExit takes
    // that start's exit code.
    void LaunchTheBuiltProgram(CKubrixExt& ext, int& nExit)
    {
        KubrixSetProgramDirForTesting(QFileInfo(QStringLiteral(CV_CORVANTIS_BINARY)).absolutePath().toStdString());
        ext.SetLauncher([this, &nExit](const std::string& program, const std::vector<std::string>& args) {
            QStringList list;
            for (const std::string& a : args)
                list << QString::fromStdString(a);
            nExit = WaitForEnd(Start(list, QString::fromStdString(program)));
            return true;
        });
    }
    // Runs this process's event loop (the running instance answers in it)
    // until the other process ends; its exit code, or -1.
    static int WaitForEnd(QProcess* p)
    {
        QElapsedTimer t;
        t.start();
        while (p->state() != QProcess::NotRunning && t.elapsed() < 120000)
            QTest::qWait(20);
        if (p->state() != QProcess::NotRunning || p->exitStatus() != QProcess::NormalExit)
            return -1;
        return p->exitCode();
    }
    // Starts the built program with arguments given as bytes (QProcess
    // passes text only); its pid.
    static pid_t StartWithBytes(const QList<QByteArray>& args)
    {
        QByteArray program = CV_CORVANTIS_BINARY;
        std::vector<char*> argv{program.data()};
        QList<QByteArray> copies = args;
        for (QByteArray& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }
    // Runs the event loop until the process ends; its exit code, or -1.
    static int WaitForEnd(pid_t pid)
    {
        QElapsedTimer t;
        t.start();
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (t.elapsed() > 120000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            QTest::qWait(20);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static bool WaitFor(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000)
            QTest::qWait(20);
        return done();
    }
    // The text of the open document of the path.
    static QByteArray DocumentText(const QString& path)
    {
        CChildFrame* pChild = GetMainFrame() ? GetMainFrame()->FindChildByPath(path) : nullptr;
        CDynamicBuffer* pBuffer = pChild && pChild->GetView() ? pChild->GetView()->GetBuffer() : nullptr;
        if (!pBuffer)
            return "<not open>";
        QByteArray bytes(pBuffer->GetTotalLength(), '\0');
        pBuffer->ReadData(0, bytes.data(), bytes.size());
        return bytes;
    }
    // Waits until another instance of the data folder answers.
    static bool WaitForOtherInstance()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000) {
            for (const QString& socket : ListInstanceSockets(g_szDataDir))
                if (AskInstance(socket, "Corvantis Validation", 1000, 2000))
                    return true;
            QTest::qWait(50);
        }
        return false;
    }

    QTemporaryDir m_tmp;
    MessageRecorder m_boxes;
    std::vector<QProcess*> m_processes;
};

TEST_F(HandOverTest, ASecondStartHandsItsFileToTheRunningInstanceAndEnds)
{
    const QString notes = WriteFile("notes.txt");
    CVorlindelApp app({});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* pFrame = GetMainFrame();
    ASSERT_NE(pFrame, nullptr);
    ASSERT_TRUE(IsInstanceServerListening());
    const int nBefore = pFrame->GetDocumentCount();

    // Files named relative to the second process's own folder: every one
    // opens, in the order named.
    const QString other = WriteFile("other");
    pFrame->showMinimized();
    QProcess* p = Start({"notes.txt", "other"});
    EXPECT_EQ(WaitForEnd(p), 0) << p->readAllStandardError().toStdString();
    // Answered at once, it ended before the files opened here.
    EXPECT_TRUE(WaitFor([&] { return pFrame->GetDocumentCount() == nBefore + 2; }));
    EXPECT_NE(pFrame->FindDocumentByPath(notes), nullptr);
    EXPECT_NE(pFrame->FindDocumentByPath(other), nullptr);
    EXPECT_EQ(pFrame->GetDocumentCount(), nBefore + 2);
    ASSERT_NE(pFrame->GetActiveView(), nullptr);
    EXPECT_EQ(pFrame->GetActiveView()->GetDocument()->GetFilePath(), other) << "the last named comes last";
    EXPECT_FALSE(pFrame->isMinimized()) << "the instance comes to the front";
    EXPECT_TRUE(pFrame->isActiveWindow());
    EXPECT_TRUE(HandOffFiles().isEmpty());

    // "DUMMY" without a hand-off file: to the front, nothing opened.
    pFrame->showMinimized();
    p = Start({"DUMMY"});
    EXPECT_EQ(WaitForEnd(p), 0);
    EXPECT_TRUE(WaitFor([&] { return !pFrame->isMinimized(); }));
    EXPECT_EQ(pFrame->GetDocumentCount(), nBefore + 2);

    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(IsInstanceServerListening());
}

TEST_F(HandOverTest, TheContextMenuLibraryHandsItsFilesToTheRunningInstance)
{
    const QString notes = WriteFile("notes.txt");
    CVorlindelApp app({notes});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* pFrame = GetMainFrame();
    ASSERT_NE(pFrame, nullptr);
    const int nBefore = pFrame->GetDocumentCount();
    ASSERT_NE(pFrame->FindDocumentByPath(notes), nullptr);

    // The library's writer and start: both of its files open here; the one
    // already open is asked about once and, answered No, only activated.
    const QString other = WriteFile("other file.txt");
    int nQuestions = 0;
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        ++nQuestions;
        if (auto* b = w->findChild<QPushButton*>("no"))
            QTest::mouseClick(b, Qt::LeftButton);
    });
    answerer.start();
    CKubrixExt ext;
    int nExit = -2;
    LaunchTheBuiltProgram(ext, nExit);
    ASSERT_EQ(ext.Initialize({other.toStdString(), notes.toStdString()}), K_S_OK);
    EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    KubrixSetProgramDirForTesting("");
    EXPECT_EQ(nExit, 0);
    EXPECT_TRUE(WaitFor([&] { return nQuestions == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_NE(pFrame->FindDocumentByPath(other), nullptr);
    EXPECT_EQ(pFrame->GetDocumentCount(), nBefore + 1);
    EXPECT_EQ(nQuestions, 1);
    EXPECT_TRUE(HandOffFiles().isEmpty());

    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(IsInstanceServerListening());
}

// A fresh account: neither the data folder nor the folder above it exists
// before the editor's first start. The library makes them as the editor
// does and hands the file over; the editor it starts opens it.
TEST_F(HandOverTest, OnAFreshAccountTheContextMenuLibrarysFileOpens)
{
    const QString notes = WriteFile("new.txt");
    const QString share = m_tmp.path() + "/fresh/share";
    const QString fresh = share + "/Corvantis";
    setenv("XDG_DATA_HOME", QFile::encodeName(share).constData(), 1);
    CKubrixExt ext;
    std::vector<std::string> messages;
    ext.SetNotifier([&](const std::string& text, const std::string&) { messages.push_back(text); });
    std::vector<std::string> started;
    ext.SetLauncher([&](const std::string& program, const std::vector<std::string>& args) {
        started.push_back(program);
        started.insert(started.end(), args.begin(), args.end());
        return true;
    });
    KubrixSetProgramDirForTesting(QFileInfo(QStringLiteral(CV_CORVANTIS_BINARY)).absolutePath().toStdString());
    ASSERT_EQ(ext.Initialize({notes.toStdString()}), K_S_OK);
    EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    KubrixSetProgramDirForTesting("");
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1], "DUMMY");
    for (const QString& folder : {fresh, share, m_tmp.path() + "/fresh"}) {
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0) << folder.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder.toStdString();
    }
    EXPECT_EQ(QDir(fresh).entryList({"O_P_*"}, QDir::Files).size(), 1);

    // The started editor, here in this process. Its pinned font and
    // language only spare the start a measurement and a question.
    for (const char* name : {"FONT.XML", "FONT_WIDTH.DATA", "CONFIG.DATA"})
        ASSERT_TRUE(QFile::copy(DataDir() + "/" + name, fresh + "/" + name)) << name;
    CVorlindelApp app({QString::fromStdString(started[1])});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(g_szDataDir, fresh);
    CMainFrame* pFrame = GetMainFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_TRUE(WaitFor([&] { return pFrame->FindDocumentByPath(notes) != nullptr; }));
    EXPECT_EQ(DocumentText(notes), "some text\n");
    EXPECT_TRUE(QDir(fresh).entryList({"O_P_*"}, QDir::Files).isEmpty());
    app.ExitInstance();
}

TEST_F(HandOverTest, WithNoneRunningTheStartedProcessBecomesTheInstanceAndTwoAreCounted)
{
    QProcess* p = Start({"DUMMY"});
    ASSERT_TRUE(WaitForOtherInstance()) << p->readAllStandardError().toStdString();
    EXPECT_EQ(p->state(), QProcess::Running);

    // This process starts without a file: it neither waits for the lock
    // nor asks; with the other one there are two.
    CVorlindelApp app({});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(CountRunningInstances(), 2);
    EXPECT_EQ(g_nOtherInstanceCount, 2);
    app.ExitInstance();

    p->kill();
    p->waitForFinished(5000);
    // Its socket stays behind, stale: a start now becomes the instance.
    const QString notes = WriteFile("notes.txt");
    CVorlindelApp second({notes});
    ASSERT_TRUE(second.InitInstance());
    ASSERT_NE(GetMainFrame(), nullptr);
    EXPECT_NE(GetMainFrame()->FindDocumentByPath(notes), nullptr);
    EXPECT_EQ(CountRunningInstances(), 1);
    second.ExitInstance();
}

TEST_F(HandOverTest, TwoFilesNamedAtTheFirstStartOpenTwoDocuments)
{
    const QString a = WriteFile("a.txt"), b = WriteFile("README");
    CVorlindelApp app({a, b});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* pFrame = GetMainFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(pFrame->GetDocumentCount(), 2);
    EXPECT_NE(pFrame->FindDocumentByPath(a), nullptr);
    EXPECT_NE(pFrame->FindDocumentByPath(b), nullptr);
    ASSERT_NE(pFrame->GetActiveView(), nullptr);
    EXPECT_EQ(pFrame->GetActiveView()->GetDocument()->GetFilePath(), b);
    EXPECT_TRUE(HandOffFiles().isEmpty());
    app.ExitInstance();
}

// A second start hands its file over before it reads the settings: a
// settings file that cannot be read gives the second start no box of its
// own and no copy kept beside it; the running program opens the file.
TEST_F(HandOverTest, ASecondStartHandsItsFileOverBeforeAnySettingsMessage)
{
    const QString notes = WriteFile("notes.txt");
    QProcess* p = Start({});
    ASSERT_TRUE(WaitForOtherInstance()) << p->readAllStandardError().toStdString();

    const QByteArray unreadable("\xFF\xFE\x00\x01not one setting\xC0\x80", 22);
    WriteFileBytes(DataDir() + "/CONFIG.DATA", unreadable);
    g_mapConfig.clear();
    g_bConfigLoaded = 0;
    g_bConfigUnreadableTold = 0;
    CVorlindelApp second({notes});
    EXPECT_FALSE(second.InitInstance());
    ReleaseOpenLock();
    EXPECT_TRUE(second.HandedOver());
    EXPECT_EQ(GetMainFrame(), nullptr) << "no window of its own";
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
    EXPECT_EQ(g_bConfigLoaded, 0) << "the settings were never read";
    EXPECT_TRUE(QDir(DataDir()).entryList({"CONFIG.DATA.unreadable*"}, QDir::Files).isEmpty());
    EXPECT_TRUE(WaitFor([&] { return HandOffFiles().isEmpty(); })) << "the running instance took the file";
}

// An instance that took the files but does not answer in time (its loop
// held up) opens them: the start ends without a window of its own. Files
// nobody took are opened by the start itself.
TEST_F(HandOverTest, AStartWhoseFilesWereTakenEndsEvenWithoutAnAnswer)
{
    const QString notes = WriteFile("notes.txt");
    // A socket of a live process that takes every hand-off file when asked
    // and then stays silent.
    const QString socket = InstanceSocketDir() + "/" + InstanceSocketKey(g_szDataDir) + "." +
                           QString::number(::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socket);
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::atomic<bool> bTakes{true}, bStop{false};
    std::thread silent([&] {
        for (;;) {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[256];
            if (::read(c, buf, sizeof buf) > 0 && bTakes)
                for (const QString& file : ListHandOffFiles())
                    TakeHandOffFile(file);
            // Silent until the client gives up.
            while (!bStop && ::recv(c, buf, sizeof buf, MSG_DONTWAIT) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(c);
        }
    });

    // A bound far below the program's, so the test does not wait for it.
    SetInstanceBoundsForTests(0, 0, 3000, 0);
    {
        CVorlindelApp second({notes});
        EXPECT_FALSE(second.InitInstance());
        ReleaseOpenLock();
        EXPECT_TRUE(second.HandedOver());
        EXPECT_EQ(GetMainFrame(), nullptr) << "no window of its own";
        EXPECT_TRUE(HandOffFiles().isEmpty());
    }

    // Nobody takes the file: the start opens it itself.
    bTakes = false;
    CVorlindelApp third({notes});
    ASSERT_TRUE(third.InitInstance());
    SetInstanceBoundsForTests(0, 0, 0, 0);
    ASSERT_NE(GetMainFrame(), nullptr);
    EXPECT_NE(GetMainFrame()->FindDocumentByPath(notes), nullptr);
    third.ExitInstance();
    bStop = true;
    ::shutdown(listener, SHUT_RDWR);
    silent.join();
    ::close(listener);
    ::unlink(name.constData());
}

// A burst of starts while the instance shows the message of a file it
// cannot open (a folder): every start is answered at once and ends, the
// box stays, and afterwards the instance opens every other file, one
// message for each that fails (a FIFO too). No start becomes an instance.
TEST_F(HandOverTest, ABurstOfStartsUnderAHandOversOwnMessageEndsAndOneInstanceOpensEveryFile)
{
    CVorlindelApp app({});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* pFrame = GetMainFrame();
    ASSERT_NE(pFrame, nullptr);
    ASSERT_TRUE(QDir().mkpath(m_tmp.path() + "/k"));
    QStringList names;
    for (int i = 1; i <= 20; ++i)
        names << QString("k/c%1.txt").arg(i, 2, 10, QChar(u'0'));
    for (const QString& name : names)
        if (name != "k/c05.txt" && name != "k/c12.txt")
            WriteFile(name);
    const QString folder = m_tmp.path() + "/k/c05.txt", fifo = m_tmp.path() + "/k/c12.txt";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // The first message is a real box with its own loop; the other
    // nineteen start under it, within a tenth of a second, and the box
    // stays until every start has ended.
    QStringList messages;
    std::vector<QProcess*> starts;
    bool bAllEndedUnderTheBox = false;
    SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
        messages << text;
        if (messages.size() > 1)
            return IDOK;
        QDialog box(pFrame->GetFrameWindow());
        box.setModal(true);
        QTimer::singleShot(0, &box, [&] {
            for (const QString& name : names)
                if (name != "k/c05.txt")
                    starts.push_back(Start({name}));
        });
        QTimer poll;
        QElapsedTimer t;
        t.start();
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            bAllEndedUnderTheBox = starts.size() == 20 && std::all_of(starts.begin(), starts.end(), [](QProcess* p) {
                                       return p->state() == QProcess::NotRunning;
                                   });
            if (bAllEndedUnderTheBox || t.elapsed() > 60000)
                box.accept();
        });
        poll.start(20);
        box.exec();
        return IDOK;
    });
    starts.push_back(Start({"k/c05.txt"}));
    ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }));
    EXPECT_TRUE(bAllEndedUnderTheBox);
    for (QProcess* p : starts) {
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    EXPECT_TRUE(WaitFor([&] { return pFrame->GetDocumentCount() == 18 && messages.size() == 2; }))
        << messages.join("|").toStdString();
    for (const QString& name : names) {
        const QString path = m_tmp.path() + "/" + name;
        EXPECT_EQ(pFrame->FindDocumentByPath(path) != nullptr, path != folder && path != fifo) << name.toStdString();
    }
    ASSERT_EQ(messages.size(), 2) << messages.join("|").toStdString();
    EXPECT_EQ(messages.filter(folder).size(), 1) << messages.join("|").toStdString();
    EXPECT_EQ(messages.filter(fifo).size(), 1) << messages.join("|").toStdString();
    EXPECT_TRUE(HandOffFiles().isEmpty());
    EXPECT_EQ(CountRunningInstances(), 1) << "no start became an instance";
    SetMessageBoxHandler({});
    app.ExitInstance();
}

// Starts that come while the first start shows a box of its own start-up
// (the language chooser of a new data folder, the message of a settings
// file that cannot be read), whether or not the first start named a file:
// each is answered and ends under the box, and once the box is answered
// the first start holds every file. The box came before the instance
// listened: every start waited out the lock, found no instance and became
// one with a box of its own.
TEST_F(HandOverTest, StartsDuringTheFirstStartsOwnBoxEndAndItHoldsEveryFile)
{
    const struct {
        const char* name;
        bool bOwnFile;
        bool bUnreadableSettings;
    } cases[] = {
        {"chooser", false, false},
        {"chooser-of-a-start-with-a-file", true, false},
        {"unreadable-settings", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(m_tmp.path() + "/" + c.name));
        QStringList names;
        for (int i = 1; i <= 8; ++i)
            names << QString("%1/f%2.txt").arg(c.name).arg(i);
        for (const QString& name : names)
            WriteFile(name);
        const QString own = WriteFile(QString("%1/own.txt").arg(c.name));
        // A new data folder: no language chosen yet, or a settings file
        // that cannot be read.
        QFile::remove(DataDir() + "/CONFIG.DATA");
        if (c.bUnreadableSettings)
            WriteFileBytes(DataDir() + "/CONFIG.DATA", QByteArray("\xFF\xFE\x00\x01not one setting\xC0\x80", 22));
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
        g_bConfigUnreadableTold = 0;

        // The first box runs its own loop; the starts come under it, all
        // at once, and it stays until every one has ended.
        std::vector<QProcess*> starts;
        int nBoxes = 0;
        bool bAllEndedUnderTheBox = false;
        QElapsedTimer took;
        const auto underTheBox = [&] {
            if (++nBoxes > 1)
                return;
            QDialog box;
            box.setModal(true);
            QTimer::singleShot(0, &box, [&] {
                took.start();
                for (const QString& name : names)
                    starts.push_back(Start({name}));
            });
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &box, [&] {
                bAllEndedUnderTheBox =
                    starts.size() == size_t(names.size()) && std::all_of(starts.begin(), starts.end(), [](QProcess* p) {
                        return p->state() == QProcess::NotRunning;
                    });
                if (bAllEndedUnderTheBox || took.elapsed() > 30000)
                    box.accept();
            });
            poll.start(20);
            box.exec();
        };
        QStringList messages;
        g_startupHooks.chooseLanguage = c.bUnreadableSettings ? std::function<void()>() : underTheBox;
        SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
            messages << text;
            if (c.bUnreadableSettings)
                underTheBox();
            return IDOK;
        });

        CVorlindelApp app(c.bOwnFile ? QStringList{own} : QStringList{});
        ASSERT_TRUE(app.InitInstance());
        g_startupHooks.chooseLanguage = {};
        EXPECT_EQ(nBoxes, 1) << messages.join("|").toStdString();
        EXPECT_TRUE(bAllEndedUnderTheBox) << "after " << took.elapsed() << " ms";
        for (QProcess* p : starts) {
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
        CMainFrame* pFrame = GetMainFrame();
        ASSERT_NE(pFrame, nullptr);
        EXPECT_TRUE(WaitFor([&] { return pFrame->GetDocumentCount() == names.size() + (c.bOwnFile ? 1 : 0); }));
        for (const QString& name : names)
            EXPECT_NE(pFrame->FindDocumentByPath(m_tmp.path() + "/" + name), nullptr) << name.toStdString();
        EXPECT_EQ(pFrame->FindDocumentByPath(own) != nullptr, c.bOwnFile);
        EXPECT_TRUE(HandOffFiles().isEmpty());
        EXPECT_EQ(CountRunningInstances(), 1) << "no start became an instance";
        EXPECT_EQ(messages.size(), c.bUnreadableSettings ? 1 : 0) << messages.join("|").toStdString();
        SetMessageBoxHandler({});
        app.ExitInstance();
        for (QProcess* p : starts)
            p->kill();
    }
}

// An instance killed under its language chooser, after it answered a start:
// its socket stays, stale, and the next starts are not held up by it; the
// file it was answered for waits in the data folder and the next instance
// opens it.
TEST_F(HandOverTest, AnInstanceKilledUnderItsChooserLeavesNothingThatHoldsUpLaterStarts)
{
    QFile::remove(DataDir() + "/CONFIG.DATA");
    const QString a = WriteFile("a.txt"), b = WriteFile("b.txt");
    QProcess* first = Start({});
    QElapsedTimer t;
    t.start();
    bool bListening = false;
    while (!bListening && t.elapsed() < 30000 && first->state() == QProcess::Running) {
        for (const QString& socket : ListInstanceSockets(g_szDataDir))
            bListening = bListening || AskInstance(socket, "Corvantis Validation", 1000, 2000);
        QTest::qWait(50);
    }
    ASSERT_TRUE(bListening) << "listening under its chooser";
    EXPECT_EQ(WaitForEnd(Start({"a.txt"})), 0);
    EXPECT_EQ(HandOffFiles().size(), 1) << "waiting for the chooser to end";
    first->kill();
    first->waitForFinished(5000);
    EXPECT_EQ(ListInstanceSockets(g_szDataDir).size(), 0) << "its socket is taken away as stale";

    WriteFileBytes(DataDir() + "/CONFIG.DATA", "LANGUAGE_NAME<<>>English\r\n");
    g_mapConfig.clear();
    g_bConfigLoaded = 0;
    CVorlindelApp app({});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* pFrame = GetMainFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_NE(pFrame->FindDocumentByPath(a), nullptr);
    EXPECT_EQ(WaitForEnd(Start({"b.txt"})), 0);
    EXPECT_TRUE(WaitFor([&] { return pFrame->FindDocumentByPath(b) != nullptr; }));
    EXPECT_TRUE(HandOffFiles().isEmpty());
    app.ExitInstance();
}

// Names holding "?", a line break, a leading dash or a byte that is not
// UTF-8 open their own files: at a first start, handed to the running
// instance from the command line, and through the context-menu library.
// "f what?.txt" once opened "f what" beside it.
TEST_F(HandOverTest, EveryNameReachesItsOwnDocumentWhateverItsBytes)
{
    WriteFile("f what");
    const QList<QByteArray> names{"f what?.txt", "notes?", "new\nline.txt", "-dash.txt", "caf\xE9.txt"};
    QList<QByteArray> paths;
    for (const QByteArray& name : names) {
        paths << QFile::encodeName(m_tmp.path()) + "/" + name;
        WriteNativeFile(paths.last(), "text of " + name + "\n");
    }
    const auto allOpen = [&] {
        for (const QByteArray& path : paths)
            if (DocumentText(PathFromNative(path)) != "text of " + path.mid(path.lastIndexOf('/') + 1) + "\n")
                return false;
        return GetMainFrame()->GetDocumentCount() == int(paths.size());
    };
    const auto closeAll = [] {
        for (CChildFrame* pChild : GetMainFrame()->DocumentFrames())
            pChild->GetDocument()->CloseWithoutPrompt();
        QApplication::processEvents();
    };

    QStringList arguments;
    for (const QByteArray& path : paths)
        arguments << PathFromNative(path);
    CVorlindelApp app(arguments);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_NE(GetMainFrame(), nullptr);
    EXPECT_TRUE(allOpen()) << "at the first start";
    closeAll();

    EXPECT_EQ(WaitForEnd(StartWithBytes(paths)), 0);
    EXPECT_TRUE(WaitFor(allOpen)) << "handed over from the command line";
    closeAll();

    CKubrixExt ext;
    int nExit = -2;
    LaunchTheBuiltProgram(ext, nExit);
    std::vector<std::string> selection;
    for (const QByteArray& path : paths)
        selection.push_back(path.toStdString());
    ASSERT_EQ(ext.Initialize(selection), K_S_OK);
    EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    KubrixSetProgramDirForTesting("");
    EXPECT_EQ(nExit, 0);
    EXPECT_TRUE(WaitFor(allOpen)) << "handed over by the library";

    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
    EXPECT_TRUE(HandOffFiles().isEmpty());
    app.ExitInstance();
}

}  // namespace
