#pragma once

// Whole-file writes and reads for test fixtures.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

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
