// Typing, Backspace, Delete, Undo and Redo in the text window, and the
// column block edits: every edit is one buffer version, the index stays as a
// full load would build it, and no surrogate pair is ever split.

#include "text_window_fixture.h"

#include "core/global_component.h"
#include "core/wait_progress.h"
#include "editor/edit_host.h"
#include "editor/edit_progress.h"
#include "editor_pool_environment.h"
#include "stopping_runner.h"
#include "platform/app_services.h"
#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace textwindow;

namespace {

// The view as InsertText sees it: the saved-version check is counted.
class FakeView : public CEditWindowHost {
public:
    // Goes up by one for each WM_CHECK_SAVED_VERSION sent to the view.
    // KeysGiveTextCaretAndVersions sets it to zero after loading and compares it with the number
    // of edits its keys make.
    int checks = 0;
    void InvalidateRect(int, int, int, int) override {}
    int HasFocus() override { return 1; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t nMessage, uint64_t, int64_t) override
    {
        checks += nMessage == WM_CHECK_SAVED_VERSION;
        return 1;
    }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
};

// Writes straight into the shared configuration map, where an insert replaces the value already
// there. The entries stay after a test ends, so the fixture's constructor writes each key these
// tests depend on again.
void SetConfig(const char* pszKey, const char16_t* pszValue)
{
    g_bConfigLoaded = 1;
    g_mapConfig.insert(QLatin1String(pszKey), QString::fromUtf16(pszValue));
}

// Fixture for the editing tests. Keys and InsertText change the text through w, then Doc reads it
// back as UTF-16 and FullIndex gives the index to compare with w's own. The settings start without
// auto-indent and with tabs kept as tabs, so a typed character goes in unchanged unless a case
// asks otherwise.
class Typing : public TextWindowTest {
protected:
    Typing()
    {
        w.SetHost(&view);
        SetConfig("AUTO_INDENT", u"N");
        SetConfig("SPACES_FOR_INDENT", u"N");
        SetConfig("SPACES_FOR_TAB", u"N");
        SetConfig("INDENT_SIZE", u"4");
        SetConfig("TAB_SIZE", u"4");
    }
    ~Typing() override
    {
        // view is a member of this class while w is not, so w must let go of it here, before view
        // is destroyed.
        w.SetHost(nullptr);
        if (m_pType)
            RemoveFileType(m_pType);
    }
    // The C-like type whose tag map holds "{" and "}", with an indent rule.
    void UseCodeType(int nIndentRule)
    {
        m_pType = AddCodeFileType(0, 4, nIndentRule, 4);
        ASSERT_TRUE(m_pType);
        w.ApplyFileType(QStringLiteral("/tmp/sample.tst"));
    }
    // The text loaded as a load leaves it: the version knows its format,
    // which Undo brings back.
    void Open(const std::u16string& text, int nEncoding, int nLineEnd)
    {
        Load(text, nEncoding, nLineEnd);
        buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
    }
    std::u16string Doc()
    {
        // The bytes are decoded through w, so the result depends on the encoding of the loaded
        // text. Empty text returns early and is not passed to the conversion.
        const std::string bytes = Text();
        if (bytes.empty())
            return {};
        // One unit per byte is enough room: ANSI gives at most one, UTF-8 gives two units for four
        // bytes, and UTF-16 gives one for two bytes.
        std::u16string out(bytes.size() + 1, u'\0');
        const int n = w.BytesToWide(0, 0, bytes.data(), int(bytes.size()), out.data(), int(out.size()));
        out.resize(size_t(std::max(n, 0)));
        return out;
    }
    std::string Bytes(const std::u16string& text)
    {
        // Encodes through w, so the document must be open first: the result is used both as paste
        // data and to measure offsets in the buffer. Four bytes per unit cover the worst case,
        // since a unit takes at most three in UTF-8 and a pair takes four for its two units. The
        // extra four keep the buffer from being empty for empty text.
        std::string out(text.size() * 4 + 4, '\0');
        const int n = w.WideToBytes(0, 0, text.data(), int(text.size()), out.data(), int(out.size()), nullptr,
                                    nullptr, 0);
        out.resize(size_t(std::max(n, 0)));
        return out;
    }
    // '\b' Backspace, 0x7F Delete, 0x1A Undo, 0x19 Redo, '\n' Enter; every
    // other unit is typed as the host passes it (a pair as two units).
    void Keys(const std::u16string& keys)
    {
        // Each unit goes through the handler a real key would reach, one call at a time, so a key
        // gives its own buffer version when it edits. A pair takes two OnChar calls, and the
        // window has to hold the first half until the second arrives.
        for (char16_t c : keys) {
            if (c == u'\b')
                w.OnKeyDown(VK_BACK, 1, 0);
            else if (c == 0x7F)
                w.OnKeyDown(VK_DELETE, 1, 0);
            else if (c == 0x1A)
                w.OnUndo();
            else if (c == 0x19)
                w.OnRedo();
            else
                w.OnChar(c == u'\n' ? char16_t(13) : c, 1, 0);
        }
    }
    // Places the case's anchor and caret (columns in column mode), runs its
    // operation: 'k' keys, 'p' a paste, 'i' an insert at the row starts,
    // 'd' a decrease of indent. The version before it.
    template <class Case>
    int RunBlockEdit(const Case& c)
    {
        // Column mode is cleared first because the flag outlives a case, and a stream selection
        // would otherwise run as a block.
        w.m_nEditFlags &= ~EF_COLUMN_MODE;
        if (c.column)
            w.m_nEditFlags |= EF_COLUMN_MODE;
        // A place is kept three ways, as row, position and column, and these must agree. A column
        // block gives the column and the position is derived from it; a stream selection gives the
        // position and the column is derived.
        auto place = [&](int64_t nRow, int64_t nAt, int64_t& line, int64_t& pos, int64_t& column) {
            line = nRow;
            pos = c.column ? w.ColumnToChar(nRow, nAt) : nAt;
            column = c.column ? nAt : w.CharToColumn(nRow, nAt);
        };
        place(c.anchorRow, c.anchorAt, w.m_nAnchorLine, w.m_nAnchorByte, w.m_nAnchorColumn);
        place(c.caretRow, c.caretAt, w.m_nCaretLine, w.m_nCaretByte, w.m_nCaretColumn);
        // The fields were written directly and not by a caret move, so the caret's byte offset has
        // to be brought in line by hand before an edit uses it.
        w.m_nCaretOffset = w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte);
        // Read before the edit, so the caller can subtract it from the current version and get the
        // number of versions the edit made.
        const int nVersion = buffer.GetCurrentVersion();
        const std::string payload = Bytes(c.payload);
        switch (c.op) {
        case 'k':
            Keys(c.payload);
            break;
        case 'p':
            w.InsertText(payload.data(), int64_t(payload.size()), INSERT_TEXT | INSERT_AS_GIVEN);
            break;
        case 'i':
            w.InsertText(payload.data(), int64_t(payload.size()), INSERT_TEXT | INSERT_AT_LINE_STARTS);
            break;
        case 'd':
            // Removing indent takes no text: the flag alone selects the operation, over the rows
            // from anchor to caret.
            w.InsertText(nullptr, 0, INSERT_REMOVE_INDENT);
            break;
        }
        return nVersion;
    }
    // The index a full load of the same text gives.
    std::vector<uint32_t> FullIndex()
    {
        // A second text object over the same buffer scans it from the start, while w's tree has
        // been updated edit by edit. Comparing the two shows whether the incremental update went
        // wrong. The flags, width and line break are copied from w so that both split the same
        // bytes into rows by the same rules.
        CEditText ref;
        ref.m_pBuffer = &buffer;
        ref.SetTreeBuffer(&buffer);
        ref.m_nEditFlags = w.m_nEditFlags;
        ref.m_nClientWidth = w.m_nClientWidth;
        ref.m_pLineBreak = w.m_pLineBreak;
        ref.m_pLineTree->Reset();
        ref.m_pActiveAdapter->ScanLines(&ref, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        std::vector<uint32_t> entries = Entries(*ref.m_pLineTree);
        // The trees belong to this temporary object and are deleted here. The buffer is borrowed
        // from the fixture and stays.
        ref.DeleteLineTrees();
        return entries;
    }

    FakeView view;
    // Null while no type is registered. Whoever removes the type early must also set this to null,
    // or the destructor would remove it a second time.
    struFileType* m_pType = nullptr;
};

// Accepts a high half only when a low half follows directly. D83D DE00 passes as one step, D83D at
// the end of the text fails, and DE00 without a high half before it fails.
bool SplitsAPair(const std::u16string& s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // A decoder puts U+FFFD in place of a half it can't decode. The tests don't type that
        // character themselves, so finding it means a pair was broken in the buffer.
        if (c == 0xFFFD)
            return true;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return true;
            // Steps over the low half, which the next round would otherwise report as a lone one.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// ---- Typing, Backspace, Delete and Undo ----

struct TypingCase {
    // One row of the table: the settings, the text, the selection to start from, the keys, and the
    // state expected after them.
    const char* name;
    const char16_t* text;
    int encoding, lineEnd;
    int codeType;   // -1 none, else the file type's indent rule
    const char16_t *autoIndent, *spacesForIndent, *spacesForTab;
    bool overwrite;
    // Positions count UTF-16 units within the row in each encoding, although they go into fields
    // with Byte in their names. A pair typed at position 1 of a UTF-8 text therefore leaves the
    // caret at 3, not 5.
    int64_t anchorRow, anchorPos, row, pos;
    const char16_t* keys;
    const char16_t* expect;
    int64_t expectRow, expectPos;
    int versions;   // versions the keys leave on top of the loaded text
};

// All cases run on the same window, so each one first sets back whatever an earlier one may have
// changed: the three settings, overwrite mode, the syntax record and the file type.
TEST_F(Typing, KeysGiveTextCaretAndVersions)
{
    // Some cases by their numbers. Enter after an opener behind four blanks copies those four and
    // adds one indent: four more blanks put the caret at 8, while a tab puts it at 5. A closing
    // brace after eight blanks takes one indent of 4 away, so the brace lands at 4 and the caret
    // at 5. Three characters typed and one undone leave two versions.
    const TypingCase cases[] = {
        {"three typed, one undone", u"abc", ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N", u"N", false, 0, 3, 0, 3,
         u"xyz\x1A", u"abcxy", 0, 5, 2},
        {"undo then redo", u"abc", ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N", u"N", false, 0, 3, 0, 3,
         u"xy\x1A\x19", u"abcxy", 0, 5, 2},
        {"enter after an opener, spaces", u"    word{", ENCODING_UTF8, LINE_END_UNIX, 0, u"Y", u"Y", u"N", false, 0,
         9, 0, 9, u"\n", u"    word{\n        ", 1, 8, 1},
        {"enter after an opener, tabs", u"    word{", ENCODING_UTF16LE, LINE_END_DOS, 0, u"Y", u"N", u"N", false, 0,
         9, 0, 9, u"\n", u"    word{\r\n    \t", 1, 5, 1},
        {"enter inside the leading blanks", u"        x", ENCODING_ANSI, LINE_END_UNIX, 0, u"Y", u"Y", u"N",
         false, 0, 4, 0, 4, u"\n", u"    \n        x", 1, 4, 1},
        {"closing brace after eight blanks", u"        ", ENCODING_UTF8, LINE_END_UNIX, 0, u"Y", u"Y", u"N",
         false, 0, 8, 0, 8, u"}", u"    }", 0, 5, 1},
        {"closing brace after a tab", u"\t\t", ENCODING_UTF8, LINE_END_UNIX, 0, u"Y", u"N", u"N", false, 0, 2, 0, 2,
         u"}", u"\t}", 0, 2, 1},
        {"brace without a tag map", u"        ", ENCODING_UTF8, LINE_END_UNIX, -1, u"Y", u"Y", u"N", false, 0, 8,
         0, 8, u"}", u"        }", 0, 9, 1},
        {"indent rule 3: no auto-indent", u"    x{", ENCODING_UTF8, LINE_END_UNIX, 3, u"Y", u"Y", u"N", false, 0, 6,
         0, 6, u"\n", u"    x{\n", 1, 0, 1},
        {"spaces for tab", u"ab", ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N", u"Y", false, 0, 1, 0, 1, u"\t",
         u"a    b", 0, 5, 1},
        {"overwrite replaces", u"abc", ENCODING_UTF16BE, LINE_END_UNIX, -1, u"N", u"N", u"N", true, 0, 1, 0, 1,
         u"xy", u"axy", 0, 3, 2},
        {"overwrite at a row end inserts", u"ab\ncd", ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N", u"N", true, 0,
         2, 0, 2, u"x", u"abx\ncd", 0, 3, 1},
        {"enter in overwrite inserts", u"ab", ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N", u"N", true, 0, 1, 0, 1,
         u"\n", u"a\nb", 1, 0, 1},
        {"backspace at row 5 joins 4 and 5", u"r0\nr1\nr2\nr3\nr4\nr5\n", ENCODING_UTF8, LINE_END_UNIX, -1, u"N",
         u"N", u"N", false, 5, 0, 5, 0, u"\b", u"r0\nr1\nr2\nr3\nr4r5\n", 4, 2, 1},
        {"delete at the end of row 4 joins 4 and 5", u"r0\r\nr1\r\nr2\r\nr3\r\nr4\r\nr5", ENCODING_UTF16LE,
         LINE_END_DOS, -1, u"N", u"N", u"N", false, 4, 2, 4, 2, u"\x7F", u"r0\r\nr1\r\nr2\r\nr3\r\nr4r5", 4, 2, 1},
        {"backspace at the text's start", u"ab", ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N", u"N", false, 0, 0, 0,
         0, u"\b", u"ab", 0, 0, 0},
        {"undo puts the caret at the change's end", u"hello world", ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N",
         u"N", false, 0, 0, 0, 5, u"X\x1A", u"hello world", 0, 5, 0},
        {"a typed selection replacement", u"hello world", ENCODING_ANSI, LINE_END_DOS, -1, u"N", u"N", u"N", false,
         0, 6, 0, 0, u"X", u"Xworld", 0, 1, 1},
        // Surrogate pairs: typed whole, removed whole.
        {"a pair typed in halves", u"ab", ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N", u"N", false, 0, 1, 0, 1,
         u"\xD83D\xDE00", u"a\xD83D\xDE00"
                          u"b",
         0, 3, 1},
        {"backspace after a pair", u"a\xD83D\xDE00"
                                   u"b",
         ENCODING_UTF16LE, LINE_END_UNIX, -1, u"N", u"N", u"N", false, 0, 3, 0, 3, u"\b", u"ab", 0, 1, 1},
        {"delete before a pair", u"a\xD83D\xDE00"
                                 u"b",
         ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N", u"N", false, 0, 1, 0, 1, u"\x7F", u"ab", 0, 1, 1},
        {"overwrite of a pair", u"a\xD83D\xDE00"
                                u"b",
         ENCODING_UTF16BE, LINE_END_UNIX, -1, u"N", u"N", u"N", true, 0, 1, 0, 1, u"x", u"axb", 0, 2, 1},
        {"a lone low half is not typed", u"ab", ENCODING_UTF8, LINE_END_UNIX, -1, u"N", u"N", u"N", false, 0, 1, 0,
         1, u"\xDE00", u"ab", 0, 1, 0},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetConfig("AUTO_INDENT", c.autoIndent);
        SetConfig("SPACES_FOR_INDENT", c.spacesForIndent);
        SetConfig("SPACES_FOR_TAB", c.spacesForTab);
        w.m_nEditFlags &= ~EF_OVERWRITE;
        // Goes back to the default record before the type is removed, so w does not go on using
        // the tag map of the last code type. The case with a brace and no tag map follows two code
        // cases and depends on this: its eight blanks must stay.
        w.m_pSyntaxRecord = &g_DefaultSyntaxRecord;
        if (m_pType) {
            RemoveFileType(m_pType);
            m_pType = nullptr;
        }
        // The text is opened before the type is applied to it, and the overwrite flag is set last,
        // on top of the flags the load leaves.
        Open(c.text, c.encoding, c.lineEnd);
        if (c.codeType >= 0)
            UseCodeType(c.codeType);
        if (c.overwrite)
            w.m_nEditFlags |= EF_OVERWRITE;
        // Places the anchor; the caret is then moved by hand, which leaves a selection where the
        // two differ. Anchor 6 with caret 0 selects "hello ", so typing X gives "Xworld".
        w.SetCaretPosition(c.anchorRow, c.anchorPos);
        w.m_nCaretLine = c.row;
        w.m_nCaretByte = c.pos;
        w.m_nCaretColumn = w.CharToColumn(c.row, c.pos);
        w.m_nCaretOffset = w.PositionToOffset(c.row, c.pos);
        // Taken after the load and the file type, so only what the keys do is measured.
        const int nVersion = buffer.GetCurrentVersion();
        view.checks = 0;
        Keys(c.keys);
        EXPECT_EQ(Doc(), std::u16string(c.expect));
        EXPECT_EQ(w.m_nCaretLine, c.expectRow);
        EXPECT_EQ(w.m_nCaretByte, c.expectPos);
        EXPECT_FALSE(w.HasSelection());
        // A difference between version numbers, not a count of edits: X followed by Undo gives 0,
        // and x, y, Undo, Redo gives 2.
        EXPECT_EQ(buffer.GetCurrentVersion() - nVersion, c.versions);
        EXPECT_EQ(Entries(*w.m_pLineTree), FullIndex());
        // Every edit ends with the saved-version check.
        int nEdits = 0;
        // Undo and Redo are left out, and so is a high half, which changes nothing until its low
        // half comes. The pair D83D DE00 therefore counts as one edit.
        for (char16_t k : std::u16string(c.keys))
            nEdits += k != 0x1A && k != 0x19 && !(k >= 0xD800 && k <= 0xDBFF);
        // Cases with an Undo are left out, and so are those whose keys leave no version: Backspace
        // at the start of the text would be counted above although it edits nothing.
        if (c.versions > 0 && std::u16string(c.keys).find(u'\x1A') == std::u16string::npos) {
            EXPECT_EQ(view.checks, nEdits);
        }
    }
}

// ---- Column blocks ----

struct BlockCase {
    const char* name;
    const char16_t* text;
    int encoding;
    bool column;                 // a block by columns, else a stream selection by positions
    int64_t anchorRow, anchorAt, caretRow, caretAt;
    char op;                     // 'k' keys, 'p' paste (flags 3), 'i' Increase Indent, 'd' Decrease Indent
    const char16_t* payload;
    const char16_t* expect;
    // In the same terms as the start: columns for a block, positions for a stream selection.
    int64_t expectAnchorRow, expectAnchorAt, expectCaretRow, expectCaretAt;
};

// Each typed character is an edit of its own, however many rows the block covers. The test takes
// back exactly as many versions as the keys made and must arrive at the opened text and its index.
TEST_F(Typing, BlockEditsAreOneVersionEach)
{
    const char16_t* const kRows = u"0000000\n1111111\n2222222\nabcdefg\nhijklmn\nopqrstu\nvvvvvvv";
    // In the first case x replaces columns 2 to 4 and leaves a zero-width block at column 3, where
    // y goes in, so both ends finish at 4 after two versions. Rows shorter than the block are not
    // padded: "ab" takes X at its end. Backspace at column 4 behind a tab of width 4 removes the
    // whole tab, so the block goes to column 0 and not 3. The third line pasted into a two-row
    // block goes into the row below, where nothing is removed.
    const BlockCase cases[] = {
        {"two characters typed into rows 3 to 5, columns 2 to 4", kRows, ENCODING_UTF8, true, 3, 2, 5, 4, 'k',
         u"xy", u"0000000\n1111111\n2222222\nabxyefg\nhixylmn\nopxystu\nvvvvvvv", 3, 4, 5, 4},
        {"typing into a zero-width block, one row too short", u"abcdef\nab\nabcdef", ENCODING_UTF16LE, true, 0, 3, 2,
         3, 'k', u"X", u"abcXdef\nabX\nabcXdef", 0, 4, 2, 4},
        {"backspace on a zero-width block at column 5", u"abcdefg\nab\nabcdefg", ENCODING_UTF8, true, 0, 5, 2, 5,
         'k', u"\b", u"abcdfg\na\nabcdfg", 0, 4, 2, 4},
        {"backspace inside a tab takes the tab", u"\tx\n\tx", ENCODING_UTF8, true, 0, 4, 1, 4, 'k', u"\b",
         u"x\nx", 0, 0, 1, 0},
        {"delete on a zero-width block", u"abcd\nabcd", ENCODING_ANSI, true, 0, 1, 1, 1, 'k', u"\x7F",
         u"acd\nacd", 0, 1, 1, 1},
        {"enter splits every row", u"abcd\nabcd", ENCODING_UTF8, true, 0, 2, 1, 2, 'k', u"\n",
         u"ab\ncd\nab\ncd", 3, 0, 3, 0},
        {"a pair typed into a block", u"abcd\nabcd", ENCODING_UTF16BE, true, 0, 1, 1, 1, 'k', u"\xD83D\xDE00",
         u"a\xD83D\xDE00"
         u"bcd\na\xD83D\xDE00"
         u"bcd",
         0, 3, 1, 3},
        {"backspace after a pair on one row in column mode", u"\xD83D\xDE00\xE9\xE9", ENCODING_UTF16BE, true, 0,
         2, 0, 2, 'k', u"\b", u"\xE9\xE9", 0, 0, 0, 0},
        {"backspace with the caret inside a pair keeps the pair", u" \xD83D\xDE00\xE9", ENCODING_UTF8, true, 0, 2, 0,
         2, 'k', u"\b", u"\xD83D\xDE00\xE9", 0, 0, 0, 0},
        {"three lines into a two-row block", u"aaaa\nbbbb\ncccc\ndddd", ENCODING_UTF8, true, 0, 1, 1, 2, 'p',
         u"X\nY\nZ", u"aXaa\nbYbb\nccZcc\ndddd", 0, 2, 1, 2},
        {"two lines with the block on the last row", u"aaaa\nbbbb", ENCODING_UTF8, true, 1, 2, 1, 2, 'p', u"X\nY",
         u"aaaa\nbbXbb\nY", 1, 3, 1, 3},
        {"more lines than rows below, all kept", u"aa\nbb", ENCODING_UTF16LE, true, 0, 1, 0, 1, 'p',
         u"1\r\n2\r\n3\r\n4", u"a1a\nb2b\n3\n4", 0, 2, 0, 2},
        {"decrease indent removes 2, 4 and 1", u"  x\n        y\n\tz", ENCODING_UTF8, false, 0, 0, 2, 2, 'd', u"",
         u"x\n    y\nz", 0, 0, 2, 1},
        {"increase indent in UTF-16 keeps the selection", u"ab\ncd", ENCODING_UTF16LE, false, 0, 1, 1, 1, 'i',
         u"\t", u"\tab\n\tcd", 0, 2, 1, 2},
        {"tab over rows types at their starts", u"ab\ncd\nef", ENCODING_UTF8, false, 2, 1, 0, 0, 'k', u"\t",
         u"\tab\n\tcd\n\tef", 2, 2, 0, 1},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.text, c.encoding, LINE_END_UNIX);
        // Read back from the window and not taken from the case, so the comparison after Undo has
        // text that went through the same conversion.
        const std::u16string before = Doc();
        const int nVersion = RunBlockEdit(c);
        EXPECT_EQ(Doc(), std::u16string(c.expect));
        EXPECT_EQ(Entries(*w.m_pLineTree), FullIndex());
        EXPECT_EQ(w.m_nAnchorLine, c.expectAnchorRow);
        EXPECT_EQ(w.m_nCaretLine, c.expectCaretRow);
        // A block is defined by its columns, and on a short row the position can't show them, so
        // each mode is checked by the value that defines its selection.
        if (c.column) {
            EXPECT_EQ(w.m_nAnchorColumn, c.expectAnchorAt);
            EXPECT_EQ(w.m_nCaretColumn, c.expectCaretAt);
        } else {
            EXPECT_EQ(w.m_nAnchorByte, c.expectAnchorAt);
            EXPECT_EQ(w.m_nCaretByte, c.expectCaretAt);
        }
        // High halves are subtracted because a pair is one edit: "xy" gives 2 and D83D DE00 gives
        // 2 - 1 = 1. Paste, insert and decrease are one edit whatever their payload.
        const int nKeys = c.op == 'k' ? int(std::u16string(c.payload).size()) -
                                            int(std::count_if(c.payload, c.payload + std::u16string(c.payload).size(),
                                                              [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }))
                                      : 1;
        EXPECT_EQ(buffer.GetCurrentVersion() - nVersion, nKeys);
        // Undo takes back one edit whole.
        for (int i = 0; i < nKeys; ++i)
            w.OnUndo();
        EXPECT_EQ(Doc(), before);
        // Undo changes the index incrementally too, so it is compared again after the way back.
        EXPECT_EQ(Entries(*w.m_pLineTree), FullIndex());
        w.m_nEditFlags &= ~EF_COLUMN_MODE;
    }
}

// Block edits over rows a fold hides and over the gap rows of a compare
// pane: typing, deleting and indenting reach every document line between the
// block's rows (hidden ones too), a paste goes into the shown rows, and gap
// rows are passed over. Each edit is one version. The edit rescans the
// fold's first line, which opens the fold as any edit there does, so the
// rows after it are document lines again.
TEST_F(Typing, BlockEditsOverFoldsAndCompareGaps)
{
    // Rows here are shown rows, which differ from document lines both under a fold and beside a
    // gap.
    struct Case {
        const char* name;
        char mode;                   // 'f' the first block folded, 'c' a compare pane with a gap at row 1
        const char16_t* text;
        bool column;
        int64_t anchorRow, anchorAt, caretRow, caretAt; // shown rows
        char op;                     // as in the table above
        const char16_t* payload;
        const char16_t* expect;
        int64_t expectAnchorRow, expectCaretRow;   // shown rows after the edit
    };
    const char16_t* const kFolded = u"a {\nbbbb\ncccc\n} xx\ndddd";
    const Case cases[] = {
        {"typing reaches the folded lines", 'f', kFolded, true, 0, 1, 1, 2, 'k', u"X",
         u"aX{\nbXbb\ncXcc\n}Xxx\ndXdd", 0, 4},
        {"backspace reaches the folded lines", 'f', kFolded, true, 0, 2, 1, 2, 'k', u"\b",
         u"a{\nbbb\nccc\n}xx\nddd", 0, 4},
        {"increase indent indents the folded lines", 'f', kFolded, false, 0, 0, 1, 1, 'i', u"\t",
         u"\ta {\n\tbbbb\n\tcccc\n\t} xx\n\tdddd", 0, 4},
        {"a paste goes into the shown rows", 'f', kFolded, true, 0, 1, 0, 1, 'p', u"X\nY",
         u"aX {\nbbbb\ncccc\n} xx\ndYddd", 0, 0},
        {"typing passes the gap", 'c', u"l0\nl1\nl2", true, 0, 1, 3, 1, 'k', u"X", u"lX0\nlX1\nlX2", 0, 3},
        {"delete passes the gap", 'c', u"l0\nl1\nl2", true, 0, 0, 3, 0, 'k', u"\x7F", u"0\n1\n2", 0, 3},
        {"a paste skips the gap", 'c', u"l0\nl1\nl2", true, 0, 1, 0, 1, 'p', u"A\nB\nC", u"lA0\nlB1\nlC2", 0, 0},
        {"decrease indent passes the gap", 'c', u"  l0\n  l1\n  l2", false, 0, 0, 3, 4, 'd', u"",
         u"l0\nl1\nl2", 0, 3},
    };
    FakeAlignment alignment;
    SetCmpAlignmentReader(&alignment);
    // Each entry names the document line its row shows, and -1 is a gap: four rows for three
    // lines.
    alignment.rows = {0 | CMP_ALIGNED_ROW_IDENTICAL, -1, 1, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.text, ENCODING_UTF8, LINE_END_UNIX);
        if (c.mode == 'f') {
            // The type's block tags, found by a scan in the document's format.
            if (!m_pType)
                UseCodeType(0);
            // Applied again for each folded case, since the text has just been loaded anew. The
            // order matters: the type supplies the block tags, Index finds the blocks with them,
            // and CollapseAll can then fold them.
            w.ApplyFileType(QStringLiteral("/tmp/sample.tst"));
            Index();
            w.CollapseAll();
            // The first four lines fold into one row and "dddd" is the other. If the fold failed,
            // the cases would pass over plain rows and prove nothing about hidden lines.
            ASSERT_EQ(w.GetLineCount(), 2);
        } else {
            ASSERT_EQ(w.SetCompareAlignment(alignment.Handle(), 1), 4);
            w.m_nEditFlags |= EF_COMPARE_MODE;
        }
        const std::u16string before = Doc();
        const int nVersion = RunBlockEdit(c);
        EXPECT_EQ(Doc(), std::u16string(c.expect));
        // Each payload in this table is one key or one insert, so the count is exact and a single
        // Undo has to restore the text.
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
        EXPECT_EQ(w.m_nAnchorLine, c.expectAnchorRow);
        EXPECT_EQ(w.m_nCaretLine, c.expectCaretRow);
        EXPECT_EQ(Entries(*w.m_pLineTree), FullIndex());
        w.OnUndo();
        EXPECT_EQ(Doc(), before);
        w.m_nEditFlags &= ~(EF_COLUMN_MODE | EF_COMPARE_MODE);
        // Alignment and code blocks are taken away before the next case opens its text, because
        // the table switches from folds to compare rows on the same window.
        w.SetCompareAlignment(nullptr, 0);
        w.ResetCodeBlocks();
    }
    // The reader points at a local object, so it is unset before that object goes out of scope.
    SetCmpAlignmentReader(nullptr);
}

// ---- A model of the text ----

struct ModelCase {
    int encoding, lineEnd;
};

// Typing is already a test fixture, so only the parameter interface is added. TestWithParam would
// bring in a second testing::Test base.
class TypingModel : public Typing, public ::testing::WithParamInterface<ModelCase> {};

// Keeps a plain UTF-16 string next to the window and makes the same random edit in both. After
// each step the texts, the index and, where it can be predicted, the caret must agree.
TEST_P(TypingModel, RandomEditsKeepTextIndexAndPairs)
{
    const ModelCase mc = GetParam();
    // The seed comes from the parameters alone, so a failure repeats on each run and the step
    // number in its message is enough to find it.
    std::mt19937 rng(uint32_t(7 + 10 * mc.encoding + mc.lineEnd));
    const std::u16string br = LineBreakOf(mc.lineEnd);
    const bool bAnsi = mc.encoding == ENCODING_ANSI;
    std::vector<std::u16string> chars = {u"a", u"b", u" ", u"\xE9", u"\t", u"\n"};
    // These are kept out of the ANSI run, where a character the code page can't hold would come
    // back different and the model would no longer match.
    if (!bAnsi) {
        chars.push_back(u"\x4E2D");
        chars.push_back(u"\xD83D\xDE00");
    }
    auto randomText = [&](int n) {
        std::u16string s;
        for (int i = 0; i < n; ++i) {
            const std::u16string& c = chars[rng() % chars.size()];
            // Text that is pasted or loaded needs the document's own line break, while Keys takes
            // "\n" and lets the window choose.
            s += c == u"\n" ? br : c;
        }
        return s;
    };
    std::u16string model = randomText(60);
    Open(model, mc.encoding, mc.lineEnd);
    // history[nCurrent] is the text now shown, and entry 0 is the loaded text. Undo and Redo in
    // the model only move the index.
    std::vector<std::u16string> history{model};
    size_t nCurrent = 0;

    // A unit position that is a character start and not inside CR LF.
    auto randomPosition = [&] {
        // The size plus one lets the end of the text be picked too. From inside a pair or a CR LF
        // the loop below steps back to its start.
        size_t p = model.empty() ? 0 : rng() % (model.size() + 1);
        while (p > 0 && p < model.size() &&
               ((model[p] >= 0xDC00 && model[p] <= 0xDFFF) || (model[p] == u'\n' && model[p - 1] == u'\r')))
            --p;
        return p;
    };
    // The offset of a position is the length of everything before it once encoded. The position
    // must be a character start, since half a pair has no encoding of its own.
    auto offsetOf = [&](size_t p) { return int64_t(Bytes(model.substr(0, p)).size()); };
    // The reverse of offsetOf: the bytes before the caret are decoded and the units counted. That
    // makes the caret comparable with the model in any encoding.
    auto caretUnits = [&] {
        const int64_t nOffset = w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte);
        if (nOffset <= 0)
            return size_t(0);
        const std::string all = Text();
        std::u16string head(size_t(nOffset) + 1, u'\0');
        const int n = w.BytesToWide(0, 0, all.data(), int(nOffset), head.data(), int(head.size()));
        return size_t(std::max(n, 0));
    };
    auto placeCaret = [&](size_t p) {
        const int64_t nOffset = offsetOf(p);
        w.SetCaretByOffset(nOffset, 1);
        w.m_nCaretOffset = nOffset;
    };
    // The character before or after a position as the keys remove it.
    auto charBefore = [&](size_t p) -> size_t {
        if (p == 0)
            return 0;
        // CR LF is removed as one key press, so it counts two units, as a pair does. A single CR
        // or LF counts one.
        if (p >= 2 && model[p - 1] == u'\n' && model[p - 2] == u'\r')
            return 2;
        if (p >= 2 && model[p - 1] >= 0xDC00 && model[p - 1] <= 0xDFFF)
            return 2;
        return 1;
    };
    auto charAfter = [&](size_t p) -> size_t {
        if (p >= model.size())
            return 0;
        if (p + 1 < model.size() && ((model[p] == u'\r' && model[p + 1] == u'\n') ||
                                     (model[p] >= 0xD800 && model[p] <= 0xDBFF)))
            return 2;
        return 1;
    };

    for (int step = 0; step < 150; ++step) {
        const int nVersion = buffer.GetCurrentVersion();
        const int op = int(rng() % 9);
        std::u16string expect = model;
        // Cleared for block edits, whose result the model doesn't work out. Those steps are
        // checked by the pair test, the index and the version count.
        bool bKnown = true;
        std::string what;
        // npos means that no caret position is predicted, as after Undo, Redo and block edits.
        size_t nCaret = std::u16string::npos;
        switch (op) {
        case 0:
        case 1: { // typing
            const size_t p = randomPosition();
            placeCaret(p);
            const std::u16string c = chars[rng() % chars.size()];
            what = "typed " + std::to_string(int(c[0])) + " at " + std::to_string(p);
            Keys(c);
            const std::u16string typed = c == u"\n" ? br : c;
            // Inserting the character as it is matches the window because the fixture has
            // auto-indent and spaces for tabs switched off.
            expect.insert(p, typed);
            nCaret = p + typed.size();
            break;
        }
        case 2: { // Backspace
            const size_t p = randomPosition();
            placeCaret(p);
            Keys(u"\b");
            // At the start of the text this is 0, so nothing is erased and the caret is expected
            // to stay.
            const size_t n = charBefore(p);
            expect.erase(p - n, n);
            nCaret = p - n;
            break;
        }
        case 3: { // Delete
            const size_t p = randomPosition();
            placeCaret(p);
            Keys(u"\x7F");
            expect.erase(p, charAfter(p));
            nCaret = p;
            break;
        }
        case 4: { // a selection removed
            size_t a = randomPosition(), b = randomPosition();
            // Equal ends would make this a plain Backspace, so the selection is widened by one
            // character, forwards or, at the end of the text, backwards. In an empty text both
            // ends stay 0 and the key does nothing.
            if (a == b && b < model.size())
                b += charAfter(b);
            else if (a == b)
                a -= charBefore(a);
            placeCaret(a);
            // The second argument 0 leaves the anchor where placeCaret put it, so the text between
            // a and b is selected. b may lie before a, which is why the model uses the smaller and
            // the larger of the two.
            w.SetCaretByOffset(offsetOf(b), 0);
            w.m_nCaretOffset = offsetOf(b);
            Keys(u"\b");
            expect.erase(std::min(a, b), std::max(a, b) - std::min(a, b));
            nCaret = std::min(a, b);
            break;
        }
        case 5: { // a paste
            const size_t p = randomPosition();
            placeCaret(p);
            const std::u16string text = randomText(1 + int(rng() % 12));
            const std::string bytes = Bytes(text);
            w.InsertText(bytes.data(), int64_t(bytes.size()), INSERT_TEXT | INSERT_AS_GIVEN);
            expect.insert(p, text);
            nCaret = p + text.size();
            break;
        }
        case 6: // Undo, never past the loaded text
            if (nCurrent > 0) {
                // Runs only when the model has something to go back to, because the load itself is
                // also a buffer version that must not be undone.
                Keys(u"\x1A");
                expect = history[--nCurrent];
            }
            break;
        case 7: // Redo
            if (nCurrent + 1 < history.size()) {
                Keys(u"\x19");
                expect = history[++nCurrent];
            }
            break;
        case 8: { // a block edit
            const int64_t nRows = w.GetLineCount();
            // The rows come in either order and the columns may lie past a row's end, so upward
            // blocks and short rows are covered as well.
            const int64_t a = int64_t(rng() % uint64_t(nRows)), b = int64_t(rng() % uint64_t(nRows));
            w.m_nEditFlags |= EF_COLUMN_MODE;
            w.m_nAnchorLine = a;
            w.m_nAnchorColumn = int64_t(rng() % 6);
            w.m_nAnchorByte = w.ColumnToChar(a, w.m_nAnchorColumn);
            w.m_nCaretLine = b;
            w.m_nCaretColumn = int64_t(rng() % 6);
            w.m_nCaretByte = w.ColumnToChar(b, w.m_nCaretColumn);
            w.m_nCaretOffset = w.PositionToOffset(b, w.m_nCaretByte);
            const int sub = int(rng() % 4);
            what = "block " + std::to_string(a) + ":" + std::to_string(w.m_nAnchorColumn) + " " + std::to_string(b) +
                   ":" + std::to_string(w.m_nCaretColumn) + " sub " + std::to_string(sub);
            switch (sub) {
            case 0:
                Keys(chars[rng() % (chars.size() - 1)]);
                break;
            case 1:
                Keys(u"\b");
                break;
            case 2:
                Keys(u"\x7F");
                break;
            default: {
                // The break in the middle makes this a paste of at least two lines, which is
                // spread over rows.
                const std::string bytes = Bytes(randomText(2) + br + randomText(2));
                w.InsertText(bytes.data(), int64_t(bytes.size()), INSERT_TEXT | INSERT_AS_GIVEN);
                break;
            }
            }
            w.m_nEditFlags &= ~EF_COLUMN_MODE;
            bKnown = false;
            break;
        }
        }
        const int nNewVersion = buffer.GetCurrentVersion();
        if (op < 6) {
            if (nNewVersion == nVersion) {
                // Filtered by the keys (Backspace at the start, Delete at the end).
                expect = model;
                // A key that edits nothing gives no position to compare the caret with.
                nCaret = std::u16string::npos;
            } else {
                ASSERT_EQ(nNewVersion, nVersion + 1) << "step " << step;
            }
        } else if (op == 8) {
            // A block edit may find nothing to change, such as Delete with the whole block past
            // the row ends, so no new version is accepted as well as one.
            ASSERT_LE(nNewVersion, nVersion + 1) << "step " << step;
        }
        const std::u16string doc = Doc();
        if (bKnown) {
            ASSERT_EQ(doc, expect) << "step " << step << " op " << op << " " << what;
        }
        ASSERT_FALSE(SplitsAPair(doc)) << "step " << step << " op " << op << " " << what << "\nbefore "
                                       << QString::fromStdU16String(model).toStdString() << "\nafter  "
                                       << QString::fromStdU16String(doc).toStdString();
        ASSERT_EQ(Entries(*w.m_pLineTree), FullIndex()) << "step " << step << " op " << op;
        if (nCaret != std::u16string::npos) {
            ASSERT_EQ(caretUnits(), nCaret) << "step " << step << " op " << op;
        }
        // After a block edit this is where the model takes over the window's text; in the other
        // steps the two are already equal.
        model = doc;
        if (op < 6 || op == 8) {
            if (nNewVersion != nVersion) {
                // A new edit after Undo drops what could have been redone. With four entries and
                // nCurrent at 1, the history is cut to two and the new text becomes entry 2.
                history.resize(nCurrent + 1);
                history.push_back(model);
                ++nCurrent;
            }
        }
    }
}

// Each encoding is paired with one line end rather than tried with all of them.
INSTANTIATE_TEST_SUITE_P(Encodings, TypingModel,
                         ::testing::Values(ModelCase{ENCODING_ANSI, LINE_END_DOS},
                                           ModelCase{ENCODING_UTF8, LINE_END_UNIX},
                                           ModelCase{ENCODING_UTF16LE, LINE_END_MAC},
                                           ModelCase{ENCODING_UTF16BE, LINE_END_DOS}));


// ---- Whole-file block edits ----

// The text awk makes of a file by a program applied once per pass.
std::string AwkPasses(const std::string& text, const std::vector<std::string>& programs)
{
    // mkdtemp writes the directory's name over the X characters, so this has to be a writable
    // array. A failure is returned as text, which then fails the caller's comparison with the
    // window.
    char dir[] = "/tmp/cv_typing_XXXXXX";
    if (!mkdtemp(dir))
        return "mkdtemp failed";
    const std::string in = std::string(dir) + "/in.txt", out = std::string(dir) + "/out.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // awk opens it.
    std::ofstream(in, std::ios::binary) << text;
    // The first program reads the file and later ones read the output of the one before, so two
    // programs act as two successive edits. The list must not be empty, and a program can't
    // contain a single quote.
    std::string cmd = "awk '" + programs[0] + "' " + in;
    for (size_t i = 1; i < programs.size(); ++i)
        cmd += " | awk '" + programs[i] + "'";
    if (std::system((cmd + " > " + out).c_str()) != 0)
        return "awk failed";
    std::stringstream ss;
    ss << std::ifstream(out, std::ios::binary).rdbuf();
    std::string result = ss.str();
    // awk ends the last line; the text does not.
    if (!result.empty() && result.back() == '\n')
        result.pop_back();
    std::remove(in.c_str());
    std::remove(out.c_str());
    // rmdir removes an empty directory, so both files have to go first.
    rmdir(dir);
    return result;
}

// Tab and Shift+Tab over the whole text, and Delete and typing into a
// column block over every row, each twice on 200,000 rows: byte for byte
// what awk makes of the text, one version each, undone back to the text.
// Stopped during the second (Stop at its first report or answered at its
// point of no return), the text, the selection and the history stay as
// the first left them, with nothing to redo.
TEST_F(Typing, WholeFileBlockEditsTwiceMatchAwkUndoAndStop)
{
    constexpr int kRows = 200000;
    std::string indented, plain;
    for (int i = 0; i < kRows; ++i) {
        // Five kinds of indent take turns. Shift+Tab removes the tab, four blanks, two blanks,
        // four of the six, and nothing; a second pass still finds two blanks on the fourth kind.
        static const char* const kIndent[] = {"\t", "    ", "  ", "      ", ""};
        char line[64];
        std::snprintf(line, sizeof line, "line %06d some text here", i);
        // Breaks go between rows and not after the last, so the text has exactly kRows rows and no
        // empty one at the end.
        if (i) {
            indented += '\n';
            plain += '\n';
        }
        indented += std::string(kIndent[i % 5]) + line;
        plain += line;
    }
    // The same rule in awk: one leading tab goes, or else up to four blanks. substr counts from 1,
    // so n blanks are skipped by starting at n + 1.
    const std::string kOutdent =
        "{ if (substr($0, 1, 1) == \"\\t\") print substr($0, 2); else { n = 0; "
        "while (n < 4 && substr($0, n + 1, 1) == \" \") n++; print substr($0, n + 1) } }";
    const struct {
        const char* name;
        bool indented;
        char op;  // 't' Tab, 's' Shift+Tab, 'd' Delete on columns 0-5, 'x' x typed at column 4
        // The second program differs for column blocks because the first run changes the block.
        // Deleting columns 0 to 5 leaves a zero-width block at 0, so the next Delete takes one
        // character, hence substr($0, 2). Typing x at column 4 moves the block to 5, so the next x
        // follows five characters.
        std::string first, second;
        StoppingRunner::Stop stop;
    } cases[] = {
        {"tab", true, 't', "{ print \"\\t\" $0 }", "{ print \"\\t\" $0 }", StoppingRunner::Stop::DuringRun},
        {"shift+tab", true, 's', kOutdent, kOutdent, StoppingRunner::Stop::Late},
        {"column delete", false, 'd', "{ print substr($0, 6) }", "{ print substr($0, 2) }",
         StoppingRunner::Stop::DuringRun},
        {"column typing", false, 'x', "{ print substr($0, 1, 4) \"x\" substr($0, 5) }",
         "{ print substr($0, 1, 5) \"x\" substr($0, 6) }", StoppingRunner::Stop::Late},
    };
    StoppingRunner runner;
    // The first half of each case runs without a progress runner. The earlier one is kept and put
    // back after the loop.
    CEditProgressRunner* pPrevious = SetEditProgressRunner(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = c.indented ? indented : plain;
        const std::string once = AwkPasses(original, {c.first});
        const std::string twice = AwkPasses(original, {c.first, c.second});
        // Guards against a program that changes nothing, with which the comparisons below would
        // prove little.
        ASSERT_NE(once, original);
        LoadBytes(original, ENCODING_ANSI, LINE_END_UNIX);
        // Undo brings the format back from the version, and LoadBytes is used here without the
        // step Open adds.
        buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
        const int64_t nLast = w.GetLineCount() - 1;
        ASSERT_EQ(nLast, kRows - 1);
        auto select = [&] {
            w.m_nEditFlags &= ~EF_COLUMN_MODE;
            if (c.op == 'd' || c.op == 'x') {
                const int64_t nLeft = c.op == 'd' ? 0 : 4, nRight = c.op == 'd' ? 5 : 4;
                w.m_nEditFlags |= EF_COLUMN_MODE;
                w.m_nAnchorLine = 0;
                w.m_nAnchorColumn = nLeft;
                w.m_nAnchorByte = w.ColumnToChar(0, nLeft);
                w.m_nCaretLine = nLast;
                w.m_nCaretColumn = nRight;
                w.m_nCaretByte = w.ColumnToChar(nLast, nRight);
            } else {
                // Selects from the start of the text to the end of the last row, so Tab indents
                // all rows instead of replacing one.
                w.m_nAnchorLine = w.m_nAnchorByte = w.m_nAnchorColumn = 0;
                w.m_nCaretLine = nLast;
                w.m_nCaretByte = w.GetRowLength(nLast);
                w.m_nCaretColumn = w.CharToColumn(nLast, w.m_nCaretByte);
            }
            w.m_nCaretOffset = w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte);
        };
        auto run = [&] {
            switch (c.op) {
            case 't':
                Keys(u"\t");
                break;
            case 's':
                // Called directly because Keys has no code for Shift+Tab.
                w.DecreaseIndent();
                break;
            case 'd':
                Keys(u"\x7F");
                break;
            default:
                Keys(u"x");
                break;
            }
        };
        const int nVersion = buffer.GetCurrentVersion();
        select();
        run();
        // Compared inside ASSERT_TRUE so that a mismatch doesn't print two texts of several
        // megabytes. The next run works on the selection this one left, with no select in between.
        ASSERT_TRUE(Text() == once);
        run();
        ASSERT_TRUE(Text() == twice);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 2);
        EXPECT_EQ(w.GetLineCount(), kRows);
        w.OnUndo();
        ASSERT_TRUE(Text() == once);
        w.OnUndo();
        ASSERT_TRUE(Text() == original);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);

        // Behind the progress dialog: the first run goes through and is
        // undone; the second is stopped and leaves that redo; the redo
        // brings the first back, and the next run goes through.
        SetEditProgressRunner(&runner);
        runner.questions.clear();
        runner.stop = StoppingRunner::Stop::None;
        select();
        run();
        ASSERT_TRUE(Text() == once);
        // Redo is not relied on to restore this selection, so it is kept here and written back
        // before the last run, whose expected text starts from it.
        const int64_t aOnce[] = {w.m_nAnchorLine, w.m_nAnchorByte, w.m_nAnchorColumn,
                                 w.m_nCaretLine,  w.m_nCaretByte,  w.m_nCaretColumn};
        w.OnUndo();
        ASSERT_TRUE(Text() == original);
        select();
        // Taken after selecting again, since Undo may have moved the caret. The stopped run must
        // leave these six values as they are.
        const int64_t aSelection[] = {w.m_nAnchorLine, w.m_nAnchorByte, w.m_nAnchorColumn,
                                      w.m_nCaretLine,  w.m_nCaretByte,  w.m_nCaretColumn};
        runner.stop = c.stop;
        run();
        EXPECT_TRUE(Text() == original);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
        // The first run's version is undone but still there, so the highest version is one above
        // the current one. A stopped edit that had already dropped the redo would fail here.
        EXPECT_EQ(buffer.GetHighestVersion(), nVersion + 1) << "the redo stays";
        // The stop request has to be cleared with the operation it ended, or the Redo and the run
        // that follow could be cancelled by it.
        EXPECT_EQ(IsCancelRequested(), 0);
        const int64_t aAfter[] = {w.m_nAnchorLine, w.m_nAnchorByte, w.m_nAnchorColumn,
                                  w.m_nCaretLine,  w.m_nCaretByte,  w.m_nCaretColumn};
        EXPECT_TRUE(std::equal(std::begin(aSelection), std::end(aSelection), std::begin(aAfter)));
        w.OnRedo();
        ASSERT_TRUE(Text() == once) << "Redo redoes the earlier change";
        w.m_nAnchorLine = aOnce[0];
        w.m_nAnchorByte = aOnce[1];
        w.m_nAnchorColumn = aOnce[2];
        w.m_nCaretLine = aOnce[3];
        w.m_nCaretByte = aOnce[4];
        w.m_nCaretColumn = aOnce[5];
        w.m_nCaretOffset = w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte);
        runner.stop = StoppingRunner::Stop::None;
        run();
        EXPECT_TRUE(Text() == twice);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 2);
        // One question for each of the three runs since the list was cleared. Undo and Redo went
        // through the same runner and must add none.
        EXPECT_EQ(runner.questions, QStringList(3, QStringLiteral("Do you want to stop the operation?")));
        // The runner is taken out again so that the last two Undos and the next case's first half
        // run without it.
        SetEditProgressRunner(nullptr);
        w.OnUndo();
        w.OnUndo();
        EXPECT_TRUE(Text() == original);
        w.m_nEditFlags &= ~EF_COLUMN_MODE;
    }
    SetEditProgressRunner(pPrevious);
}

} // namespace
