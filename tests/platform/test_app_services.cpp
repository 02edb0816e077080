/*
 * Exercises message boxes, last-error text, the modified mark in titles, the cancel flag and the
 * application folders. The box tests install a handler that records each call and returns a
 * scripted answer, so both what is shown and what comes back can be checked. The folder tests
 * point HOME and XDG_DATA_HOME into a temporary directory before calling InitAppFolders, then look
 * at the globals it fills and at the disk. Handler, translator, cancel flag and environment are
 * process-wide, so whatever a test changes has to be put back for the next one.
 */
#include "platform/app_services.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Shown {
    QString text;
    QString caption;
    unsigned type;
};

// Records every box and answers from a script.
class Boxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_shown.push_back({text, caption, type});
            return m_answer;
        });
    }
    void TearDown() override
    {
        // The handler captures this, so it must be gone before the fixture is destroyed; a later
        // box would otherwise write into a dead object.
        SetMessageBoxHandler(nullptr);
        SetTextTranslator(nullptr);
    }
    std::vector<Shown> m_shown;
    int m_answer = IDOK;
};

// Leaves a visible trace on whatever passes through it: a translated "Corvantis" would arrive as
// "<Corvantis>", so an unchanged string proves that the translator was bypassed.
QString German(const QString& s)
{
    return s == QStringLiteral("Error") ? QStringLiteral("Fehler") : QStringLiteral("<") + s + u'>';
}

TEST_F(Boxes, ShowMessageBoxUsesProgramCaptionAndUntranslatedText)
{
    SetTextTranslator(&German);
    // Differs from the default IDOK, so the value returned can only have come from the handler.
    m_answer = IDNO;
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Exception in CDynamicBuffer::CDynamicBuffer()"), MB_YESNO | MB_ICONQUESTION),
              IDNO);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, QStringLiteral("Exception in CDynamicBuffer::CDynamicBuffer()"));
    EXPECT_EQ(m_shown[0].caption, QStringLiteral("Corvantis"));
    EXPECT_EQ(m_shown[0].type, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(Boxes, ShowLastErrorShowsSystemTextUnderProductCaption)
{
    errno = ENOENT;
    ShowLastError();
    // Checked straight after the call, before other library calls can change errno. Showing the
    // box must not cost the caller its error code.
    EXPECT_EQ(errno, ENOENT);
    SetTextTranslator(&German);
    errno = ENOSPC;
    ShowLastError();
    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(m_shown[0].text, QStringLiteral("No such file or directory"));
    EXPECT_EQ(m_shown[0].caption, QStringLiteral("Corvantis"));
    EXPECT_EQ(m_shown[0].type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(m_shown[1].text, QStringLiteral("No space left on device"));
    EXPECT_EQ(m_shown[1].caption, QStringLiteral("Corvantis"));
    EXPECT_EQ(TranslateText(QStringLiteral("x")), QStringLiteral("<x>"));
    SetTextTranslator(nullptr);
    EXPECT_EQ(TranslateText(QStringLiteral("x")), QStringLiteral("x"));
}

TEST_F(Boxes, ShowMessageAlwaysCarriesTheProductName)
{
    m_answer = IDYES;
    // The second argument is "Error", yet the recorded caption is still the product name.
    EXPECT_EQ(ShowMessage(QStringLiteral("Save?"), QStringLiteral("Error"), MB_YESNOCANCEL | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Done"), MB_OK), IDYES);
    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(m_shown[0].caption, QStringLiteral("Corvantis"));
    EXPECT_EQ(m_shown[0].type, MB_YESNOCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(m_shown[1].caption, QStringLiteral("Corvantis"));

    errno = EACCES;
    QString text;
    // The text comes back twice, as the return value and through the reference, and errno must
    // survive here too.
    EXPECT_EQ(GetLastErrorText(text), QStringLiteral("Permission denied"));
    EXPECT_EQ(text, QStringLiteral("Permission denied"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(m_shown.size(), 2u) << "the text is not shown";
    EXPECT_EQ(IsOldWindows(), 0);
}

TEST(MarkModifiedTitle, AddsRemovesOrTogglesTheMark)
{
    // Both flags together mean toggle. Adding is idempotent, while removing takes off a single
    // mark, so "a.txt**" becomes "a.txt*" and not "a.txt".
    const struct {
        const char* title;
        int flags;
        const char* result;
    } cases[] = {
        {"a.txt", MARK_MODIFIED_ADD, "a.txt*"},
        {"a.txt*", MARK_MODIFIED_ADD, "a.txt*"},
        {"a.txt*", MARK_MODIFIED_REMOVE, "a.txt"},
        {"a.txt", MARK_MODIFIED_REMOVE, "a.txt"},
        {"a.txt", MARK_MODIFIED_ADD | MARK_MODIFIED_REMOVE, "a.txt*"},
        {"a.txt*", MARK_MODIFIED_ADD | MARK_MODIFIED_REMOVE, "a.txt"},
        {"a.txt**", MARK_MODIFIED_REMOVE, "a.txt*"},
        {"", MARK_MODIFIED_REMOVE, ""},
        {"", MARK_MODIFIED_ADD, "*"},
        {"a.txt", 0, "a.txt"},
    };
    for (const auto& c : cases) {
        // Starts with old content so that a result left unwritten shows up, above all where the
        // expected title is empty.
        QString out = QStringLiteral("old");
        EXPECT_EQ(MarkModifiedTitle(out, QString::fromLatin1(c.title), c.flags), QString::fromLatin1(c.result))
            << c.title << ' ' << c.flags;
        EXPECT_EQ(out, QString::fromLatin1(c.result));
    }
}

TEST(MessageBoxDefault, WithoutHandlerNothingIsAgreedTo)
{
    SetMessageBoxHandler(nullptr);
    // The expected answer is the refusing one: Cancel where there is such a button, else No. MB_OK
    // offers nothing but IDOK.
    const std::vector<std::pair<unsigned, int>> cases = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDNO},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_ICONWARNING, IDCANCEL},
    };
    for (const auto& [type, answer] : cases)
        EXPECT_EQ(PlatformMessageBox(QStringLiteral("unattended"), QStringLiteral("Corvantis"), type), answer) << type;
}

TEST(CancelFlag, SharedBetweenThreads)
{
    SetCancelRequested(0);
    EXPECT_EQ(IsCancelRequested(), 0);
    std::thread worker([] { SetCancelRequested(2); });
    // Joining before the read orders the two threads, so the worker's store must be visible. The
    // value 2 also shows that the flag keeps its number instead of being reduced to 1.
    worker.join();
    EXPECT_EQ(IsCancelRequested(), 2);
    SetCancelRequested(0);
}

class Folders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* v : {"HOME", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(v);
            // The value is copied because a later setenv may invalidate the pointer from getenv.
            // An empty optional means the variable was unset, which differs from set but empty.
            m_saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
    }
    void TearDown() override
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    static mode_t Mode(const QString& path)
    {
        // Zero-initialised, so a failed stat yields mode 0, which matches none of the modes
        // expected below.
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(Folders, DataFolderFromXdgDataHomeIsCreatedPrivate)
{
    const QString xdg = m_dir.path() + "/xdg/data";  // parents missing too
    // The trailing slash must not end up doubled in g_szDataDir.
    setenv("XDG_DATA_HOME", QFile::encodeName(xdg + "/").constData(), 1);
    setenv("HOME", QFile::encodeName(m_dir.path() + "/home").constData(), 1);
    ASSERT_TRUE(InitAppFolders());
    EXPECT_EQ(g_szDataDir, xdg + "/Corvantis");
    EXPECT_TRUE(QFileInfo(g_szDataDir).isDir());
    EXPECT_EQ(Mode(g_szDataDir), 0700u);
    EXPECT_EQ(Mode(xdg), 0700u);
    // Existing: fine, and its mode is left alone.
    ::chmod(QFile::encodeName(g_szDataDir).constData(), 0750);
    EXPECT_TRUE(InitAppFolders());
    EXPECT_EQ(Mode(g_szDataDir), 0750u);
}

TEST_F(Folders, DefaultAndRelativeXdgFallBackToHome)
{
    const QString home = m_dir.path() + "/home";
    setenv("HOME", QFile::encodeName(home).constData(), 1);
    // A relative XDG_DATA_HOME has to be ignored just like an unset one. The second round finds
    // the folder already made by the first.
    for (bool relative : {false, true}) {
        if (relative)
            setenv("XDG_DATA_HOME", "relative/data", 1);
        else
            unsetenv("XDG_DATA_HOME");
        ASSERT_TRUE(InitAppFolders());
        EXPECT_EQ(g_szDataDir, home + "/.local/share/Corvantis");
        EXPECT_TRUE(QFileInfo(g_szDataDir).isDir());
    }
}

TEST_F(Folders, DataFolderBlockedByAFile)
{
    const QString xdg = m_dir.path() + "/blocked";
    ASSERT_TRUE(QDir().mkpath(xdg));
    // A plain file takes the name the data folder needs, so the path exists but is no directory.
    QFile file(xdg + "/Corvantis");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    setenv("XDG_DATA_HOME", QFile::encodeName(xdg).constData(), 1);
    // Cleared so that ENOTDIR below must have been set during the call.
    errno = 0;
    EXPECT_FALSE(InitAppFolders());
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(Folders, ProgramFolderHoldsThisProgram)
{
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", QFile::encodeName(m_dir.path()).constData(), 1);
    ASSERT_TRUE(InitAppFolders());
    EXPECT_FALSE(g_szProgramDir.endsWith(u'/'));
    // Tied to the name of the test executable; renaming the build target means changing this
    // string too.
    EXPECT_TRUE(QFileInfo(g_szProgramDir + "/test_platform_test_app_services").isExecutable())
        << g_szProgramDir.toStdString();
}

}  // namespace
