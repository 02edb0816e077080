/*
 * Plays the file manager to a CKubrixExt: hands it a selection with Initialize, asks for the menu
 * item and its texts, then activates it with InvokeCommand and looks at what that leaves behind.
 * The fixture swaps the start of the editor and the user messages for recorders, while hand-off
 * files are really written into a sandbox folder. Two tests take the launcher recorder out again
 * to go through a real start. InvokeCommand works on the selection stored by the last Initialize,
 * so tests that expect a file from it call Initialize first.
 */
#include "shellext/kubrix_ext.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include "platform/hand_off_file.h"
#include "shellext/kubrix_module.h"
#include "tests/shellext/sandbox.h"

namespace {

// A hand-off file's bytes: the tag, then each path ended by a NUL.
std::string Entries(const std::vector<std::string>& paths)
{
    std::string out(cv_hand_off::kTag, sizeof cv_hand_off::kTag);
    // Adding the character '\0' appends one NUL byte, where adding the literal "\0" would append
    // nothing. Entries({"/a"}) is thus the tag and three more bytes.
    for (const std::string& path : paths)
        out += path + '\0';
    return out;
}

class KubrixExtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataDir = box.root + "/data/Corvantis";
        ::mkdir(dataDir.c_str(), 0700);
        ext.SetLauncher([this](const std::string& program, const std::vector<std::string>& args) {
            launches.push_back({program, args});
            return launchOk;
        });
        ext.SetNotifier([this](const std::string& text, const std::string& caption) {
            messages.push_back({text, caption});
        });
    }
    // The folder is set through a free function and not on ext, so a test's value would outlive
    // its fixture and reach the next test.
    void TearDown() override { KubrixSetProgramDirForTesting(""); }

    // Lists names that start with "O_P_", so private ".hand-off-" files do not count as hand-off
    // files.
    std::vector<std::string> HandOffFiles() const
    {
        std::vector<std::string> names;
        for (const std::string& n : CSandbox::List(dataDir))
            if (n.rfind("O_P_", 0) == 0)
                names.push_back(n);
        return names;
    }

    // Declared before ext, so it is built first and destroyed last.
    CSandbox box;
    std::string dataDir;
    CKubrixExt ext;
    bool launchOk = true;
    std::vector<std::pair<std::string, std::vector<std::string>>> launches;
    std::vector<std::pair<std::string, std::string>> messages;
};

TEST_F(KubrixExtTest, MenuGetsOneItemUnlessDefaultOnlyOrNoRoom)
{
    CKubrixMenu menu;
    menu.items = {{1, "Open", ""}, {2, "Cut", ""}};
    EXPECT_EQ(ext.QueryContextMenu(menu, 1, 100, 200, CMF_DEFAULTONLY), 0);
    // The ids on offer run from 100 to 99, an empty range, so there is no id to give the item.
    EXPECT_EQ(ext.QueryContextMenu(menu, 1, 100, 99, 0), 0);
    EXPECT_EQ(menu.items.size(), 2u);

    ASSERT_EQ(ext.Initialize({"/tmp/a"}), K_S_OK);
    // The result is the number of items added. Inserting at position 1 puts the new item between
    // "Open" and "Cut".
    EXPECT_EQ(ext.QueryContextMenu(menu, 1, 100, 200, 0), 1);
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[1].szText, "Corvantis");
    EXPECT_EQ(menu.items[1].nCommandId, 100u);
    EXPECT_FALSE(menu.items[1].szPicture.empty());

    // A position past the end appends.
    EXPECT_EQ(ext.QueryContextMenu(menu, 99, 300, 300, 0), 1);
    EXPECT_EQ(menu.items.back().nCommandId, 300u);
}

TEST_F(KubrixExtTest, CommandStringByRequestType)
{
    struct Case {
        unsigned type;
        KHRESULT result;
    } cases[] = {{GCS_VERBA, K_E_INVALIDARG}, {GCS_VALIDATEA, K_E_INVALIDARG}, {GCS_HELPTEXTA, K_S_OK},
                 {GCS_VERBW, K_S_OK},         {GCS_HELPTEXTW, K_S_OK},         {GCS_VALIDATEW, K_S_OK}};
    // With no buffer and size 0 the request type alone decides the result, and nothing may be
    // written.
    for (const Case& c : cases) {
        EXPECT_EQ(ext.GetCommandString(0, c.type, nullptr, nullptr, 0), c.result) << c.type;
    }

    // Cut to the buffer, terminator included; nothing past it is touched.
    char ansi[8];
    std::memset(ansi, 'x', sizeof ansi);
    // Size 5 leaves room for four letters and the NUL. The sixth byte must still be the 'x' from
    // memset, which is why six bytes are compared.
    ASSERT_EQ(ext.GetCommandString(0, GCS_HELPTEXTA, nullptr, ansi, 5), K_S_OK);
    EXPECT_EQ(std::string(ansi, 6), std::string("Corv\0x", 6));

    char16_t wide[16];
    ASSERT_EQ(ext.GetCommandString(7, GCS_HELPTEXTW, nullptr, wide, 16), K_S_OK);
    EXPECT_EQ(std::u16string(wide), u"Corvantis");
    // The size counts characters, not bytes: 3 gives "Co" and a terminator.
    ASSERT_EQ(ext.GetCommandString(0, GCS_VERBW, nullptr, wide, 3), K_S_OK);
    EXPECT_EQ(std::u16string(wide), u"Co");
}

TEST_F(KubrixExtTest, InitializeTakesNonEmptyPaths)
{
    EXPECT_EQ(ext.Initialize({}), K_E_INVALIDARG);
    // A list of nothing but empty paths counts as no selection, while a single usable path is
    // enough for success.
    EXPECT_EQ(ext.Initialize({"", ""}), K_E_INVALIDARG);
    EXPECT_TRUE(ext.Paths().empty());
    ASSERT_EQ(ext.Initialize({"/a", "", "/b"}), K_S_OK);
    EXPECT_EQ(ext.Paths(), (std::vector<std::string>{"/a", "/b"}));
    // A new selection replaces the old one.
    ASSERT_EQ(ext.Initialize({"/c"}), K_S_OK);
    EXPECT_EQ(ext.Paths(), std::vector<std::string>{"/c"});
}

TEST_F(KubrixExtTest, InvokeWritesOneHandOffFileAndStartsEditor)
{
    const std::string longPath = "/" + std::string(299, 'l');
    ASSERT_EQ(ext.Initialize({"/home/u/a b.txt", "/tmp/\"q\" $x `y` é€😀", longPath}), K_S_OK);
    ASSERT_EQ(ext.InvokeCommand(CKubrixInvoke{std::string("Corvantis"), 0}), K_S_OK);

    const std::vector<std::string> files = HandOffFiles();
    ASSERT_EQ(files.size(), 1u);
    // Skips the four characters of "O_P_". The rest is a millisecond of the day, so it stays below
    // 24 * 60 * 60 * 1000 = 86400000.
    const unsigned long n = std::stoul(files[0].substr(4));
    EXPECT_LT(n, 86400000ul);
    // Building the name again from the number rules out leading zeros and trailing characters,
    // which stoul would accept.
    EXPECT_EQ(files[0], "O_P_" + std::to_string(n));
    EXPECT_EQ(dataDir + "/" + files[0], ext.HandOffFile());
    // Only the hand-off file: no private file is left behind.
    EXPECT_EQ(CSandbox::List(dataDir).size(), 1u);

    EXPECT_EQ(CSandbox::Read(ext.HandOffFile()), Entries({"/home/u/a b.txt", "/tmp/\"q\" $x `y` é€😀", longPath}));
    struct stat st;
    ASSERT_EQ(::stat(ext.HandOffFile().c_str(), &st), 0);
    // The list of paths is readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].first, KubrixModuleDir() + "/Corvantis");
    // The paths travel in the file alone; the command line carries just this one word.
    EXPECT_EQ(launches[0].second, std::vector<std::string>{"DUMMY"});
    EXPECT_TRUE(messages.empty());
}

TEST_F(KubrixExtTest, VerbsOtherThanOursChangeNothing)
{
    ASSERT_EQ(ext.Initialize({"/a"}), K_S_OK);
    // The verb is compared whole and by case: a small letter, a trailing blank or an empty verb is
    // refused before anything is written or started.
    for (const char* verb : {"corvantis", "Corvantis ", "", "open"}) {
        EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{std::string(verb), 0}), K_E_INVALIDARG) << verb;
    }
    EXPECT_TRUE(HandOffFiles().empty());
    EXPECT_TRUE(launches.empty());

    // A command offset is always ours.
    EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{std::nullopt, 5}), K_S_OK);
    EXPECT_EQ(HandOffFiles().size(), 1u);
    EXPECT_EQ(launches.size(), 1u);
}

TEST_F(KubrixExtTest, NoSelectionDoesNothing)
{
    // Initialize was not called, so there are no paths. That is a success with no effect, not an
    // error.
    EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    EXPECT_TRUE(HandOffFiles().empty());
    EXPECT_TRUE(launches.empty());
}

// Any name the file system allows goes as its bytes, "?", line breaks and
// bytes that are not UTF-8 included; only a NUL, which no name holds, is
// left out, and the user is told.
TEST_F(KubrixExtTest, EveryPathGoesAsItsBytes)
{
    const std::vector<std::string> paths{"/what?.txt", "/notes?/path/to/other", "/bad\xff.txt", "/new\nline",
                                         "/-dash", "/ok"};
    ASSERT_EQ(ext.Initialize(paths), K_S_OK);
    ASSERT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    const std::string written = CSandbox::Read(ext.HandOffFile());
    EXPECT_EQ(written, Entries(paths));
    EXPECT_EQ(cv_hand_off::DecodeEntries(written), paths);
    EXPECT_TRUE(messages.empty());

    // Nothing left to hand over: no file, but the editor still starts.
    ASSERT_EQ(ext.Initialize({std::string("/nul\0inside", 11)}), K_S_OK);
    ASSERT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    // Still the file of the first call; the second one added a message and a launch.
    EXPECT_EQ(HandOffFiles().size(), 1u);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(launches.size(), 2u);
}

TEST_F(KubrixExtTest, ExistingHandOffFilesAreNeverTouched)
{
    // Occupy the names of the next few hundred milliseconds.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 86400000;
    // The remainder wraps names at midnight as the clock does: from 86399900, step 150 gives
    // O_P_50.
    for (long long i = 0; i < 300; ++i) {
        std::ofstream(dataDir + "/O_P_" + std::to_string((ms + i) % 86400000)) << "other";
    }
    ASSERT_EQ(ext.WriteHandOffFile({"/mine"}), 1);
    for (const std::string& name : HandOffFiles()) {
        const std::string path = dataDir + "/" + name;
        EXPECT_EQ(CSandbox::Read(path), path == ext.HandOffFile() ? Entries({"/mine"}) : "other") << name;
    }
    // The 300 occupied names plus the one new file, so the writer went on to a free name instead
    // of failing.
    EXPECT_EQ(HandOffFiles().size(), 301u);
}

// The data folder that does not exist yet (before the editor's first
// start) is made and gets the file; one that cannot be made is reported,
// and the editor starts all the same.
TEST_F(KubrixExtTest, MissingDataFolderIsMadeAndTheEditorStarts)
{
    CSandbox::RemoveTree(box.root + "/data");
    ASSERT_EQ(ext.Initialize({"/a"}), K_S_OK);
    EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(launches.size(), 1u);
    ASSERT_EQ(HandOffFiles().size(), 1u);
    EXPECT_EQ(ext.HandOffFile(), dataDir + "/" + HandOffFiles()[0]);

    // A file where the data home should be.
    CSandbox::RemoveTree(box.root + "/data");
    { std::ofstream(box.root + "/data") << "x"; }
    // Forgets the first launch, so the count below belongs to the second call alone.
    launches.clear();
    ASSERT_EQ(ext.Initialize({"/a"}), K_S_OK);
    EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "Cannot write a file in \"" + dataDir + "\": " + std::strerror(ENOTDIR));
    EXPECT_EQ(messages[0].second, "Error");
    EXPECT_EQ(launches.size(), 1u);
    // A failed write also clears the name kept from the first call, so no caller can take the old
    // file for the new one.
    EXPECT_TRUE(ext.HandOffFile().empty());
}

TEST_F(KubrixExtTest, EditorThatCannotStartIsReportedAndHandOffStays)
{
    // Without the recorder the extension tries a real start, which fails because the folder made
    // here is empty.
    ext.SetLauncher(nullptr);
    const std::string dir = box.root + "/no editor here";
    ::mkdir(dir.c_str(), 0700);
    KubrixSetProgramDirForTesting(dir);
    ASSERT_EQ(ext.Initialize({"/a"}), K_S_OK);
    EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "Fail to run Corvantis: \"" + dir + "/Corvantis\" DUMMY");
    EXPECT_EQ(messages[0].second, "Corvantis");
    EXPECT_EQ(HandOffFiles().size(), 1u);
}

TEST_F(KubrixExtTest, UnknownLibraryFolderRunsNothing)
{
    // Relative to the browsed folder, "Corvantis" could be anything.
    for (const char* dir : {"relative/dir", "."}) {
        KubrixSetProgramDirForTesting(dir);
        ASSERT_EQ(ext.Initialize({"/a"}), K_S_OK);
        EXPECT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    }
    EXPECT_TRUE(launches.empty());
    // One message for each of the two folders, and the launcher is not even called.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].first, "Fail to run Corvantis: the folder of the Kubrix library is unknown.");
    EXPECT_EQ(messages[0].second, "Corvantis");
}

TEST_F(KubrixExtTest, PrivateFilesLeftByACrashAreRemovedByTheNextWriter)
{
    const std::string old = dataDir + "/.hand-off-Old123";
    const std::string fresh = dataDir + "/.hand-off-New456";
    const std::string other = dataDir + "/.other-Old789";
    // The three differ in one respect each: fresh has the right name but is new, other is old but
    // has a different prefix. Only old meets both conditions for removal.
    for (const std::string& p : {old, fresh, other})
        std::ofstream(p) << "half";
    const time_t twoMinutesAgo = ::time(nullptr) - 120;
    for (const std::string& p : {old, other}) {
        const struct timespec times[2] = {{twoMinutesAgo, 0}, {twoMinutesAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    ASSERT_EQ(ext.WriteHandOffFile({"/mine"}), 1);
    EXPECT_FALSE(CSandbox::Exists(old));
    // A writer may be busy with a fresh one; other names are not ours.
    EXPECT_TRUE(CSandbox::Exists(fresh));
    EXPECT_TRUE(CSandbox::Exists(other));
}

TEST_F(KubrixExtTest, EditorStartsWithDummyFromAnOddFolder)
{
    ext.SetLauncher(nullptr);
    const std::string dir = box.root + "/odd 'dir' $HOME; \"x\"";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string editor = dir + "/Corvantis";
    // The script writes its argument count and each argument, ended by "|". It writes to a
    // temporary name and renames it, so the loop below cannot read a half-written record.
    std::ofstream(editor) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n";
    ASSERT_EQ(::chmod(editor.c_str(), 0700), 0);
    KubrixSetProgramDirForTesting(dir);

    ASSERT_EQ(ext.Initialize({"/a"}), K_S_OK);
    ASSERT_EQ(ext.InvokeCommand(CKubrixInvoke{}), K_S_OK);
    EXPECT_TRUE(messages.empty());
    // The editor runs on its own after InvokeCommand returns, so its record is awaited for up to
    // 500 * 10 ms, five seconds.
    for (int i = 0; i < 500 && !CSandbox::Exists(editor + ".args"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(CSandbox::Read(editor + ".args"), "1|DUMMY|");
}

// Does not use the fixture, whose own ext would hold the library and make the first check fail.
TEST(KubrixModuleLock, ObjectsHoldTheLibrary)
{
    EXPECT_EQ(DllCanUnloadNow(), K_S_OK);
    {
        CKubrixExt ext;
        EXPECT_EQ(DllCanUnloadNow(), K_S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), K_S_OK);
}

}  // namespace
