// Change of a document's encoding, mark and line end: relabelling, the
// conversion in memory as one undo version, and the export of a large
// document to another file on a worker.

#include "editor/edit_text.h"
#include "platform/installation_points.h"
#include "editor/encoding_change.h"

#include "core/buffered_writer.h"
#include "core/global_component.h"
#include "core/memory_pool.h"
#include "core/wait_progress.h"
#include "editor/edit_progress.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

uint32_t g_nFileFormat = 0;
int g_bChangeAllFiles = 0;
int g_bRelabelOnly = 0;

namespace {

std::atomic<CEncodingChangeHost*> g_pEncodingChangeHost{nullptr};

// UTF-16 is converted to bytes in pieces of this many units, so no count
// passes the conversions' int.
constexpr size_t CONVERT_PIECE_UNITS = size_t(1) << 20;

// The converted bytes wait for the buffer in blocks of this size.
constexpr size_t CONVERTED_BLOCK_BYTES = size_t(16) << 20;

// Progress of the export is reported every this many lines.
constexpr int64_t EXPORT_PROGRESS_LINES = 10000;

// The count of what a code page cannot hold reports its progress and looks
// for Stop every this many view lines.
constexpr int64_t COUNT_CHECK_LINES = 1024;

std::string MarkOf(int nEncoding)
{
    switch (nEncoding) {
    case ENCODING_UTF8:
        return "\xEF\xBB\xBF";
    case ENCODING_UTF16LE:
        return "\xFF\xFE";
    case ENCODING_UTF16BE:
        return "\xFE\xFF";
    default:
        return std::string();
    }
}

const char16_t* LineBreakOf(int nLineEnd)
{
    return nLineEnd == LINE_END_UNIX ? u"\n" : nLineEnd == LINE_END_MAC ? u"\r" : u"\r\n";
}

bool IsChoosableFormat(uint32_t nFormat)
{
    return GetFormatEncoding(nFormat) <= ENCODING_UTF16BE && GetFormatBom(nFormat) <= BOM_WITH_MARK &&
           GetFormatLineEnd(nFormat) < LINE_END_COUNT;
}

// A window that is never shown, only for its conversions in a format.
class CConvertingWindow {
public:
    explicit CConvertingWindow(uint32_t nFormat) { m_window.m_nEditFlags = ApplyFileFormat(0, nFormat); }
    ~CConvertingWindow() { m_window.DeleteLineTrees(); }
    CConvertingWindow(const CConvertingWindow&) = delete;
    CConvertingWindow& operator=(const CConvertingWindow&) = delete;
    // The bytes of n units, in pieces that keep surrogate pairs whole; with
    // pOut null only counted. -1 when the text cannot be converted.
    int64_t Convert(const char16_t* pText, size_t nUnits, char* pOut, int64_t nCapacity)
    {
        int64_t nTotal = 0;
        for (size_t i = 0; i < nUnits;) {
            size_t k = std::min(nUnits - i, CONVERT_PIECE_UNITS);
            if (i + k < nUnits && QChar::isHighSurrogate(pText[i + k - 1]))
                --k;
            const int nRoom = pOut ? int(std::min<int64_t>(nCapacity - nTotal, INT_MAX)) : 0;
            const int n = m_window.WideToBytes(0, 0, pText + i, int(k), pOut ? pOut + nTotal : nullptr, nRoom,
                                               nullptr, nullptr, 0);
            if (n <= 0)
                return -1;
            nTotal += n;
            i += k;
        }
        return nTotal;
    }

private:
    CEditText m_window;
};

// The converted text until it goes into the buffer in one piece: blocks of
// anonymous memory, each given back to the system as soon as it is copied
// (or when the conversion ends otherwise), so nothing of it stays with the
// allocator afterwards.
class CConvertedBlocks {
public:
    CConvertedBlocks() = default;
    ~CConvertedBlocks() { Clear(); }
    CConvertedBlocks(const CConvertedBlocks&) = delete;
    CConvertedBlocks& operator=(const CConvertedBlocks&) = delete;

    // Room for up to nMax bytes (at most a block) to be written in place and
    // then kept with Commit; a block not full is left as it is when the
    // room does not fit in it (its untouched pages cost nothing). Null when
    // no memory can be had.
    char* Reserve(size_t nMax)
    {
        if (nMax > CONVERTED_BLOCK_BYTES)
            return nullptr;
        if (m_blocks.empty() || CONVERTED_BLOCK_BYTES - m_blocks.back().nUsed < nMax) {
            void* p =
                ::mmap(nullptr, CONVERTED_BLOCK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                return nullptr;
            try {
                m_blocks.push_back({static_cast<char*>(p), 0});
            } catch (const std::bad_alloc&) {
                ::munmap(p, CONVERTED_BLOCK_BYTES);
                return nullptr;
            }
        }
        return m_blocks.back().pData + m_blocks.back().nUsed;
    }
    void Commit(size_t nCount)
    {
        m_blocks.back().nUsed += nCount;
        m_nSize += int64_t(nCount);
    }
    int64_t Size() const { return m_nSize; }
    // Copies every byte to pDest in order; the blocks go on the way.
    void MoveTo(char* pDest)
    {
        for (Block& b : m_blocks) {
            std::memcpy(pDest, b.pData, b.nUsed);
            pDest += b.nUsed;
            ::munmap(b.pData, CONVERTED_BLOCK_BYTES);
            b.pData = nullptr;
        }
        Clear();
    }
    void Clear()
    {
        for (Block& b : m_blocks)
            if (b.pData)
                ::munmap(b.pData, CONVERTED_BLOCK_BYTES);
        std::vector<Block>().swap(m_blocks);
        m_nSize = 0;
    }

private:
    struct Block {
        char* pData;
        size_t nUsed;
    };
    std::vector<Block> m_blocks;
    int64_t m_nSize = 0;
};

// Up to two line-end units at the end of a line's text.
size_t LengthWithoutLineEnd(const std::u16string& text)
{
    size_t n = text.size();
    for (int k = 0; k < 2 && n > 0 && (text[n - 1] == u'\r' || text[n - 1] == u'\n'); ++k)
        --n;
    return n;
}

// A name beside the target that nobody uses yet: the target's name, a dot
// and six random letters.
int CreateFileBeside(const QByteArray& target, QByteArray& name)
{
    std::random_device rd;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += kLetters[rd() % (sizeof kLetters - 1)];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Appends the units of bytes to text; their count, -1 when they cannot be
// converted.
int64_t AppendBytesAsText(CEditText* pWindow, const std::string& bytes, std::u16string& text)
{
    const int64_t n = int64_t(bytes.size());
    if (n <= 0)
        return 0;
    // A byte never gives more than one unit: one conversion, no counting.
    const size_t nOld = text.size();
    text.resize(nOld + size_t(n) + 1);
    const int nUnits = pWindow->BytesToWide(0, 0, bytes.data(), int(n), text.data() + nOld, int(n) + 1);
    if (nUnits <= 0) {
        text.resize(nOld);
        return -1;
    }
    text.resize(nOld + size_t(nUnits));
    return nUnits;
}

// Appends a view line's text (with its line end) to text; the units
// appended, -1 when the line cannot be converted.
int64_t AppendViewLineText(CEditText* pWindow, int64_t nViewLine, std::string& bytes, std::u16string& text)
{
    pWindow->GetViewLineBytes(nViewLine, bytes);
    return AppendBytesAsText(pWindow, bytes, text);
}

// The view lines of the source converted and written to fd; the errno of a
// failed write, a text that cannot be converted gives EILSEQ.
int WriteConvertedLines(CEditText* pSource, uint32_t nFormat, int fd)
{
    CConvertingWindow conv(nFormat);
    const std::u16string strBreak = LineBreakOf(GetFormatLineEnd(nFormat));
    std::string bytes;
    std::u16string text;
    std::vector<char> out;
    off_t nStarted = 0;
    if (GetFormatBom(nFormat) == BOM_WITH_MARK) {
        const std::string mark = MarkOf(GetFormatEncoding(nFormat));
        if (!mark.empty() && !BufferedWrite(fd, mark.data(), uint32_t(mark.size())))
            return errno ? errno : EIO;
    }
    const int64_t nLines = pSource->GetViewLineCount();
    CDynamicBuffer* pBuffer = pSource->GetAdapterBuffer();
    int64_t nStart = nLines > 0 ? pSource->GetViewLineStartOffset(0) : 0;
    for (int64_t v = 0; v < nLines; ++v) {
        if (v % EXPORT_PROGRESS_LINES == 0 && g_bWaitingProgressReady.load())
            if (CWaitingProgress* pProgress = g_pWaitingProgress.load())
                pProgress->SetProgress(v);
        // One look-up a line: the next line's start ends this one and its
        // state tells whether this one ends a document line.
        bool bLineEnds = false;
        int64_t nEnd = pSource->m_pLineTree->GetTotalBytes();
        if (v + 1 < nLines) {
            int64_t nDocLine = 0;
            int nAttr = 0;
            nEnd = pSource->m_pLineTree->GetAttrByLineIndex(v + 1, nSELECT_VIEW_LINES, nDocLine, nAttr);
            bLineEnds = (uint32_t(nAttr) & 0x40000000u) != 0;
        }
        if (nStart < 0 || !pBuffer) {
            pSource->GetViewLineBytes(v, bytes);  // reports a damaged index
        } else {
            // A row never holds more than a line entry can count.
            const int64_t nWant = std::clamp<int64_t>(nEnd - nStart, 0, ROW_MAX_BYTES);
            bytes.resize(size_t(nWant));
            const int64_t n = nWant > 0 ? pBuffer->ReadData(nStart, bytes.data(), nWant) : 0;
            bytes.resize(size_t(std::clamp<int64_t>(n, 0, nWant)));
        }
        nStart = nEnd;
        text.clear();
        if (AppendBytesAsText(pSource, bytes, text) < 0)
            return EILSEQ;
        // A document line the index holds as several view lines is written
        // whole; its break is the chosen one, and none after the last.
        if (bLineEnds || v + 1 == nLines)
            text.resize(LengthWithoutLineEnd(text));
        if (bLineEnds)
            text += strBreak;
        if (text.empty())
            continue;
        // Room for the longest conversion: three bytes a unit in UTF-8. The
        // line is converted straight into the write buffer when it fits.
        const size_t nRoom = text.size() * 3;
        uint8_t* pSpace = nullptr;
        if (nRoom < UINT32_MAX && !BufferedWriteReserve(fd, uint32_t(nRoom), &pSpace))
            return errno ? errno : EIO;
        char* pOut = reinterpret_cast<char*>(pSpace);
        if (!pOut) {
            out.resize(std::max(out.size(), nRoom));
            pOut = out.data();
        }
        const int64_t nBytes = conv.Convert(text.data(), text.size(), pOut, int64_t(nRoom));
        if (nBytes < 0)
            return EILSEQ;
        if (pSpace)
            BufferedWriteCommit(uint32_t(nBytes));
        else if (!BufferedWrite(fd, out.data(), uint32_t(nBytes)))
            return errno ? errno : EIO;
        if (v % EXPORT_PROGRESS_LINES == 0)
            StartWriteback(fd, &nStarted);
    }
    return 0;
}

} // namespace

CEncodingChangeHost* SetEncodingChangeHost(CEncodingChangeHost* pHost)
{
    return g_pEncodingChangeHost.exchange(pHost);
}

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("encoding change host", [] { return g_pEncodingChangeHost.load() != nullptr; });
} // namespace

CEncodingChangeHost* GetEncodingChangeHost() { return g_pEncodingChangeHost.load(); }

int WriteConvertedFile(CEditText* pSource, const QString& strPath, uint32_t nFormat)
{
    const QByteArray target = QFile::encodeName(strPath);
    QByteArray name;
    const int fd = CreateFileBeside(target, name);
    if (fd < 0)
        return errno ? errno : EIO;
    BeginBufferedWrite();
    int nError = WriteConvertedLines(pSource, nFormat, fd);
    if (EndBufferedWrite(fd) != 1 && !nError)
        nError = errno ? errno : EIO;
    if (!nError && ::fsync(fd) != 0)
        nError = errno;
    if (::close(fd) != 0 && !nError)
        nError = errno;
    // The rename leaves an old file that a document still reads in place.
    if (!nError && ::rename(name.constData(), target.constData()) != 0)
        nError = errno;
    if (nError)
        ::unlink(name.constData());
    return nError;
}

bool CEditText::ReadTextWithLineBreak(
    const char16_t* pBreak, const std::function<bool(const std::u16string& strPiece, int64_t nBytesRead)>& fnPiece)
{
    // The piece gets its room once: a view line adds at most one row's units
    // and a line break, so it never grows by copying.
    std::u16string piece;
    piece.reserve(CONVERT_PIECE_UNITS + 2 * 65536);
    int64_t nRead = 0;
    // Pieces end where view lines end, which is always between two
    // characters.
    auto append = [&](const std::u16string& s) {
        if (piece.size() >= CONVERT_PIECE_UNITS) {
            if (!fnPiece(piece, nRead))
                return false;
            piece.clear();
        }
        piece += s;
        return true;
    };
    std::string bytes;
    std::u16string pending;
    const int64_t nLines = GetViewLineCount();
    for (int64_t v = 0; v < nLines; ++v) {
        const int64_t nUnits = AppendViewLineText(this, v, bytes, pending);
        if (nUnits < 0)
            return false;
        nRead += int64_t(bytes.size());
        if (nUnits == 0)
            continue;
        // A CR at the end may be the first half of a CR LF split between
        // two view lines: it waits for the next one.
        const size_t nKeep = pending.back() == u'\r' ? 1 : 0;
        if (!append(ConvertLineEnds(pending.data(), pending.size() - nKeep, pBreak)))
            return false;
        pending.erase(0, pending.size() - nKeep);
    }
    if (!append(ConvertLineEnds(pending.data(), pending.size(), pBreak)))
        return false;
    return piece.empty() || fnPiece(piece, nRead);
}

int CEditText::ChangeFileEncoding(const JobRunner& fnRunJob)
{
    const int bRelabel = g_bRelabelOnly;
    if (m_nBomLength > 0 && bRelabel)
        return 0;
    uint32_t nFormat = g_nFileFormat & EF_FORMAT_MASK;
    // No encoding chosen (or none the dialog offers): nothing to apply.
    if (!IsChoosableFormat(nFormat))
        return 0;
    m_nEditFlags |= EF_ENCODING_CHOSEN;

    if (bRelabel) {
        if (GetDocLineCount() > 1)
            nFormat = (nFormat & ~EF_LINE_END_MASK) | (m_nEditFlags & EF_LINE_END_MASK);
        // The line-break entry and the file type's record follow the label,
        // so typing uses the chosen line end.
        ApplyFileTypeForFormat(m_strFilePath, nFormat);
        m_nEditFlags = ApplyFileFormat(m_nEditFlags, nFormat);
        RedrawVisible();
        return 1;
    }

    const int64_t nLength = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    if (nLength > ENCODING_EXPORT_THRESHOLD) {
        CEncodingChangeHost* pHost = GetEncodingChangeHost();
        int nAnswer = pHost ? pHost->GetAnswer() : 0;
        if (!(nAnswer & ENCODING_ANSWER_FOR_ALL)) {
            const QString strMessage = CGlobalComponent::TranslateText(QStringLiteral(
                "The file is too big and huge memory is required for the new file content. You can choose to "
                "export the result to another file to avoid allocating huge memory. Do you want to export the new "
                "file content to another file?"));
            nAnswer = pHost ? pHost->Ask(strMessage) : ENCODING_ANSWER_NO;
        }
        if (nAnswer & ENCODING_ANSWER_CANCEL)
            return 0;
        if (nAnswer & ENCODING_ANSWER_YES) {
            BeginBusy();
            QString strPath;
            if (pHost->ChooseExportPath(strPath)) {
                const int nSlash = std::max(strPath.lastIndexOf(u'\\'), strPath.lastIndexOf(u'/'));
                const QString strTask =
                    CGlobalComponent::TranslateText(QStringLiteral("Writing file: ")) + strPath.mid(nSlash + 1);
                int nError = 0;
                bool bRan = false;
                pHost->RunExport(this, strTask, GetLineCount(), [&] {
                    bRan = true;
                    nError = WriteConvertedFile(this, strPath, nFormat);
                });
                EndBusy();
                // Without a worker nothing was written, and the user has been told.
                if (!bRan) {
                    RedrawVisible();
                    return 0;
                }
                if (nError) {
                    errno = nError;
                    ShowLastError();
                }
                RedrawVisible();
                return 1;
            }
            EndBusy();
        }
    }
    return ConvertInMemory(nFormat, fnRunJob);
}

int64_t CEditText::CountLostInFormat(uint32_t nFormat, int64_t* pnFirstLine, const JobRunner& fnRunJob)
{
    *pnFirstLine = -1;
    // Only the code page has characters it cannot hold; its "?" is one byte
    // that no other character's bytes contain.
    if (GetFormatEncoding(nFormat) != ENCODING_ANSI || !m_pBuffer || !m_pLineTree)
        return 0;
    int64_t nLost = 0, nFirstLine = -1;
    bool bStopped = false;
    // Every line is converted: on a large text a job of its own, as long as
    // the conversion that may follow. Read view line by view line, as the
    // conversion reads: a document line may be far too long to hold whole.
    auto count = [&] {
        CConvertingWindow conv(nFormat & EF_FORMAT_MASK);
        std::string bytes;
        std::u16string text;
        std::vector<char> out;
        CEditJobProgress progress;
        int64_t nRead = 0;
        const int64_t nLines = GetViewLineCount();
        for (int64_t v = 0; v < nLines; ++v) {
            if (v % COUNT_CHECK_LINES == 0) {
                progress.Report(nRead);
                if (EditJobStopped()) {
                    bStopped = true;
                    return;
                }
            }
            text.clear();
            const int64_t nUnits = AppendViewLineText(this, v, bytes, text);
            nRead += int64_t(bytes.size());
            if (nUnits <= 0)
                continue;
            // Four bytes a unit at most, as in the conversion.
            out.resize(std::max(out.size(), text.size() * 4 + 16));
            const int64_t nBytes = conv.Convert(text.data(), text.size(), out.data(), int64_t(out.size()));
            if (nBytes <= 0)
                continue;
            const int64_t nHere =
                std::count(out.data(), out.data() + nBytes, '?') - std::count(text.begin(), text.end(), u'?');
            if (nHere <= 0)
                continue;
            if (nLost == 0) {
                int nAttr = 0;
                m_pLineTree->GetAttrByLineIndex(v, nSELECT_VIEW_LINES, nFirstLine, nAttr);
            }
            nLost += nHere;
        }
        // A Stop answered now still ends the command before anything asks.
        bStopped = !EditJobCommits();
    };
    {
        const CEditJobStopOffer stop(QStringLiteral("Do you want to stop the operation?"));
        const int64_t nBytes = m_pBuffer->GetTotalLength();
        // Without a worker nothing ran: as stopped.
        if ((fnRunJob ? fnRunJob(EncodingTaskText(), nBytes, count)
                      : RunEditJob({this}, EncodingTaskText(), nBytes, count)) < 0)
            bStopped = true;
    }
    if (bStopped)
        return -1;
    *pnFirstLine = nFirstLine;
    return nLost;
}

QString CEditText::EncodingTaskText() const
{
    const int nSlash = std::max(m_strFilePath.lastIndexOf(u'\\'), m_strFilePath.lastIndexOf(u'/'));
    const QString strName = m_strFilePath.mid(nSlash + 1);
    return strName.isEmpty()
               ? CGlobalComponent::TranslateText(QStringLiteral("Changing the encoding"))
               : CvFormat(CGlobalComponent::TranslateText(QStringLiteral("Changing the encoding of %s")), {strName});
}

int CEditText::TakeNewDocumentFormat(uint32_t nFormat)
{
    if (!m_pBuffer || m_pBuffer->GetTotalLength() != 0 || m_pBuffer->GetCurrentVersion() != 0 ||
        m_pBuffer->GetHighestVersion() != 0)
        return 0;
    nFormat &= EF_FORMAT_MASK;
    if (!IsChoosableFormat(nFormat))
        return 0;
    m_nEditFlags |= EF_ENCODING_CHOSEN;
    const std::string mark = GetFormatBom(nFormat) == BOM_WITH_MARK ? MarkOf(GetFormatEncoding(nFormat)) : "";
    // Version 0 is the text the document starts with: no undo reaches below.
    if (!m_pBuffer->InsertData(0, 0, mark.data(), int64_t(mark.size()))) {
        PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Fail to allocate memory!")),
                           CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
        return 0;
    }
    m_pBuffer->Recount();
    AdoptFormat(nFormat, 0);
    ShowFromTop();
    return 1;
}

void CEditText::AdoptFormat(uint32_t nFormat, int64_t nReindexFrom)
{
    // The file type's record is made per encoding.
    ApplyFileTypeForFormat(m_strFilePath, nFormat);
    m_nEditFlags = ApplyFileFormat(m_nEditFlags, nFormat);
    DetectEncoding();
    int64_t nHead = 0, nTail = 0;
    ReindexRange(nReindexFrom, &nHead, &nTail, 0, nFormat, 1);
}

void CEditText::ShowFromTop()
{
    m_nCaretLine = m_nAnchorLine = 0;
    m_nCaretByte = m_nAnchorByte = 0;
    m_nCaretColumn = m_nAnchorColumn = 0;
    m_nCaretOffset = 0;
    m_nCaretX = 0;
    m_nFirstVisibleLine = 0;
    RedrawVisible();
}

int CEditText::ConvertInMemory(uint32_t nFormat, const JobRunner& fnRunJob)
{
    if (!m_pBuffer)
        return 0;
    enum class Outcome { Done, Stopped, CannotConvert, NoMemory };
    Outcome outcome = Outcome::Done;
    const int64_t nOldLength = m_pBuffer->GetTotalLength();

    // On the job's worker when the text is large. Everything that can fail
    // or be stopped comes before the document is touched: the converted
    // bytes stream piece by piece into blocks of their own, so neither the
    // whole text as UTF-16 nor a second copy of the result is ever held.
    auto convert = [&] {
        CConvertedBlocks blocks;
        try {
            CConvertingWindow conv(nFormat);
            const std::string mark =
                GetFormatBom(nFormat) == BOM_WITH_MARK ? MarkOf(GetFormatEncoding(nFormat)) : "";
            char* pMark = blocks.Reserve(mark.size());
            if (!pMark) {
                outcome = Outcome::NoMemory;
                return;
            }
            std::memcpy(pMark, mark.data(), mark.size());
            blocks.Commit(mark.size());
            CEditJobProgress progress;
            const bool bRead = ReadTextWithLineBreak(
                LineBreakOf(GetFormatLineEnd(nFormat)), [&](const std::u16string& piece, int64_t nRead) {
                    // Converted straight into the block: four bytes a unit
                    // at most (three in UTF-8, four in a code page such as
                    // GB18030).
                    const size_t nRoom = piece.size() * 4;
                    char* pOut = blocks.Reserve(nRoom);
                    if (!pOut) {
                        outcome = Outcome::NoMemory;
                        return false;
                    }
                    const int64_t n = conv.Convert(piece.data(), piece.size(), pOut, int64_t(nRoom));
                    if (n < 0) {
                        outcome = Outcome::CannotConvert;
                        return false;
                    }
                    blocks.Commit(size_t(n));
                    progress.Report(nRead);
                    if (EditJobStopped()) {
                        outcome = Outcome::Stopped;
                        return false;
                    }
                    return true;
                });
            if (!bRead) {
                if (outcome == Outcome::Done)
                    outcome = Outcome::CannotConvert;
                return;
            }
        } catch (const std::bad_alloc&) {
            outcome = Outcome::NoMemory;
            return;
        }
        // A Stop answered now still finds the document as it was.
        if (!EditJobCommits()) {
            outcome = Outcome::Stopped;
            return;
        }

        const int64_t nNew = blocks.Size();
        const int nOldVersion = m_pBuffer->GetCurrentVersion();
        const int nVersion = m_pBuffer->PushVersion(0, 0);
        if (nVersion == nOldVersion) {
            outcome = Outcome::NoMemory;
            return;
        }
        char* pNew = nNew > 0 ? m_pBuffer->InsertBlock(nVersion, nOldLength, uint64_t(nNew)) : nullptr;
        if (nNew > 0 && !pNew) {
            // Back to the old version; the next version made collects this one.
            uint32_t nIgnored = 0;
            m_pBuffer->Undo(nIgnored);
            m_pBuffer->Recount();
            outcome = Outcome::NoMemory;
            return;
        }
        if (pNew)
            blocks.MoveTo(pNew);
        m_pBuffer->Recount();
        if (nOldLength > 0)
            m_pBuffer->DeleteRange(nVersion, 0, nOldLength);
        m_pBuffer->Recount();
        m_pBuffer->SetHighestVersion(nVersion);
        m_nEditVersion = nVersion;
    };

    {
        const CEditJobStopOffer stop(QStringLiteral("Do you want to stop the operation?"));
        // Without a worker nothing ran, and the user has been told.
        if ((fnRunJob ? fnRunJob(EncodingTaskText(), nOldLength, convert)
                      : RunEditJob({this}, EncodingTaskText(), nOldLength, convert)) < 0)
            return 0;
    }

    switch (outcome) {
    case Outcome::Stopped:
        return 0;
    case Outcome::CannotConvert:
        PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("The text cannot be converted.")),
                           CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
        return 0;
    case Outcome::NoMemory:
        PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Fail to allocate memory!")),
                           CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
        return 0;
    case Outcome::Done:
        break;
    }
    AdoptFormat(nFormat, nOldLength);
    CheckSavedVersion();
    ShowFromTop();
    return 1;
}
