#pragma once

// A file under /tmp holding the given bytes, open for reading by descriptor
// and removed again when the test is done with it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        char tmpl[] = "/tmp/cv_test_XXXXXX";
        m_fd = mkstemp(tmpl);
        m_path = tmpl;
        EXPECT_EQ(write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ~TempFile()
    {
        close(m_fd);
        unlink(m_path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int m_fd;
    std::string m_path;
};
