// The script language without a window: parsing, parameter expansion, the
// commands and calc as tables, the parse-time messages, and what a FND:
// block hands to its target (a recording target that runs the engine over a
// line held in memory stands in for the main frame).

#include "core/search_flags.h"
#include "core/window_messages.h"
#include "platform/app_services.h"
#include "search/regular_parser.h"
#include "tests/support/message_recorder.h"
#include "tests/support/vector_line_source.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Parses and runs a script text on the engine; returns nothing, the value
// map holds the result.
void RunScript(CRegularParser& parser, const QString& strScript, int nScope = 0)
{
    // ParseScript takes the pointer by reference and moves it through the text, so it needs a
    // named pointer, and this string has to stay alive while the parse reads it.
    const std::u16string text = strScript.toStdU16String();
    const char16_t* p = text.c_str();
    struScriptNode* pScript = parser.ParseScript(p);
    // A refused script comes back as null. It goes through ExecuteScript and FreeScript all the
    // same, so callers can pass scripts that are expected to fail.
    parser.ExecuteScript(pScript, nScope);
    parser.FreeScript(pScript);
}

// The frame's part: on WM_REPLACE_ALL, replaces every match in one line of
// text held in memory, as the editors' Replace All does (ProcessMatch, then
// the replacement), and records the word and the engine's state.
class ReplaceTarget : public CMessageTarget {
public:
    ReplaceTarget(CRegularParser& parser, std::u16string text) : m_parser(parser), text(std::move(text)) {}

    // Each pass searches the unchanged line from column nDone and builds the new text apart in
    // result. In "cat dog cat" the first match is columns 0 to 3; the second starts at 4, so the
    // blank at column 3 is copied before its replacement.
    int64_t WindowProc(uint32_t nMsg, uint64_t wParam, int64_t) override
    {
        if (nMsg != WM_REPLACE_ALL)
            return 0;
        words.push_back(wParam);
        // Taken while the message is being handled, because the current block is cleared again
        // once the script has finished.
        hadBlock.push_back(m_parser.GetCurrentBlock() != nullptr);
        std::u16string result;
        size_t nDone = 0;
        for (;;) {
            // The source holds the whole line, not just the rest after nDone, so columns stay
            // valid for text. It lives for one pass, which is why the parser is detached from it
            // at the end of the pass and again after the loop for the break.
            CVectorLineSource source({text});
            m_parser.SetTextEditor(&source);
            // These go in as the range to search and come back as the bounds of the match, so they
            // are set afresh on every pass.
            int64_t bl = 0, bc = int64_t(nDone), el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
            // An empty match (ec equal to bc) ends the loop, since nDone would not move and the
            // same place would be found forever.
            if (nDone >= text.size() || !m_parser.Find(bl, bc, el, ec) || ec <= bc)
                break;
            // The block's commands have to run before the replacement is fetched: in the numbering
            // script, calc raises n and uppercase changes segment 01, and REP:%01-%{n} reads both.
            m_parser.ProcessMatch();
            const char16_t* pText = nullptr;
            const int64_t n = m_parser.GetReplaceString(nullptr, &pText);
            result += text.substr(nDone, size_t(bc) - nDone) + std::u16string(pText, size_t(n));
            nDone = size_t(ec);
            m_parser.SetTextEditor(nullptr);
        }
        m_parser.SetTextEditor(nullptr);
        // Adds what follows the last match. With no match, result is empty and nDone is 0, so the
        // line stays as it was; the min keeps substr from throwing on a start beyond the end.
        text = result + text.substr(std::min(nDone, text.size()));
        return 0;
    }

    CRegularParser& m_parser;
    std::u16string text;
    std::vector<uint64_t> words;
    // Runs parallel to words: entry i tells whether a block was current when words[i] arrived.
    std::vector<bool> hadBlock;
};

// Each test gets its own parser and message recorder. Within a test the variables live on from one
// script to the next, which several tests rely on. RunScriptFile works on g_regularParser instead,
// so tests of script files read their results there.
class ScriptTest : public ::testing::Test {
protected:
    // The variable after running the script; nullopt when it is unset.
    std::optional<QString> After(const QString& strScript, const QString& strName)
    {
        RunScript(m_parser, strScript);
        // Asking HasValue first keeps an unset variable apart from one that is set to an empty
        // string.
        if (!m_parser.HasValue(strName))
            return std::nullopt;
        return m_parser.GetValue(strName);
    }

    CRegularParser m_parser;
    MessageRecorder m_boxes;
};

TEST_F(ScriptTest, WorkedScriptNumbersEachMatchAndLeavesVariablesButNoSegments)
{
    ReplaceTarget target(m_parser, u"cat dog cat");
    m_parser.SetScriptTarget(&target);
    // The block runs once per match while n lives on between matches, so the three matches get 1,
    // 2 and 3. The target still receives a single message for the whole block.
    RunScript(m_parser, "# numbers each match\nset n = 0\nFND:(cat|dog)\ncalc n = %{n} + 1\nuppercase 01\nREP:%01-%{n}\n");
    EXPECT_EQ(QString::fromStdU16String(target.text), "CAT-1 DOG-2 CAT-3");
    // An ASSERT, because the next check indexes hadBlock[0], which would not exist if no message
    // had arrived.
    ASSERT_EQ(target.words, std::vector<uint64_t>{0xA2B});
    EXPECT_TRUE(target.hadBlock[0]);
    EXPECT_TRUE(m_boxes.texts.isEmpty());
    // The block is cleared and the segments are gone; the variable stays and
    // a second script sees it.
    EXPECT_EQ(m_parser.GetCurrentBlock(), nullptr);
    EXPECT_EQ(m_parser.GetSegmentCount(), 0);
    EXPECT_FALSE(m_parser.HasValue("01"));
    EXPECT_EQ(After("calc m = %{n} * 10", "m"), "30");

    // With all open files the word carries the scope bit.
    RunScript(m_parser, "FND:x\nREP:y", FR_ALL_OPEN_FILES);
    // 0xA2F is 0xA2B with the bit 0x4 added.
    EXPECT_EQ(target.words.back(), 0xA2Fu);
    // The target is a local while the parser belongs to the fixture and outlives it, so the parser
    // must let go of it before the test returns.
    m_parser.SetScriptTarget(nullptr);
}

TEST_F(ScriptTest, FindBlockSearchesTheTextWindowKeepsTheBlankAfterTheColonAndRunsIfBodies)
{
    // A hex search before the script leaves the engine's hex mode on.
    m_parser.SetHexMode(1);
    ReplaceTarget target(m_parser, u"ax x dog cat");
    m_parser.SetScriptTarget(&target);
    // The pattern is a blank and an x, which fits only at column 2. Were the blank dropped, the x
    // in "ax" would match too and the result would be "a_ _ dog cat".
    RunScript(m_parser, "FND: x\nREP:_");
    EXPECT_EQ(QString::fromStdU16String(target.text), "ax_ dog cat");

    target.text = u"cat dog cat";
    // The bodies are decided anew for each match: cat raises o to 1, dog raises d to 1, and the
    // second cat raises o to 2.
    RunScript(m_parser, "set d = 0\nset o = 0\n"
                  "FND:(cat|dog)\n"
                  "ifequal %01 dog\n  calc d = %{d} + 1\nend\n"
                  "ifnequal %01 dog\n  calc o = %{o} + 1\n  # a comment in a body\nend\n"
                  "REP:[%01]");
    EXPECT_EQ(QString::fromStdU16String(target.text), "[cat] [dog] [cat]");
    EXPECT_EQ(m_parser.GetValue("d"), "1");
    EXPECT_EQ(m_parser.GetValue("o"), "2");

    // A FND: block as the first line of an if body at the top level.
    target.text = u"a";
    // The last line checks that the script goes on behind the if body after the block in it has
    // been handed over.
    RunScript(m_parser, "set go = y\nifequal %{go} y\nFND:a\nREP:b\nend\nset after = 1");
    EXPECT_EQ(QString::fromStdU16String(target.text), "b");
    EXPECT_EQ(m_parser.GetValue("after"), "1");
    m_parser.SetScriptTarget(nullptr);
}

TEST_F(ScriptTest, CalcReadsSplitsAndWrapsAsTable)
{
    // In 2 * -3 the split falls on the minus: the left part "2 *" reads as 2, the right as 3,
    // giving -1. Reading a number stops at the first character that does not fit, and one too
    // large is clamped to the 32-bit limits, while results wrap: 65536 * 65536 gives 0.
    struct Case {
        const char* line;
        const char* expected;  // null: d keeps "old"
    } cases[] = {
        {"calc d = 10 - 4", "6"},
        {"calc d = 7 / 2", "3"},
        {"calc d = 7 % 3", "1"},
        {"calc d = %{x} % 3", "-1"},
        {"calc d = %{x} / 2", "-3"},
        {"calc d = 5 / 0", nullptr},
        {"calc d = 5 / %{m}", nullptr},
        {"calc d = 5 % %{m}", nullptr},
        // The operators' preference, not their position, splits.
        {"calc d = 2 * -3", "-1"},
        {"calc d = -5 + 3", "-2"},
        {"calc d = 2147483647 + 1", "-2147483648"},
        {"calc d = %{min} + -1", "2147483647"},
        {"calc d = 99999999999 + 0", "2147483647"},
        {"calc d = -99999999999 + 0", "-2147483648"},
        {"calc d = abc + 0", "0"},
        {"calc d = 12abc + 1", "13"},
        {"calc d = 65536 * 65536", "0"},
        // A name holding an operator does not split the text.
        {"calc d = %{a-b} * 2", "8"},
        // Missing parts change nothing.
        {"calc d = 5", nullptr},
        {"calc d 5 + 1", nullptr},
        {"calc d = + 1", nullptr},
        {"calc = 1 + 1", nullptr},
    };
    // Division truncates toward zero, so -7 / 2 is -3 and -7 % 3 is -1. The divisor -2 in m is
    // treated like 0: d keeps its value.
    m_parser.SetValue("x", "-7");
    m_parser.SetValue("m", "-2");
    m_parser.SetValue("a-b", "4");
    m_parser.SetValue("min", "-2147483648");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Set again before each case, so that "old" afterwards proves the line changed nothing.
        m_parser.SetValue("d", "old");
        EXPECT_EQ(After(c.line, "d"), c.expected ? QString(c.expected) : QString("old"));
    }
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

TEST_F(ScriptTest, CommandsAsTable)
{
    // The cases share one parser, so their order matters: set x=1 supplies the x that %{x}%{x}
    // turns into 11. The name left of the equals sign is taken literally, even %{x}. An unset fill
    // such as %{w} is empty and pads nothing. At the top level, end stops the script, and so does
    // endgame.
    struct Case {
        const char* script;
        const char* name;
        const char* expected;  // null: unset
    } cases[] = {
        {"set n = 7\nlfill n 3 0", "n", "007"},
        {"set n = 1234\nlfill n 3 0", "n", "1234"},
        {"set n = 7\nrfill n 3 \"_\"", "n", "7__"},
        {"set n = 7\nrfill n 3 %{w}", "n", "7"},
        {"lfill fresh 2 *", "fresh", "**"},
        {"set x = a b c a b\nreplace x \"a b\" \"-\"", "x", "- c -"},
        {"set x = aaa\nreplace %{x} aa b", "x", "ba"},
        {"set x = a\tb\nreplace x \"\\t\" \"\\\"\"", "x", "a\"b"},
        {"set x=1", "x", "1"},
        {"set %{x} = 1", "%{x}", "1"},
        {"set y = %{x}%{x}", "y", "11"},
        {"set e = \\}", "e", "}"},
        {"set z", "z", nullptr},
        {"set u = abc\nuppercase u", "u", "ABC"},
        {"set u = abc\nuppercase %u", "u", "ABC"},
        {"set u = abc\nuppercase %{u}", "u", "ABC"},
        {"set u = \u00c4B\nlowercase u", "u", "\u00e4b"},
        {"set q = 1\nifequal %{q} 1\nset r = yes\nend\nifnequal %{q} 1\nset r = no\nend", "r", "yes"},
        {"set q = 2\nifequal %{q} 1\nset r2 = yes\nend", "r2", nullptr},
        {"ifequal a a\nifnequal a b\nset nested = 1\nend\nend\nset behind = %{nested}", "behind", "1"},
        {"ifequal a a\nset open = 1", "open", "1"},
        {"increase i 1 2", "i", nullptr},
        {"set g = 1\nendgame\nset g = 2", "g", "1"},
        {"   # comment\n\n  set t = 1\nend\nset t = 2", "t", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(After(QString::fromUtf8(c.script), QString::fromUtf8(c.name)),
                  c.expected ? std::optional<QString>(QString::fromUtf8(c.expected)) : std::nullopt);
    }
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join('|').toStdString();
}

TEST_F(ScriptTest, ExpandParameterAsTable)
{
    // With b as 1, the inner reference of %{a%{b}} is resolved first, which makes the name a1 and
    // the result X. The short form takes two characters, so %ab finds V while %a stays as written.
    m_parser.SetValue("b", "1");
    m_parser.SetValue("a1", "X");
    m_parser.SetValue("ab", "V");
    m_parser.SetValue("01", "seg");
    struct Case {
        const char* parameter;
        const char* expected;
    } cases[] = {
        {"\\}", "}"},
        {"%{a%{b}}", "X"},
        {"x%{ab", "x%{ab"},
        {"%ab", "V"},
        {"%01-%{ab}", "seg-V"},
        {"%a", "%a"},
        {"ab}cd", "V"},
        {"%{unset}", ""},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        QString strOut;
        // Passed by reference as the place to start reading, so each case needs its own zero. A
        // text like "ab}cd" is read as the inside of a reference: the name ends at the brace and
        // the result is V.
        qsizetype nIndex = 0;
        EXPECT_EQ(m_parser.ExpandParameter(strOut, QString::fromUtf8(c.parameter), nIndex), c.expected);
        EXPECT_EQ(strOut, c.expected);
    }
}

TEST_F(ScriptTest, AReplaceWithAMissingParameterComplainsEachTimeItRuns)
{
    // replace with a missing parameter: each time it runs.
    m_boxes.Clear();
    ReplaceTarget target(m_parser, u"aaa");
    m_parser.SetScriptTarget(&target);
    RunScript(m_parser, "FND:a\nreplace v \"\"\nREP:b");
    EXPECT_EQ(QString::fromStdU16String(target.text), "bbb");
    // Three matches give three equal messages. The faulty command does not stop the block, as each
    // a still becomes b.
    EXPECT_EQ(m_boxes.texts, QStringList(3, "Parameter for \"replace\" is invalid: v"));
    m_parser.SetScriptTarget(nullptr);
}

// A script is checked whole before it runs: one that cannot run shows one
// message naming its line, and nothing of it runs.
TEST_F(ScriptTest, AScriptThatCannotRunIsRefusedBeforeItsFirstLineRuns)
{
    auto nested = [](int nLevels, const QString& strBody) {
        QString strScript;
        for (int i = 0; i < nLevels; ++i)
            strScript += "ifequal 1 1\n";
        strScript += strBody + "\n";
        for (int i = 0; i < nLevels; ++i)
            strScript += "end\n";
        return strScript;
    };
    // references(2) gives %{%{x}}.
    auto references = [](int nLevels) { return QString("%{").repeated(nLevels) + "x" + QString("}").repeated(nLevels); };
    // Comment lines and blank lines count toward the line number, and the command is quoted
    // without its indent. A FND: that lacks its REP: is reported at its own line. Each script
    // opens with set r = 1, so r tells whether anything ran.
    const struct {
        const char* name;
        QString script;
        QString message;
    } cases[] = {
        {"unknown command on line 3", "set r = 1\nset s = 2\n  FOO bar baz\nset t = 3",
         "Invalid command: \"FOO bar baz\" at line 3"},
        {"unknown command inside a block", "set r = 1\nFND:a\n# note\n\nFOO\nREP:b",
         "Invalid command: \"FOO\" at line 5"},
        {"REM_DUP inside a block", "set r = 1\nFND:x\nifequal a a\nREM_DUP number\nend\nREP:y",
         "Invalid command: \"REM_DUP number\" at line 4"},
        {"unclosed list", "set r = 1\n\nFND:(cat\nREP:x", "Invalid pattern: \"(cat\" at line 3"},
        {"unclosed class", "set r = 1\nFND:a[bc\nREP:x", "Invalid pattern: \"a[bc\" at line 2"},
        {"999 segments and more", "set r = 1\nFND:" + QString("(a)").repeated(1000) + "\nREP:x",
         "Invalid pattern: \"" + QString("(a)").repeated(1000) + "\" at line 2"},
        {"a second block after a good one", "set r = 1\nFND:a\nREP:b\nFND:{x\nREP:y",
         "Invalid pattern: \"{x\" at line 4"},
        {"a FND: without its REP: after a good block", "set r = 1\nFND:cat\nREP:tiger\nFND:dog\nuppercase 01",
         "FND: and REP: don't match at line 4"},
        {"a FND: without its REP: inside a block", "set r = 1\nFND:cat\nFND:dog\n# x\nREP:tiger",
         "FND: and REP: don't match at line 3"},
        {"if bodies one level too deep", "set r = 1\n" + nested(1001, "set t = 1"),
         "Nesting deeper than 1000 levels at line 1002"},
        {"a block one level too deep", "set r = 1\n" + nested(1000, "FND:a\nREP:b"),
         "Nesting deeper than 1000 levels at line 1002"},
        {"references one level too deep", "set r = 1\n# c\nset t = " + references(1001),
         "Nesting deeper than 1000 levels at line 3"},
        {"100,000 if bodies", "set r = 1\n" + nested(100000, "set t = 1"),
         "Nesting deeper than 1000 levels at line 1002"},
        {"100,000 references", "set r = 1\nifequal " + references(100000) + " 1\nend",
         "Nesting deeper than 1000 levels at line 2"},
    };
    ReplaceTarget target(m_parser, u"a cat");
    m_parser.SetScriptTarget(&target);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.Clear();
        m_parser.SetValue("r", "before");
        const std::u16string text = c.script.toStdU16String();
        const char16_t* p = text.c_str();
        struScriptNode* pScript = m_parser.ParseScript(p);
        EXPECT_EQ(pScript, nullptr);
        EXPECT_TRUE(m_parser.IsScriptRefused());
        EXPECT_EQ(*p, 0) << "the rest is not parsed";
        EXPECT_EQ(m_boxes.texts, QStringList{c.message});
        // The icon bits are compared alone, and the test for an empty list avoids indexing into it
        // when no box was shown.
        EXPECT_EQ(m_boxes.types.empty() ? 0u : m_boxes.types[0] & MB_ICONMASK, unsigned(MB_ICONERROR));
        m_parser.ExecuteScript(pScript, 0);
        EXPECT_EQ(m_parser.GetValue("r"), "before");
        EXPECT_TRUE(target.words.empty());
        EXPECT_EQ(QString::fromStdU16String(target.text), "a cat");
    }

    // The limit itself still runs, and a refused script leaves the next one
    // alone.
    m_boxes.Clear();
    EXPECT_EQ(After(nested(1000, "set t = deep"), "t"), "deep");
    EXPECT_FALSE(m_parser.IsScriptRefused());
    m_parser.SetValue("x", "1000 levels");
    // The innermost %{x} gives "1000 levels", which is no variable, so the next level and all
    // those around it come out empty. With x set to x, each level yields the name x again and the
    // last gives x.
    EXPECT_EQ(After("set t = " + references(1000), "t"), "");
    EXPECT_EQ(After("set x = x\nset t = " + references(1000), "t"), "x");
    RunScript(m_parser, "FND:(cat)\nREP:dog");
    EXPECT_EQ(QString::fromStdU16String(target.text), "a dog");
    EXPECT_TRUE(m_boxes.texts.isEmpty());
    m_parser.SetScriptTarget(nullptr);

    // Expanding is not bounded by the stack: an unclosed reference 100,000
    // deep stays as written.
    QString strOut;
    // ExpandParameter is called directly here, past the 1000 level check that ParseScript makes.
    qsizetype nIndex = 0;
    const QString strDeep = QString("%{").repeated(100000) + "y";
    EXPECT_EQ(m_parser.ExpandParameter(strOut, strDeep, nIndex), strDeep);
}

TEST_F(ScriptTest, ARefusedOrStoppedScriptFileReportsItAndChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("bad.ZMK");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("set u = 1\r\nFND:(cat\r\nREP:x\r\n");
    file.close();
    ReplaceTarget target(m_parser, u"cat");
    g_regularParser.SetValue("u", "before");
    // The return value is -1 for a refused script and for a stopped one, 1 for a script that ran,
    // and 0 for a file that is missing.
    EXPECT_EQ(RunScriptFile(path, 0, &target), -1);
    EXPECT_EQ(g_regularParser.GetValue("u"), "before");
    EXPECT_TRUE(target.words.empty());
    EXPECT_EQ(m_boxes.texts, QStringList{"Invalid pattern: \"(cat\" at line 2"});

    // A raised cancel flag (Stop during a Replace All) ends the script
    // where it is.
    m_boxes.Clear();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("set u = 2\nFND:cat\nREP:dog\nset u = 3\n");
    file.close();
    // The flag stays up until it is lowered, so it is cleared before the next run, which would
    // otherwise end at once as well.
    SetCancelRequested(1);
    EXPECT_EQ(RunScriptFile(path, 0, &target), -1);
    SetCancelRequested(0);
    EXPECT_EQ(g_regularParser.GetValue("u"), "before");
    // Without a target the FND: block has nobody to hand its work to, yet the script carries on to
    // its last line and u becomes 3.
    EXPECT_EQ(RunScriptFile(path, 0, nullptr), 1);
    EXPECT_EQ(g_regularParser.GetValue("u"), "3");
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

TEST_F(ScriptTest, RemoveDuplicatesCallsTheHookOutsideBlocksOnly)
{
    std::vector<std::pair<int, int>> calls;
    // The hook keeps a reference to the local calls, so it is replaced by an empty one before the
    // test ends.
    SetScriptRemoveDuplicates([&](int bCase, int bNumber) { calls.emplace_back(bCase, bNumber); });
    // The options are read regardless of letter case and may be joined by a comma; without options
    // both values are 0.
    RunScript(m_parser, "REM_DUP number\nREM_DUP\nREM_DUP casesensitive,NUMBER");
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}, {1, 1}}));
    EXPECT_TRUE(m_boxes.texts.isEmpty());

    // Inside a block, if bodies included, it is refused at parse time.
    calls.clear();
    RunScript(m_parser, "FND:x\nifequal a a\nREM_DUP number\nend\nREP:y");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(m_boxes.texts, QStringList{"Invalid command: \"REM_DUP number\" at line 3"});
    SetScriptRemoveDuplicates({});
}

TEST_F(ScriptTest, ScriptFilesReadTheSameWithAnyLineEndsAndMark)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The second line reads what the first one set, so g ends in 42 only if the lines were split
    // properly. The two bytes before it are one UTF-8 letter, which must be decoded with and
    // without the mark.
    const QByteArray lines[] = {"set f = 1", "calc f = %{f} + 41", "set g = \xc3\xa4%{f}"};
    int nFile = 0;
    for (const QByteArray& mark : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
            // lineEnd[1] is the closing zero for the one-character line ends, so it is nonzero for
            // CR LF alone.
            SCOPED_TRACE(std::string(mark.isEmpty() ? "no mark, " : "mark, ") + (lineEnd[1] ? "CR LF" : lineEnd[0] == '\n' ? "LF" : "CR"));
            const QString path = dir.filePath(QString("s%1.ZMK").arg(nFile++));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(mark + lines[0] + lineEnd + lines[1] + lineEnd + lines[2] + lineEnd);
            file.close();
            // The global parser keeps g between passes; emptying it stops an earlier file's result
            // from satisfying the check.
            g_regularParser.SetValue("g", QString());
            EXPECT_EQ(RunScriptFile(path, 0, nullptr), 1);
            EXPECT_EQ(g_regularParser.GetValue("g"), u"\u00e442");
        }
    }
    EXPECT_EQ(RunScriptFile(dir.filePath("missing.ZMK"), 0, nullptr), 0);
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

} // namespace
