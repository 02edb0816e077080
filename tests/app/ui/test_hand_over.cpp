// The single-instance hand-over between processes: this test program is
// the running instance (or not), the built program is started beside it.

#include "app/single_instance.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "platform/app_services.h"
#include "app/instance_channel.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "shellext/kubrix_ext.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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
    EXPECT_EQ(pFrame->GetDocumentCount(), nBefore + 2);
    EXPECT_FALSE(pFrame->isMinimized());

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
    KubrixSetProgramDirForTesting(QFileInfo(QStringLiteral(CV_CORVANTIS_BINARY)).absolutePath().toStdString());
    int nExit = -2;
    ext.SetLauncher([&](const std::string& program, const std::vector<std::string>& args) {
        QStringList list;
        for (const std::string& a : args)
            list << QString::fromStdString(a);
        nExit = WaitForEnd(Start(list, QString::fromStdString(program)));
        return true;
    });
    ASSERT_EQ(ext.Initialize({other.toStdString(), notes.toStdString()}), K_S_OK);
    EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    KubrixSetProgramDirForTesting("");
    EXPECT_EQ(nExit, 0);
    EXPECT_NE(pFrame->FindDocumentByPath(other), nullptr);
    EXPECT_EQ(pFrame->GetDocumentCount(), nBefore + 1);
    EXPECT_EQ(nQuestions, 1);
    EXPECT_TRUE(HandOffFiles().isEmpty());

    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(IsInstanceServerListening());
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
    EXPECT_TRUE(HandOffFiles().isEmpty()) << "the running instance took the file";
}

// The running instance takes the file and asks whether to re-open it; the
// question stays. The second start gives up at its bound and ends without a
// window of its own.
TEST_F(HandOverTest, AHandOverUnansweredInTimeEndsTheSecondStart)
{
    const QString notes = WriteFile("notes.txt");
    QProcess* p = Start({"notes.txt"});
    ASSERT_TRUE(WaitForOtherInstance()) << p->readAllStandardError().toStdString();

    // A bound far below the program's, so the test does not wait for it.
    SetInstanceBoundsForTests(0, 0, 3000, 0);
    CVorlindelApp second({notes});
    EXPECT_FALSE(second.InitInstance());
    SetInstanceBoundsForTests(0, 0, 0, 0);
    ReleaseOpenLock();
    EXPECT_TRUE(second.HandedOver());
    EXPECT_EQ(GetMainFrame(), nullptr) << "no window of its own";
    EXPECT_TRUE(HandOffFiles().isEmpty()) << "the running instance took the file";
    // The running instance is there still, with its question.
    EXPECT_EQ(p->state(), QProcess::Running);
    EXPECT_TRUE(WaitForOtherInstance());

    // Nobody took the file (the instance is gone): the start opens it itself.
    p->kill();
    p->waitForFinished(5000);
    CVorlindelApp third({notes});
    ASSERT_TRUE(third.InitInstance());
    ASSERT_NE(GetMainFrame(), nullptr);
    EXPECT_NE(GetMainFrame()->FindDocumentByPath(notes), nullptr);
    third.ExitInstance();
}

}  // namespace
