#pragma once

// The text an encrypted file holds, decrypted in memory (a test must write
// no plain copy where it looks for one).

#include "crypt/aes_encrypt.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// "<not encrypted>" when the file is not in the format or cannot be read.
inline QByteArray DecryptedInMemory(const QString& path, const QString& password)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int64_t nSize = -1;
    const auto pReader = fd >= 0 ? CAESEncrypt::MakeDecryptingReader(fd, password, &nSize) : nullptr;
    QByteArray text;
    if (pReader) {
        text.resize(qsizetype(nSize));
        if (pReader->ReadAt(fd, text.data(), size_t(nSize), 0) != ssize_t(nSize))
            text = "<short>";
    } else {
        text = "<not encrypted>";
    }
    if (fd >= 0)
        ::close(fd);
    return text;
}
