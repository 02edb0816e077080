#pragma once

#include <sys/types.h>

#include <cstddef>

// Turns the bytes of a file into the text's bytes, for a file piece whose
// file does not hold the text as it is (an encrypted file the document
// wrote, read decrypting). The buffer knows nothing of the form; the
// module that wrote the file makes the reader.
class CFileReader {
public:
    virtual ~CFileReader();
    // Reads nCount bytes of text from nOffset (a text offset, not one in
    // the file) of the file hFile into pDest: the count, fewer only where
    // the text ends (0 at or past it; also where the file was cut under
    // the reader, as pread reports an end), or -1 with errno set. May be
    // called from several threads at once.
    virtual ssize_t ReadAt(int hFile, char* pDest, size_t nCount, off_t nOffset) const = 0;
};

// One read of the text the file hFile holds: through pReader when there is
// one, else the file's own bytes (pread).
ssize_t ReadFileText(const CFileReader* pReader, int hFile, char* pDest, size_t nCount, off_t nOffset);
