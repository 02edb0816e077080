/*
 * Registers and removes the Corvantis service menu entry inside a temporary folder tree and then
 * checks the files on disk. The user entry is steered there by the sandbox's XDG_DATA_HOME, the
 * machine entry by a replaced system root. The choice between the two is a switch that lasts for
 * the process, so the fixture resets it around each test. The last test needs no files and checks
 * the generated entry text alone.
 */
#include "shellext/kubrix_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/shellext/sandbox.h"

namespace {

class KubrixRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CKubrixModule::SetPerUser(false);
        // Only the root itself is made; the folders below it are left to the registration. The box
        // is a member, so the environment is already set here.
        machineRoot = box.root + "/machine";
        ::mkdir(machineRoot.c_str(), 0700);
        KubrixSetSystemRootForTesting(machineRoot);
        userEntry = box.root + "/data/kio/servicemenus/Corvantis.desktop";
        machineEntry = machineRoot + "/usr/share/kio/servicemenus/Corvantis.desktop";
    }
    void TearDown() override
    {
        KubrixSetSystemRootForTesting("");
        CKubrixModule::SetPerUser(false);
    }

    CSandbox box;
    std::string machineRoot;
    std::string userEntry;
    std::string machineEntry;
};

TEST_F(KubrixRegistrationTest, UserOnlyWhenTheWholeArgumentIsUser)
{
    EXPECT_EQ(KubrixEntryPath(true), userEntry);
    EXPECT_EQ(KubrixEntryPath(false), machineEntry);

    // "users" merely begins with the word, so it counts as a machine install. It is removed again
    // so that the next checks start without a machine entry.
    ASSERT_EQ(DllInstall(1, "users"), K_S_OK);
    EXPECT_TRUE(CSandbox::Exists(machineEntry));
    EXPECT_FALSE(CSandbox::Exists(userEntry));
    ASSERT_EQ(DllInstall(0, nullptr), K_S_OK);

    ASSERT_EQ(DllInstall(1, "USER"), K_S_OK);
    EXPECT_TRUE(CSandbox::Exists(userEntry));
    EXPECT_FALSE(CSandbox::Exists(machineEntry));
    EXPECT_EQ(CSandbox::Read(userEntry), KubrixEntryText(KubrixModulePath()));
    struct stat st;
    ASSERT_EQ(::stat(userEntry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The switch stays for the rest of the process.
    ASSERT_EQ(DllUnregisterServer(), K_S_OK);
    // DllUnregisterServer takes no argument, so the user entry can only be gone if the earlier
    // USER still applies.
    EXPECT_FALSE(CSandbox::Exists(userEntry));
}

TEST_F(KubrixRegistrationTest, RegisteringTwiceLeavesOneFreshEntry)
{
    const std::string folder = machineRoot + "/usr/share/kio/servicemenus";
    ASSERT_EQ(DllRegisterServer(), K_S_OK);
    // Spoiling the entry shows that the second registration writes it anew instead of keeping what
    // it finds.
    std::ofstream(machineEntry) << "stale";
    std::ofstream(folder + "/other.desktop") << "someone else's";
    ASSERT_EQ(DllRegisterServer(), K_S_OK);
    EXPECT_EQ(CSandbox::Read(machineEntry), KubrixEntryText(KubrixModulePath()));
    // The entry and other.desktop: no duplicate or temporary file is left beside them.
    EXPECT_EQ(CSandbox::List(folder).size(), 2u);

    // Removal takes only our entry; the folders stay, and removing again is fine.
    ASSERT_EQ(DllInstall(0, nullptr), K_S_OK);
    EXPECT_FALSE(CSandbox::Exists(machineEntry));
    EXPECT_EQ(CSandbox::Read(folder + "/other.desktop"), "someone else's");
    EXPECT_EQ(DllUnregisterServer(), K_S_OK);
}

TEST_F(KubrixRegistrationTest, FailedRegistrationIsReportedAndLeavesNothing)
{
    // The folder that should hold the entry is a file.
    ::mkdir((machineRoot + "/usr").c_str(), 0700);
    // A file in place of a folder stops even root, which permission bits would not.
    std::ofstream(machineRoot + "/usr/share") << "x";
    EXPECT_NE(DllInstall(1, nullptr), K_S_OK);
    EXPECT_FALSE(CSandbox::Exists(machineEntry));
}

TEST(KubrixEntryText, ExecLineRunsTheHelperBesideTheLibrary)
{
    const std::string text = KubrixEntryText("/opt/odd \"$x`\\%/libKubrix.so");
    // Two layers of escaping: quoting puts a backslash before the quote, $, ` and backslash, then
    // each backslash is doubled for the desktop file. A quote thus gets two backslashes before it,
    // and one backslash becomes four. % is doubled so that it does not start a field code.
    EXPECT_NE(text.find("Exec=\"/opt/odd \\\\\"\\\\$x\\\\`\\\\\\\\%%/kubrix-open\" %F\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=all/allfiles;\n"), std::string::npos);
    EXPECT_NE(text.find("Name=Corvantis\n"), std::string::npos);
    // A line break would end the line early: no entry is made at all.
    EXPECT_EQ(KubrixEntryText("/opt/a\nExec=evil/libKubrix.so"), "");
}

}  // namespace
