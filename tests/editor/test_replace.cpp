// Replace All to a file with the buffer search: what reaches the file, the
// report, the total, cancel and write failures.

#include "search_fixture.h"

#include "core/buffered_writer.h"
#include "core/output_queue.h"
#include "editor_pool_environment.h"
#include "platform/app_services.h"
#include "../support/message_recorder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace textwindow;

namespace {

const QString kPath = QStringLiteral("doc.txt");

QString Replaced(int nCount, const QString& strFind, const QString& strReplace)
{
    return QStringLiteral("doc.txt: %1 occurrences of \"%2\" have been replaced to \"%3\".")
        .arg(nCount)
        .arg(strFind, strReplace);
}

class Replace : public SearchWindowTest {
protected:
    Replace()
    {
        g_bSearchInSelection = 0;
        g_nTotalMatches = 0;
        // Lines written without an output window wait in the queue.
        g_bQueueOutputLines.store(1);
        ClearQueuedOutputLines();
        // A small shared buffer (the default takes 100 MB).
        SetBufferedWriteCapacityForTests(1 << 16);
    }
    ~Replace() override
    {
        g_bQueueOutputLines.store(0);
        ClearQueuedOutputLines();
        g_bSearchInSelection = 0;
        SetCancelRequested(0);
        SetBufferedWriteCapacityForTests(0);
    }

    // Replace All to a new file through the shared write buffer; the result
    // and the file's bytes.
    std::pair<int, std::string> ToFile(uint32_t nFlags, const char* pszPath = nullptr)
    {
        char tmpl[] = "/tmp/cv_replace_XXXXXX";
        const int fd = pszPath ? open(pszPath, O_WRONLY) : mkstemp(tmpl);
        EXPECT_GE(fd, 0);
        BeginBufferedWrite();
        int r = w.ReplaceAllToFile(nullptr, kPath, nFlags, fd);
        if (EndBufferedWrite(fd) != 1)
            r = -1;
        std::string bytes;
        if (!pszPath) {
            char buf[4096];
            lseek(fd, 0, SEEK_SET);
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
                bytes.append(buf, size_t(n));
            unlink(tmpl);
        }
        close(fd);
        return {r, bytes};
    }

    std::string Text()
    {
        std::string s(size_t(buffer.GetTotalLength()), '\0');
        buffer.ReadData(0, s.data(), int64_t(s.size()));
        return s;
    }
};

TEST_F(Replace, ToFileWritesTheReplacedDocumentAndLeavesTheBuffer)
{
    Load(u"aaa b a", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a");
    PrepareReplace(u"aa");
    g_nTotalMatches = 7;
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(bytes, "aaaaaa b aa") << "a replacement is never searched again";
    EXPECT_EQ(Text(), "aaa b a");
    EXPECT_EQ(TakeQueuedOutputLines(), QStringList({Replaced(4, u"a"_qs, u"aa"_qs)}));
    EXPECT_EQ(g_nTotalMatches, 11);
    EXPECT_FALSE(w.HasSelection()) << "the selection is dropped";
}

TEST_F(Replace, ToFileWholeWordAndHitsAtBothEnds)
{
    Load(u"a aa a\r\na", ENCODING_UTF16LE, LINE_END_DOS, true);
    Prepare(u"a", FR_MATCH_CASE | FR_WHOLE_WORD);
    PrepareReplace(u"xyz");
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(bytes, std::string("\xFF\xFE", 2) + Encoded(u"xyz aa xyz\r\nxyz"));
}

TEST_F(Replace, ToFileWithoutAHitWritesNothing)
{
    Load(u"abc", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"z");
    PrepareReplace(u"y");
    g_nTotalMatches = 3;
    MessageRecorder messages;
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL | FR_REPORT_NOT_FOUND);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(g_nTotalMatches, 3);
    EXPECT_TRUE(TakeQueuedOutputLines().isEmpty());
    EXPECT_EQ(messages.texts, QStringList({u"Search string not found."_qs}));
}

// The search keeps 10,000 bytes of a longer find text: each hit is passed
// over by what was matched, so nothing unmatched is lost.
TEST_F(Replace, ToFilePassesOverTheLengthMatched)
{
    Load(std::u16string(10000, u'x') + u"QR", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(std::u16string(10000, u'x') + u"yz");
    ASSERT_EQ(GetBufferSearchPatternLength(), 10000);
    PrepareReplace(u"-");
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
    EXPECT_EQ(bytes, "-QR");
}

TEST_F(Replace, ToFileInTheSelectionSelectsItAgain)
{
    Load(u"a a a a", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a");
    PrepareReplace(u"bb");
    g_bSearchInSelection = 1;
    Select(w, 6, 1);
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
    EXPECT_EQ(bytes, "a bb bb a") << "only hits that end inside the selection";
    EXPECT_EQ(g_nSavedSelectionHead, 1);
    EXPECT_EQ(g_nSavedSelectionTail, 1);
    EXPECT_EQ(Selection(w), std::make_pair(int64_t(1), int64_t(6)));
    EXPECT_EQ(g_nTotalMatches, 2);
}

TEST_F(Replace, CancelOnTheWorkerReportsNothingReplaced)
{
    Load(u"a\na\na", ENCODING_UTF8, LINE_END_UNIX);
    Prepare(u"a");
    PrepareReplace(u"b");
    g_nTotalMatches = 5;
    SetCancelRequested(1);
    std::pair<int, std::string> result;
    std::thread worker([&] { result = ToFile(FR_REPLACE_ALL); });
    worker.join();
    EXPECT_EQ(result.first, 1);
    EXPECT_EQ(result.second, "") << "nothing after the cancel is copied";
    EXPECT_EQ(TakeQueuedOutputLines(), QStringList({u"The operation was stopped unfinished."_qs,
                                                    Replaced(0, u"a"_qs, u"b"_qs)}));
    EXPECT_EQ(g_nTotalMatches, 5);
}

// A failed write is no replacement: the form returns 0 with errno and the
// total as it was.
TEST_F(Replace, WriteFailuresReturnZero)
{
    Load(std::u16string(3000, u'a'), ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a");
    PrepareReplace(u"bc");
    SetBufferedWriteCapacityForTests(64);
    {
        SCOPED_TRACE("/dev/full");
        const auto [r, bytes] = ToFile(FR_REPLACE_ALL, "/dev/full");
        EXPECT_NE(r, 1);
        EXPECT_EQ(g_nTotalMatches, 0);
    }
    {
        SCOPED_TRACE("file-size limit");
        char tmpl[] = "/tmp/cv_replace_XXXXXX";
        const int fd = mkstemp(tmpl);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &small);
        BeginBufferedWrite();
        errno = 0;
        const int r = w.ReplaceAllToFile(nullptr, kPath, FR_REPLACE_ALL, fd);
        const int nError = errno;
        EndBufferedWrite(fd);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        close(fd);
        unlink(tmpl);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(nError, EFBIG);
        EXPECT_EQ(g_nTotalMatches, 0);
        EXPECT_TRUE(TakeQueuedOutputLines().isEmpty()) << "no report of a failed run";
    }
}

} // namespace
