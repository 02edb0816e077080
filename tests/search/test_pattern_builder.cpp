// The pattern builder's logic: escaping, composing a segment from plain
// choices, the segment list with its references, and what it builds run
// through the pattern engine.

#include "search/regex_segment_builder.h"
#include "search/regex_segment_list.h"
#include "search/regular_parser.h"

#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/text_window_fixture.h"
#include "tests/search/regular_test_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Builder = CRegexSegmentBuilder;

// EscapeRegexLiteral rewrites its argument in place and is expected to return 1 even when there is
// nothing to escape, as with the null string. A real tab becomes a backslash and a t. The dot
// stays as it is because it is an ordinary character in this pattern language.
TEST(PatternBuilder, EscapeRegexLiteralEscapesEachSpecialCharacterOnce)
{
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("\\{}[]()\t?*+^$|-!@&%"),
         QStringLiteral("\\\\\\{\\}\\[\\]\\(\\)\\t\\?\\*\\+\\^\\$\\|\\-\\!\\@\\&\\%")},
        // An escape already written is escaped as text: the backslash is
        // doubled once and the brace after it gets its own.
        {QStringLiteral("a\\{b"), QStringLiteral("a\\\\\\{b")},
        {QStringLiteral("\\t"), QStringLiteral("\\\\t")},
        {QStringLiteral("a.b \u00E9#"), QStringLiteral("a.b \u00E9#")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        QString s = c.in;
        EXPECT_EQ(EscapeRegexLiteral(s), 1);
        EXPECT_EQ(s, c.out) << c.in.toStdString();
    }
}

// Choices applied to a fresh builder, and the segment text they make.
TEST(PatternBuilder, SegmentTextOfEachKind)
{
    // Each case sets only what differs from a fresh builder, so the expected texts pin the
    // defaults too: a constant, with case, and zero or more occurrences for classes and
    // alternatives.
    const struct {
        const char* name;
        std::function<void(Builder&)> choose;
        QString text;
    } cases[] = {
        {"constant without case, both anchors",
         [](Builder& b) {
             b.m_strConstant = QStringLiteral("a.b");
             // A constant without case has to be written as a one-entry { } list, the form that
             // ignores case. Its suffix is ? for exactly once, although the occurrence is left at
             // its default.
             b.m_bCaseSensitive = 0;
             b.m_bLineBegin = b.m_bLineEnd = 1;
         },
         QStringLiteral("^{a.b}?$")},
        {"constant with an asterisk, no occurrence suffix",
         [](Builder& b) {
             b.m_strConstant = QStringLiteral("a*b");
             // A constant with case is bare text, so the occurrence chosen here must leave no
             // trace. A + after it would be read as a segment of its own.
             b.m_nOccurrence = Builder::OCCURS_ONE_OR_MORE;
         },
         QStringLiteral("a\\*b")},
        {"empty constant", [](Builder&) {}, QString()},
        {"any but CR/LF, one or more",
         [](Builder& b) {
             b.m_nKind = Builder::KIND_CHARACTERS;
             // This type needs no brackets: a bare quantifier already means characters other than
             // a line end, so the whole segment is just the suffix.
             b.Include(Builder::TYPE_ANY_EXCEPT_LINE_BREAK, {});
             b.m_nOccurrence = Builder::OCCURS_ONE_OR_MORE;
         },
         QStringLiteral("+")},
        {"any but CR/LF with anchors",
         [](Builder& b) {
             b.m_nKind = Builder::KIND_CHARACTERS;
             b.Include(Builder::TYPE_ANY_EXCEPT_LINE_BREAK, {});
             b.m_bLineBegin = b.m_bLineEnd = 1;
         },
         QStringLiteral("^*$")},
        {"any character, then digits",
         [](Builder& b) {
             b.m_nKind = Builder::KIND_CHARACTERS;
             // Any character is an empty first item, which is why the class opens with a bar:
             // nothing, the separator, then 0-9.
             b.Include(Builder::TYPE_ANY, {});
             b.Include(4, {});
         },
         QStringLiteral("[|0-9]*")},
        {"any character, digits, tab excluded, once",
         [](Builder& b) {
             b.m_nKind = Builder::KIND_CHARACTERS;
             b.Include(Builder::TYPE_ANY, {});
             b.Include(4, {});
             // An exclusion is appended as an item led by an exclamation mark, so the tab gives
             // |!\t behind the digits.
             b.Exclude(8, {});
             b.m_nOccurrence = Builder::OCCURS_ONCE;
         },
         QStringLiteral("[|0-9|!\\t]?")},
        {"no class yet: no suffix either", [](Builder& b) { b.m_nKind = Builder::KIND_CHARACTERS; }, QString()},
        {"alternatives with case",
         [](Builder& b) {
             b.m_nKind = Builder::KIND_STRINGS;
             b.AddString(QStringLiteral("cat"));
             b.AddString(QStringLiteral("dog"));
         },
         QStringLiteral("(cat|dog)*")},
        {"alternatives without case, one or more, anchors",
         [](Builder& b) {
             b.m_nKind = Builder::KIND_STRINGS;
             b.AddString(QStringLiteral("cat"));
             // The bar inside an alternative is escaped. Left bare it would split the entry and
             // give three alternatives, cat, d and g.
             b.AddString(QStringLiteral("d|g"));
             b.m_bCaseSensitive = 0;
             b.m_nOccurrence = Builder::OCCURS_ONE_OR_MORE;
             b.m_bLineBegin = b.m_bLineEnd = 1;
         },
         QStringLiteral("^{cat|d\\|g}+$")},
        {"alternatives cleaned", [](Builder& b) {
             b.m_nKind = Builder::KIND_STRINGS;
             b.AddString(QStringLiteral("cat"));
             b.CleanStrings();
         },
         QString()},
    };
    for (const auto& c : cases) {
        Builder b;
        c.choose(b);
        EXPECT_EQ(b.BuildSegmentText(), c.text) << c.name;
    }
}

TEST(PatternBuilder, CharacterTypeItems)
{
    // The position in this table is the type number, so the order matters: 4 is the digits and 8
    // the tab, the bare numbers other tests pass. The last two types, list and range, are left out
    // because their item comes from the edit text.
    const char* const items[Builder::TYPE_COUNT - 2] = {
        "|!\\r\\n", "",  "a-z", "A-Z", "0-9", "\\r", "\\n", "\\r\\n", "\\t", " ", "\\t ", "\\u00-\\u7F",
        "\\u80-\\uFF", "\\u100-\\uFFFF"};
    for (int nType = 0; nType < Builder::TYPE_COUNT - 2; ++nType) {
        // Starting from a non-empty string shows that the item is replaced, not appended to, even
        // for the type whose item is empty.
        QString strItem = QStringLiteral("old");
        EXPECT_EQ(Builder::GetCharacterTypeItem(nType, QStringLiteral("ignored"), strItem), RegexSegmentError::None);
        EXPECT_EQ(strItem, QString::fromLatin1(items[nType])) << nType;
    }
    QString strItem;
    // Typed list characters are meant literally. Unescaped, the dash could form a range, the
    // bracket would close the class and the bar would separate items.
    EXPECT_EQ(Builder::GetCharacterTypeItem(Builder::TYPE_LIST, QStringLiteral("a-]|"), strItem),
              RegexSegmentError::None);
    EXPECT_EQ(strItem, QStringLiteral("a\\-\\]\\|"));
    EXPECT_EQ(Builder::GetCharacterTypeItem(Builder::TYPE_RANGE, QStringLiteral("\\u30-\\u39"), strItem),
              RegexSegmentError::None);
    EXPECT_EQ(strItem, QStringLiteral("\\u30-\\u39"));
    EXPECT_EQ(Builder::CharacterTypeText(15),
              QStringLiteral("Character Range, For example, 0-9, \\u30-\\u39 or \\48-\\57 matches number."));
}

TEST(PatternBuilder, RefusedItemsChangeNothing)
{
    // An empty range has its own error. 09 has no dash and -9 has nothing before the dash, so both
    // count as invalid.
    const struct {
        int nType;
        const char* edit;
        RegexSegmentError error;
        const char* message;
    } cases[] = {
        {Builder::TYPE_LIST, "", RegexSegmentError::EmptyList, "Character list can't be empty."},
        {Builder::TYPE_RANGE, "", RegexSegmentError::EmptyRange, "Character range can't be empty."},
        {Builder::TYPE_RANGE, "09", RegexSegmentError::InvalidRange, "Character range is invalid."},
        {Builder::TYPE_RANGE, "-9", RegexSegmentError::InvalidRange, "Character range is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        Builder b;
        // Digits go in first so that there is a class to exclude from. The list must still read
        // 0-9 after both refusals, without even a stray separator.
        b.Include(4, {});
        EXPECT_EQ(b.Include(c.nType, QString::fromLatin1(c.edit)), c.error);
        EXPECT_EQ(b.Exclude(c.nType, QString::fromLatin1(c.edit)), c.error);
        EXPECT_EQ(b.m_strClassList, QStringLiteral("0-9"));
        EXPECT_EQ(RegexSegmentErrorText(c.error), QString::fromLatin1(c.message));
    }
    Builder b;
    b.AddString(QStringLiteral("cat"));
    EXPECT_EQ(b.AddString(QString()), RegexSegmentError::EmptyString);
    EXPECT_EQ(b.m_strAlternatives, QStringLiteral("cat"));
    EXPECT_EQ(RegexSegmentErrorText(RegexSegmentError::EmptyString), QStringLiteral("String can't be empty."));
}

TEST(PatternBuilder, ClassListStateDrivesCleanAndExclude)
{
    Builder b;
    EXPECT_FALSE(b.CanCleanCharacters());
    EXPECT_FALSE(b.CanExclude(4));
    b.Include(Builder::TYPE_ANY, {});
    // The stored list stays empty after any character is included, so its emptiness alone does not
    // mean that no class was chosen. ClassListShown and the Can methods have to tell the two
    // states apart.
    EXPECT_EQ(b.m_strClassList, QString());
    EXPECT_EQ(b.ClassListShown(), QStringLiteral("|"));
    EXPECT_TRUE(b.CanCleanCharacters());
    EXPECT_TRUE(b.CanExclude(4));
    EXPECT_FALSE(b.CanExclude(Builder::TYPE_ANY));
    EXPECT_FALSE(b.CanExclude(Builder::TYPE_ANY_EXCEPT_LINE_BREAK));
    b.CleanCharacters();
    EXPECT_EQ(b.ClassListShown(), QString());
    EXPECT_FALSE(b.CanCleanCharacters());
    // After a clean the flag no longer asks for a separator.
    b.Include(4, {});
    EXPECT_EQ(b.m_strClassList, QStringLiteral("0-9"));
}

// The selected values are zero-based positions in texts and must be below its size.
CRegexSegmentList Rows(std::initializer_list<const char*> texts, std::initializer_list<int> selected = {})
{
    CRegexSegmentList list;
    for (const char* p : texts)
        list.Append(QString::fromLatin1(p));
    for (int i : selected)
        list.m_rows[size_t(i)].bSelected = true;
    return list;
}

// Joins the rows in list order, so that with one-letter rows a whole ordering can be compared as
// one string.
QString Texts(const CRegexSegmentList& list, bool bSelectedOnly = false)
{
    QString s;
    for (const auto& r : list.m_rows)
        if (!bSelectedOnly || r.bSelected)
            s += r.strText;
    return s;
}

TEST(PatternBuilder, SegmentListBuildsPatternAndReferences)
{
    CRegexSegmentList list = Rows({"A", "*", "Z"}, {1});
    QString strPattern, strTarget;
    // Both strings are written afresh on each call, and references follow the current position:
    // once the middle row is deleted, Z moves from %03 to %02.
    list.RebuildExpression(strPattern, strTarget);
    EXPECT_EQ(strPattern, QStringLiteral("A*Z"));
    EXPECT_EQ(strTarget, QStringLiteral("%01%02%03"));
    list.DeleteSelected();
    list.RebuildExpression(strPattern, strTarget);
    EXPECT_EQ(strPattern, QStringLiteral("AZ"));
    EXPECT_EQ(strTarget, QStringLiteral("%01%02"));

    EXPECT_EQ(RegexSegmentReference(0), QStringLiteral("%01"));
    EXPECT_EQ(RegexSegmentReference(9), QStringLiteral("%10"));
    // The argument is zero-based while references count from 01. Index 98 gives the last two-digit
    // form, and index 99 is the first to need braces.
    EXPECT_EQ(RegexSegmentReference(98), QStringLiteral("%99"));
    EXPECT_EQ(RegexSegmentReference(99), QStringLiteral("%{100}"));
}

TEST(PatternBuilder, MovesTakeTheSelectionAlong)
{
    const struct {
        const char* name;
        // An initializer_list does not own its elements. The arrays behind these live as long as
        // the table because it is initialised in place; a list copied out of it must not outlive
        // the table.
        std::initializer_list<int> selected;
        bool bUp;
        const char* texts;
        const char* selectedTexts;
    } cases[] = {
        {"last row down", {4}, false, "abcde", "e"},
        {"first row up", {0}, true, "abcde", "a"},
        {"one row up", {2}, true, "acbde", "c"},
        {"block down", {1, 2}, false, "adbce", "bc"},
        {"block at the top up, the row below it joins", {0, 1, 3}, true, "abdce", "abd"},
        {"spread rows down, the last stays", {0, 2, 4}, false, "badce", "ace"},
    };
    // A selected row at the edge stays, and so do selected rows directly behind it. With a, b and
    // d selected, moving up leaves a and b in place while d passes c, giving abdce.
    for (const auto& c : cases) {
        CRegexSegmentList list = Rows({"a", "b", "c", "d", "e"}, c.selected);
        if (c.bUp)
            list.MoveUp();
        else
            list.MoveDown();
        EXPECT_EQ(Texts(list), QString::fromLatin1(c.texts)) << c.name;
        EXPECT_EQ(Texts(list, true), QString::fromLatin1(c.selectedTexts)) << c.name;
    }
}

// The hundredth reference reaches the hundredth segment in the engine; a
// bare "%100" would read segment 10 and a "0".
TEST(PatternBuilder, HundredthReferenceAddressesTheHundredthSegment)
{
    CRegexSegmentList list;
    std::u16string text;
    // Constants and digits alternate because neighbouring constants would merge into one literal
    // segment. Fifty pairs make exactly one hundred segments.
    for (int i = 0; i < 50; ++i) {
        Builder constant;
        constant.m_strConstant = QStringLiteral("a");
        list.Append(constant.BuildSegmentText());
        Builder digit;
        digit.m_nKind = Builder::KIND_CHARACTERS;
        digit.Include(4, {});
        digit.m_nOccurrence = Builder::OCCURS_ONCE;
        list.Append(digit.BuildSegmentText());
        // Only the last digit, segment 100, is a 7. Segment 10 is the digit of the fifth pair, a
        // 0, so a reference read as %10 and a 0 would give 00 instead of 7.
        text += i == 49 ? u"a7" : u"a0";
    }
    QString strPattern, strTarget;
    list.RebuildExpression(strPattern, strTarget);
    ASSERT_TRUE(strTarget.endsWith(QStringLiteral("%99%{100}")));
    CRegularParser parser;
    const std::u16string target = u"%{100}";
    ASSERT_EQ(Compile(parser, strPattern.toStdU16String(), &target), 1);
    ASSERT_EQ(parser.GetSegmentCount(), 100);
    CVectorLineSource source({text});
    EXPECT_EQ(ReplaceAll(parser, source), u"7");
}

class PatternBuilderWindow : public textwindow::TextWindowTest {};

// Runs the whole path: builders make segment texts, the list joins them, and the parser compiles
// the result and searches a real text window.
TEST_F(PatternBuilderWindow, BuiltPatternReplacesInATextWindow)
{
    Builder constant;
    constant.m_strConstant = QStringLiteral("a.b");
    Builder digits;
    digits.m_nKind = Builder::KIND_CHARACTERS;
    digits.Include(4, {});
    digits.m_nOccurrence = Builder::OCCURS_ONE_OR_MORE;
    // A repetition takes as little as what follows allows: the line end
    // makes it take every digit.
    digits.m_bLineEnd = 1;
    CRegexSegmentList list;
    list.Append(constant.BuildSegmentText());
    list.Append(digits.BuildSegmentText());
    QString strPattern, strTarget;
    list.RebuildExpression(strPattern, strTarget);
    ASSERT_EQ(strPattern, QStringLiteral("a.b[0-9]+$"));
    ASSERT_EQ(strTarget, QStringLiteral("%01%02"));

    for (int nEncoding : {ENCODING_UTF8, ENCODING_UTF16LE}) {
        SCOPED_TRACE(nEncoding);
        Load(u"xa.b42\naxb42", nEncoding, LINE_END_UNIX);
        CRegularParser parser;
        ASSERT_EQ(parser.ParseRegularExpression(strPattern), 1);
        // The references are swapped on purpose: the list's own %01%02 would reproduce the matched
        // text, and a replacement that did nothing would go unnoticed.
        ASSERT_EQ(parser.ParseReplaceString(QStringLiteral("%02%01")), 1);
        parser.SetTextEditor(&w);
        // Find takes these by reference, as the range to search on entry and as the match after a
        // hit. The end column is exclusive: a.b42 in xa.b42 runs from 1 to 6.
        int64_t bl = 0, bc = 0, el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
        ASSERT_EQ(parser.Find(bl, bc, el, ec), 1);
        EXPECT_EQ(std::vector<int64_t>({bl, bc, el, ec}), std::vector<int64_t>({0, 1, 0, 6}));
        parser.ProcessMatch();
        char* pBytes = nullptr;
        const char16_t* pText = nullptr;
        // The return value is the length in UTF-16 units, here 5 for 42a.b. The x is added back
        // because the replacement covers only the match.
        const int64_t n = parser.GetReplaceString(&pBytes, &pText);
        EXPECT_EQ(u"x" + std::u16string(pText, size_t(n)), u"x42a.b");
        // "axb42" has no literal "a.b": the dot is no wildcard.
        bl = el;
        bc = ec;
        // The end has to be opened again, since Find left the first match's end there. Otherwise
        // the range would be empty and the expected 0 would say nothing about the second line.
        el = ec = REGULAR_OPEN_END;
        EXPECT_EQ(parser.Find(bl, bc, el, ec, 1), 0);
    }
}

} // namespace
