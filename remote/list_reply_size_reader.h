#pragma once

// The size of one file read from an FTP server's raw LIST reply, for sizes
// the server's own listing may have reported wrongly. The reply is read in
// pieces into a small buffer that keeps only the unfinished last line, so a
// directory of any size is scanned in constant memory.

#include <QByteArray>

#include <cstdint>

// The buffer of the reply. A line that does not fit grows it, up to
// LIST_REPLY_MAX_LINE bytes; a longer line is dropped.
constexpr qsizetype LIST_REPLY_BUFFER = 1040;
constexpr qsizetype LIST_REPLY_MAX_LINE = 64 * 1024;

// Scans the complete lines of buffer (LF line ends) that end with key (the
// name followed by LF). On each such line the fields before the name are
// separated by blanks or tabs; the largest number that begins a field
// (saturated to the signed 64-bit range) counts when it is above
// 4,000,000,000 and the line has more than 2 fields: it becomes nSize when
// the line has fewer fields than the best so far (nBestFields, 0 for none).
// Then only the unfinished last line is left in buffer, from its LF on.
// Returns 1.
int ParseListReplySize(QByteArray& buffer, const QByteArray& key, int& nBestFields, int64_t& nSize);

// Feeds a reply to ParseListReplySize piece by piece:
//   char* room = reader.Room(n);  // read at most n bytes into room
//   reader.Commit(nRead);         // CRs become LFs, complete lines are scanned
//   ...until a read gives nothing, then reader.Finish().
class CListReplySizeReader {
public:
    explicit CListReplySizeReader(const QByteArray& key);

    char* Room(qsizetype& nRoom);
    void Commit(qsizetype nRead);
    // Scans what is left as a last line.
    void Finish();

    // The size found, 0 when none.
    int64_t GetSize() const { return m_nSize; }
    // The buffer's present size, LIST_REPLY_BUFFER up to LIST_REPLY_MAX_LINE.
    qsizetype GetCapacity() const { return m_nCapacity; }

private:
    QByteArray m_key;
    QByteArray m_buffer;
    qsizetype m_nUsed = 0;
    qsizetype m_nCapacity = LIST_REPLY_BUFFER;
    bool m_bDropping = false;
    int m_nBestFields = 0;
    int64_t m_nSize = 0;
};
