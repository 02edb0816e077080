#include "app/hand_off.h"

#include "platform/app_services.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr int HAND_OFF_TRIES = 50;

// Opens (creating, never truncating) and locks the file exclusively; -1
// when another party holds it or it cannot be opened.
int OpenLocked(const QString& strFile)
{
    const int fd = ::open(QFile::encodeName(strFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

QString HandOffFileName(const QTime& utc)
{
    const unsigned nMs = unsigned(((utc.hour() * 3600 + utc.minute() * 60 + utc.second()) * 1000) + utc.msec());
    return QStringLiteral("O_P_%1").arg(nMs);
}

int PassFileToRunningInstance(const QString& strPath)
{
    for (int nTry = 0; nTry < HAND_OFF_TRIES; ++nTry) {
        const QString strFile = g_szDataDir + u'/' + HandOffFileName(QDateTime::currentDateTimeUtc().time());
        const int fd = OpenLocked(strFile);
        if (fd < 0) {
            QThread::msleep(100);
            continue;
        }
        QByteArray bytes;
        const QString text = strPath + u'?';
        for (const QChar c : text) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        const bool bOk = ::lseek(fd, 0, SEEK_END) >= 0 && WriteAll(fd, bytes.constData(), size_t(bytes.size()));
        ::close(fd);
        return bOk ? 1 : 0;
    }
    return 0;
}

QStringList ListHandOffFiles()
{
    QStringList files;
    const QDir dir(g_szDataDir);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("O_P_*")}, QDir::Files | QDir::NoSymLinks,
                                                   QDir::Unsorted))
        files << info.absoluteFilePath();
    return files;
}

QStringList TakeHandOffFile(const QString& strFile, bool* pbOk)
{
    if (pbOk)
        *pbOk = false;
    int fd = -1;
    for (int nTry = 0; nTry < HAND_OFF_TRIES && fd < 0; ++nTry) {
        fd = OpenLocked(strFile);
        if (fd < 0)
            QThread::msleep(100);
    }
    if (fd < 0)
        return {};
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(chunk, n);
    }
    if (::ftruncate(fd, 0) != 0) {
        // Deleted below all the same.
    }
    ::unlink(QFile::encodeName(strFile).constData());
    ::close(fd);
    if (pbOk)
        *pbOk = true;

    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8))));
    QStringList paths = text.split(u'?');
    paths.removeLast();  // the text after the last "?"
    return paths;
}
