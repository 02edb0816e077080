#include "core/buffered_writer.h"

#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// Records the size of every write that reaches a descriptor. The platform
// hands large writes to the system in 1 MiB calls; a call that follows a
// full 1 MiB call is counted as part of the same write.
class BufferedWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(m_fd, 0);
        SetWriteFaultHook([this](int fd, size_t size) -> long {
            if (fd != m_fd)
                return 0;
            if (m_bChunkOpen)
                m_writes.back() += size;
            else
                m_writes.push_back(size);
            m_bChunkOpen = size == kSystemWriteChunk;
            return 0;
        });
    }
    void TearDown() override
    {
        SetWriteFaultHook(nullptr);
        ClearWriteFaults();
        SetBufferedWriteCapacityForTests(0);
        EndBufferedWrite(m_fd);
        ::close(m_fd);
    }
    QByteArray OutputPath() const { return (m_dir.path() + "/out.bin").toLocal8Bit(); }
    // Fewer than nBelow random bytes.
    static QByteArray RandomPiece(std::mt19937& rng, uint32_t nBelow)
    {
        QByteArray piece(static_cast<qsizetype>(rng() % nBelow), '\0');
        for (char& c : piece)
            c = static_cast<char>(rng());
        return piece;
    }
    void ExpectOutput(const QByteArray& expected)
    {
        QByteArray written;
        ASSERT_TRUE(ReadWholeFile(m_dir.path() + "/out.bin", written));
        EXPECT_EQ(written, expected);
    }
    std::vector<size_t> TakeWrites()
    {
        m_bChunkOpen = false;
        std::vector<size_t> w;
        w.swap(m_writes);
        return w;
    }

    static constexpr size_t kSystemWriteChunk = size_t(1) << 20;
    int m_fd = -1;
    QTemporaryDir m_dir;
    std::vector<size_t> m_writes;
    bool m_bChunkOpen = false;
};

using Sizes = std::vector<size_t>;

TEST_F(BufferedWriterTest, PieceThatWouldFillTheBufferGoesStraightToTheFile)
{
    const std::vector<char> data(BUFFERED_WRITE_CAPACITY, 'x');

    BeginBufferedWrite();
    EXPECT_EQ(BufferedWrite(m_fd, data.data(), BUFFERED_WRITE_CAPACITY - 1), 1);
    EXPECT_EQ(TakeWrites(), Sizes{});  // copied
    EXPECT_EQ(EndBufferedWrite(m_fd), 1);
    EXPECT_EQ(TakeWrites(), Sizes{BUFFERED_WRITE_CAPACITY - 1});

    BeginBufferedWrite();
    EXPECT_EQ(BufferedWrite(m_fd, data.data(), BUFFERED_WRITE_CAPACITY), 1);
    EXPECT_EQ(TakeWrites(), Sizes{BUFFERED_WRITE_CAPACITY});
    EXPECT_EQ(EndBufferedWrite(m_fd), 1);
    EXPECT_EQ(TakeWrites(), Sizes{});

    // With 10 bytes held, a piece that would fill the buffer exactly flushes
    // the 10 bytes first and is then copied.
    BeginBufferedWrite();
    EXPECT_EQ(BufferedWrite(m_fd, data.data(), 10), 1);
    EXPECT_EQ(BufferedWrite(m_fd, data.data(), BUFFERED_WRITE_CAPACITY - 10), 1);
    EXPECT_EQ(TakeWrites(), Sizes{10});
    EXPECT_EQ(EndBufferedWrite(m_fd), 1);
    EXPECT_EQ(TakeWrites(), Sizes{BUFFERED_WRITE_CAPACITY - 10});
}

TEST_F(BufferedWriterTest, EndWithoutBeginDoesNothing)
{
    EXPECT_EQ(EndBufferedWrite(m_fd), 1);
    EXPECT_EQ(TakeWrites(), Sizes{});
}

TEST_F(BufferedWriterTest, PiecesReachTheFileInOrder)
{
    ASSERT_TRUE(m_dir.isValid());
    const int fd = ::open(OutputPath().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);

    SetBufferedWriteCapacityForTests(64);
    std::mt19937 rng(11);
    QByteArray expected;
    BeginBufferedWrite();
    for (int i = 0; i < 3000; ++i) {
        QByteArray piece = RandomPiece(rng, 150);  // below, at and above the capacity
        ASSERT_EQ(BufferedWrite(fd, piece.constData(), static_cast<uint32_t>(piece.size())), 1);
        expected += piece;
    }
    ASSERT_EQ(EndBufferedWrite(fd), 1);
    ::close(fd);
    ExpectOutput(expected);
}

// Output made in place in the reserved room (committing all of it or less)
// and copied pieces reach the file in order, flushed now and then; a piece
// the buffer cannot hold gets no room and is written as usual.
TEST_F(BufferedWriterTest, ReservedRoomAndCopiedPiecesReachTheFileInOrder)
{
    ASSERT_TRUE(m_dir.isValid());
    const int fd = ::open(OutputPath().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);

    SetBufferedWriteCapacityForTests(64);
    std::mt19937 rng(12);
    QByteArray expected;
    BeginBufferedWrite();
    for (int i = 0; i < 3000; ++i) {
        QByteArray piece = RandomPiece(rng, 80);  // below, at and above the capacity
        uint8_t* pSpace = nullptr;
        if (rng() % 8 == 0) {
            ASSERT_EQ(BufferedWriteFlush(fd), 1);
        }
        if (rng() % 2) {
            ASSERT_EQ(BufferedWrite(fd, piece.constData(), static_cast<uint32_t>(piece.size())), 1);
        } else {
            ASSERT_EQ(BufferedWriteReserve(fd, static_cast<uint32_t>(piece.size()), &pSpace), 1);
            if (piece.size() >= 64) {
                EXPECT_EQ(pSpace, nullptr);
                continue;
            }
            ASSERT_NE(pSpace, nullptr);
            std::memcpy(pSpace, piece.constData(), static_cast<size_t>(piece.size()));
            piece.truncate(piece.isEmpty() ? 0 : static_cast<qsizetype>(rng() % piece.size()));
            BufferedWriteCommit(static_cast<uint32_t>(piece.size()));
        }
        expected += piece;
    }
    ASSERT_EQ(EndBufferedWrite(fd), 1);
    ::close(fd);
    ExpectOutput(expected);

    // Room that needs the buffer written first reports that write's failure.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const std::vector<char> data(40, 'z');
    BeginBufferedWrite();
    EXPECT_EQ(BufferedWrite(full, data.data(), 40), 1);
    uint8_t* pSpace = nullptr;
    errno = 0;
    EXPECT_EQ(BufferedWriteReserve(full, 40, &pSpace), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(pSpace, nullptr);
    ::close(full);
}

// A flush writes what is held and keeps the buffer: the next room is its
// start again, on a page boundary (a file read into it from a page boundary
// of the file is copied at the kernel's full speed). Nothing held, nothing
// written; a failed write is reported.
TEST_F(BufferedWriterTest, FlushWritesWhatIsHeldAndKeepsTheBuffer)
{
    BeginBufferedWrite();
    EXPECT_EQ(BufferedWriteFlush(m_fd), 1);
    EXPECT_EQ(TakeWrites(), Sizes{});
    uint8_t* pFirst = nullptr;
    ASSERT_EQ(BufferedWriteReserve(m_fd, 10, &pFirst), 1);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pFirst) % 4096, 0u);
    BufferedWriteCommit(10);
    EXPECT_EQ(BufferedWriteFlush(m_fd), 1);
    EXPECT_EQ(TakeWrites(), Sizes{10});
    uint8_t* pAgain = nullptr;
    ASSERT_EQ(BufferedWriteReserve(m_fd, 10, &pAgain), 1);
    EXPECT_EQ(pAgain, pFirst);
    BufferedWriteCommit(7);
    EXPECT_EQ(BufferedWrite(m_fd, "abcde", 5), 1);
    EXPECT_EQ(TakeWrites(), Sizes{});
    EXPECT_EQ(EndBufferedWrite(m_fd), 1);
    EXPECT_EQ(TakeWrites(), Sizes{12});

    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    BeginBufferedWrite();
    EXPECT_EQ(BufferedWrite(full, "abcde", 5), 1);
    errno = 0;
    EXPECT_EQ(BufferedWriteFlush(full), 0);
    EXPECT_EQ(errno, ENOSPC);
    EndBufferedWrite(full);
    ::close(full);
}

// A failed write is returned to the caller: disk full on a real device and
// through the fault seam, for the flush, the direct write and the final one.
TEST_F(BufferedWriterTest, FailedWritesAreReported)
{
    SetBufferedWriteCapacityForTests(100);
    const std::vector<char> data(300, 'y');

    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    BeginBufferedWrite();
    EXPECT_EQ(BufferedWrite(full, data.data(), 10), 1);  // held in the buffer
    errno = 0;
    EXPECT_EQ(EndBufferedWrite(full), 0);
    EXPECT_EQ(errno, ENOSPC);
    BeginBufferedWrite();
    EXPECT_EQ(BufferedWrite(full, data.data(), 300), 0);  // straight to the file
    EXPECT_EQ(EndBufferedWrite(full), 1);                 // nothing left to write
    ::close(full);

    SetWriteFaultHook(nullptr);
    FailWritesAfter(0);
    BeginBufferedWrite();
    EXPECT_EQ(BufferedWrite(m_fd, data.data(), 60), 1);
    errno = 0;
    EXPECT_EQ(BufferedWrite(m_fd, data.data(), 60), 0);  // the flush fails
    EXPECT_EQ(errno, ENOSPC);
    ClearWriteFaults();
    EXPECT_EQ(EndBufferedWrite(m_fd), 1);
}

}  // namespace
