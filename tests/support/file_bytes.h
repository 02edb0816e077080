#pragma once

// Whole-file writes and reads for test fixtures.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// Replaces (or, with append set, extends) the file with bytes.
inline void WriteFileBytes(const QString& path, const QByteArray& bytes, bool append = false)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate)))
        << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Removes a tree whose names may not be UTF-8 (Qt's removal cannot name
// them) when the guard goes, so the test's temporary folder can go too.
struct ByteNamedTreeRemover {
    QString path;
    ~ByteNamedTreeRemover()
    {
        const std::string command = "rm -rf -- '" + path.toStdString() + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << command;
    }
};

// The same by the name's bytes (QFile cannot open a name that is not UTF-8).
inline void WriteNativeFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toHex().toStdString();
    const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    ASSERT_EQ(n, bytes.size());
}

inline QByteArray ReadNativeFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, n);
    ::close(fd);
    return out;
}

// The files under root whose bytes hold needle, as grep -rl finds them:
// every folder, hidden ones too; links are not followed.
inline QStringList FilesHolding(const QString& root, const QByteArray& needle)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            found << path;
    }
    return found;
}
