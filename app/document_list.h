#pragma once

#include <QString>

#include <cstdint>

class CDynamicBuffer;

// Writes the whole text of the buffer into the file at path (created or
// emptied), in pieces of 100,000 bytes. 1 on success; 0 with strError set
// when the file cannot be made, a piece cannot be read or written, or the
// close fails; the file is then removed.
int WriteBufferToTempFile(CDynamicBuffer* pBuffer, const QString& strPath, QString& strError);
