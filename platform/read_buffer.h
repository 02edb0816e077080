#pragma once

// Memory that file bytes are read into with pread/read.
//
// The kernel's copy from the page cache runs several times slower on some
// processors (fast `rep movsb`, as AMD's recent ones) when the destination
// lies a few bytes past the source's place in its page: malloc's blocks,
// 16 bytes past a page boundary, read from a page boundary of the file, are
// that case. A block on a page boundary, filled at the same place in its
// page as the file offset read (ReadPlace), never is.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

constexpr size_t READ_PAGE_SIZE = 4096;

// Where in its page the byte at nFileOffset lies.
constexpr size_t ReadPageOffset(int64_t nFileOffset)
{
    return size_t(uint64_t(nFileOffset) & (READ_PAGE_SIZE - 1));
}

// A block of bytes on a page boundary, freed with the object.
class CReadBuffer {
public:
    CReadBuffer() = default;
    // nBytes (at least 1); empty when the memory cannot be had.
    explicit CReadBuffer(size_t nBytes) { Allocate(nBytes); }
    ~CReadBuffer() { std::free(m_p); }
    CReadBuffer(CReadBuffer&& other) noexcept
        : m_p(std::exchange(other.m_p, nullptr)), m_nSize(std::exchange(other.m_nSize, 0))
    {
    }
    CReadBuffer& operator=(CReadBuffer&& other) noexcept
    {
        if (this != &other) {
            std::free(m_p);
            m_p = std::exchange(other.m_p, nullptr);
            m_nSize = std::exchange(other.m_nSize, 0);
        }
        return *this;
    }
    CReadBuffer(const CReadBuffer&) = delete;
    CReadBuffer& operator=(const CReadBuffer&) = delete;

    // Replaces the block by one of nBytes (at least 1); false with errno
    // ENOMEM, and empty, when the memory cannot be had.
    bool Allocate(size_t nBytes)
    {
        std::free(m_p);
        m_p = nullptr;
        m_nSize = 0;
        // aligned_alloc takes whole multiples of the alignment only.
        const size_t nRounded = (std::max<size_t>(nBytes, 1) + READ_PAGE_SIZE - 1) & ~(READ_PAGE_SIZE - 1);
        if (nRounded < nBytes) {
            errno = ENOMEM;
            return false;
        }
        m_p = static_cast<char*>(std::aligned_alloc(READ_PAGE_SIZE, nRounded));
        if (!m_p) {
            errno = ENOMEM;
            return false;
        }
        m_nSize = nBytes;
        return true;
    }
    void Reset()
    {
        std::free(m_p);
        m_p = nullptr;
        m_nSize = 0;
    }
    char* Get() const { return m_p; }
    size_t Size() const { return m_nSize; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    char* m_p = nullptr;
    size_t m_nSize = 0;
};

// Where in a page-aligned block of nBlock bytes a read of the file from
// nFileOffset best starts: at the file offset's place in its page, when the
// block is large enough that the page's worth it gives up does not matter.
inline size_t ReadPlace(int64_t nFileOffset, size_t nBlock)
{
    return nBlock >= 4 * READ_PAGE_SIZE ? ReadPageOffset(nFileOffset) : 0;
}
