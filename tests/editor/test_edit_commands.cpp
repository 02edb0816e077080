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
#include "editor/line_rewrite.h"
#include "editor_pool_environment.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "stopping_runner.h"
#include "text/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {
// While a test sets it, requests of at least this many bytes fail.
std::atomic<size_t> g_nFailNewFrom{SIZE_MAX};

void* Allocate(std::size_t n) noexcept { return n >= g_nFailNewFrom.load() ? nullptr : std::malloc(n ? n : 1); }

// While a test sets it, the page-aligned blocks below the buffer's window
// size (the blocks ReadRuns reads file bytes into) are counted down, and
// the one that takes the count to 0 fails.
std::atomic<int64_t> g_nReadBlocksBeforeFailure{-1};
} // namespace

extern "C" void* aligned_alloc(std::size_t nAlign, std::size_t n) noexcept
{
    if (n < size_t(DYNAMIC_BUFFER_WINDOW_SIZE) && g_nReadBlocksBeforeFailure.load() >= 0 &&
        g_nReadBlocksBeforeFailure.fetch_sub(1) == 0)
        return nullptr;
    void* p = nullptr;
    return posix_memalign(&p, std::max(nAlign, sizeof(void*)), n) == 0 ? p : nullptr;
}

void* operator new(std::size_t n)
{
    if (void* p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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

// What the clipboard gets: UTF-16 with LF line ends, whatever the document has, and the terminator.
TEST_F(EditCommands, ClipboardDataOfSelection)
{
    // Mixed line ends and NUL (a blank).
    const std::u16string mixed(u"a\0\u00E9\r\nb\nc\rd", 10);
    struct Case {
        std::u16string text;
        int encoding, lineEnd;
        const char16_t* expect;
    } cases[] = {
        {u"a\nb\nc", ENCODING_UTF16LE, LINE_END_UNIX, u"a\nb\nc"},
        {u"a\rb\rc", ENCODING_UTF16LE, LINE_END_MAC, u"a\nb\nc"},
        {u"a\r\nb\r\nc", ENCODING_UTF16LE, LINE_END_DOS, u"a\nb\nc"},
        {u"\n\n\n\n", ENCODING_UTF16LE, LINE_END_UNIX, u"\n\n\n\n"},
        {mixed, ENCODING_UTF8, LINE_END_DOS, u"a \u00E9\nb\nc\nd"},
        {mixed, ENCODING_UTF16BE, LINE_END_UNIX, u"a \u00E9\nb\nc\nd"},
        {mixed, ENCODING_ANSI, LINE_END_MAC, u"a \u00E9\nb\nc\nd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString() + " " + std::to_string(c.encoding));
        Open(c.text, c.encoding, c.lineEnd);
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

// The clipboard's one-pass reader gives what the selection reader and the
// line-end conversion give, for byte soups of line ends, NUL, multi-byte
// characters cut anywhere and ill-formed bytes.
TEST_F(EditCommands, ClipboardDataEqualsTheConvertedSelectionText)
{
    const std::vector<std::string> pieces = {"a", "bc", "\r", "\n", "\r\n", std::string(1, '\0'), "\xC3\xA9",
                                             "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2", "\x82", "\xFF",
                                             "0123456789abcdefghij"};
    std::mt19937 rng(20261214);
    for (int nEncoding : {ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE}) {
        for (int nLineEnd : {LINE_END_DOS, LINE_END_UNIX, LINE_END_MAC}) {
            for (int round = 0; round < 8; ++round) {
                std::string bytes;
                while (bytes.size() < 400)
                    bytes += pieces[rng() % pieces.size()];
                LoadBytes(bytes, nEncoding, nLineEnd);
                buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
                const int64_t nRows = w.GetViewLineCount();
                if (round == 0)
                    w.SelectAll();
                else
                    Select(int64_t(rng() % nRows), int64_t(rng() % 3), int64_t(rng() % nRows), int64_t(rng() % 5));
                SCOPED_TRACE(QByteArray::fromStdString(bytes).toHex().toStdString());
                CMemoryPool pool;
                int64_t n = 0;
                char16_t* pSelected = w.GetSelectedTextW(&pool, 0, &n);
                const std::u16string expect =
                    pSelected ? CEditText::ConvertLineEnds(pSelected, size_t(n), CLIPBOARD_LINE_END) : u"";
                char* pData = nullptr;
                int64_t nSize = 0;
                uint32_t nFormat = 0;
                const int r = w.GetClipboardData(&pool, &pData, &nSize, &nFormat, COPY_SELECTION);
                if (expect.empty()) {
                    EXPECT_EQ(r, 0);
                } else {
                    ASSERT_EQ(r, 1);
                    ASSERT_EQ(nSize, int64_t(expect.size() + 1) * 2);
                    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(pData), expect.size() + 1),
                              expect + u'\0');
                }
                pool.Free(pSelected);
                pool.Free(pData);
            }
        }
    }
    EXPECT_TRUE(messages.empty());
}

// ---- Word commands ----

struct WordCase {
    const char* name;
    const char16_t* text;
    void (CEditText::*command)();
    int64_t caretRow, caretPos, anchorRow, anchorPos;
    bool shift;
    int64_t expectCaretRow, expectCaretPos, expectAnchorRow, expectAnchorPos;
};

TEST_F(EditCommands, WordMovesTable)
{
    const char16_t* t = u"ab cd\n  ef gh\nij";
    const WordCase cases[] = {
        {"right at the end of the last row", t, &CEditText::JumpRightWord, 2, 2, 2, 2, false, 2, 2, 2, 2},
        {"right at a row end: next row's first word", t, &CEditText::JumpRightWord, 0, 5, 0, 5, false, 1, 2, 1, 2},
        {"right from a word start", t, &CEditText::JumpRightWord, 0, 0, 0, 0, false, 0, 3, 0, 3},
        {"right inside a row's last word", t, &CEditText::JumpRightWord, 0, 4, 0, 4, false, 0, 5, 0, 5},
        {"right onto a row of blanks only", u"a\n   \nb", &CEditText::JumpRightWord, 0, 1, 0, 1, false, 1, 3, 1, 3},
        {"right drops the selection", t, &CEditText::JumpRightWord, 0, 0, 1, 4, false, 0, 3, 0, 3},
        {"left in column 0", t, &CEditText::JumpLeftWord, 1, 0, 1, 0, false, 0, 5, 0, 5},
        {"left in column 0 of the first row", t, &CEditText::JumpLeftWord, 0, 0, 0, 0, false, 0, 0, 0, 0},
        {"left from a row end", t, &CEditText::JumpLeftWord, 1, 7, 1, 7, false, 1, 5, 1, 5},
        {"left over blanks to the row start", t, &CEditText::JumpLeftWord, 1, 2, 1, 2, false, 1, 0, 1, 0},
        {"left with Shift extends", t, &CEditText::JumpLeftWord, 1, 5, 1, 5, true, 1, 2, 1, 5},
        {"select right keeps the anchor", t, &CEditText::SelectRightWord, 0, 3, 0, 1, false, 0, 5, 0, 1},
        {"select left keeps the anchor", t, &CEditText::SelectLeftWord, 1, 7, 1, 7, false, 1, 5, 1, 7},
        {"e acute is a word character", u"a\u00E9b c", &CEditText::JumpRightWord, 0, 0, 0, 0, false, 0, 4, 0, 4},
        {"U+00BB separates", u"ab\u00BBcd", &CEditText::JumpRightWord, 0, 0, 0, 0, false, 0, 3, 0, 3},
        {"U+00BF separates", u"ab\u00BFcd", &CEditText::JumpRightWord, 0, 0, 0, 0, false, 0, 3, 0, 3},
        {"U+00EF separates", u"ab\u00EFcd", &CEditText::JumpRightWord, 0, 0, 0, 0, false, 0, 3, 0, 3},
        {"U+FEFF separates", u"ab\uFEFFcd", &CEditText::JumpRightWord, 0, 0, 0, 0, false, 0, 3, 0, 3},
        {"U+0080 separates", u"ab\u0080cd", &CEditText::JumpLeftWord, 0, 5, 0, 5, false, 0, 3, 0, 3},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.text, ENCODING_UTF16LE, LINE_END_UNIX);
        Select(c.anchorRow, c.anchorPos, c.caretRow, c.caretPos);
        w.m_nEditFlags = c.shift ? (w.m_nEditFlags | EF_SHIFT_DOWN) : (w.m_nEditFlags & ~EF_SHIFT_DOWN);
        const int nVersion = w.GetUndoVersion();
        (w.*c.command)();
        EXPECT_EQ(w.m_nCaretLine, c.expectCaretRow);
        EXPECT_EQ(w.m_nCaretByte, c.expectCaretPos);
        EXPECT_EQ(w.m_nAnchorLine, c.expectAnchorRow);
        EXPECT_EQ(w.m_nAnchorByte, c.expectAnchorPos);
        EXPECT_EQ(w.m_nCaretOffset, w.PositionToOffset(c.expectCaretRow, c.expectCaretPos));
        EXPECT_EQ(w.GetUndoVersion(), nVersion);
        EXPECT_EQ(Doc(), c.text);
    }
    w.m_nEditFlags &= ~EF_SHIFT_DOWN;
}

TEST_F(EditCommands, RemoveWords)
{
    struct Case {
        const char* name;
        void (CEditText::*command)();
        int64_t anchorPos, caretPos;
        const char16_t* expect;
    } cases[] = {
        {"right with the anchor after the caret", &CEditText::RemoveRightWord, 8, 0, u"one three"},
        {"right without a selection", &CEditText::RemoveRightWord, 4, 4, u"one three"},
        {"left without a selection", &CEditText::RemoveLeftWord, 13, 13, u"one two "},
        {"left at the text's start", &CEditText::RemoveLeftWord, 0, 0, u"one two three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(u"one two three");
        Select(0, c.anchorPos, 0, c.caretPos);
        view.updates.clear();
        (w.*c.command)();
        EXPECT_EQ(Doc(), c.expect);
        EXPECT_FALSE(w.HasSelection());
    }
    // A change ends with a full view update.
    EXPECT_TRUE(view.updates.empty());
    Select(0, 8, 0, 8);
    w.RemoveLeftWord();
    EXPECT_EQ(view.updates, std::vector<uint64_t>{11});
}

// ---- Indent ----

TEST_F(EditCommands, IncreaseIndent)
{
    struct Case {
        const char* name;
        const char16_t* spacesForTab;
        int64_t anchorRow, anchorPos, caretRow, caretPos;
        const char16_t* expect;
    } cases[] = {
        {"a selection ending in column 0 takes that row", u"Y", 0, 1, 2, 0, u"    a\n    b\n    c"},
        {"tabs", u"N", 2, 0, 1, 1, u"a\n\tb\n\tc"},
        {"no selection: the caret's row", u"N", 1, 1, 1, 1, u"a\n\tb\nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetConfig("SPACES_FOR_TAB", c.spacesForTab);
        Open(u"a\nb\nc");
        Select(c.anchorRow, c.anchorPos, c.caretRow, c.caretPos);
        w.IncreaseIndent();
        EXPECT_EQ(Doc(), c.expect);
    }
    // In column mode without a selection the row start takes it too.
    SetConfig("SPACES_FOR_TAB", u"N");
    Open(u"ab\ncd");
    w.m_nEditFlags |= EF_COLUMN_MODE;
    Select(1, 1, 1, 1);
    w.IncreaseIndent();
    EXPECT_EQ(Doc(), u"ab\n\tcd");
    w.m_nEditFlags &= ~EF_COLUMN_MODE;
}

TEST_F(EditCommands, DecreaseIndent)
{
    struct Case {
        const char16_t* text;
        int64_t anchorRow, caretRow;
        const char16_t* expect;
    } cases[] = {
        {u"abc", 0, 0, u"abc"},
        {u"  \tx", 0, 0, u"\tx"},
        {u"\t\tx", 0, 0, u"\tx"},
        {u"      x", 0, 0, u"  x"},
        {u"\tx\ny\n   z", 0, 2, u"x\ny\nz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        Open(c.text);
        Select(c.anchorRow, 1, c.caretRow, 1);
        const int nVersion = w.GetUndoVersion();
        w.DecreaseIndent();
        EXPECT_EQ(Doc(), c.expect);
        if (std::u16string(c.text) == c.expect) {
            EXPECT_EQ(w.GetUndoVersion(), nVersion);
        }
    }
}

// ---- White space at the ends of lines ----

TEST_F(EditCommands, RemoveLeadingAndTrailingTable)
{
    using Fn = void (CEditText::*)();
    const Fn trailSpaces = &CEditText::RemoveTrailingSpaces, trailAll = &CEditText::RemoveTrailingTabsAndSpaces,
             leadSpaces = &CEditText::RemoveLeadingSpaces, leadAll = &CEditText::RemoveLeadingTabsAndSpaces;
    struct Case {
        const char* name;
        Fn command;
        const char16_t* text;
        int64_t anchorRow, caretRow, caretPos; // anchor at column 1
        const char16_t* expect;
    } cases[] = {
        {"trailing spaces stop at the tab", trailSpaces, u"a \t ", 0, 0, 1, u"a \t"},
        {"trailing tabs and spaces", trailAll, u"a \t ", 0, 0, 1, u"a"},
        {"a blank line stays for trailing", trailAll, u"   ", 0, 0, 1, u"   "},
        {"a blank line empties for leading", leadAll, u"   ", 0, 0, 1, u""},
        {"leading spaces stop at the tab", leadSpaces, u"  \t a ", 0, 0, 1, u"\t a "},
        {"leading tabs and spaces", leadAll, u" \t a \t", 0, 0, 1, u"a \t"},
        {"no selection: the caret's row", leadAll, u"  a  \n  b  \n  c", 1, 1, 1, u"  a  \nb  \n  c"},
        {"whole rows from a partial selection", trailAll, u"a  \nb  \nc  \nd  ", 2, 1, 1, u"a  \nb\nc\nd  "},
        {"empty lines travel along", trailAll, u"a \n\n\nb ", 0, 3, 0, u"a\n\n\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.text);
        Select(c.anchorRow, 1, c.caretRow, c.caretPos);
        (w.*c.command)();
        EXPECT_EQ(Doc(), c.expect);
    }
}

TEST_F(EditCommands, RemoveTrailingWritesTheDocumentsLineEnds)
{
    // An LF document whose rows end in CR LF.
    LoadBytes("a \r\nb \r\nc ", ENCODING_UTF8, LINE_END_UNIX);
    buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
    ASSERT_EQ(w.GetLineCount(), 3);
    Select(0, 0, 2, 1);
    w.RemoveTrailingSpaces();
    EXPECT_EQ(Text(), "a\nb\nc");
}

TEST_F(EditCommands, WordWrapComesBackOn)
{
    for (const char16_t* text : {u"a  \nb", u"\nb"}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        Open(text);
        view.SendViewMessage(WM_COMMAND, CMD_EDIT_WORD_WRAP, 0);
        ASSERT_TRUE(w.m_nEditFlags & EF_WORD_WRAP);
        view.commands.clear();
        Select(0, 0, 0, 0);
        w.RemoveTrailingTabsAndSpaces();
        EXPECT_TRUE(w.m_nEditFlags & EF_WORD_WRAP);
        EXPECT_EQ(view.commands, (std::vector<uint64_t>{CMD_EDIT_WORD_WRAP, CMD_EDIT_WORD_WRAP}));
        EXPECT_EQ(Doc(), std::u16string(text) == u"a  \nb" ? u"a\nb" : u"\nb");
        view.SendViewMessage(WM_COMMAND, CMD_EDIT_WORD_WRAP, 0);
    }
    // Column mode the same way, for Format Selection too.
    UseCodeType(2);
    Open(u"{\nx;\n}");
    view.SendViewMessage(WM_COMMAND, CMD_EDIT_COLUMN_MODE, 0);
    view.commands.clear();
    Select(0, 0, 2, 1);
    w.FormatSelection();
    EXPECT_TRUE(w.m_nEditFlags & EF_COLUMN_MODE);
    EXPECT_EQ(view.commands, (std::vector<uint64_t>{CMD_EDIT_COLUMN_MODE, CMD_EDIT_COLUMN_MODE}));
    EXPECT_EQ(Doc(), u"{\n    x;\n}");
    w.m_nEditFlags &= ~EF_COLUMN_MODE;
}

// A case change of the whole text leaves wrapped only the page it wraps
// again: rows wrapped beyond the window's wrapped range were unwrapped row
// by row at the next resize, on the window's thread.
TEST_F(EditCommands, ACaseChangeOfTheWholeTextWrapsOnlyThePage)
{
    std::u16string text;
    for (int i = 0; i < 3000; ++i)
        text += u"a line long enough to wrap in a narrow window, one of many\n";
    Open(text);
    w.SetClientSize(200, 100);
    w.m_nEditFlags |= EF_WORD_WRAP;
    w.ReloadWordWrap(1, 0, w.GetRowsPerPage());
    const int64_t nWrappedPage = w.GetViewLineCount() - w.GetDocLineCount();
    ASSERT_GT(nWrappedPage, 0);
    ASSERT_LT(nWrappedPage, 200);
    const int64_t nLast = w.GetLineCount() - 1;
    Select(0, 0, nLast, w.GetRowLength(nLast));
    w.MakeUppercase();
    EXPECT_EQ(Doc().substr(0, 14), u"A LINE LONG EN");
    EXPECT_LT(w.GetViewLineCount() - w.GetDocLineCount(), 3 * nWrappedPage);
    w.m_nEditFlags &= ~EF_WORD_WRAP;
}

// ---- Letter case ----

TEST_F(EditCommands, LetterCaseTable)
{
    struct Case {
        const char* name;
        void (CEditText::*command)();
        int64_t anchorPos, caretPos;
        const char16_t* text;
        const char16_t* expect;
    } cases[] = {
        {"capitalize", &CEditText::Capitalize, 0, 15, u"hello wORLD_x1y", u"Hello World_X1Y"},
        {"capitalize from inside a word", &CEditText::Capitalize, 5, 2, u"hello", u"heLlo"},
        {"upper keeps a-umlaut", &CEditText::MakeUppercase, 0, 4, u"\u00E4bc\u00E4", u"\u00E4BC\u00E4"},
        {"lower", &CEditText::MakeLowercase, 1, 6, u"ABC \u00C4D", u"Abc \u00C4d"},
        {"invert", &CEditText::InvertCase, 0, 5, u"aB1cD", u"Ab1Cd"},
        {"upper over two lines", &CEditText::MakeUppercase, 0, 5, u"ab\ncd", u"AB\nCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.text);
        const std::u16string text = c.text;
        const int64_t nRow = text.find(u'\n') == std::u16string::npos || c.caretPos <= 2 ? 0 : 1;
        Select(0, c.anchorPos, nRow, nRow ? c.caretPos - 3 : c.caretPos);
        const int64_t nAnchorOffset = w.PositionToOffset(w.m_nAnchorLine, w.m_nAnchorByte);
        const int64_t nCaretOffset = w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte);
        (w.*c.command)();
        EXPECT_EQ(Doc(), c.expect);
        // The same text stays selected.
        EXPECT_EQ(w.PositionToOffset(w.m_nAnchorLine, w.m_nAnchorByte), nAnchorOffset);
        EXPECT_EQ(w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte), nCaretOffset);
    }
    // No selection: nothing at all.
    Open(u"abc");
    Select(0, 1, 0, 1);
    const int nVersion = w.GetUndoVersion();
    w.MakeUppercase();
    EXPECT_EQ(Doc(), u"abc");
    EXPECT_EQ(w.GetUndoVersion(), nVersion);
}

TEST_F(EditCommands, LetterCaseOfColumnBlock)
{
    Open(u"abcd\nef\nghij");
    w.m_nEditFlags |= EF_COLUMN_MODE;
    w.m_nAnchorLine = 0;
    w.m_nAnchorColumn = 1;
    w.m_nAnchorByte = 1;
    w.m_nCaretLine = 2;
    w.m_nCaretColumn = 3;
    w.m_nCaretByte = 3;
    w.MakeUppercase();
    EXPECT_EQ(Doc(), u"aBCd\neF\ngHIj");
    w.m_nEditFlags &= ~EF_COLUMN_MODE;
}

// ---- Large selections: piece by piece, Stop, memory ----

using Command = void (CEditText::*)();

struct RewriteCommand {
    const char* name;
    Command command;
    CLineRewrite::Kind kind;
    bool tabs;
};

const RewriteCommand kRewriteCommands[] = {
    {"remove leading spaces", &CEditText::RemoveLeadingSpaces, CLineRewrite::Kind::Leading, false},
    {"remove leading tabs and spaces", &CEditText::RemoveLeadingTabsAndSpaces, CLineRewrite::Kind::Leading, true},
    {"remove trailing spaces", &CEditText::RemoveTrailingSpaces, CLineRewrite::Kind::Trailing, false},
    {"remove trailing tabs and spaces", &CEditText::RemoveTrailingTabsAndSpaces, CLineRewrite::Kind::Trailing, true},
    {"uppercase", &CEditText::MakeUppercase, CLineRewrite::Kind::Upper, false},
    {"lowercase", &CEditText::MakeLowercase, CLineRewrite::Kind::Lower, false},
    {"capitalize", &CEditText::Capitalize, CLineRewrite::Kind::Capitalize, false},
    {"invert case", &CEditText::InvertCase, CLineRewrite::Kind::Invert, false},
};

// What a command makes of the whole text at once, read, changed and written
// back as one string, the way the commands have always done it.
std::string OneShot(CEditText& w, const std::string& bytes, const RewriteCommand& c)
{
    std::u16string text(bytes.size() + 1, u'\0');
    const int n =
        bytes.empty() ? 0 : w.BytesToWide(0, 0, bytes.data(), int(bytes.size()), text.data(), int(text.size()));
    text.resize(size_t(std::max(n, 0)));
    std::u16string out;
    const bool bLeading = c.kind == CLineRewrite::Kind::Leading;
    if (bLeading || c.kind == CLineRewrite::Kind::Trailing) {
        const std::u16string in = CEditText::ConvertLineEnds(text.data(), text.size(), u"\r\n");
        auto isWhite = [&](char16_t u) { return u == u' ' || (c.tabs && u == u'\t'); };
        auto isBreak = [](char16_t u) { return u == u'\r' || u == u'\n'; };
        for (size_t i = 0; i < in.size();) {
            size_t nEnd = i;
            while (nEnd < in.size() && !isBreak(in[nEnd]))
                ++nEnd;
            size_t nBody = i;
            while (nBody < nEnd && isWhite(in[nBody]))
                ++nBody;
            size_t nBodyEnd = nEnd;
            while (nBodyEnd > nBody && isWhite(in[nBodyEnd - 1]))
                --nBodyEnd;
            if (bLeading)
                out.append(in, nBody, nEnd - nBody);
            else
                out.append(in, i, (nBody == nEnd ? nEnd : nBodyEnd) - i);
            size_t nNext = nEnd;
            while (nNext < in.size() && isBreak(in[nNext]))
                ++nNext;
            out.append(in, nEnd, nNext - nEnd);
            i = nNext;
        }
        out = CEditText::ConvertLineEnds(out.data(), out.size(), w.GetLineBreakText());
    } else {
        out = text;
        bool bAfterLetter = false;
        for (char16_t& u : out) {
            const bool bUpper = u >= u'A' && u <= u'Z', bLower = u >= u'a' && u <= u'z';
            const bool bFlip = c.kind == CLineRewrite::Kind::Invert ? bUpper || bLower
                               : c.kind == CLineRewrite::Kind::Upper ? bLower
                               : c.kind == CLineRewrite::Kind::Lower ? bUpper
                                                                     : (bAfterLetter ? bUpper : bLower);
            if (bFlip)
                u = char16_t(bUpper ? u + 32 : u - 32);
            bAfterLetter = bUpper || bLower;
        }
    }
    std::string result(4 * out.size() + 4, '\0');
    const int nBytes = out.empty() ? 0
                                   : w.WideToBytes(0, 0, out.data(), int(out.size()), result.data(), int(result.size()),
                                                   nullptr, nullptr, 0);
    result.resize(size_t(std::max(nBytes, 0)));
    return result;
}

class LargeSelection : public EditCommands {
protected:
    ~LargeSelection() override
    {
        CLineRewrite::SetSizesForTests(0, 0);
        SetEditProgressRunner(nullptr);
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_strPath.c_str());
        }
    }
    // The bytes as a file the document reads in place (not copied into
    // memory), indexed as a load does it.
    void OpenInPlace(const std::string& bytes, int nEncoding, int nLineEnd)
    {
        m_strPath = testing::TempDir() + "cv_rewrite_XXXXXX";
        m_fd = mkstemp(m_strPath.data());
        ASSERT_GE(m_fd, 0);
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ASSERT_EQ(buffer.AttachFile(m_fd), 1);
        buffer.Recount();
        w.m_nEditFlags = ApplyFileFormat(w.m_nEditFlags, MakeFileFormat(nEncoding, BOM_NONE, nLineEnd)) |
                         EF_ENCODING_CHOSEN;
        w.m_pLineBreak = &g_LineBreakTable[nEncoding][nLineEnd];
        w.UpdateBomLength();
        buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
        Index();
    }
    // Ctrl+A.
    void SelectAll()
    {
        const int64_t nLast = w.GetLineCount() - 1;
        Select(0, 0, nLast, std::max<int64_t>(0, w.GetRowLength(nLast)));
    }
    // The text with the selection (from the start) changed at once.
    std::string SelectedOneShot(const std::string& bytes, const RewriteCommand& c)
    {
        const size_t nTo = std::min(bytes.size(), size_t(w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte)));
        return OneShot(w, bytes.substr(0, nTo), c) + bytes.substr(nTo);
    }
    // An edit undone: a redo that a stopped command must leave.
    void MakeRedo()
    {
        const int v = buffer.PushVersion(0, 0);
        buffer.InsertData(v, 0, "#", 1);
        buffer.Recount();
        uint32_t nIgnored = 0;
        ASSERT_EQ(buffer.Undo(nIgnored), 1);
        buffer.Recount();
    }

    StoppingRunner runner;
    int m_fd = -1;
    std::string m_strPath;
};

// Lines for the bulk of a text: white runs longer than a piece at both ends,
// tabs among blanks, lines of white alone, empty lines, every kind of line
// end, NUL, letters of both cases, a word cut by a digit and by '_',
// letters outside ASCII and a pair outside the BMP.
std::u16string FillerLines(size_t nUnits)
{
    static const char16_t* const kLines[] = {
        u"    Leading blanks and Trailing ones          \n",
        u"\t \t mixed White At Both Ends \t  \t\r\n",
        u"               \r",
        u"\n",
        u"hello wORLD_x1y \u00E9t\u00C9 \U0001F600 Z\r\n",
        u"nul\0inside  \t\n",
        u"  \t\t  \r\n",
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz   \r\r\n",
    };
    std::u16string text;
    for (size_t i = 0; text.size() < nUnits; ++i) {
        const char16_t* p = kLines[i % std::size(kLines)];
        // The NUL line holds its NUL.
        text.append(p, i % std::size(kLines) == 5 ? 14 : std::char_traits<char16_t>::length(p));
    }
    return text;
}

// Every command over a whole text of more than 100,000 bytes, which it
// changes on a job behind the progress dialog, in pieces of a few bytes:
// the first piece ends inside a CR LF pair, inside a surrogate pair (UTF-16
// units, or the bytes of one UTF-8 character), or between two letters, and
// later ones fall everywhere in white runs, line ends and characters, with
// the new text in blocks of 64 bytes. Stopped at the first piece or at the
// point of no return, the text, its index and its redo stay as they were;
// not stopped, the text is what the command makes of it in one go, in one
// version that one undo takes back, and the index is a full load's.
TEST_F(LargeSelection, PieceByPieceMatchesOneShotAndStopLeavesTheText)
{
    struct Boundary {
        const char* name;
        int encoding, lineEnd;
        std::u16string head;
        size_t firstCut; // bytes of the head in the first piece
        const char* extra; // bytes put after the head as they are
    } boundaries[] = {
        {"inside a CR LF pair", ENCODING_ANSI, LINE_END_DOS, u"Ab  \t \r\ncd  e\r\n", 7, ""},
        {"inside a UTF-16 pair", ENCODING_UTF16LE, LINE_END_UNIX, u"xY \U0001F600 zz \t\n", 8, ""},
        {"inside a UTF-8 character", ENCODING_UTF8, LINE_END_MAC, u"aB \U0001F600b  \r", 5,
         "\xE2\x82 \xC3\r\xF0\x9F\x98 x\xBF\xBF\r"},
        {"between two letters", ENCODING_UTF16BE, LINE_END_DOS, u"hello wORLD\t \r\n", 6, ""},
    };
    SetEditProgressRunner(&runner);
    for (const Boundary& b : boundaries) {
        std::string bytes = Encode(b.head, b.encoding, false) + b.extra;
        bytes += Encode(FillerLines(110000), b.encoding, false);
        LoadBytes(bytes, b.encoding, b.lineEnd);
        buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
        const std::vector<uint32_t> loaded = Entries(*w.m_pLineTree);
        MakeRedo();
        const int nVersion = buffer.GetCurrentVersion();
        for (const RewriteCommand& c : kRewriteCommands) {
            SCOPED_TRACE(testing::Message() << b.name << ", " << c.name);
            SelectAll();
            const std::string expected = SelectedOneShot(bytes, c);
            ASSERT_NE(expected, bytes);
            runner.questions.clear();
            const int64_t nManyPieces = int64_t(bytes.size() / b.firstCut / 2);
            for (StoppingRunner::Stop stop : {StoppingRunner::Stop::DuringRun, StoppingRunner::Stop::Late}) {
                runner.stop = stop;
                CLineRewrite::SetSizesForTests(int64_t(b.firstCut), 64);
                SelectAll();
                (w.*c.command)();
                if (stop == StoppingRunner::Stop::DuringRun)
                    EXPECT_EQ(CLineRewrite::PiecesForTests(), 1) << "stopped after the first piece";
                else
                    EXPECT_GT(CLineRewrite::PiecesForTests(), nManyPieces) << "stopped after the last piece";
                EXPECT_TRUE(Text() == bytes) << "stopped";
                EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
                EXPECT_EQ(buffer.GetHighestVersion(), nVersion + 1) << "the redo stays";
                EXPECT_TRUE(Entries(*w.m_pLineTree) == loaded);
                EXPECT_EQ(IsCancelRequested(), 0);
            }
            runner.stop = StoppingRunner::Stop::None;
            CLineRewrite::SetSizesForTests(int64_t(b.firstCut), 64);
            SelectAll();
            (w.*c.command)();
            EXPECT_GT(CLineRewrite::PiecesForTests(), nManyPieces);
            EXPECT_TRUE(Text() == expected);
            EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
            const std::vector<uint32_t> edited = Entries(*w.m_pLineTree);
            Index();
            EXPECT_TRUE(Entries(*w.m_pLineTree) == edited) << "the index is a full load's";
            EXPECT_EQ(runner.questions, QStringList(3, QStringLiteral("Do you want to stop the operation?")));
            w.OnUndo();
            EXPECT_TRUE(Text() == bytes);
            EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
            MakeRedo();
        }
    }
    EXPECT_TRUE(messages.empty());
}

// Random texts of every encoding, with what the conversions make of bytes
// that are no character (invalid UTF-8, lone surrogates, a lead byte of a
// double-byte page without its trail), cut into pieces of 1 to 8 bytes: each
// command gives what it gives the whole text at once.
TEST_F(LargeSelection, PiecesOfAnySizeGiveTheOneShotResultInEveryEncoding)
{
    std::mt19937 rng(20240611);
    auto pick = [&rng](std::initializer_list<const char*> list) {
        return std::string(list.begin()[rng() % list.size()]);
    };
    auto units = [&rng](bool bLittle, size_t nUnits) {
        static const char16_t kUnits[] = {u'a', u'Z', u'q', u'M', u' ', u' ', u'\t', u'\r', u'\n', 0,
                                          0xE9,  0x4E2D, 0xD83D, 0xDE00, u'_', u'7'};
        std::string out;
        for (size_t i = 0; i < nUnits; ++i) {
            const char16_t c = kUnits[rng() % std::size(kUnits)];
            out.push_back(char(bLittle ? c & 0xFF : c >> 8));
            out.push_back(char(bLittle ? c >> 8 : c & 0xFF));
        }
        return out;
    };
    // Without a byte below 0x30 a double-byte text has no byte after which a
    // character surely starts: its pieces end where its characters do, as
    // the conversion steps through them, mapped, unmapped or cut pairs alike.
    struct Encoding {
        const char* name;
        int encoding;
        const char* codePage;
        std::vector<const char*> noLowBytes; // the text's parts, else the usual ones
    } encodings[] = {
        {"ANSI 1252", ENCODING_ANSI, "1252", {}},
        {"ANSI 936", ENCODING_ANSI, "936", {}},
        {"ANSI 936, no byte below 0x30", ENCODING_ANSI, "936",
         {"a", "B", "\xD6\xD0", "\xB0\xA1", "\xA1\xA1", "\x81\x40", "\x81", "\xFE", "\x81\x7F", "\xAA\xA1", "\xFF",
          "\x80", "z9", "\xD6\xD0\xD6"}},
        {"ANSI 932, no byte below 0x30", ENCODING_ANSI, "932",
         {"a", "B", "\x82\xA0", "\x82\xF1", "\x88\x9F", "\x83\x41", "\x83\x61", "\xB1", "\x81\x40", "\x81",
          "\x85\x40", "\x81\x7F", "\xA0", "\xFD", "\xE0\xE0", "z9"}},
        {"ANSI 950, no byte below 0x30", ENCODING_ANSI, "950",
         {"a", "B", "\xA4\xA4", "\xA4\xE5", "\xA1\x40", "\xA4\x61", "\x81", "\xFE\xFE", "\xC8\x7F", "\xF9\xFE", "\xFF",
          "\x80", "z9"}},
        {"ANSI 949, no byte below 0x30", ENCODING_ANSI, "949",
         {"a", "B", "\xB0\xA1", "\xC7\xD1", "\xA1\xA1", "\x81\x41", "\x81", "\xFE", "\xC9\x7F",
          "\xFF", "\x80", "z9"}},
        {"UTF-8", ENCODING_UTF8, "1252", {}},
        {"UTF-16 LE", ENCODING_UTF16LE, "1252", {}},
        {"UTF-16 BE", ENCODING_UTF16BE, "1252", {}},
    };
    for (const Encoding& e : encodings) {
        setenv("CORVANTIS_ANSI_CODEPAGE", e.codePage, 1);
        ResetAnsiCodePageForTests();
        for (int nText = 0; nText < 12; ++nText) {
            std::string bytes;
            while (bytes.size() < 120) {
                if (!e.noLowBytes.empty()) {
                    bytes += e.noLowBytes[rng() % e.noLowBytes.size()];
                    continue;
                }
                switch (e.encoding) {
                case ENCODING_UTF16LE:
                case ENCODING_UTF16BE:
                    bytes += units(e.encoding == ENCODING_UTF16LE, 1);
                    break;
                case ENCODING_UTF8:
                    bytes += pick({"a", "B", "  ", "\t", "\r", "\n", "\r\n", "x", "\xC3\xA9", "\xE4\xB8\xAD",
                                   "\xF0\x9F\x98\x80", "\xE2\x82", "\xBF", "\xC0", "\xF5", "\xED\xA0\x80", "\xF0\x9F"});
                    break;
                default:
                    if (std::string(e.codePage) == "936")
                        bytes += pick({"a", "B", "  ", "\t", "\r", "\n", "\r\n", "\xD6\xD0", "\xB0\xA1", "\x81\x40",
                                       "\x81", "\xFE", "\x81 ", "\xD6\r", "\x81\x7F", "z1"});
                    else
                        bytes += pick({"a", "B", "  ", "\t", "\r", "\n", "\r\n", "\xE9", "\x81", "\x9F", "\xFF", "_"});
                    break;
                }
            }
            for (const RewriteCommand& c : kRewriteCommands) {
                for (int64_t nPiece = 1; nPiece <= 8; ++nPiece) {
                    SCOPED_TRACE(testing::Message() << e.name << ", text " << nText << ", " << c.name << ", pieces of "
                                                    << nPiece);
                    LoadBytes(bytes, e.encoding, LINE_END_DOS);
                    buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
                    SelectAll();
                    const std::string expected = SelectedOneShot(bytes, c);
                    CLineRewrite::SetSizesForTests(nPiece, 3);
                    (w.*c.command)();
                    ASSERT_TRUE(Text() == expected);
                    // No piece grew past its size (but for a character
                    // longer than it).
                    if (!e.noLowBytes.empty()) {
                        EXPECT_GE(CLineRewrite::PiecesForTests(), int64_t(bytes.size()) / std::max<int64_t>(nPiece, 2));
                    }
                }
            }
        }
    }
    setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
    ResetAnsiCodePageForTests();
}

// The new text cannot be had, from the pool the buffer's pieces come from or
// as any other memory: every command says so once and leaves the text and
// its history as they were.
TEST_F(LargeSelection, NoMemoryForTheNewTextLeavesTheTextAndSaysSo)
{
    const std::string bytes = Encode(FillerLines(200000), ENCODING_UTF8, false);
    SetEditProgressRunner(&runner);
    for (const bool bPool : {true, false}) {
        for (const RewriteCommand& c : kRewriteCommands) {
            SCOPED_TRACE(testing::Message() << c.name << (bPool ? ", the pool" : ", operator new"));
            LoadBytes(bytes, ENCODING_UTF8, LINE_END_UNIX);
            buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
            MakeRedo();
            const int nVersion = buffer.GetCurrentVersion();
            messages.clear();
            SelectAll();
            if (bPool)
                CMemoryPool::SetSystemAllocFailureForTests([](uint64_t n) { return n >= 100000; });
            else
                g_nFailNewFrom = 150000;
            (w.*c.command)();
            CMemoryPool::SetSystemAllocFailureForTests(nullptr);
            g_nFailNewFrom = SIZE_MAX;
            EXPECT_TRUE(Text() == bytes);
            EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
            EXPECT_EQ(buffer.GetHighestVersion(), nVersion + 1) << "the redo stays";
            EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Error: Fail to allocate memory!")});
        }
    }
}

// The buffer has no block to read a piece of the file into: the read falls
// short after saying so. Whether the read that fails is the first one or a
// later one, on a job or not, every command leaves the text, its index and
// its history as they were, with that one message (the whole selection
// used to be replaced by the pieces read before).
TEST_F(LargeSelection, AShortReadLeavesTheTextWithOneMessage)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 250000; ++i)
        bytes += "Line " + std::to_string(i) + " of the Text  \t \n";
    OpenInPlace(bytes, ENCODING_UTF8, LINE_END_UNIX);
    ASSERT_TRUE(Text() == bytes);
    const std::vector<uint32_t> loaded = Entries(*w.m_pLineTree);
    MakeRedo();
    const int nVersion = buffer.GetCurrentVersion();
    SetEditProgressRunner(&runner);
    // A quarter of the text is below the size that makes a job.
    const int64_t nQuarterRow = w.GetLineCount() / 4;
    for (const int64_t nFailing : {0, 5}) {
        for (const bool bAll : {false, true}) {
            for (const RewriteCommand& c : kRewriteCommands) {
                SCOPED_TRACE(testing::Message() << c.name << (bAll ? ", all" : ", a quarter") << ", read block "
                                                << nFailing << " fails");
                messages.clear();
                if (bAll)
                    SelectAll();
                else
                    Select(0, 0, nQuarterRow, 0);
                CLineRewrite::SetSizesForTests(4096, 0);
                g_nReadBlocksBeforeFailure = nFailing;
                (w.*c.command)();
                const bool bFailed = g_nReadBlocksBeforeFailure.load() < 0;
                g_nReadBlocksBeforeFailure = -1;
                EXPECT_TRUE(bFailed) << "the read block was asked for";
                EXPECT_TRUE(Text() == bytes);
                EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
                EXPECT_EQ(buffer.GetHighestVersion(), nVersion + 1) << "the redo stays";
                EXPECT_TRUE(Entries(*w.m_pLineTree) == loaded);
                EXPECT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
            }
        }
    }
}

// Another program cuts the file the document reads in place: the bytes past
// its new end read as zeros. Every command refuses rather than write them
// into the text, with no message of its own (the read-failure report says
// it, once, as for a block edit), whether the cut is met in the first piece
// or a later one. Once the file holds its bytes again the text is its own,
// with no zero in it, and no version was added.
TEST_F(LargeSelection, AFileCutUnderTheDocumentIsRefusedWithNoZeroInTheText)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 400000; ++i)
        bytes += "Row " + std::to_string(i) + " holds Mixed case TEXT   \n";
    OpenInPlace(bytes, ENCODING_UTF8, LINE_END_UNIX);
    ASSERT_TRUE(Text() == bytes);
    MakeRedo();
    const int nVersion = buffer.GetCurrentVersion();
    static std::atomic<int> s_nReports;
    static std::atomic<CDynamicBuffer*> s_pReported;
    s_nReports = 0;
    s_pReported = nullptr;
    SetBufferReadFailureHook([](CDynamicBuffer* p) {
        ++s_nReports;
        s_pReported = p;
    });
    SetEditProgressRunner(&runner);
    ASSERT_EQ(ftruncate(m_fd, off_t(bytes.size() / 2)), 0);
    for (const RewriteCommand& c : kRewriteCommands) {
        for (const int64_t nPiece : {int64_t(0), int64_t(16384)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << nPiece);
            messages.clear();
            SelectAll();
            CLineRewrite::SetSizesForTests(nPiece, 0);
            (w.*c.command)();
            EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
            EXPECT_EQ(buffer.GetHighestVersion(), nVersion + 1) << "the redo stays";
            EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
        }
    }
    SetBufferReadFailureHook(nullptr);
    EXPECT_EQ(s_nReports.load(), 1);
    EXPECT_EQ(s_pReported.load(), &buffer);
    ASSERT_EQ(::pwrite(m_fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    const std::string after = Text();
    EXPECT_EQ(std::count(after.begin(), after.end(), '\0'), 0);
    EXPECT_TRUE(after == bytes);
}

// ---- Format Selection ----

TEST_F(EditCommands, FormatSelectionTable)
{
    struct Case {
        const char* name;
        int indentRule;
        const char16_t* text;
        int64_t anchorRow, anchorPos, caretRow, caretPos;
        const char16_t* expect;
    } cases[] = {
        {"blanks", 2, u"  if (a) {\n\t\tx;\n   }", 0, 0, 2, 4, u"if (a) {\n    x;\n}"},
        {"tabs", 1, u"  if (a) {\n x;\n\t}", 2, 1, 0, 3, u"if (a) {\n\tx;\n}"},
        {"blank lines become empty", 2, u"{\n  \t \n}\n", 0, 0, 2, 1, u"{\n\n}\n"},
        {"a selection inside one line", 2, u"{\n\t\t  x;\n}", 1, 3, 1, 4, u"{\n    x;\n}"},
        {"nested blocks", 2, u"{\n{\nx;\n}\n}", 0, 0, 4, 1, u"{\n    {\n        x;\n    }\n}"},
        {"a string's continuation rows", 2, u"{\n  s = \"ab\n   cd\";\n  }", 0, 0, 3, 3,
         u"{\n    s = \"ab\n   cd\";\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseCodeType(c.indentRule);
        // A string left open runs on into the next line.
        w.m_pSyntaxRecord->m_nLineContinuationMode = nLINE_CONTINUATION_ANY;
        Open(c.text);
        Select(c.anchorRow, c.anchorPos, c.caretRow, c.caretPos);
        w.FormatSelection();
        EXPECT_EQ(Doc(), c.expect);
        RemoveFileType(m_pType);
        m_pType = nullptr;
    }
}

TEST_F(EditCommands, FormatSelectionSelectsTheResult)
{
    UseCodeType(2);
    Open(u"a\n{\nx;\ny;\n}\nb");
    Select(3, 1, 2, 1);
    w.FormatSelection();
    EXPECT_EQ(Doc(), u"a\n{\n    x;\n    y;\n}\nb");
    EXPECT_EQ(w.PositionToOffset(w.m_nAnchorLine, w.m_nAnchorByte), 4);
    EXPECT_EQ(w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte), 17);
}

TEST_F(EditCommands, FormatSelectionNeedsAFileType)
{
    Open(u"{\n  x;\n}");
    Select(0, 0, 2, 1);
    const int nVersion = w.GetUndoVersion();
    w.FormatSelection();
    EXPECT_EQ(Doc(), u"{\n  x;\n}");
    EXPECT_EQ(w.GetUndoVersion(), nVersion);
}

// ---- Every command: one undo version, NUL units kept ----

TEST_F(EditCommands, EveryCommandIsOneUndoVersionAndKeepsNul)
{
    struct Case {
        const char* name;
        void (CEditText::*command)();
        int64_t anchorRow, anchorPos, caretRow, caretPos;
    } cases[] = {
        {"remove right word", &CEditText::RemoveRightWord, 1, 0, 1, 0},
        {"remove left word", &CEditText::RemoveLeftWord, 1, 5, 1, 5},
        {"increase indent", &CEditText::IncreaseIndent, 0, 0, 2, 1},
        {"decrease indent", &CEditText::DecreaseIndent, 0, 0, 2, 1},
        {"remove leading spaces", &CEditText::RemoveLeadingSpaces, 0, 0, 2, 1},
        {"remove leading tabs and spaces", &CEditText::RemoveLeadingTabsAndSpaces, 0, 0, 2, 1},
        {"remove trailing spaces", &CEditText::RemoveTrailingSpaces, 0, 0, 2, 1},
        {"remove trailing tabs and spaces", &CEditText::RemoveTrailingTabsAndSpaces, 0, 0, 2, 1},
        {"uppercase", &CEditText::MakeUppercase, 0, 0, 2, 1},
        {"lowercase", &CEditText::MakeLowercase, 0, 0, 2, 1},
        {"capitalize", &CEditText::Capitalize, 0, 0, 2, 1},
        {"invert case", &CEditText::InvertCase, 0, 0, 2, 1},
        {"format selection", &CEditText::FormatSelection, 0, 0, 2, 1},
    };
    UseCodeType(2);
    const std::u16string text(u"  Ab{ \n\t x\0Y; \n}", 16);
    for (int nEncoding : kEncodings) {
        for (int nLineEnd : {LINE_END_UNIX, LINE_END_DOS}) {
            std::u16string doc = text;
            if (nLineEnd == LINE_END_DOS)
                doc = CEditText::ConvertLineEnds(text.data(), text.size(), u"\r\n");
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << ", encoding " << nEncoding << ", line end " << nLineEnd);
                Open(doc, nEncoding, nLineEnd);
                const std::string before = Text();
                Select(c.anchorRow, c.anchorPos, c.caretRow, c.caretPos);
                (w.*c.command)();
                const std::string after = Text();
                EXPECT_NE(after, before);
                const std::u16string strAfter = Doc();
                EXPECT_EQ(std::count(strAfter.begin(), strAfter.end(), u'\0'), 1) << "the NUL unit is kept";
                w.OnUndo();
                EXPECT_EQ(Text(), before);
                w.OnRedo();
                EXPECT_EQ(Text(), after);
            }
        }
    }
    EXPECT_TRUE(messages.empty());
}

} // namespace
