#pragma once

#include <QString>

#include <cstdint>

class CDynamicBuffer;

// The summary line of a Find All (bFind) or Replace All over the open
// documents: the total, the current find (and replace) text and the number
// of documents searched; a replacement from a script names no texts.
QString FormatFanOutSummary(bool bFind, uint32_t nSearchFlags, int64_t nTotal, int nFiles);

// Writes the whole text of the buffer into the file at path (created or
// emptied), in pieces of 100,000 bytes. 1 on success; 0 with strError set
// when the file cannot be made, a piece cannot be read or written, or the
// close fails; the file is then removed.
int WriteBufferToTempFile(CDynamicBuffer* pBuffer, const QString& strPath, QString& strError);
