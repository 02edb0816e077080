// kubrix-open's messages: a message box when there is a display, standard
// error when there is none; exit status 1 when something failed.
#include "shellext/kubrix_open.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hand_off_file.h"
#include "platform/message_box.h"
#include "shellext/kubrix_ext.h"
#include "tests/shellext/sandbox.h"
#include "tests/support/message_recorder.h"

extern char** environ;

namespace {

class KubrixOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataDir = box.root + "/data/Corvantis";
        ::mkdir(dataDir.c_str(), 0700);
        noEditor = box.root + "/no editor here";
        ::mkdir(noEditor.c_str(), 0700);
    }
    void TearDown() override { KubrixSetProgramDirForTesting(""); }

    size_t HandOffCount() const
    {
        size_t n = 0;
        for (const std::string& name : CSandbox::List(dataDir))
            n += name.rfind("O_P_", 0) == 0;
        return n;
    }

    // Runs the built kubrix-open in folder, without a display, its
    // standard error into the file err; its exit status, or -1.
    static int RunWithoutDisplay(std::vector<std::string> args, const std::string& folder, const std::string& err)
    {
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0)
            return -1;
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            if (var.rfind("QT_QPA_PLATFORM=", 0) != 0 && var.rfind("DISPLAY=", 0) != 0 &&
                var.rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.push_back(var);
        }
        std::vector<char*> envp;
        for (std::string& var : env)
            envp.push_back(var.data());
        envp.push_back(nullptr);
        std::string exe = KUBRIX_OPEN_EXE;
        std::vector<char*> argv{exe.data()};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const bool bStarted = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (!bStarted || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    CSandbox box;
    std::string dataDir;
    std::string noEditor;
};

TEST_F(KubrixOpenTest, MissingEditorShowsTheMessageBoxAndFails)
{
    KubrixSetProgramDirForTesting(noEditor);
    MessageRecorder boxes;
    EXPECT_EQ(KubrixOpen({"/home/u/a.txt"}), 1);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0].toStdString(), "Fail to run Corvantis: \"" + noEditor + "/Corvantis\" DUMMY");
    EXPECT_EQ(boxes.captions[0], "Corvantis");
    EXPECT_EQ(boxes.types[0] & MB_TYPEMASK, MB_OK);
    // The selection waits in the data folder for the next editor.
    EXPECT_EQ(HandOffCount(), 1u);

    // Nothing to open: nothing is asked, and it is a failure.
    boxes.Clear();
    EXPECT_EQ(KubrixOpen({}), 1);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(KubrixOpenTest, WithoutDisplayTheMessageGoesToStandardError)
{
    // The program in the build tree: no editor beside its library.
    const std::string err = box.root + "/stderr";
    EXPECT_EQ(RunWithoutDisplay({"/home/u/b.txt"}, box.root, err), 1);
    const std::string exe = KUBRIX_OPEN_EXE;
    const std::string dir = exe.substr(0, exe.rfind('/'));
    EXPECT_EQ(CSandbox::Read(err), "Corvantis: Fail to run Corvantis: \"" + dir + "/Corvantis\" DUMMY\n");
    EXPECT_EQ(HandOffCount(), 1u);
}

// A fresh account: no data folder, nor the folder above it, until the
// editor's first start. kubrix-open makes them as the editor does (0700)
// and hands the file over; only the missing editor is reported.
TEST_F(KubrixOpenTest, OnAFreshAccountTheDataFolderIsMadeAndTheFileHandedOver)
{
    KubrixSetProgramDirForTesting(noEditor);
    const struct {
        const char* name;
        bool bXdg;  // XDG_DATA_HOME set (to a folder that does not exist)
        std::string made;  // the first folder made
    } cases[] = {
        {"XDG_DATA_HOME", true, box.root + "/data"},
        {"HOME", false, box.root + "/home/.local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSandbox::RemoveTree(box.root + "/data");
        CSandbox::RemoveTree(box.root + "/home/.local");
        if (c.bXdg)
            ::setenv("XDG_DATA_HOME", (box.root + "/data").c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        const std::string folder = c.bXdg ? box.root + "/data/Corvantis" : box.root + "/home/.local/share/Corvantis";
        MessageRecorder boxes;
        EXPECT_EQ(KubrixOpen({"/home/u/new.txt"}), 1);
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts[0].toStdString(), "Fail to run Corvantis: \"" + noEditor + "/Corvantis\" DUMMY");
        std::vector<std::string> files;
        for (const std::string& name : CSandbox::List(folder))
            if (name.rfind("O_P_", 0) == 0)
                files.push_back(name);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(cv_hand_off::DecodeEntries(CSandbox::Read(folder + "/" + files[0])),
                  std::vector<std::string>{"/home/u/new.txt"});
        for (std::string path = folder; path.size() >= c.made.size(); path.erase(path.rfind('/'))) {
            struct stat st;
            ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << path;
        }
    }
    ::setenv("XDG_DATA_HOME", (box.root + "/data").c_str(), 1);
}

// Names are the folder's kubrix-open was started in, never the editor's:
// each goes absolute, and a name that begins with "-" is a file too.
TEST_F(KubrixOpenTest, RelativeNamesAreHandedOverFromTheFolderItStartedIn)
{
    const std::string k = box.root + "/k";
    ::mkdir(k.c_str(), 0700);
    ::mkdir((k + "/sub").c_str(), 0700);
    char* real = ::realpath(k.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string realK = real;
    std::free(real);

    EXPECT_EQ(RunWithoutDisplay({"../rel.txt", "-x.txt", "--help.txt", "./d//e/../f.txt"}, k + "/sub",
                                box.root + "/stderr"),
              1);

    // No editor beside it in the build tree: the names wait in the data
    // folder, as the editor will read them.
    std::vector<std::string> files;
    for (const std::string& name : CSandbox::List(dataDir))
        if (name.rfind("O_P_", 0) == 0)
            files.push_back(name);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(cv_hand_off::DecodeEntries(CSandbox::Read(dataDir + "/" + files[0])),
              (std::vector<std::string>{realK + "/rel.txt", realK + "/sub/-x.txt", realK + "/sub/--help.txt",
                                        realK + "/sub/d/f.txt"}));
}

}  // namespace

#include "tests/support/offscreen_test_main.h"
