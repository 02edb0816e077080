// Linked into every test program. Many fixtures point TMPDIR into their own
// temporary folder and remove that folder when they end; a TMPDIR naming a
// folder that is gone makes Qt's temporary folders land in "/" (its temp
// path becomes empty). After each test a TMPDIR whose folder is gone is put
// back to what the program started with.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

class CTmpDirKeeper : public ::testing::EmptyTestEventListener {
public:
    CTmpDirKeeper()
    {
        if (const char* p = std::getenv("TMPDIR"))
            m_original = p;
    }

    void OnTestEnd(const ::testing::TestInfo&) override { PutBackIfGone(); }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { PutBackIfGone(); }

private:
    void PutBackIfGone() const
    {
        const char* p = std::getenv("TMPDIR");
        struct stat st;
        if (!p || (::stat(p, &st) == 0 && S_ISDIR(st.st_mode)))
            return;
        if (m_original)
            setenv("TMPDIR", m_original->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    std::optional<std::string> m_original;
};

const bool s_bInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CTmpDirKeeper);
    return true;
}();

} // namespace
