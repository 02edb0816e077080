#include "remote/list_reply_size_reader.h"

#include "remote/remote_listing.h"

#include <algorithm>
#include <limits>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The leading digits from p, saturated to the signed 64-bit range.
int64_t LeadingNumber(const char* p, const char* end)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t n = 0;
    for (; p < end && IsDigit(*p); ++p) {
        const int d = *p - '0';
        if (n > (kMax - d) / 10)
            return kMax;
        n = n * 10 + d;
    }
    return n;
}

}  // namespace

int ParseListReplySize(QByteArray& buffer, const QByteArray& key, int& nBestFields, int64_t& nSize)
{
    qsizetype consumed = 0;
    for (qsizetype at; !key.isEmpty() && (at = buffer.indexOf(key, consumed)) >= 0;
         consumed = at + key.size()) {
        // The line begins at the last LF before the name (that LF belongs
        // to the line) or where the unscanned text begins.
        qsizetype begin = at > consumed ? buffer.lastIndexOf('\n', at - 1) : -1;
        if (begin < consumed)
            begin = consumed;
        const char* p = buffer.constData() + begin;
        const char* const end = buffer.constData() + at;
        int nFields = 0;
        int64_t nLargest = 0;
        while (p < end) {
            while (p < end && IsBlank(*p))
                ++p;
            if (p == end)
                break;
            ++nFields;
            if (IsDigit(*p))
                nLargest = std::max(nLargest, LeadingNumber(p, end));
            while (p < end && !IsBlank(*p))
                ++p;
        }
        if (nLargest > FTP_LARGE_FILE_SIZE && nFields > 2 && (nBestFields == 0 || nFields < nBestFields)) {
            nSize = nLargest;
            nBestFields = nFields;
        }
    }
    // Only the unfinished last line stays.
    const qsizetype lastLf = buffer.lastIndexOf('\n');
    buffer.remove(0, lastLf >= consumed ? lastLf : consumed);
    return 1;
}

CListReplySizeReader::CListReplySizeReader(const QByteArray& key) : m_key(key)
{
    m_buffer.reserve(LIST_REPLY_BUFFER);
}

char* CListReplySizeReader::Room(qsizetype& nRoom)
{
    if (m_buffer.size() >= m_nCapacity) {
        if (m_nCapacity < LIST_REPLY_MAX_LINE) {
            // A line longer than the buffer: the buffer grows to hold it.
            m_nCapacity = std::min(m_nCapacity * 2, LIST_REPLY_MAX_LINE);
        } else {
            // Longer than any line we parse: dropped up to its end.
            m_buffer.clear();
            m_bDropping = true;
        }
    }
    m_nUsed = m_buffer.size();
    m_buffer.resize(m_nCapacity);
    nRoom = m_nCapacity - m_nUsed;
    return m_buffer.data() + m_nUsed;
}

void CListReplySizeReader::Commit(qsizetype nRead)
{
    const qsizetype nOld = m_nUsed;
    m_buffer.resize(nOld + std::clamp<qsizetype>(nRead, 0, m_buffer.size() - nOld));
    std::replace(m_buffer.begin() + nOld, m_buffer.end(), '\r', '\n');
    if (m_bDropping) {
        const qsizetype lf = m_buffer.indexOf('\n');
        if (lf < 0) {
            m_buffer.clear();
            return;
        }
        m_buffer.remove(0, lf);
        m_bDropping = false;
    }
    ParseListReplySize(m_buffer, m_key, m_nBestFields, m_nSize);
}

void CListReplySizeReader::Finish()
{
    if (m_bDropping || m_buffer.isEmpty())
        return;
    m_buffer.append('\n');
    ParseListReplySize(m_buffer, m_key, m_nBestFields, m_nSize);
    m_buffer.clear();
}
