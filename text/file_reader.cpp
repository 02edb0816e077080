/*
 * Reads a stretch of a file's text, through a converting reader or directly with pread.
 */
#include "text/file_reader.h"

#include <unistd.h>

CFileReader::~CFileReader() = default;

ssize_t ReadFileText(const CFileReader* pReader, int hFile, char* pDest, size_t nCount, off_t nOffset)
{
    return pReader ? pReader->ReadAt(hFile, pDest, nCount, nOffset) : ::pread(hFile, pDest, nCount, nOffset);
}
