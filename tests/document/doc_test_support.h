/*
 * Gives a test its own temporary directory and steers the home folder, TMPDIR and the test's files
 * into it. A test creates a file with MakeFile, works on it through a document, and compares what
 * ReadBuffer returns with Pattern, which computes the expected bytes. FakeView turns calls into
 * strings in one vector, so their order can be checked as well as their presence. Global open
 * settings are reset around a test because they outlive the fixture.
 */
#pragma once

// Sandbox, fakes and file helpers shared by the document tests.

#include "../editor/editor_pool_environment.h"
#include "../support/message_recorder.h"
#include "../support/sandbox_home.h"
#include "platform/temp_file_list.h"
#include "document/doc_view.h"
#include "document/open_document.h"
#include "document/vorlindel_doc.h"
#include "platform/file_io.h"
#include "text/dynamic_buffer.h"
#include "text/text_adapter.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// A view that records what the document asks of it.
class FakeView : public CDocumentView {
public:
    int LoadDocumentIntoEditors(int bBusy) override
    {
        calls.push_back("load" + std::to_string(bBusy));
        return 1;
    }
    void UpdateTitleAndStatus() override { calls.push_back("title"); }
    void UpdateFileType() override { calls.push_back("filetype"); }
    void ReloadText() override { calls.push_back("reload"); }
    void NotifyMoved() override { calls.push_back("moved"); }
    void FocusView() override { calls.push_back("focus"); }
    int64_t OnDocumentMessage(CVorlindelDoc*, uint32_t nMsg, uint64_t, int64_t) override
    {
        calls.push_back("msg" + std::to_string(nMsg));
        return 0;
    }
    std::vector<std::string> calls;
};

// A sandboxed data folder and private temporary folder, message boxes
// recorded, and the open globals reset around each test.
class DocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        UseSandboxHome(m_dir.path());
        QDir().mkpath(m_dir.path() + "/tmp");
        // The final 1 makes setenv replace the value an earlier test left, whose directory was
        // removed with its fixture.
        setenv("TMPDIR", QFile::encodeName(m_dir.path() + "/tmp").constData(), 1);
        m_privateDir = PrivateTempDir();
        ASSERT_FALSE(m_privateDir.isEmpty());
        g_PendingOpen.Clear();
        g_bOpenEncrypted = 0;
    }
    void TearDown() override
    {
        ClearWriteFaults();
        g_bOpenEncrypted = 0;
        g_nMaxFileSizeForCodeCollapse = nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE;
    }

    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }

    // A file of size bytes: a recognisable pattern, sparse beyond 1 MiB.
    QString MakeFile(const QString& name, int64_t size)
    {
        const QString path = Path(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        const QByteArray head = Pattern(std::min<int64_t>(size, 1 << 20));
        EXPECT_TRUE(WriteAll(fd, head.constData(), size_t(head.size())));
        // Extends the file past the written head without writing: a 12 MiB file costs 1 MiB of
        // output, and the rest reads as zeros.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
    // The i / 91 term shifts the letters by one every 91 bytes, so the text does not just repeat
    // every 26: offset 91 gives 'o' instead of 'n'. A shorter pattern is a prefix of a longer one.
    static QByteArray Pattern(int64_t n)
    {
        QByteArray b(qsizetype(n), '\0');
        char* p = b.data();
        for (int64_t i = 0; i < n; ++i)
            p[i] = char('a' + (i * 7 + i / 91) % 26);
        return b;
    }
    static QByteArray ReadBuffer(CDynamicBuffer* pBuffer, int64_t from, int64_t count)
    {
        QByteArray out(count, '\0');
        const int64_t n = pBuffer->ReadData(from, out.data(), count);
        // A short read shrinks the result and a failed one empties it, so a caller may ask for
        // more than the buffer holds.
        out.resize(n > 0 ? n : 0);
        return out;
    }
    // The paths TEMP.DATA lists.
    QStringList ListedTempFiles() const { return TempListNames(); }
    static bool Exists(const QString& path) { return QFile::exists(path); }
    static unsigned Mode(const QString& path)
    {
        struct stat st;
        // A failed stat gives 0, the same as a file with no mode bits set.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    QTemporaryDir m_dir;
    QString m_privateDir;
    MessageRecorder m_messages;
};
