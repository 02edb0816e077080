#pragma once

// A text window over a buffer built from a test's text, indexed the way a
// load does it, with a fixed width table instead of a font.

#include "core/global_component.h"
#include "editor/compare_alignment.h"
#include "editor/edit_text.h"
#include "platform/code_page.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/file_type.h"
#include "text/syntax_record.h"
#include "text/text_adapter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace textwindow {

// Every unit 8 px wide, a few wider ones, tabs at 4 blanks.
inline void UseTestWidths()
{
    static std::vector<int> widths = [] {
        std::vector<int> w(CHAR_WIDTH_TABLE_SIZE, 8);
        w[u'W'] = 12;
        w[u'i'] = 4;
        for (int u = 0x4E00; u < 0xA000; ++u)
            w[u] = 16;
        return w;
    }();
    ApplyCharWidthTable(widths.data(), 16, 4);
}

// The text in a document's encoding (ANSI is code page 1252 in the tests),
// with the byte-order mark when asked.
inline std::string Encode(const std::u16string& text, int nEncoding, bool bBom)
{
    std::string out;
    switch (nEncoding) {
    case ENCODING_ANSI: {
        const QByteArray b = WideToAnsi(QStringView(text.data(), qsizetype(text.size())), 1252);
        out.assign(b.constData(), size_t(b.size()));
        break;
    }
    case ENCODING_UTF8: {
        if (bBom)
            out = "\xEF\xBB\xBF";
        const QByteArray b = WideToUtf8(QStringView(text.data(), qsizetype(text.size())));
        out.append(b.constData(), size_t(b.size()));
        break;
    }
    case ENCODING_UTF16LE:
    case ENCODING_UTF16BE: {
        const bool bLittle = nEncoding == ENCODING_UTF16LE;
        std::u16string units = text;
        if (bBom)
            units.insert(units.begin(), char16_t(0xFEFF));
        for (char16_t c : units) {
            const char lo = char(c & 0xFF), hi = char(c >> 8);
            out.push_back(bLittle ? lo : hi);
            out.push_back(bLittle ? hi : lo);
        }
        break;
    }
    default:
        break;
    }
    return out;
}

inline const char16_t* LineBreakOf(int nLineEnd)
{
    return nLineEnd == LINE_END_UNIX ? u"\n" : nLineEnd == LINE_END_MAC ? u"\r" : u"\r\n";
}

// A compare alignment of one side as a list of rows: the line each row
// shows, -1 for a gap, with the identical mark where the row matches.
class FakeAlignment : public CCmpAlignmentReader {
public:
    std::vector<int64_t> rows;

    CCmpLineIndex* Handle() { return reinterpret_cast<CCmpLineIndex*>(this); }
    static FakeAlignment* Of(const CCmpLineIndex* p)
    {
        return reinterpret_cast<FakeAlignment*>(const_cast<CCmpLineIndex*>(p));
    }
    // Lines 0..nLines-1 in order, gaps of 1-3 rows before about a third of
    // them and after the last.
    template <class Rng>
    void Build(int64_t nLines, Rng& rng)
    {
        rows.clear();
        for (int64_t l = 0; l < nLines; ++l) {
            if (rng() % 3 == 0)
                rows.insert(rows.end(), 1 + rng() % 3, -1);
            rows.push_back(rng() % 4 ? (l | CMP_ALIGNED_ROW_IDENTICAL) : l);
        }
        rows.insert(rows.end(), 1 + rng() % 2, -1);
    }

    int64_t GetRowCount(const CCmpLineIndex* p) override { return int64_t(Of(p)->rows.size()); }
    int64_t GetLineCount(const CCmpLineIndex* p, int) override
    {
        int64_t n = 0;
        for (int64_t r : Of(p)->rows)
            n += r >= 0;
        return n;
    }
    int64_t GetLineOfRow(const CCmpLineIndex* p, int64_t nRow, int) override
    {
        const auto& v = Of(p)->rows;
        return nRow >= 0 && nRow < int64_t(v.size()) ? v[size_t(nRow)] : -1;
    }
    int64_t GetNearestLineOfRow(const CCmpLineIndex* p, int64_t nRow, int) override
    {
        const auto& v = Of(p)->rows;
        if (nRow < 0 || v.empty())
            return -1;
        nRow = std::min<int64_t>(nRow, int64_t(v.size()) - 1);
        if (v[size_t(nRow)] >= 0)
            return v[size_t(nRow)] & CMP_ALIGNED_LINE_MASK;
        int64_t n = 0;
        for (int64_t r = 0; r < nRow; ++r)
            n += v[size_t(r)] >= 0;
        return n;
    }
    int64_t GetRowOfLine(const CCmpLineIndex* p, int64_t nLine, int) override
    {
        const auto& v = Of(p)->rows;
        const int64_t nLines = GetLineCount(p, 1);
        if (nLine < 0 || nLines == 0)
            return -1;
        nLine = std::min(nLine, nLines - 1);
        for (size_t r = 0; r < v.size(); ++r)
            if (v[r] >= 0 && (v[r] & CMP_ALIGNED_LINE_MASK) == nLine)
                return int64_t(r);
        return -1;
    }
};

// A C-like file type for "*.tst" documents: comments, strings, the block
// tags "{" and "}" as file tags, tab and indent rules as given.
inline struFileType* AddCodeFileType(int nTabType = 0, int nTabSize = 4, int nIndentType = 0, int nIndentSize = 4,
                                    const char16_t* pszFileTags = u"^{|}$")
{
    const std::u16string lines[] = {u"Test code", u"*.tst", u"0", u"//", u"/*", u"*/", u"\" \\ \\\"",
                                    u"' \\ \\'", u"NONE", u"", u"", u"//{{", u"//}}",
                                    std::u16string(1, char16_t(u'0' + nTabType)), QString::number(nTabSize).toStdU16String(),
                                    pszFileTags, u"0", std::u16string(1, char16_t(u'0' + nIndentType)),
                                    QString::number(nIndentSize).toStdU16String(), u"RESERVED", u"Y",
                                    u"_abcdefghijklmnopqrstuvwxyz", u"int", u"return"};
    std::u16string text;
    for (const auto& l : lines)
        text += l + u"\r\n";
    struFileType* p = ParseFileTypeRecord(text.data(), 1);
    if (p)
        g_listFileTypes.append(p);
    return p;
}

inline void RemoveFileType(struFileType* p)
{
    g_listFileTypes.removeAll(p);
    FreeFileType(p);
}

// The entries of a line index in row order.
inline void CollectEntries(struTreeNode* pNode, std::vector<uint32_t>& out)
{
    if (!pNode)
        return;
    if (pNode->IsLeaf()) {
        for (uint32_t i = 0; i < pNode->m_nChildCount; ++i)
            out.push_back(pNode->Entries()[i]);
        return;
    }
    for (uint32_t i = 0; i < pNode->m_nChildCount; ++i)
        CollectEntries(pNode->Children()[i], out);
}

inline std::vector<uint32_t> Entries(CDynamicTree& tree)
{
    std::vector<uint32_t> out;
    CollectEntries(tree.GetRoot(), out);
    return out;
}

class TextWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
        InitFileTypeDefaults();
    }

    TextWindowTest()
    {
        UseTestWidths();
        w.m_pBuffer = &buffer;
        w.SetTreeBuffer(&buffer);
        w.m_nClientWidth = 800;
        w.m_nClientHeight = 320;
    }
    ~TextWindowTest() override
    {
        w.DeleteLineTrees();
        buffer.Release();
    }

    // Replaces the document by bytes and indexes them in the given format.
    void LoadBytes(const std::string& bytes, int nEncoding, int nLineEnd)
    {
        LoadInto(buffer, w, bytes, nEncoding, nLineEnd);
    }
    // The same for any window over its buffer.
    static void LoadInto(CDynamicBuffer& buf, CEditText& win, const std::string& bytes, int nEncoding,
                         int nLineEnd)
    {
        buf.Recount();
        const int v = buf.PushVersion(0, 0);
        if (buf.GetTotalLength() > 0)
            buf.DeleteRange(v, 0, buf.GetTotalLength());
        if (!bytes.empty())
            buf.InsertData(v, 0, bytes.data(), int64_t(bytes.size()));
        buf.Recount();
        win.m_nEditFlags = ApplyFileFormat(win.m_nEditFlags, MakeFileFormat(nEncoding, BOM_NONE, nLineEnd)) |
                           EF_ENCODING_CHOSEN;
        win.m_pLineBreak = &g_LineBreakTable[nEncoding][nLineEnd];
        win.UpdateBomLength();
        win.m_pLineTree->Reset();
        win.m_pActiveAdapter->ScanLines(&win, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    }
    void Load(const std::u16string& text, int nEncoding, int nLineEnd, bool bBom = false)
    {
        LoadBytes(Encode(text, nEncoding, bBom), nEncoding, nLineEnd);
    }
    // The whole text scanned into the line index, as a load does it.
    void Index()
    {
        w.m_pLineTree->Reset();
        w.m_pActiveAdapter->ScanLines(&w, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    }

    // Replaces [nFrom, nTo) by the bytes as one new buffer version and
    // re-indexes as an edit does; the head and tail come back.
    std::pair<int64_t, int64_t> Edit(int64_t nFrom, int64_t nTo, const std::string& bytes, int bWrap = 0)
    {
        const int64_t nOldTotal = buffer.GetTotalLength();
        const int v = buffer.PushVersion(0, 0);
        if (nTo > nFrom)
            buffer.DeleteRange(v, nFrom, nTo);
        if (!bytes.empty())
            buffer.InsertData(v, nFrom, bytes.data(), int64_t(bytes.size()));
        buffer.Recount();
        int64_t nHead = nFrom, nTail = nOldTotal - nTo;
        w.ReindexRange(nOldTotal, &nHead, &nTail, bWrap, w.m_nEditFlags & EF_FORMAT_MASK, 1);
        return {nHead, nTail};
    }
    std::string Text()
    {
        std::string s(size_t(buffer.GetTotalLength()), '\0');
        if (!s.empty())
            buffer.ReadData(0, s.data(), int64_t(s.size()));
        return s;
    }

    std::u16string RowText(int64_t nRow)
    {
        const int64_t n = w.GetRowTextW(nRow, g_szRowText);
        return std::u16string(g_szRowText, size_t(std::max<int64_t>(n, 0)));
    }
    std::string RowBytes(int64_t nRow)
    {
        const int64_t n = w.GetRowBytes(nRow, g_szRowBytes);
        return std::string(g_szRowBytes, size_t(std::max<int64_t>(n, 0)));
    }
    std::u16string DocLine(int64_t nLine, bool bWithEol)
    {
        const int64_t n = bWithEol ? w.GetDocLineByIndexCRLF(nLine) : w.GetDocLineByIndex(nLine);
        return std::u16string(g_pWorkBufferW, size_t(std::max<int64_t>(n, 0)));
    }

    CDynamicBuffer buffer;
    CEditText w;
};

} // namespace textwindow
