#include "text/dynamic_buffer.h"
#include "tests/support/message_recorder.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

// Looks inside the buffer for the seek caches and the window.
struct DynamicBufferProbe {
    static std::array<std::pair<struNodeBlock*, int64_t>, 3> Caches(const CDynamicBuffer& b)
    {
        return {{{b.m_cache0.m_pBlock, b.m_cache0.m_nOffset},
                 {b.m_cache1.m_pBlock, b.m_cache1.m_nOffset},
                 {b.m_cache2.m_pBlock, b.m_cache2.m_nOffset}}};
    }
    static int64_t ViewBase(const CDynamicBuffer& b) { return b.m_nViewBase; }
    static uint64_t WindowFills(const CDynamicBuffer& b) { return b.m_nWindowFills; }
    static struNodeBlock* First(const CDynamicBuffer& b) { return b.m_pFirstBlock; }
};

namespace {

constexpr int64_t MB = DYNAMIC_BUFFER_WINDOW_SIZE;


std::string PatternBytes(int64_t n, uint32_t seed)
{
    std::string s(static_cast<size_t>(n), '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

class DynamicBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/cv_dynbuf_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        for (int fd : m_fds)
            close(fd);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    // Writes bytes to a new file in the temporary folder and opens it.
    int MakeFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir + "/" + name;
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        m_fds.push_back(fd);
        return fd;
    }

    static std::string ReadAll(CDynamicBuffer& b)
    {
        std::string out(static_cast<size_t>(b.GetTotalLength()), '\0');
        if (!out.empty()) {
            EXPECT_EQ(b.ReadData(0, out.data(), static_cast<int64_t>(out.size())),
                      static_cast<int64_t>(out.size()));
        }
        return out;
    }

    // The readers' protocol: seek with mapping, then step piece by piece.
    static std::string Walk(CDynamicBuffer& b, int64_t from, int64_t* maxPiece = nullptr)
    {
        std::string out;
        if (b.SeekToOffset(from, 1) < 1)
            return out;
        struNodeBlock* p = b.m_pCurBlock;
        int64_t at = b.m_nCurBlockOffset;
        while (p) {
            if (maxPiece)
                *maxPiece = std::max(*maxPiece, p->m_nLength);
            out.append(p->m_pData + at, static_cast<size_t>(p->m_nLength - at));
            p = b.GetNextBlock(p, 1, 0);
            at = 0;
        }
        return out;
    }

    std::string m_dir;
    std::vector<int> m_fds;
};

TEST_F(DynamicBufferTest, NewBufferIsEmpty)
{
    CDynamicBuffer b;
    b.Recount();
    char c = 'x';
    EXPECT_EQ(b.GetTotalLength(), 0);
    EXPECT_EQ(b.SeekToOffset(0, 1), 0);
    EXPECT_EQ(b.ReadData(0, &c, 1), 0);
    EXPECT_EQ(b.GetCurrentVersion(), 0);
    EXPECT_EQ(b.GetHighestVersion(), 0);
    b.Release();
}

// Text of three pieces: file bytes, inserted memory bytes, file bytes.
TEST_F(DynamicBufferTest, SeekAndReadResultsInsideAtAndBeyondTheEnd)
{
    const std::string file = "0123456789ABCDEFGHIJ";
    int fd = MakeFile("f", file);
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, 10, "xyz", 3), 1);
    const std::string text = "0123456789xyzABCDEFGHIJ";
    ASSERT_EQ(ReadAll(b), text);
    const int64_t total = static_cast<int64_t>(text.size());

    struct Case {
        int64_t offset, count;
        int64_t seek, read;
        const char* bytes;
    };
    const Case cases[] = {
        {0, 4, 1, 4, "0123"},
        {8, 4, 1, 4, "89xy"},          // crosses file -> memory
        {12, 3, 1, 3, "zAB"},          // crosses memory -> file
        {20, 10, 1, 3, "HIJ"},         // the text ends first
        {total - 1, 1, 1, 1, "J"},
        {total, 5, 0, 0, ""},          // at the end
        {total + 7, 5, -7, -7, ""},    // beyond: negative seek result
        {-1, 5, 0, 0, ""},             // before the start
        {5, 0, 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const int64_t seek = b.SeekToOffset(c.offset, 1);
        if (c.seek > 0)
            EXPECT_GT(seek, 0);
        else
            EXPECT_EQ(seek, c.seek);
        char buf[16] = {};
        EXPECT_EQ(b.ReadData(c.offset, buf, c.count), c.read);
        if (c.read > 0) {
            EXPECT_EQ(std::string(buf, static_cast<size_t>(c.read)), c.bytes);
        }
    }
    // Beyond the end the cursor stays on the last piece at offset 0.
    b.SeekToOffset(total + 3, 0);
    EXPECT_EQ(b.m_nCurBlockOffset, 0);
    EXPECT_EQ(b.m_pCurBlock->m_pLink->m_pNext, nullptr);
    b.Release();
}

TEST_F(DynamicBufferTest, SeekCachesKeepTheirOrderAndRotatePast1000Bytes)
{
    // 200 memory pieces of 37 bytes each.
    CDynamicBuffer b;
    b.Recount();
    const int v = b.PushVersion(0, 0);
    std::string model;
    for (int i = 0; i < 200; ++i) {
        std::string piece(37, static_cast<char>('A' + i % 26));
        ASSERT_EQ(b.InsertData(v, b.GetTotalLength(), piece.data(), 37), 1);
        model += piece;
    }
    b.Recount();
    const int64_t total = b.GetTotalLength();

    std::mt19937 rng(7);
    std::vector<int64_t> targets = {0, 37, 38, 500, 1037, 1040, 1100, 3000, 2999, 1, 7399, 4000};
    for (int i = 0; i < 300; ++i)
        targets.push_back(rng() % 3 == 0 ? static_cast<int64_t>(rng() % total)
                                         : std::clamp<int64_t>(targets.back() + int64_t(rng() % 2400) - 1200, 0, total - 1));
    for (int64_t t : targets) {
        SCOPED_TRACE(t);
        ASSERT_GT(b.SeekToOffset(t, 1), 0);
        const auto c = DynamicBufferProbe::Caches(b);
        EXPECT_LE(c[2].second, c[1].second);
        EXPECT_LE(c[1].second, c[0].second);
        EXPECT_LE(c[0].second, t);
        // Every cache names a piece that really starts at its offset.
        for (const auto& [piece, offset] : c) {
            char ch = 0;
            ASSERT_EQ(b.ReadData(offset, &ch, 1), 1);
            if (piece->m_nLength > 0) {
                EXPECT_EQ(ch, piece->m_pData[0]);
            }
        }
        b.SeekToOffset(t, 1);
        EXPECT_EQ(b.m_pCurBlock->m_pData[b.m_nCurBlockOffset], model[static_cast<size_t>(t)]);
        if (b.m_nCurBlockOffset == 0 && t > 0) {
            EXPECT_EQ(c[0].second + c[0].first->m_nLength, t);  // the piece ending at t
        }
    }

    // The rotation: cache 1 follows cache 0 only once it is more than 1000
    // bytes ahead, and falls back with it; a target before cache 2 restarts.
    b.Recount();
    struct Step {
        int64_t target, c0, c1, c2;
    };
    const Step steps[] = {
        {500, 444, 0, 0},         {1500, 1443, 1443, 0},    {1600, 1554, 1443, 0},
        {2600, 2553, 2553, 1443}, {2000, 1961, 1961, 1443}, {100, 37, 0, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.target);
        ASSERT_GT(b.SeekToOffset(st.target, 1), 0);
        const auto c = DynamicBufferProbe::Caches(b);
        EXPECT_EQ(c[0].second, st.c0);
        EXPECT_EQ(c[1].second, st.c1);
        EXPECT_EQ(c[2].second, st.c2);
    }
    b.Release();
}

TEST_F(DynamicBufferTest, EmptyFileGivesOneEmptyFilePiece)
{
    int fd = MakeFile("empty", "");
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    EXPECT_EQ(b.GetTotalLength(), 0);
    struNodeBlock* filePiece = DynamicBufferProbe::First(b)->m_pLink->m_pNext;
    ASSERT_NE(filePiece, nullptr);
    EXPECT_EQ(filePiece->m_nLength, 0);
    EXPECT_TRUE(filePiece->m_nFlags & nIS_FILE_MAPPING_BLOCK);
    EXPECT_EQ(b.SeekToOffset(0, 1), 0);
    char c;
    EXPECT_EQ(b.ReadData(0, &c, 1), 0);
    const int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, 0, "hi", 2), 1);
    EXPECT_EQ(ReadAll(b), "hi");
    b.Release();
}

TEST_F(DynamicBufferTest, LargeFileIsReadThroughOneMegabyteWindows)
{
    const std::string bytes = PatternBytes(3 * MB + 12345, 1);
    int fd = MakeFile("big", bytes);
    MessageRecorder messages;
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    ASSERT_EQ(b.GetTotalLength(), static_cast<int64_t>(bytes.size()));

    // A read across a window boundary is served whole.
    std::string buf(4000, '\0');
    EXPECT_EQ(b.ReadData(MB - 1000, buf.data(), 4000), 4000);
    EXPECT_EQ(buf, bytes.substr(MB - 1000, 4000));

    int64_t maxPiece = 0;
    EXPECT_EQ(Walk(b, 12345, &maxPiece), bytes.substr(12345));
    EXPECT_LE(maxPiece, MB);
    EXPECT_EQ(DynamicBufferProbe::ViewBase(b), -1);  // walking to the end lets the window go

    // Edits split the file piece; the pieces still read the file's bytes.
    std::string model = bytes;
    const int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.DeleteRange(v, MB - 10, 2 * MB + 10), 1);
    model.erase(MB - 10, MB + 20);
    ASSERT_EQ(b.InsertData(v, 5, "hello", 5), 1);
    model.insert(5, "hello");
    EXPECT_EQ(Walk(b, 0), model);
    EXPECT_EQ(ReadAll(b), model);
    uint32_t format;
    ASSERT_EQ(b.Undo(format), 1);
    b.Recount();
    EXPECT_EQ(ReadAll(b), bytes);
    EXPECT_TRUE(messages.texts.isEmpty());
    b.Release();
}

TEST_F(DynamicBufferTest, ReadsThatComeBackToAFewPlacesReadTheFileOncePerWindow)
{
    // The mark at the start, rows over a window boundary and a third place,
    // read in turn as an edit, its re-index and the repaint read them, with
    // edits between that split the file piece.
    const std::string bytes = PatternBytes(6 * MB + 100, 4);
    int fd = MakeFile("places", bytes);
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    std::string model = bytes;
    const int64_t places[][2] = {{0, 2000}, {3 * MB - 1500, 3000}, {5 * MB + 10, 4000}};
    for (int round = 0; round < 10; ++round) {
        for (const auto& [at, n] : places) {
            std::string buf(static_cast<size_t>(n), '\0');
            ASSERT_EQ(b.ReadData(at, buf.data(), n), n);
            ASSERT_EQ(buf, model.substr(static_cast<size_t>(at), static_cast<size_t>(n))) << round;
        }
        const int v = b.PushVersion(0, 0);
        ASSERT_EQ(b.InsertData(v, 3 * MB + round, "x", 1), 1);
        model.insert(static_cast<size_t>(3 * MB + round), "x");
    }
    EXPECT_EQ(DynamicBufferProbe::WindowFills(b), 4u);

    // Another file under the pieces: nothing kept is read from.
    int copy = MakeFile("places-copy", bytes);
    ASSERT_EQ(b.ReattachFile(copy), 1);
    std::string buf(2000, '\0');
    ASSERT_EQ(b.ReadData(0, buf.data(), 2000), 2000);
    EXPECT_EQ(buf, model.substr(0, 2000));
    EXPECT_EQ(DynamicBufferProbe::WindowFills(b), 5u);
    b.Release();
}

TEST_F(DynamicBufferTest, ReattachMovesOntoACopyOfTheFile)
{
    const std::string bytes = PatternBytes(2 * MB + 77, 2);
    int fd = MakeFile("orig", bytes);
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    const int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.DeleteRange(v, 100, 200), 1);
    std::string model = bytes;
    model.erase(100, 100);
    char c;
    ASSERT_EQ(b.ReadData(MB + 5, &c, 1), 1);
    EXPECT_NE(DynamicBufferProbe::ViewBase(b), -1);

    int copy = MakeFile("copy", bytes);
    ASSERT_EQ(b.ReattachFile(copy), 1);
    EXPECT_EQ(DynamicBufferProbe::ViewBase(b), -1);
    // The original may go away now.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    EXPECT_EQ(ReadAll(b), model);
    b.Release();
}

// Text moved onto a file that holds it: the current version reads the new
// file, versions that need a deleted range read it from the old one (the
// same offsets in both files, so windows and bulk reads must not mix them
// up), and once another program changed the old file those versions are
// refused and the history past them dropped.
TEST_F(DynamicBufferTest, TextMovedToANewFileReadsOtherVersionsFromTheOldOne)
{
    const std::string bytes = PatternBytes(3 * MB + 10, 3);
    int fd = MakeFile("orig", bytes);
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.DeleteRange(v, MB - 50, 2 * MB + 50), 1);
    b.Recount();
    v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, 10, "xyz", 3), 1);
    b.Recount();
    const std::string edited = ReadAll(b);
    ASSERT_EQ(edited, bytes.substr(0, 10) + "xyz" + bytes.substr(10, MB - 60) + bytes.substr(2 * MB + 50));

    // A file that does not hold the text is refused.
    EXPECT_EQ(b.MoveTextToFile(MakeFile("short", edited.substr(1)), QStringLiteral("orig")), 0);
    EXPECT_EQ(b.GetFileHandle(), fd);
    const int moved = MakeFile("new", edited);
    ASSERT_EQ(b.MoveTextToFile(moved, QStringLiteral("orig")), 1);
    EXPECT_EQ(b.GetFileHandle(), moved);
    // The old descriptor is the caller's to close; the buffer keeps its own.
    ASSERT_EQ(close(fd), 0);
    m_fds.erase(std::find(m_fds.begin(), m_fds.end(), fd));

    auto readEveryWay = [&](const std::string& want) {
        EXPECT_EQ(ReadAll(b), want);
        EXPECT_EQ(Walk(b, 0), want);
        std::string runs;
        b.ReadRuns(0, b.GetTotalLength(), [&](const char* p, int64_t n) {
            runs.append(p, size_t(n));
            return true;
        });
        EXPECT_EQ(runs, want);
        std::string spans;
        std::vector<char> block(static_cast<size_t>(MB));
        bool bFailed = true;
        b.ReadSpanRuns(b.GetPieceSpans(), 0, b.GetTotalLength(), [&](const char* p, int64_t n) {
            spans.append(p, size_t(n));
            return true;
        }, block.data(), int64_t(block.size()), &bFailed);
        EXPECT_FALSE(bFailed);
        EXPECT_EQ(spans, want);
    };
    readEveryWay(edited);
    uint32_t format = 0;
    QString changed;
    ASSERT_EQ(b.UndoChecked(format, changed), 1);
    ASSERT_EQ(b.UndoChecked(format, changed), 1);
    readEveryWay(bytes);
    for (const struNodeBlock* p = DynamicBufferProbe::First(b); p; p = p->m_pLink->m_pNext) {
        if ((p->m_nFlags & nIS_FILE_MAPPING_BLOCK) && p->m_nLength > 0) {
            EXPECT_NE(b.FileOfPiece(p), -1);
        }
    }
    EXPECT_EQ(b.ChangedEarlierFile(), QString());

    // Another program cuts the old file while the text reads it.
    const int writer = open((m_dir + "/orig").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(ftruncate(writer, MB), 0);
    close(writer);
    EXPECT_EQ(b.ChangedEarlierFile(), QStringLiteral("orig"));
    ASSERT_EQ(b.RedoChecked(format, changed), 1);
    EXPECT_EQ(b.ChangedEarlierFile(), QString());
    readEveryWay(bytes.substr(0, MB - 50) + bytes.substr(2 * MB + 50));
    const int nAt = b.GetCurrentVersion();
    EXPECT_EQ(b.UndoChecked(format, changed), -1);
    EXPECT_EQ(changed, QStringLiteral("orig"));
    EXPECT_EQ(b.GetCurrentVersion(), nAt);
    EXPECT_EQ(b.GetLowestVersion(), nAt);
    EXPECT_EQ(b.UndoChecked(format, changed), 0);
    EXPECT_EQ(changed, QString());
    readEveryWay(bytes.substr(0, MB - 50) + bytes.substr(2 * MB + 50));
    ASSERT_EQ(b.RedoChecked(format, changed), 1);
    readEveryWay(edited);
    EXPECT_EQ(b.GetReadFailure().m_nCount, 0u);
    b.Release();
}

// Whether an old file another program touched still holds the bytes older
// versions read: one renamed, removed or grown does; one whose bytes were
// written over does not, even with its size and last-write time put back.
TEST_F(DynamicBufferTest, AnOldFileThatOnlyLostItsNameOrGrewStillServesOlderVersions)
{
    const std::string bytes = PatternBytes(2 * MB, 5);
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> act;
        bool bChanged;
    };
    const Case cases[] = {
        {"renamed", [](const std::string& p) { ASSERT_EQ(rename(p.c_str(), (p + ".moved").c_str()), 0); }, false},
        {"removed", [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }, false},
        {"grown",
         [](const std::string& p) {
             const int fd = open(p.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(write(fd, "more", 4), 4);
             close(fd);
         },
         false},
        {"written over, size and time put back",
         [](const std::string& p) {
             struct stat st;
             ASSERT_EQ(stat(p.c_str(), &st), 0);
             const int fd = open(p.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, "XXXX", 4, 100), 4);
             close(fd);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "old" + std::to_string(n++);
        const int fd = MakeFile(name, bytes);
        CDynamicBuffer b;
        ASSERT_EQ(b.AttachFile(fd), 1);
        b.Recount();
        const int v = b.PushVersion(0, 0);
        ASSERT_EQ(b.DeleteRange(v, 10, MB), 1);
        b.Recount();
        ASSERT_EQ(b.MoveTextToFile(MakeFile(name + ".new", ReadAll(b)), QString::fromStdString(name)), 1);
        c.act(m_dir + "/" + name);
        EXPECT_EQ(b.ChangedEarlierFile(), QString());
        uint32_t format = 0;
        QString changed;
        EXPECT_EQ(b.UndoChecked(format, changed), c.bChanged ? -1 : 1);
        EXPECT_EQ(changed, c.bChanged ? QString::fromStdString(name) : QString());
        if (!c.bChanged) {
            EXPECT_EQ(ReadAll(b), bytes);
        }
        b.Release();
    }
}

// The old file stays open only while a version needs bytes that only it
// holds (an older version, before a delete); after edits that delete
// nothing it is let go at once, so its blocks are freed once it has no
// name.
TEST_F(DynamicBufferTest, AnOldFileNoVersionNeedsIsLetGo)
{
    auto opened = [&](const std::string& name) {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            n += std::filesystem::read_symlink(e.path(), ec) == m_dir + "/" + name;
        }
        return n;
    };
    const std::string bytes = PatternBytes(2 * MB + 3, 4);
    for (bool bDelete : {false, true}) {
        SCOPED_TRACE(bDelete ? "a delete" : "inserts only, one undone");
        const int fd = MakeFile("old", bytes);
        CDynamicBuffer b;
        ASSERT_EQ(b.AttachFile(fd), 1);
        b.Recount();
        int v = b.PushVersion(0, 0);
        ASSERT_EQ(b.InsertData(v, MB, "abc", 3), 1);
        b.Recount();
        v = b.PushVersion(0, 0);
        if (bDelete) {
            ASSERT_EQ(b.DeleteRange(v, 10, MB + 20), 1);
        } else {
            ASSERT_EQ(b.InsertData(v, 5, "de", 2), 1);
            b.Recount();
            uint32_t format = 0;
            ASSERT_EQ(b.Undo(format), 1);
        }
        b.Recount();
        const std::string text = ReadAll(b);
        const int moved = MakeFile("new", text);
        ASSERT_EQ(b.MoveTextToFile(moved, QStringLiteral("old")), 1);
        close(fd);
        m_fds.erase(std::find(m_fds.begin(), m_fds.end(), fd));
        EXPECT_EQ(opened("old"), bDelete ? 1 : 0);
        uint32_t format = 0;
        QString changed;
        ASSERT_EQ(bDelete ? b.UndoChecked(format, changed) : b.RedoChecked(format, changed), 1);
        EXPECT_EQ(ReadAll(b), bDelete ? bytes.substr(0, MB) + "abc" + bytes.substr(MB)
                                      : bytes.substr(0, 5) + "de" + bytes.substr(5, MB - 5) + "abc" + bytes.substr(MB));
        b.Release();
        EXPECT_EQ(opened("old"), 0);
        close(moved);
        m_fds.erase(std::find(m_fds.begin(), m_fds.end(), moved));
    }
}

// A file that holds the text in another form: a 16-byte head, then each
// byte XORed with a mask that follows its offset. A read that misses the
// reader (the file's own bytes, or its size taken for the text's) gives
// other bytes or a short read.
class CMaskedReader : public CFileReader {
public:
    static constexpr int64_t kHead = 16;
    explicit CMaskedReader(int64_t nTextSize) : m_nTextSize(nTextSize) {}
    static char Mask(int64_t nOffset) { return static_cast<char>(nOffset * 131 + 7); }
    static std::string Encode(const std::string& text)
    {
        std::string out(kHead, 'H');
        for (size_t i = 0; i < text.size(); ++i)
            out += static_cast<char>(text[i] ^ Mask(int64_t(i)));
        return out;
    }
    ssize_t ReadAt(int hFile, char* pDest, size_t nCount, off_t nOffset) const override
    {
        ++m_nCalls;
        if (nOffset >= m_nTextSize)
            return 0;
        nCount = std::min<size_t>(nCount, size_t(m_nTextSize - nOffset));
        const ssize_t n = pread(hFile, pDest, nCount, nOffset + kHead);
        for (ssize_t i = 0; i < n; ++i)
            pDest[i] ^= Mask(nOffset + i);
        return n;
    }
    mutable std::atomic<int64_t> m_nCalls{0};

private:
    int64_t m_nTextSize;
};

// Text moved onto a file read through a reader (a Save As into a file that
// holds the text encrypted): every way of reading the current text goes
// through the reader, the versions that need bytes only the file read
// before holds still read those as they are, and the current text no
// longer needs that file at all, so its removal (or a shred) leaves the
// text whole. The reader goes with the last piece in its file.
TEST_F(DynamicBufferTest, TextMovedToAFileReadThroughAReaderReadsEveryWayThroughIt)
{
    const std::string bytes = PatternBytes(3 * MB + 10, 5);
    int fd = MakeFile("plain", bytes);
    MessageRecorder messages;
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.DeleteRange(v, MB - 50, 2 * MB + 50), 1);
    b.Recount();
    v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, 10, "xyz", 3), 1);
    ASSERT_EQ(b.InsertData(v, 2 * MB - 100, "tail", 4), 1);
    b.Recount();
    const std::string edited = ReadAll(b);
    std::string model = bytes;
    model.erase(MB - 50, MB + 100);
    model.insert(10, "xyz");
    model.insert(2 * MB - 100, "tail");
    ASSERT_TRUE(edited == model);

    const int encoded = MakeFile("encoded", CMaskedReader::Encode(edited));
    const int64_t nText = int64_t(edited.size());
    auto reader = std::make_shared<CMaskedReader>(nText);
    const std::weak_ptr<CMaskedReader> held = reader;
    // Its size is not the text's, and a text size that is not the text's
    // length is refused.
    EXPECT_EQ(b.MoveTextToFile(encoded, QStringLiteral("plain")), 0);
    EXPECT_EQ(b.MoveTextToFile(encoded, QStringLiteral("plain"), reader, nText + 1), 0);
    EXPECT_EQ(b.GetFileHandle(), fd);
    ASSERT_EQ(b.MoveTextToFile(encoded, QStringLiteral("plain"), reader, nText), 1);
    reader.reset();
    EXPECT_EQ(b.GetFileHandle(), encoded);
    ASSERT_EQ(close(fd), 0);
    m_fds.erase(std::find(m_fds.begin(), m_fds.end(), fd));

    auto readEveryWay = [&](const std::string& want) {
        EXPECT_TRUE(ReadAll(b) == want);
        EXPECT_TRUE(Walk(b, 0) == want);
        EXPECT_TRUE(Walk(b, MB - 7) == want.substr(MB - 7));
        std::string runs;
        b.ReadRuns(0, b.GetTotalLength(), [&](const char* p, int64_t n) {
            runs.append(p, size_t(n));
            return true;
        }, 5000);
        EXPECT_TRUE(runs == want);
        std::string spans;
        std::vector<char> block(static_cast<size_t>(MB / 3));
        bool bFailed = true;
        b.ReadSpanRuns(b.GetPieceSpans(), 0, b.GetTotalLength(), [&](const char* p, int64_t n) {
            spans.append(p, size_t(n));
            return true;
        }, block.data(), int64_t(block.size()), &bFailed);
        EXPECT_FALSE(bFailed);
        EXPECT_TRUE(spans == want);
        // A save's stream: piece by piece, through the reader where the
        // descriptor does not hold the bytes as they are.
        std::string pieces;
        for (const CDynamicBuffer::struPieceSpan& span : b.GetPieceSpans()) {
            const struNodeBlock* p = span.m_pBlock;
            if (!(p->m_nFlags & nIS_FILE_MAPPING_BLOCK)) {
                EXPECT_FALSE(b.PieceReadsRaw(p));
                pieces.append(p->m_pData, size_t(p->m_nLength));
                continue;
            }
            EXPECT_EQ(b.PieceReadsRaw(p), b.FileOfPiece(p) != encoded);
            std::string bytesOfPiece(size_t(p->m_nLength), '\0');
            for (int64_t k = 0; k < p->m_nLength;) {
                const ssize_t n = b.ReadPieceBytes(p, bytesOfPiece.data() + k,
                                                   size_t(std::min<int64_t>(p->m_nLength - k, 70000)),
                                                   p->m_nFileOffset + k);
                ASSERT_GT(n, 0);
                k += n;
            }
            pieces += bytesOfPiece;
        }
        EXPECT_TRUE(pieces == want);
    };
    readEveryWay(edited);
    EXPECT_GT(held.lock()->m_nCalls.load(), 0);
    char c;
    EXPECT_EQ(b.ReadPieceBytes(DynamicBufferProbe::First(b), &c, 1, 0), -1) << "a piece in memory";
    EXPECT_EQ(errno, EINVAL);

    // Back to the versions before the edits: the deleted range comes from
    // the plain file, the rest through the reader.
    uint32_t format = 0;
    QString changed;
    ASSERT_EQ(b.UndoChecked(format, changed), 1);
    ASSERT_EQ(b.UndoChecked(format, changed), 1);
    readEveryWay(bytes);
    ASSERT_EQ(b.RedoChecked(format, changed), 1);
    ASSERT_EQ(b.RedoChecked(format, changed), 1);
    readEveryWay(edited);

    // The plain file overwritten and removed (shred -u): the current text
    // does not read it, only the versions that need the deleted range.
    const int shred = open((m_dir + "/plain").c_str(), O_WRONLY);
    ASSERT_GE(shred, 0);
    const std::string zeros(bytes.size(), '\0');
    ASSERT_EQ(pwrite(shred, zeros.data(), zeros.size(), 0), ssize_t(zeros.size()));
    close(shred);
    ASSERT_EQ(unlink((m_dir + "/plain").c_str()), 0);
    EXPECT_EQ(b.ChangedEarlierFile(), QString());
    readEveryWay(edited);
    ASSERT_EQ(b.UndoChecked(format, changed), 1);  // the inserts only
    EXPECT_EQ(b.UndoChecked(format, changed), -1);
    EXPECT_EQ(changed, QStringLiteral("plain"));
    ASSERT_EQ(b.RedoChecked(format, changed), 1);
    readEveryWay(edited);

    // Moved on to a plain file: nothing lies in the reader's file any more,
    // and the reader (which may hold a key) goes with its descriptor.
    const int again = MakeFile("again", edited);
    ASSERT_EQ(b.MoveTextToFile(again, QStringLiteral("encoded")), 1);
    EXPECT_TRUE(held.expired());
    readEveryWay(edited);
    EXPECT_EQ(b.GetReadFailure().m_nCount, 0u);
    EXPECT_TRUE(messages.texts.isEmpty());
    b.Release();
}

// A file bound through a reader from the start (an encrypted file opened
// as such): the text is the reader's, its length the text size given, every
// window and piece read goes through it, and it goes at the release.
TEST_F(DynamicBufferTest, AFileAttachedThroughAReaderIsReadOnlyThroughIt)
{
    const std::string text = PatternBytes(2 * MB + 10, 9);
    const int encoded = MakeFile("encoded", CMaskedReader::Encode(text));
    const int64_t nText = int64_t(text.size());
    auto reader = std::make_shared<CMaskedReader>(nText);
    const std::weak_ptr<CMaskedReader> held = reader;
    MessageRecorder messages;
    {
        CDynamicBuffer refused;
        EXPECT_EQ(refused.AttachFile(encoded, -1, reader, -1), 0) << "a reader needs the text's size";
    }
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(encoded, -1, std::move(reader), nText), 1);
    b.Recount();
    EXPECT_EQ(b.GetTotalLength(), nText);
    EXPECT_TRUE(ReadAll(b) == text);
    EXPECT_TRUE(Walk(b, MB - 3) == text.substr(MB - 3));
    const std::vector<CDynamicBuffer::struPieceSpan> spans = b.GetPieceSpans();
    ASSERT_EQ(spans.size(), 1u);
    const struNodeBlock* p = spans[0].m_pBlock;
    ASSERT_TRUE(p->m_nFlags & nIS_FILE_MAPPING_BLOCK);
    EXPECT_EQ(p->m_nLength, nText);
    EXPECT_FALSE(b.PieceReadsRaw(p));
    char c = 0;
    ASSERT_EQ(b.ReadPieceBytes(p, &c, 1, nText - 1), 1);
    EXPECT_EQ(c, text.back());
    const int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, MB, "mid", 3), 1);
    b.Recount();
    EXPECT_TRUE(ReadAll(b) == text.substr(0, MB) + "mid" + text.substr(MB));
    EXPECT_GT(held.lock()->m_nCalls.load(), 0);
    b.Release();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(messages.texts.isEmpty());
}

// The buffers the read-failure hook was called for, in order.
std::vector<CDynamicBuffer*> g_readFailures;
void RecordReadFailure(CDynamicBuffer* p) { g_readFailures.push_back(p); }

// A file cut or failing under the buffer: the text keeps its length, what
// cannot be read reads as zeros (readers may be painting: no message, no
// short read that a reader could spin on), and the hook hears of it once.
TEST_F(DynamicBufferTest, AFileCutOrFailingUnderTheBufferReadsAsZerosAndIsReportedOnce)
{
    const std::string bytes = PatternBytes(3 * MB, 3);
    const int64_t total = static_cast<int64_t>(bytes.size());
    SetBufferReadFailureHook(&RecordReadFailure);
    struct Case {
        int64_t truncateTo;  // -1: the descriptor cannot read at all
        int64_t readAt;
    };
    const Case cases[] = {
        {0, 0},
        {0, 2 * MB + 5},
        {1000, 10},
        {MB + MB / 2, 10},  // the first window reads, the second is short
        {MB + MB / 2, 2 * MB},
        {-1, 100},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "t" + std::to_string(n++);
        int fd = MakeFile(name, bytes);
        MessageRecorder messages;
        g_readFailures.clear();
        CDynamicBuffer b;
        ASSERT_EQ(b.AttachFile(fd), 1);
        b.Recount();
        std::string model = bytes;
        if (c.truncateTo >= 0) {
            ASSERT_EQ(ftruncate(fd, c.truncateTo), 0);
            std::fill(model.begin() + c.truncateTo, model.end(), '\0');
        } else {
            int wo = open((m_dir + "/" + name).c_str(), O_WRONLY);
            ASSERT_GE(wo, 0);
            m_fds.push_back(wo);
            ASSERT_EQ(b.ReattachFile(wo), 1);
            model.assign(bytes.size(), '\0');
        }
        const int64_t nWant = std::min(MB, total - c.readAt);
        std::string buf(static_cast<size_t>(nWant), 'x');
        EXPECT_EQ(b.ReadData(c.readAt, buf.data(), MB), nWant);
        EXPECT_TRUE(buf == model.substr(static_cast<size_t>(c.readAt), static_cast<size_t>(nWant)));
        // Every reader sees the whole text: walked, copied and in runs.
        int64_t maxPiece = 0;
        EXPECT_TRUE(Walk(b, 0, &maxPiece) == model);
        EXPECT_LE(maxPiece, MB);
        EXPECT_TRUE(ReadAll(b) == model);
        std::string runs;
        EXPECT_EQ(b.ReadRuns(0, total, [&](const char* p, int64_t nRun) {
            runs.append(p, static_cast<size_t>(nRun));
            return true;
        }, MB / 2), total);
        EXPECT_TRUE(runs == model);

        EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("|").toStdString();
        ASSERT_EQ(g_readFailures.size(), 1u);
        EXPECT_EQ(g_readFailures[0], &b);
        const CDynamicBuffer::struReadFailure& failure = b.GetReadFailure();
        EXPECT_TRUE(failure.m_bFailed);
        if (c.truncateTo >= 0) {
            EXPECT_EQ(failure.m_nError, 0) << "the file ended early";
            EXPECT_EQ(failure.m_nFileSize, c.truncateTo);
            // Put back whole, as a file cut and restored under its old
            // stamp: the zeros were never kept as its bytes, and there is
            // no second report.
            ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), total);
            EXPECT_TRUE(ReadAll(b) == bytes);
            EXPECT_EQ(g_readFailures.size(), 1u);
        } else {
            // Every read of what cannot be read counts, so a reader that
            // compares the count around its read sees its own failure.
            const uint64_t nBefore = failure.m_nCount;
            EXPECT_EQ(b.ReadData(c.readAt, buf.data(), MB), nWant);
            EXPECT_GT(b.GetReadFailure().m_nCount, nBefore);
            EXPECT_EQ(g_readFailures.size(), 1u);
            EXPECT_EQ(failure.m_nError, EBADF);
        }
        b.Release();
    }
    // A buffer whose file stays whole reports nothing.
    g_readFailures.clear();
    CDynamicBuffer whole;
    ASSERT_EQ(whole.AttachFile(MakeFile("whole", bytes)), 1);
    whole.Recount();
    EXPECT_TRUE(ReadAll(whole) == bytes);
    EXPECT_FALSE(whole.GetReadFailure().m_bFailed);
    EXPECT_TRUE(g_readFailures.empty());
    whole.Release();
    SetBufferReadFailureHook(nullptr);
}

// A block edit copies short stretches of old text between its
// replacements: when the file was cut under it, those bytes cannot be read,
// and the edit is refused rather than keeping zeros for them. With the
// file whole again it goes through.
TEST_F(DynamicBufferTest, ABlockEditThatCannotReadWhatItCopiesIsRefused)
{
    const std::string bytes = PatternBytes(3 * MB, 5);
    SetBufferReadFailureHook(&RecordReadFailure);
    g_readFailures.clear();
    const DynamicBufferCounts base = GetDynamicBufferCounts();
    int fd = MakeFile("cut", bytes);
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    // Every 40 bytes from 2 MB on, 3 bytes give way to "-".
    std::vector<CDynamicBuffer::struReplacement> list;
    std::string expected = bytes.substr(0, 2 * MB);
    for (size_t at = 2 * MB; at + 3 <= bytes.size(); at += 40) {
        list.push_back({int64_t(at), int64_t(at + 3), "-", 1});
        expected += "-" + bytes.substr(at + 3, 37);
    }
    ASSERT_EQ(ftruncate(fd, MB), 0);
    int v = b.PushVersion(0, 0);
    EXPECT_EQ(b.ReplaceRanges(v, list), 0);
    EXPECT_EQ(b.GetTotalLength(), int64_t(bytes.size()));
    EXPECT_LT(b.GetHighestVersion(), v) << "the version holds no change";
    EXPECT_EQ(g_readFailures.size(), 1u);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), int64_t(bytes.size()));
    EXPECT_TRUE(ReadAll(b) == bytes);
    EXPECT_EQ(b.ReplaceRanges(v, list), 1);
    EXPECT_TRUE(ReadAll(b) == expected);
    uint32_t f = 0;
    ASSERT_EQ(b.Undo(f), 1);
    b.Recount();
    EXPECT_TRUE(ReadAll(b) == bytes);
    b.Release();
    EXPECT_EQ(GetDynamicBufferCounts().m_nBlocks, base.m_nBlocks);
    EXPECT_EQ(GetDynamicBufferCounts().m_nLinks, base.m_nLinks);
    SetBufferReadFailureHook(nullptr);
}

TEST_F(DynamicBufferTest, ReadRunsHandsOverRangesWithoutTheWindow)
{
    const std::string bytes = PatternBytes(2 * MB + 999, 4);
    int fd = MakeFile("runs", bytes);
    MessageRecorder messages;
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    // File pieces on both sides of a memory piece.
    std::string model = bytes;
    const int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, MB + 3, "inserted", 8), 1);
    model.insert(MB + 3, "inserted");
    b.Recount();
    const auto total = static_cast<int64_t>(model.size());
    char c;
    ASSERT_EQ(b.ReadData(MB + 20, &c, 1), 1);
    const int64_t nWindow = DynamicBufferProbe::ViewBase(b);

    struct Case {
        int64_t from, count, block;
    };
    const Case cases[] = {
        {0, total, DYNAMIC_BUFFER_RUN_SIZE},
        {MB - 4, 20, 3},  // across both piece borders in blocks smaller than a piece
        {MB + 5, 4, 1000},  // inside the memory piece
        {total - 10, 100, 4096},  // past the end: what there is
        {total, 5, 4096},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from);
        std::string out;
        int64_t nLongest = 0;
        const int64_t n = b.ReadRuns(k.from, k.count, [&](const char* p, int64_t nRun) {
            out.append(p, static_cast<size_t>(nRun));
            nLongest = std::max(nLongest, nRun);
            return true;
        }, k.block);
        const std::string expect = model.substr(static_cast<size_t>(k.from), static_cast<size_t>(k.count));
        EXPECT_EQ(n, static_cast<int64_t>(expect.size()));
        EXPECT_EQ(out, expect);
        // File bytes come in the reader's blocks; the memory piece whole.
        EXPECT_LE(nLongest, std::max<int64_t>(k.block, 8));
        EXPECT_EQ(DynamicBufferProbe::ViewBase(b), nWindow);
    }
    // A reader that has had enough stops the read.
    int calls = 0;
    EXPECT_EQ(b.ReadRuns(0, total, [&](const char*, int64_t) { return ++calls < 2; }, 4096), 8192);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ReadAll(b), model);
    EXPECT_TRUE(messages.texts.isEmpty());

    b.Release();
}

// After an edit at every row the file's bytes lie in a piece a row, next
// to each other in the file: the bulk reads hand them over from blocks read
// ahead, in order and with the memory pieces between them, for any block
// size and starting point.
TEST_F(DynamicBufferTest, BulkReadsOverAPieceARowGiveTheText)
{
    std::string bytes;
    for (int i = 0; i < 4000; ++i)
        bytes += "row " + std::to_string(i) + " of the file\n";
    int fd = MakeFile("rows", bytes);
    MessageRecorder messages;
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(fd), 1);
    b.Recount();
    std::string model = bytes;
    std::vector<int64_t> starts{0};
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '\n')
            starts.push_back(static_cast<int64_t>(i) + 1);
    const int v = b.PushVersion(0, 0);
    for (size_t r = starts.size(); r-- > 0;) {
        ASSERT_EQ(b.InsertData(v, starts[r], "\t", 1), 1);
        model.insert(static_cast<size_t>(starts[r]), "\t");
    }
    b.Recount();
    const auto total = static_cast<int64_t>(model.size());
    const std::vector<CDynamicBuffer::struPieceSpan> spans = b.GetPieceSpans();
    for (const int64_t block : {int64_t(5), int64_t(4096), DYNAMIC_BUFFER_RUN_SIZE}) {
        for (const int64_t from : {int64_t(0), int64_t(3), total / 2 + 7}) {
            SCOPED_TRACE(std::to_string(block) + " from " + std::to_string(from));
            std::string runs, spanRuns;
            EXPECT_EQ(b.ReadRuns(from, total, [&](const char* p, int64_t n) {
                runs.append(p, static_cast<size_t>(n));
                return true;
            }, block), total - from);
            std::vector<char> buffer(static_cast<size_t>(block));
            bool bFailed = true;
            EXPECT_EQ(b.ReadSpanRuns(spans, from, total, [&](const char* p, int64_t n) {
                spanRuns.append(p, static_cast<size_t>(n));
                return true;
            }, buffer.data(), block, &bFailed), total - from);
            EXPECT_FALSE(bFailed);
            EXPECT_EQ(runs, model.substr(static_cast<size_t>(from)));
            EXPECT_EQ(spanRuns, model.substr(static_cast<size_t>(from)));
        }
    }
    EXPECT_TRUE(messages.texts.isEmpty());
    b.Release();
}

TEST_F(DynamicBufferTest, SmallFileCopiedIntoOneBlock)
{
    const std::string bytes = "small file\r\n";
    CDynamicBuffer b;
    char* p = b.InsertBlock(0, 0, bytes.size());
    ASSERT_NE(p, nullptr);
    std::memcpy(p, bytes.data(), bytes.size());
    b.Recount();
    EXPECT_EQ(b.GetTotalLength(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(ReadAll(b), bytes);
    EXPECT_EQ(b.GetCurrentVersion(), 0);
    uint32_t f;
    EXPECT_EQ(b.Undo(f), 0);
    b.Release();
}

TEST_F(DynamicBufferTest, ReleaseFreesEverything)
{
    const DynamicBufferCounts before = GetDynamicBufferCounts();
    {
        int fd = MakeFile("r", PatternBytes(5000, 4));
        CDynamicBuffer b;
        ASSERT_EQ(b.AttachFile(fd), 1);
        b.Recount();
        for (int i = 0; i < 50; ++i) {
            const int v = b.PushVersion(0, 0);
            ASSERT_EQ(b.InsertData(v, i * 37 % 4000, "abcdef", 6), 1);
            ASSERT_EQ(b.DeleteRange(v, i * 11 % 3000, i * 11 % 3000 + 20), 1);
        }
        uint32_t f;
        for (int i = 0; i < 20; ++i)
            b.Undo(f);
        b.Release();
        const DynamicBufferCounts after = GetDynamicBufferCounts();
        EXPECT_EQ(after.m_nBlocks, before.m_nBlocks);
        EXPECT_EQ(after.m_nLinks, before.m_nLinks);
        EXPECT_EQ(after.m_nVersions, before.m_nVersions);
    }
    // A buffer whose owner forgot Release gives everything back too.
    {
        CDynamicBuffer b;
        const int v = b.PushVersion(0, 0);
        b.InsertData(v, 0, "abc", 3);
    }
    EXPECT_EQ(GetDynamicBufferCounts().m_nBlocks, before.m_nBlocks);
    EXPECT_EQ(GetDynamicBufferCounts().m_nLinks, before.m_nLinks);
}

}  // namespace
