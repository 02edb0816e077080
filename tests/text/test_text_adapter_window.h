#pragma once

// A text window for the adapters' tests: a buffer, a line index, a fixed
// width table (no font) and the window values the scans read and write.

#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"
#include "text/text_adapter.h"

#include <cstring>
#include <string>
#include <vector>

namespace adaptertest {

class TestWindow : public CTextAdapterWindow {
public:
    explicit TestWindow(CDynamicTree* pTree = nullptr) : m_widths(65536, 10)
    {
        static const bool s_bDefaults = (InitFileTypeDefaults(), true);
        (void)s_bDefaults;
        m_pTree = pTree ? pTree : &m_ownTree;
        m_pTree->SetBuffer(&m_buffer);
        m_buffer.Recount();
        m_record = &g_DefaultSyntaxRecord;
    }
    ~TestWindow() override { m_buffer.Release(); }

    // Replaces the whole text.
    void SetText(const std::string& text)
    {
        m_buffer.Recount();
        const int v = m_buffer.PushVersion(0, 0);
        if (m_buffer.GetTotalLength() > 0)
            m_buffer.DeleteRange(v, 0, m_buffer.GetTotalLength());
        if (!text.empty())
            m_buffer.InsertData(v, 0, text.data(), int64_t(text.size()));
        m_buffer.Recount();
    }
    void Replace(int64_t nFrom, int64_t nTo, const std::string& text)
    {
        const int v = m_buffer.PushVersion(0, 0);
        if (nTo > nFrom)
            m_buffer.DeleteRange(v, nFrom, nTo);
        if (!text.empty())
            m_buffer.InsertData(v, nFrom, text.data(), int64_t(text.size()));
        m_buffer.Recount();
    }
    // Encoding code and line end 0 DOS, 1 UNIX, 2 MAC.
    void SetFormat(int nEncoding, int nLineEnd)
    {
        m_nEncoding = nEncoding;
        m_pLineBreak = &g_LineBreakTable[nEncoding][nLineEnd];
    }
    // Loads the whole document as the window does.
    void Load(CTextAdapter& adapter, int bWrap = 0)
    {
        m_pTree->Reset();
        adapter.ScanLines(this, 0, INT64_MAX, bWrap, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    }

    CDynamicBuffer* GetAdapterBuffer() override { return &m_buffer; }
    CDynamicTree* GetAdapterLineTree() override { return m_pTree; }
    const struSyntaxRecord* GetAdapterSyntaxRecord() override { return m_record; }
    const struLineBreak* GetAdapterLineBreak() override { return m_pLineBreak; }
    int GetAdapterEncoding() override { return m_nEncoding; }
    int IsAdapterEncodingChosen() override { return m_bChosen; }
    void SetAdapterEncoding(int nEncoding) override { m_nEncoding = nEncoding; }
    int IsAdapterCompareMode() override { return 0; }
    int GetAdapterClientWidth() override { return m_nClientWidth; }
    int GetAdapterGutterWidth() override { return m_nGutterWidth; }
    void SetAdapterGutterWidth(int n) override { m_nGutterWidth = n; }
    int GetAdapterTabWidth() override { return m_nTabWidth; }
    int GetAdapterMaxRowWidth() override { return m_nMaxRowWidth; }
    void SetAdapterMaxRowWidth(int n) override { m_nMaxRowWidth = n; }
    const int* GetAdapterCharWidths() override { return m_pSharedWidths ? m_pSharedWidths : m_widths.data(); }
    int GetAdapterMaxCharWidth() override { return m_nMaxCharWidth; }
    int GetAdapterDigitWidth() override { return m_nDigitWidth; }
    // A window with a table of its own keeps the tab's entry in it.
    void SetAdapterTabPixelWidth(int n) override
    {
        m_nTabPixelWidth = n;
        if (!m_pSharedWidths)
            m_widths[9] = n;
    }
    int64_t GetAdapterRowText(int64_t, char16_t* pOut) override
    {
        pOut[0] = 0;
        return 0;
    }
    uint32_t GetAdapterRowEntry(int64_t) override { return m_nRowEntry; }
    int64_t GetAdapterCaretRow() override { return 0; }
    int64_t GetAdapterCaretColumn() override { return 0; }
    int64_t AdapterLineToAlignedRow(int64_t n) override { return n; }
    int64_t AdapterAlignedRowToLine(int64_t n) override { return n; }

    // Printing: a print index of its own, a printer width table (2 units a
    // character) and a page of m_nPrintWidth less the gutter.
    CDynamicTree* GetAdapterPrintTree() override { return &m_printTree; }
    const int* GetAdapterPrintCharWidths() override { return m_printWidths.data(); }
    int GetAdapterPrintMaxCharWidth() override { return m_nPrintMaxCharWidth; }
    int GetAdapterPrintWidth() override { return m_nPrintWidth; }
    int GetAdapterPrintGutterWidth() override { return m_nPrintGutterWidth; }
    void SetAdapterPrintTabWidth(int n) override
    {
        m_nPrintTabWidth = n;
        m_printWidths[9] = n;
    }
    // Scans the whole document into the print index as a print job does.
    void Print(CTextAdapter& adapter)
    {
        m_printTree.SetBuffer(&m_buffer);
        m_printTree.Reset();
        adapter.BuildPrintLineIndex(this, 0, INT64_MAX, 1, 0, 0, 0, 0, 0, 0);
    }

    CDynamicBuffer m_buffer;
    CDynamicTree m_ownTree;
    CDynamicTree* m_pTree;
    const struSyntaxRecord* m_record;
    const struLineBreak* m_pLineBreak = &g_LineBreakTable[0][0];
    std::vector<int> m_widths;
    // A table shared with other windows (read only) in place of m_widths.
    const int* m_pSharedWidths = nullptr;
    int m_nEncoding = 0;
    int m_bChosen = 0;
    int m_nClientWidth = 1000;
    int m_nGutterWidth = 0;
    int m_nTabWidth = 4;
    int m_nMaxRowWidth = 0;
    int m_nMaxCharWidth = 0;
    int m_nDigitWidth = 7;
    int m_nTabPixelWidth = 0;
    uint32_t m_nRowEntry = 0;
    CDynamicTree m_printTree;
    std::vector<int> m_printWidths = std::vector<int>(65536, 2);
    int m_nPrintMaxCharWidth = 0;
    int m_nPrintWidth = 1000;
    int m_nPrintGutterWidth = 0;
    int m_nPrintTabWidth = 0;
};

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

// A row of a line index: its length and the scan state at its start.
struct StateRow {
    int nLength;
    uint32_t nBits;
    bool operator==(const StateRow&) const = default;
};

inline std::vector<StateRow> StateRows(CDynamicTree& tree)
{
    std::vector<StateRow> rows;
    for (uint32_t e : Entries(tree))
        rows.push_back({int(e & nLINE_LENGTH_MASK), e & uint32_t(nLINE_SCAN_STATE_MASK)});
    return rows;
}

// Sets a marker of a syntax record as the scans read it: its encoded bytes.
inline void EncodeMarker(struSyntaxRecord& record, int nIndex, const char* psz)
{
    struEncodedMarker& m = record.m_aEncoded[nIndex];
    m.m_nLength = int(std::strlen(psz));
    std::memcpy(m.m_szBytes, psz, size_t(m.m_nLength));
}

} // namespace adaptertest
