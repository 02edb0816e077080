// The text window's selection reader and its editing commands: word moves,
// indent, white space, letter case and Format Selection. Every command that
// changes text is one undo version and leaves alone what it was not asked to
// change.

#include "text_window_fixture.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/memory_pool.h"
#include "editor/edit_clipboard.h"
#include "editor/edit_host.h"
#include "editor_pool_environment.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"

#include <gtest/gtest.h>

using namespace textwindow;

namespace {

// The view: update messages, and the Word Wrap and Column Mode commands as
// the view carries them out.
class FakeView : public CEditWindowHost {
public:
    std::vector<uint64_t> updates;
    std::vector<uint64_t> commands;
    CEditText* win = nullptr;
    void InvalidateRect(int, int, int, int) override {}
    int HasFocus() override { return 1; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t) override
    {
        if (nMessage == WM_VIEW_UPDATE)
            updates.push_back(wParam);
        if (nMessage == WM_COMMAND && win) {
            commands.push_back(wParam);
            if (wParam == CMD_EDIT_WORD_WRAP) {
                win->m_nEditFlags ^= EF_WORD_WRAP;
                win->ReloadWordWrap((win->m_nEditFlags & EF_WORD_WRAP) ? 1 : 0, 0, win->GetLineCount());
            } else if (wParam == CMD_EDIT_COLUMN_MODE) {
                win->m_nEditFlags ^= EF_COLUMN_MODE;
            }
        }
        return 1;
    }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
};

void SetConfig(const char* pszKey, const char16_t* pszValue)
{
    g_bConfigLoaded = 1;
    g_mapConfig.insert(QLatin1String(pszKey), QString::fromUtf16(pszValue));
}

const int kEncodings[] = {ENCODING_ANSI, ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE};

class EditCommands : public TextWindowTest {
protected:
    EditCommands()
    {
        view.win = &w;
        w.SetHost(&view);
        SetConfig("AUTO_INDENT", u"N");
        SetConfig("SPACES_FOR_INDENT", u"N");
        SetConfig("SPACES_FOR_TAB", u"N");
        SetConfig("INDENT_SIZE", u"4");
        SetConfig("TAB_SIZE", u"4");
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned) {
            messages.push_back(caption + QStringLiteral(": ") + text);
            return IDOK;
        });
    }
    ~EditCommands() override
    {
        SetMessageBoxHandler({});
        w.SetHost(nullptr);
        if (m_pType)
            RemoveFileType(m_pType);
    }
    // The text loaded as a load leaves it: the version knows its format.
    void Open(const std::u16string& text, int nEncoding = ENCODING_UTF8, int nLineEnd = LINE_END_UNIX)
    {
        Load(text, nEncoding, nLineEnd);
        buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
    }
    void UseCodeType(int nIndentRule, int nIndentSize = 4)
    {
        m_pType = AddCodeFileType(0, 4, nIndentRule, nIndentSize);
        ASSERT_TRUE(m_pType);
        w.ApplyFileType(QStringLiteral("/tmp/sample.tst"));
    }
    std::u16string Doc()
    {
        const std::string bytes = Text();
        if (bytes.empty())
            return {};
        std::u16string out(bytes.size() + 1, u'\0');
        const int n = w.BytesToWide(0, 0, bytes.data(), int(bytes.size()), out.data(), int(out.size()));
        out.resize(size_t(std::max(n, 0)));
        return out;
    }
    void Select(int64_t nAnchorRow, int64_t nAnchorPos, int64_t nRow, int64_t nPos)
    {
        w.m_nAnchorLine = nAnchorRow;
        w.m_nAnchorByte = nAnchorPos;
        w.m_nAnchorColumn = w.CharToColumn(nAnchorRow, nAnchorPos);
        w.m_nCaretLine = nRow;
        w.m_nCaretByte = nPos;
        w.m_nCaretColumn = w.CharToColumn(nRow, nPos);
        w.m_nCaretOffset = w.PositionToOffset(nRow, nPos);
    }
    // The selection reader's text, or "<null>".
    std::u16string Selected(int bKeepNul = 0)
    {
        CMemoryPool pool;
        int64_t n = -1;
        char16_t* p = w.GetSelectedTextW(&pool, bKeepNul, &n);
        if (!p)
            return u"<null>";
        EXPECT_EQ(p[n], 0);
        std::u16string s(p, size_t(n));
        pool.Free(p);
        return s;
    }

    FakeView view;
    struFileType* m_pType = nullptr;
    std::vector<QString> messages;
};

// ---- The selection reader ----

TEST_F(EditCommands, SelectionTextInEveryEncoding)
{
    for (int nEncoding : kEncodings) {
        SCOPED_TRACE(nEncoding);
        Open(std::u16string(u"ab\0c\r\nd\u00E9f\r\ng", 11), nEncoding, LINE_END_DOS);
        Select(0, 1, 1, 2);
        EXPECT_EQ(Selected(), u"b c\r\nd\u00E9");
        EXPECT_EQ(Selected(1), std::u16string(u"b\0c\r\nd\u00E9", 7));
        // Either direction, and nothing for an empty selection.
        Select(1, 2, 0, 1);
        EXPECT_EQ(Selected(), u"b c\r\nd\u00E9");
        Select(1, 1, 1, 1);
        EXPECT_EQ(Selected(), u"<null>");
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(EditCommands, InvalidUtf8ReadsAsReplacementCharacter)
{
    LoadBytes("a\xFF" "b", ENCODING_UTF8, LINE_END_UNIX);
    Select(0, 0, 0, 3);
    EXPECT_EQ(Selected(), u"a\uFFFDb");
}

TEST_F(EditCommands, ColumnBlockRowsJoinedByCrLf)
{
    Open(u"abcdef\nab\n\tx\nabcdef", ENCODING_UTF8, LINE_END_UNIX);
    w.m_nEditFlags |= EF_COLUMN_MODE;
    // Columns 1 to 4 from the caret's side: short rows are not padded, and
    // a tab across the left edge stays out.
    w.m_nAnchorLine = 3;
    w.m_nAnchorColumn = 4;
    w.m_nCaretLine = 0;
    w.m_nCaretColumn = 1;
    EXPECT_EQ(Selected(), u"bcd\r\nb\r\n\r\nbcd");
    EXPECT_EQ(w.m_nAnchorColumn, 1);
    EXPECT_EQ(w.m_nCaretColumn, 4);
    // An empty block gives nothing.
    w.m_nAnchorLine = w.m_nCaretLine = 1;
    w.m_nAnchorColumn = w.m_nCaretColumn = 2;
    EXPECT_EQ(Selected(), u"<null>");
}

// What the clipboard gets: UTF-16 with CR LF line ends and the terminator.
TEST_F(EditCommands, ClipboardDataOfSelection)
{
    struct Case {
        const char16_t* text;
        int lineEnd;
        const char16_t* expect;
    } cases[] = {
        {u"a\nb\nc", LINE_END_UNIX, u"a\r\nb\r\nc"},
        {u"a\rb\rc", LINE_END_MAC, u"a\r\nb\r\nc"},
        {u"a\r\nb\r\nc", LINE_END_DOS, u"a\r\nb\r\nc"},
        {u"\n\n\n\n", LINE_END_UNIX, u"\r\n\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        Open(c.text, ENCODING_UTF16LE, c.lineEnd);
        w.SelectAll();
        CMemoryPool pool;
        char* pData = nullptr;
        int64_t nSize = 0;
        uint32_t nFormat = CF_TEXT;
        ASSERT_EQ(w.GetClipboardData(&pool, &pData, &nSize, &nFormat, COPY_SELECTION), 1);
        EXPECT_EQ(nFormat, CF_UNICODETEXT);
        const std::u16string expect = c.expect;
        ASSERT_EQ(nSize, int64_t(expect.size() + 1) * 2);
        const auto* pText = reinterpret_cast<const char16_t*>(pData);
        EXPECT_EQ(std::u16string(pText, expect.size()), expect);
        EXPECT_EQ(pText[expect.size()], 0);
        pool.Free(pData);
    }
    // No selection: no data.
    Select(0, 1, 0, 1);
    CMemoryPool pool;
    char* pData = nullptr;
    int64_t nSize = 0;
    uint32_t nFormat = CF_TEXT;
    EXPECT_EQ(w.GetClipboardData(&pool, &pData, &nSize, &nFormat, COPY_SELECTION), 0);
    EXPECT_EQ(pData, nullptr);
    EXPECT_EQ(nSize, 0);
}

} // namespace
