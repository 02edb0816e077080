#pragma once

// Helpers for benchmarks that read files through a CDynamicBuffer.

#include "text/dynamic_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// A file attached to a buffer (read in place) and counted.
struct Attached {
    explicit Attached(const std::string& path) : fd(open(path.c_str(), O_RDONLY))
    {
        buffer = std::make_unique<CDynamicBuffer>();
        buffer->AttachFile(fd);
        buffer->Recount();
    }
    ~Attached()
    {
        buffer->Release();
        close(fd);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    int fd;
    std::unique_ptr<CDynamicBuffer> buffer;
};

// Whether the buffer holds exactly the file's bytes.
inline bool SameAsFile(CDynamicBuffer& buffer, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<char> a(1 << 20), b(1 << 20);
    int64_t nOffset = 0;
    bool bSame = true;
    for (;;) {
        const size_t n = std::fread(a.data(), 1, a.size(), f);
        const int64_t m = buffer.ReadData(nOffset, b.data(), int64_t(b.size()));
        if (int64_t(n) != m || std::memcmp(a.data(), b.data(), n) != 0) {
            bSame = false;
            break;
        }
        if (n == 0)
            break;
        nOffset += m;
    }
    std::fclose(f);
    return bSame && nOffset == buffer.GetTotalLength();
}

} // namespace bench
