#include "core/temp_file_list.h"

#include "platform/app_services.h"
#include "platform/file_io.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {
std::atomic<int> g_nRetries{TEMP_LIST_RETRIES};
}

void SetTempListRetriesForTests(int nTries)
{
    g_nRetries.store(nTries > 0 ? nTries : TEMP_LIST_RETRIES);
}

QString TempListPath()
{
    return g_szDataDir + QStringLiteral("/TEMP.DATA");
}

int RegisterTempFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(TempListPath());
    std::vector<char> entry;
    entry.reserve(static_cast<size_t>(path.size() + 1) * 2);
    auto put = [&entry](char16_t unit) {
        entry.push_back(static_cast<char>(unit & 0xFF));
        entry.push_back(static_cast<char>(unit >> 8));
    };
    for (QChar c : path)
        put(c.unicode());
    put(u'|');

    for (int attempt = 0;; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Never truncated on opening: other writers' entries stay.
        ScopedFd fd(::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid())
            return 0;
        // Another writer or the cleaner holds it: wait for it, boundedly.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || attempt + 1 >= g_nRetries.load())
                return 0;
            continue;
        }
        if (::lseek(fd.get(), 0, SEEK_END) < 0 || !WriteAll(fd.get(), entry.data(), entry.size()))
            return 0;
        return fd.close() ? 1 : 0;
    }
}
