#pragma once

// A text window over a test's text with the buffer search prepared from a
// find text, as the view prepares it before a search.

#include "text_window_fixture.h"

#include "core/buffered_writer.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "platform/app_services.h"
#include "text/buffer_search.h"

#include <QString>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace textwindow {

constexpr uint32_t kStep = FR_SINGLE_STEP | FR_REPORT_NOT_FOUND;

class SearchWindowTest : public TextWindowTest {
protected:
    ~SearchWindowTest() override
    {
        g_pCurFindData = nullptr;
        g_pCurReplaceData = nullptr;
    }

    // The find entry in the window's encoding and the buffer search over it,
    // as the view prepares them; bEightBit keeps the 8-bit form in UTF-16.
    void Prepare(const std::u16string& text, int nFlags = FR_MATCH_CASE, bool bEightBit = false)
    {
        m_text = text;
        m_bytes = Encoded(text);
        m_entry = {int(m_bytes.size()), m_bytes.data(), int(text.size()), m_text.data()};
        g_pCurFindData = &m_entry;
        if (!bEightBit && w.GetEncoding() == ENCODING_UTF16LE)
            nFlags |= FR_UTF16 | FR_UTF16_LE;
        if (!bEightBit && w.GetEncoding() == ENCODING_UTF16BE)
            nFlags |= FR_UTF16 | FR_UTF16_BE;
        SetBufferSearchPattern(m_bytes.data(), int(m_bytes.size()), nFlags, w.m_nBomLength);
    }

    // The replace entry in the window's encoding.
    void PrepareReplace(const std::u16string& text)
    {
        m_replaceText = text;
        m_replaceBytes = Encoded(text);
        m_replaceEntry = {int(m_replaceBytes.size()), m_replaceBytes.data(), int(text.size()), m_replaceText.data()};
        g_pCurReplaceData = &m_replaceEntry;
    }
    std::string Encoded(const std::u16string& text)
    {
        const int n = w.WideToBytes(0, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr, 1);
        std::string bytes(size_t(std::max(n, 0)) + 2, '\0');
        w.WideToBytes(0, 0, text.data(), int(text.size()), bytes.data(), n, nullptr, nullptr, 1);
        bytes.resize(size_t(std::max(n, 0)));
        return bytes;
    }

    void Select(CEditBase& e, int64_t nAnchor, int64_t nCaret)
    {
        e.SetCaretByOffset(nAnchor, 1);
        e.SetCaretByOffset(nCaret, 0);
        e.m_nCaretOffset = nCaret;
    }
    static std::pair<int64_t, int64_t> Selection(CEditBase& e)
    {
        return {e.PositionToOffset(e.m_nAnchorLine, e.m_nAnchorByte),
                e.PositionToOffset(e.m_nCaretLine, e.m_nCaretByte)};
    }

    std::u16string m_text;
    std::string m_bytes;
    struFRData m_entry{};
    std::u16string m_replaceText;
    std::string m_replaceBytes;
    struFRData m_replaceEntry{};
};

const QString kPath = QStringLiteral("doc.txt");

// Replace in a window whose report lines wait in the output queue, and
// Replace All to a file through a small shared write buffer.
class ReplaceWindowTest : public SearchWindowTest {
protected:
    ReplaceWindowTest()
    {
        g_bSearchInSelection = 0;
        g_nTotalMatches = 0;
        g_bQueueOutputLines.store(1);
        ClearQueuedOutputLines();
        // The default takes 100 MB.
        SetBufferedWriteCapacityForTests(1 << 16);
    }
    ~ReplaceWindowTest() override
    {
        g_bQueueOutputLines.store(0);
        ClearQueuedOutputLines();
        g_bSearchInSelection = 0;
        SetCancelRequested(0);
        SetBufferedWriteCapacityForTests(0);
    }

    // Replace All to a new file (or the one named) through the shared write
    // buffer: the result, -1 when the flush failed, and the file's bytes.
    std::pair<int, std::string> ToFile(uint32_t nFlags, const char* pszPath = nullptr)
    {
        return ToFileOf(w, nFlags, pszPath);
    }
    // The same from another window.
    static std::pair<int, std::string> ToFileOf(CEditBase& e, uint32_t nFlags, const char* pszPath = nullptr)
    {
        char tmpl[] = "/tmp/cv_replace_XXXXXX";
        const int fd = pszPath ? open(pszPath, O_WRONLY) : mkstemp(tmpl);
        EXPECT_GE(fd, 0);
        BeginBufferedWrite();
        int r = e.ReplaceAllToFile(nullptr, kPath, nFlags, fd);
        if (EndBufferedWrite(fd) != 1)
            r = -1;
        std::string bytes;
        if (!pszPath) {
            char buf[4096];
            lseek(fd, 0, SEEK_SET);
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
                bytes.append(buf, size_t(n));
            unlink(tmpl);
        }
        close(fd);
        return {r, bytes};
    }
};

} // namespace textwindow
