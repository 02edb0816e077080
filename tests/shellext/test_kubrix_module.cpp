/*
 * Exercises registration of the file-manager entries for KDE, Nautilus and Nemo, first against
 * real files in a sandbox, then as generated text. The fixture points the machine-wide root into
 * the sandbox and works out both sets of expected paths; the tests call the Dll functions and
 * inspect what lands on disk. The per-user switch and the system root outlive a single call, so
 * the fixture resets both around each test.
 */
#include "shellext/kubrix_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/shellext/sandbox.h"

namespace {

// The order must match kKubrixEntryKinds: the tests use one index for the path, the kind and the
// expected mode.
const char* const kRelative[] = {"/kio/servicemenus/Corvantis.desktop",
                                 "/nautilus-python/extensions/Corvantis.py",
                                 "/nemo/actions/Corvantis.nemo_action"};

unsigned Mode(const std::string& path)
{
    struct stat st;
    // A path that cannot be examined gives 0, which fails a comparison with any of the modes
    // expected here.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class KubrixRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A test that installs with "USER" leaves the switch on for the process, so each test
        // starts by turning it off.
        CKubrixModule::SetPerUser(false);
        machineRoot = box.root + "/machine";
        ::mkdir(machineRoot.c_str(), 0700);
        KubrixSetSystemRootForTesting(machineRoot);
        for (const char* rel : kRelative) {
            userEntries.push_back(box.root + "/data" + rel);
            machineEntries.push_back(machineRoot + "/usr/local/share" + rel);
        }
    }
    void TearDown() override
    {
        KubrixSetSystemRootForTesting("");
        CKubrixModule::SetPerUser(false);
    }

    // With exist false this means that none of the paths exists, not that some are missing; a
    // half-made set fails either way.
    static bool AllExist(const std::vector<std::string>& paths, bool exist)
    {
        for (const std::string& p : paths)
            if (CSandbox::Exists(p) != exist)
                return false;
        return true;
    }

    CSandbox box;
    std::string machineRoot;
    std::vector<std::string> userEntries;
    std::vector<std::string> machineEntries;
};

TEST_F(KubrixRegistrationTest, UserOnlyWhenTheWholeArgumentIsUser)
{
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(KubrixEntryPath(true, kKubrixEntryKinds[i]), userEntries[i]);
        EXPECT_EQ(KubrixEntryPath(false, kKubrixEntryKinds[i]), machineEntries[i]);
    }

    // "users" merely starts with the accepted word, so it must register for the machine.
    ASSERT_EQ(DllInstall(1, "users"), K_S_OK);
    EXPECT_TRUE(AllExist(machineEntries, true));
    EXPECT_TRUE(AllExist(userEntries, false));
    for (const std::string& p : machineEntries)
        EXPECT_EQ(Mode(p), 0644u) << p;
    // Folders made outside the home are readable by all.
    EXPECT_EQ(Mode(machineRoot + "/usr/local/share/nemo"), 0755u);
    ASSERT_EQ(DllInstall(0, nullptr), K_S_OK);
    EXPECT_TRUE(AllExist(machineEntries, false));

    ASSERT_EQ(DllInstall(1, "USER"), K_S_OK);
    EXPECT_TRUE(AllExist(userEntries, true));
    EXPECT_TRUE(AllExist(machineEntries, false));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(CSandbox::Read(userEntries[i]), KubrixEntryText(KubrixModulePath(), kKubrixEntryKinds[i]));
        // This checks the file against the module's own answer; the literal modes that follow also
        // catch an answer that is itself wrong.
        EXPECT_EQ(Mode(userEntries[i]), KubrixEntryMode(true, kKubrixEntryKinds[i]));
    }
    // KDE refuses a service menu of the user's that is not executable.
    EXPECT_EQ(Mode(userEntries[0]), 0755u);
    EXPECT_EQ(Mode(userEntries[1]), 0644u);
    // Folders made under the home are private, whatever the umask.
    for (const char* folder : {"/kio", "/kio/servicemenus", "/nautilus-python",
                               "/nautilus-python/extensions", "/nemo", "/nemo/actions"})
        EXPECT_EQ(Mode(box.root + "/data" + folder), 0700u) << folder;

    // The switch stays for the rest of the process.
    ASSERT_EQ(DllUnregisterServer(), K_S_OK);
    EXPECT_TRUE(AllExist(userEntries, false));
}

TEST_F(KubrixRegistrationTest, RegisteringTwiceLeavesOneFreshEntryEach)
{
    const std::string folder = machineRoot + "/usr/local/share/kio/servicemenus";
    ASSERT_EQ(DllRegisterServer(), K_S_OK);
    for (const std::string& p : machineEntries)
        std::ofstream(p) << "stale";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next registration.
    std::ofstream(folder + "/other.desktop") << "someone else's";
    ASSERT_EQ(DllRegisterServer(), K_S_OK);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(CSandbox::Read(machineEntries[i]), KubrixEntryText(KubrixModulePath(), kKubrixEntryKinds[i]));
    // The two are Corvantis.desktop and other.desktop, so re-registering left no duplicate or
    // temporary file.
    EXPECT_EQ(CSandbox::List(folder).size(), 2u);

    // Removal takes only our entries; the folders stay, and removing again is fine.
    ASSERT_EQ(DllInstall(0, nullptr), K_S_OK);
    EXPECT_TRUE(AllExist(machineEntries, false));
    EXPECT_EQ(CSandbox::Read(folder + "/other.desktop"), "someone else's");
    EXPECT_EQ(DllUnregisterServer(), K_S_OK);
}

TEST_F(KubrixRegistrationTest, FailedRegistrationIsReportedAndLeavesNothing)
{
    // The folder that should hold the last entry is a file: the first two
    // are written, then undone.
    ::mkdir((machineRoot + "/usr").c_str(), 0700);
    ::mkdir((machineRoot + "/usr/local").c_str(), 0700);
    ::mkdir((machineRoot + "/usr/local/share").c_str(), 0700);
    std::ofstream(machineRoot + "/usr/local/share/nemo") << "x";
    EXPECT_NE(DllInstall(1, nullptr), K_S_OK);
    EXPECT_TRUE(AllExist(machineEntries, false));
    // The message must still name the step that failed after the earlier entries have been undone.
    EXPECT_EQ(KubrixLastError(), "Cannot create " + machineRoot + "/usr/local/share/nemo/actions: Not a directory");
}

TEST(KubrixEntryText, CommandLinesRunTheHelperBesideTheLibrary)
{
    const std::string odd = "/opt/odd \"$x`\\%'/libKubrix.so";
    const std::string kde = KubrixEntryText(odd, KubrixEntryKind::Kde);
    // Two layers of escaping show here: a double quote becomes \" for the quoted argument, then
    // \\" because the desktop file's string doubles backslashes. One backslash thus ends as four,
    // and % becomes %% so it is not taken for a field code.
    EXPECT_NE(kde.find("Exec=\"/opt/odd \\\\\"\\\\$x\\\\`\\\\\\\\%%'/kubrix-open\" %F\n"), std::string::npos) << kde;
    EXPECT_NE(kde.find("MimeType=all/allfiles;\n"), std::string::npos);
    EXPECT_NE(kde.find("Name=Corvantis\n"), std::string::npos);

    const std::string nemo = KubrixEntryText(odd, KubrixEntryKind::Nemo);
    // Inside single quotes only the quote itself needs shell escaping: ' becomes '\'' and then
    // '\\'' once backslashes are doubled. The double quote, $ and backtick stay as they are.
    EXPECT_NE(nemo.find("Exec='/opt/odd \"$x`\\\\%%'\\\\''/kubrix-open' %F\n"), std::string::npos) << nemo;
    EXPECT_NE(nemo.find("Quote=single\n"), std::string::npos);

    const std::string gnome = KubrixEntryText(odd, KubrixEntryKind::Gnome);
    // In the Python bytes literal the backslash and single quote become \x5c and \x27, while %
    // stays single.
    EXPECT_NE(gnome.find("KUBRIX_OPEN = os.fsdecode(b'/opt/odd \"$x`\\x5c%\\x27/kubrix-open')\n"),
              std::string::npos)
        << gnome;

    // A line break would end a line early: no entry is made at all.
    for (KubrixEntryKind kind : kKubrixEntryKinds) {
        // Left in, the text after the break would stand as an Exec line of its own.
        EXPECT_EQ(KubrixEntryText("/opt/a\nExec=evil/libKubrix.so", kind), "");
        EXPECT_EQ(KubrixEntryText("relative/libKubrix.so", kind), "");
    }
}

}  // namespace
