// The text window and the real clipboard: copies go out as Unicode text with
// CR LF line ends, pastes come back in the document's encoding and line end,
// and a compare pane copies its different or identical lines.

#include "../editor_pool_environment.h"
#include "../text_window_fixture.h"

#include "core/memory_pool.h"
#include "editor/edit_clipboard.h"
#include "editor/edit_host.h"
#include "editor/ui/qt_edit_clipboard.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"

#include "../../support/offscreen_test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace textwindow;

namespace {

// The view as far as the clipboard reaches it: its Word Wrap command.
class WrapView : public CEditWindowHost {
public:
    // Must be set before a Word Wrap command arrives, as the command works on this window.
    CEditText* pEdit = nullptr;
    int wrapCommands = 0;
    void InvalidateRect(int, int, int, int) override {}
    int HasFocus() override { return 1; }
    int IsControlDown() override { return 0; }
    // Carries out Word Wrap as a toggle: the flag is flipped first and the lines are then wrapped
    // again for the new state. Two commands in a row therefore restore the old state. Other
    // messages do nothing and also return 1.
    int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t) override
    {
        if (nMessage == WM_COMMAND && wParam == CMD_EDIT_WORD_WRAP) {
            ++wrapCommands;
            pEdit->m_nEditFlags ^= EF_WORD_WRAP;
            pEdit->ReloadWordWrap((pEdit->m_nEditFlags & EF_WORD_WRAP) ? 1 : 0, 0, 0);
        }
        return 1;
    }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
};

struct Message {
    QString text, caption;
    unsigned flags;
};

class TextClipboard : public TextWindowTest {
protected:
    void SetUp() override
    {
        InstallQtEditClipboard();
        view.pEdit = &w;
        // The window keeps a pointer to the view, a member of this fixture, so TearDown has to
        // take it back before the view is destroyed.
        w.SetHost(&view);
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned flags) {
            messages.push_back({text, caption, flags});
            return IDOK;
        });
    }
    void TearDown() override
    {
        w.SetHost(nullptr);
        SetMessageBoxHandler({});
        // The compare test installs a reader that lives on its own stack, so the pointer must not
        // stay behind for the next test.
        SetCmpAlignmentReader(nullptr);
    }
    // Column, wrap and compare mode are cleared first, because a test may open several texts in
    // the same window. A test that wants one of these modes has to set it after this call. The
    // buffer's version then gets the same format bits as the window.
    void Open(const std::u16string& text, int nEncoding, int nLineEnd)
    {
        w.m_nEditFlags &= ~(EF_COLUMN_MODE | EF_WORD_WRAP | EF_COMPARE_MODE);
        Load(text, nEncoding, nLineEnd);
        buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
    }
    // Dropping the selection matters: otherwise the anchor would stay where it was and the move
    // would leave text selected.
    void Caret(int64_t nRow, int64_t nPos)
    {
        w.SetCaretPosition(nRow, nPos);
        w.DropSelection();
    }
    static QClipboard* Clip() { return QGuiApplication::clipboard(); }
    static QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

    WrapView view;
    std::vector<Message> messages;
};

TEST_F(TextClipboard, CopyGivesLfAndPasteGivesTheDocumentsLineEnd)
{
    Open(u"one\ntwo\nthree", ENCODING_UTF8, LINE_END_UNIX);
    w.SelectAll();
    ASSERT_EQ(w.CopyToClipboard(COPY_SELECTION), 1);
    // The clipboard text has plain LF between the lines, and no message box comes up for an
    // ordinary copy.
    EXPECT_EQ(Clip()->text(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_TRUE(messages.empty());

    Caret(2, 5);
    const int nVersion = buffer.GetCurrentVersion();
    w.Paste();
    EXPECT_EQ(Text(), "one\ntwo\nthreeone\ntwo\nthree");
    // The whole paste is one new version, which is why one Undo is enough.
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
    EXPECT_EQ(w.m_nCaretLine, 4);
    EXPECT_EQ(w.m_nCaretByte, 5);
    // One Undo takes the whole paste out.
    w.OnUndo();
    EXPECT_EQ(Text(), "one\ntwo\nthree");
}

TEST_F(TextClipboard, PasteStoresTheDocumentsEncoding)
{
    const struct {
        int encoding, lineEnd;
    } cases[] = {{ENCODING_UTF8, LINE_END_DOS},
                 {ENCODING_UTF16LE, LINE_END_UNIX},
                 {ENCODING_UTF16BE, LINE_END_MAC},
                 {ENCODING_ANSI, LINE_END_DOS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        Open(u"<>", c.encoding, c.lineEnd);
        Caret(0, 1);
        // The text mixes CR LF with a lone CR, and both must come out as the document's own line
        // break. The two special characters also exist in code page 1252, so the ANSI case loses
        // nothing.
        Clip()->setText(QStringLiteral("\u00E9\u20AC\r\nx\ry"));
        w.Paste();
        const std::u16string br = LineBreakOf(c.lineEnd);
        EXPECT_EQ(Text(), Encode(u"<\u00E9\u20AC" + br + u"x" + br + u"y>", c.encoding, false));
    }
}

TEST_F(TextClipboard, PlainTextThatIsNotUtf8PastesThroughTheAnsiCodePage)
{
    Open(u"", ENCODING_UTF8, LINE_END_DOS);
    auto* pMime = new QMimeData;
    // E9 opens a three-byte sequence in UTF-8, but 41 cannot continue one, so the data is not
    // valid UTF-8. Read through the ANSI code page it is an e with acute and "A", stored here as
    // C3 A9 41.
    pMime->setData(QStringLiteral("text/plain"), QByteArray("\xE9\x41"));
    // The clipboard takes ownership of the QMimeData, so the test does not delete it.
    Clip()->setMimeData(pMime);
    w.Paste();
    EXPECT_EQ(Text(), "\xC3\xA9"
                      "A");
}

TEST_F(TextClipboard, NothingUsableChangesNothingAndWrapComesBack)
{
    Open(u"some text here", ENCODING_UTF8, LINE_END_UNIX);
    w.m_nEditFlags |= EF_WORD_WRAP;
    // Wrap is turned on directly and not through the view, so the commands counted below all come
    // from Paste.
    w.ReloadWordWrap(1, 0, 0);
    auto* pMime = new QMimeData;
    pMime->setData(QStringLiteral("application/x-other"), QByteArray("data"));
    Clip()->setMimeData(pMime);
    const int nVersion = buffer.GetCurrentVersion();
    w.Paste();
    EXPECT_EQ(Text(), "some text here");
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
    EXPECT_TRUE(w.m_nEditFlags & EF_WORD_WRAP);
    // Wrap goes off before the paste finds nothing to insert, and it still has to come back on:
    // two commands, but no new version.
    EXPECT_EQ(view.wrapCommands, 2);
    EXPECT_TRUE(messages.empty());

    // A paste with wrap on turns it off for the insert and on again.
    Clip()->setText(QStringLiteral("new "));
    Caret(0, 0);
    w.Paste();
    EXPECT_EQ(Text(), "new some text here");
    EXPECT_TRUE(w.m_nEditFlags & EF_WORD_WRAP);
    // The count runs on from the first paste: two commands there and two here.
    EXPECT_EQ(view.wrapCommands, 4);
}

TEST_F(TextClipboard, CopiesOfBlocksEmptySelectionsAndLongTexts)
{
    // A column block: each row's part, short rows not padded, LF between.
    Open(u"abcd\ne\nijkl", ENCODING_UTF16BE, LINE_END_UNIX);
    w.m_nEditFlags |= EF_COLUMN_MODE;
    // The block covers columns 1 to 3 of rows 0 to 2. That is "bc" from "abcd", nothing from "e"
    // and "jk" from "ijkl", so the middle row is left as an empty line.
    w.m_nAnchorLine = 0;
    w.m_nAnchorColumn = 1;
    w.m_nAnchorByte = 1;
    w.m_nCaretLine = 2;
    w.m_nCaretColumn = 3;
    // The position counts characters, even in UTF-16, where each of these takes two bytes.
    w.m_nCaretByte = 3;
    ASSERT_EQ(w.CopyToClipboard(COPY_SELECTION), 1);
    EXPECT_EQ(Clip()->text(), QStringLiteral("bc\n\njk"));

    // No selection: the clipboard keeps what it holds.
    Clip()->setText(QStringLiteral("keep"));
    Open(u"abc", ENCODING_UTF8, LINE_END_UNIX);
    Caret(0, 1);
    // With the anchor at the caret there is nothing to copy, and the result 0 says so.
    EXPECT_EQ(w.CopyToClipboard(COPY_SELECTION), 0);
    EXPECT_EQ(Clip()->text(), QStringLiteral("keep"));

    // 2,048 units: exactly 4,096 bytes of UTF-16 travel whole both ways.
    std::u16string text;
    // Every fiftieth character is an e with acute, 40 in all, so the UTF-8 document has 2,088
    // bytes for its 2,048 characters. A copy that took bytes for characters would give the wrong
    // length.
    for (int i = 0; i < 2048; ++i)
        text += char16_t(i % 50 == 49 ? u'\u00E9' : u'a' + i % 26);
    Open(text, ENCODING_UTF8, LINE_END_UNIX);
    w.SelectAll();
    ASSERT_EQ(w.CopyToClipboard(COPY_SELECTION), 1);
    EXPECT_EQ(Clip()->text(), Q(text));
    // The clipboard still holds the long text, and the paste now stores it as 4,096 bytes.
    Open(u"", ENCODING_UTF16LE, LINE_END_UNIX);
    w.Paste();
    EXPECT_EQ(Text(), Encode(text, ENCODING_UTF16LE, false));

    // Lone line feeds and CR LF in a DOS document: every line whole, each
    // with LF.
    std::string bytes;
    QString expect;
    for (int i = 0; i < 10; ++i) {
        // Even lines end in a lone LF and odd ones in CR LF. One line end for the whole text could
        // not give this mix, so the bytes are loaded as they are.
        bytes += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
        expect += QStringLiteral("line %1\n").arg(i);
    }
    LoadBytes(bytes, ENCODING_UTF8, LINE_END_DOS);
    w.SelectAll();
    ASSERT_EQ(w.CopyToClipboard(COPY_SELECTION), 1);
    EXPECT_EQ(Clip()->text(), expect);
}

TEST_F(TextClipboard, CutMovesTheSelectionUnlessTheCopyFails)
{
    Open(u"keep this, cut this", ENCODING_UTF8, LINE_END_UNIX);
    Caret(0, 19);
    // The caret is at the end, 19, and the anchor is set by hand at 10, just after the comma.
    // Line, position and column of the anchor have to agree, so the column is worked out from the
    // position.
    w.m_nAnchorLine = 0;
    w.m_nAnchorByte = 10;
    w.m_nAnchorColumn = w.CharToColumn(0, 10);
    const int nVersion = buffer.GetCurrentVersion();
    w.Cut();
    EXPECT_EQ(Clip()->text(), QStringLiteral(" cut this"));
    EXPECT_EQ(Text(), "keep this,");
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);

    // A selection the copy cannot hold stays in the document, and the
    // clipboard keeps its text.
    const std::u16string text(5000, u'x');
    Open(text, ENCODING_ANSI, LINE_END_UNIX);
    w.SelectAll();
    messages.clear();
    // Requests of 5,000 bytes or more fail and smaller ones still succeed. The document has 5,000
    // one-byte characters, so the copy reaches the limit.
    CMemoryPool::SetSystemAllocFailureForTests([](uint64_t nBytes) { return nBytes >= 5000; });
    w.Cut();
    // The hook is global and is removed before the checks, since a failed ASSERT leaves the test
    // at once.
    CMemoryPool::SetSystemAllocFailureForTests(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Fail to allocate memory!"));
    // Cut deletes only after a copy that worked, so the failed one leaves all the text in place.
    EXPECT_EQ(Text(), std::string(5000, 'x'));
    EXPECT_EQ(Clip()->text(), QStringLiteral(" cut this"));
}

TEST_F(TextClipboard, CompareLineCopies)
{
    FakeAlignment alignment;
    SetCmpAlignmentReader(&alignment);
    // Opens a text and lays an alignment over it. Compare mode is set after Open, which clears it,
    // and old messages are dropped so that each case counts its own.
    auto compare = [&](const std::u16string& text, std::vector<int64_t> rows) {
        Open(text, ENCODING_UTF8, LINE_END_UNIX);
        alignment.rows = std::move(rows);
        w.m_nEditFlags |= EF_COMPARE_MODE;
        w.SetCompareAlignment(alignment.Handle(), 1);
        messages.clear();
    };
    // An entry is a line number, with this bit added when the line is identical; without it the
    // line differs. A gap row is -1, which has every bit set, so it must be told apart before the
    // bit is tested.
    constexpr int64_t I = CMP_ALIGNED_ROW_IDENTICAL;

    // Gap rows are passed over; each line keeps its line end, as LF.
    compare(u"a\nb\nc\nd", {0 | I, -1, 1, 2 | I, -1, 3});
    w.CopyToClipboard(COPY_DIFFERENT_LINES);
    EXPECT_EQ(Clip()->text(), QStringLiteral("b\nd"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("The different lines have been copied to the clipboard."));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Corvantis."));
    EXPECT_EQ(messages[0].flags, unsigned(MB_OK | MB_ICONINFORMATION));
    messages.clear();
    w.CopyToClipboard(COPY_IDENTICAL_LINES);
    EXPECT_EQ(Clip()->text(), QStringLiteral("a\nc\n"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("The identical lines have been copied to the clipboard."));

    // Identical files: one error and the clipboard as it was.
    Clip()->setText(QStringLiteral("keep"));
    compare(u"a\nb", {0 | I, 1 | I});
    w.CopyToClipboard(COPY_DIFFERENT_LINES);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("No different lines were found!"));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(messages[0].flags, unsigned(MB_OK | MB_ICONERROR));
    EXPECT_EQ(Clip()->text(), QStringLiteral("keep"));

    // Only the empty last line differs.
    compare(u"a\nb\n", {0 | I, 1 | I, 2});
    w.CopyToClipboard(COPY_DIFFERENT_LINES);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Only one empty line was found. It was not copied to the clipboard!"));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Clip()->text(), QStringLiteral("keep"));
}

} // namespace
