/*
 * Checks the XML parser from text to tree and back, then its file layer. The first tests build or
 * parse trees in memory and compare them through Serialize or the compact Dump. The fixture-based
 * tests save and load real files in a sandbox, covering code page conversion, rejected input,
 * failed writes and locking. Trees are linked by raw pointers, so each root is held in a Tree, and
 * a node deleted by hand must also be unlinked by hand.
 */
#include "core/xml_parser.h"
#include "tests/support/sandbox_home.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

// Readable failure output for texts.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Roots are released through the parser's own DeleteElement. Raw pointers to appended nodes are
// only aliases into the tree and are not wrapped a second time.
struct TreeDeleter {
    void operator()(struXMLElement* e) const { CXMLParser::DeleteElement(e); }
};
using Tree = std::unique_ptr<struXMLElement, TreeDeleter>;

Tree Parse(const QString& text)
{
    return Tree(CXMLParser::Parse(text));
}

// A null pointer gets a visible mark, because an empty string would hide the difference in a dump.
QString Str(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QStringLiteral("<null>");
}

// A compact dump of a tree: name, attributes, text, children.
QString Dump(const struXMLElement* e)
{
    QString out;
    // Siblings are walked in a loop and only children recurse, so dumping a first child also
    // prints the siblings after it. Each attribute ends with a blank, as in "C(a=[1] b=[x y] )".
    // Null and empty text are both left out and look the same.
    for (; e; e = e->m_pNextSibling) {
        out += Str(e->m_pszName) + "(";
        for (const struXMLAttribute* a = e->m_pFirstAttribute; a; a = a->m_pNext)
            out += Str(a->m_pszName) + "=[" + Str(a->m_pszValue) + "] ";
        if (e->m_pszText && e->m_pszText[0])
            out += "text=[" + Str(e->m_pszText) + "] ";
        out += Dump(e->m_pFirstChild) + ")";
    }
    return out;
}

// Nested(2, true) gives "<e0><e1><leaf/></e1></e0>". The leaf adds a level that is not counted in
// depth.
QString Nested(int depth, bool innerEmpty)
{
    QString s;
    for (int i = 0; i < depth; ++i)
        s += QString("<e%1>").arg(i);
    if (innerEmpty)
        s += "<leaf/>";
    for (int i = depth - 1; i >= 0; --i)
        s += QString("</e%1>").arg(i);
    return s;
}

TEST(XmlTest, WriterLayoutIsExact)
{
    Tree root(CXMLParser::CreateElement(u"FTP_SERVERS"));
    struXMLElement* child = CXMLParser::CreateElement(u"SITE");
    CXMLParser::AppendAttribute(child, CXMLParser::CreateAttribute(u"NAME", u"home"));
    CXMLParser::AppendAttribute(child, CXMLParser::CreateAttribute(u"PORT", u"21"));
    CXMLParser::AppendChild(root.get(), child);
    struXMLElement* text = CXMLParser::CreateElement(u"NOTE");
    CXMLParser::SetElementText(text, u"a<b", 3);
    CXMLParser::AppendChild(child, text);

    const QString expected = "<FTP_SERVERS>\r\n"
                             "\t<SITE NAME = \"home\" PORT = \"21\">\r\n"
                             "\t\t<NOTE>a&lt;b</NOTE>\r\n"
                             "\t</SITE>\r\n"
                             "</FTP_SERVERS>";
    EXPECT_EQ(CXMLParser::Serialize(root.get(), 0), expected);
    // At a level above zero the output starts with a line break and one tab per level, so it can
    // follow directly after a parent's opening tag.
    EXPECT_EQ(CXMLParser::Serialize(text, 2), "\r\n\t\t<NOTE>a&lt;b</NOTE>");
    EXPECT_EQ(CXMLParser::Serialize(nullptr, 0), "");

    // Without the NOTE the child is an empty element with "/>".
    CXMLParser::DeleteElement(child->m_pFirstChild);
    // DeleteElement frees the node but the parent still points to it. Without this line both
    // Serialize and the final release of the root would follow a dangling pointer.
    child->m_pFirstChild = nullptr;
    EXPECT_EQ(CXMLParser::Serialize(root.get(), 0),
              "<FTP_SERVERS>\r\n\t<SITE NAME = \"home\" PORT = \"21\"/>\r\n</FTP_SERVERS>");
}

TEST(XmlTest, ReadingBackGivesTheSameTree)
{
    const QString written = "<R>\r\n\t<C a = \"1\" b = \"x y\"/>\r\n\t<D>t</D>\r\n</R>";
    // The variants differ only in blanks around tags, attributes and equals signs, and each must
    // be written back in the one layout above.
    const QString variants[] = {
        written,
        "<R><C a=\"1\" b=\"x y\"/><D>t</D></R>",
        "<R>\n  <C   a = \"1\"\t\t b=\"x y\" />\n<D>t</D></R>\n",
    };
    for (const QString& v : variants) {
        Tree t = Parse(v);
        ASSERT_TRUE(t) << v.toStdString();
        // The blanks between children are the root's text, which is never
        // written for an element with children.
        EXPECT_EQ(Dump(t->m_pFirstChild), "C(a=[1] b=[x y] )D(text=[t] )");
        EXPECT_EQ(CXMLParser::Serialize(t.get(), 0), written);
    }
}

TEST(XmlTest, EntitiesRoundTrip)
{
    Tree root(CXMLParser::CreateElement(u"R"));
    CXMLParser::AppendAttribute(root.get(),
                                CXMLParser::CreateAttribute(u"v", u"<&\"'>"));
    CXMLParser::AppendAttribute(root.get(), CXMLParser::CreateAttribute(u"w", u"#$!@%"));
    const QString text = CXMLParser::Serialize(root.get(), 0);
    // All five predefined entities are used on writing, while the other punctuation passes through
    // as it is.
    EXPECT_EQ(text, "<R v = \"&lt;&amp;&quot;&apos;&gt;\" w = \"#$!@%\"/>");
    Tree back = Parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(CXMLParser::GetAttribute(back.get(), u"v"), "<&\"'>");
    EXPECT_EQ(CXMLParser::GetAttribute(back.get(), u"w"), "#$!@%");

    // Decoding is one pass: an escaped ampersand followed by "lt;" stays.
    Tree t = Parse("<R a=\"&amp;lt; &unknown; &#65;\">&amp;amp;</R>");
    ASSERT_TRUE(t);
    // "&amp;lt;" is decoded once to "&lt;" and not on to "<". Unknown names and numeric references
    // such as "&#65;" are kept as written.
    EXPECT_EQ(CXMLParser::GetAttribute(t.get(), u"a"), "&lt; &unknown; &#65;");
    EXPECT_EQ(Str(t->m_pszText), "&amp;");
}

TEST(XmlTest, ParserAcceptsAndRejects)
{
    // Some results are special to this parser. A self-closing root ends the parse, so what follows
    // it is ignored, yet a second top-level element after a normally closed one replaces the
    // first. A quoted ">" does not end a tag, which is why an unpaired quote swallows the rest and
    // the parse fails. Closing tags must match exactly, including case and blanks.
    const struct {
        const char* name;
        const char* text;
        const char* dump;  // null: the parse fails
    } cases[] = {
        {"declaration_and_comment", "<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<R/>", "R()"},
        {"garbage_outside_root", "<R></R>x", nullptr},
        {"garbage_before_root", "x<R/>", nullptr},
        {"self_closing_root_ends_parse", "<R a=\"1\"/><<<garbage", "R(a=[1] )"},
        {"closing_tag_with_blank", "<R></R >", nullptr},
        {"mismatched_close", "<R><A></B></R>", nullptr},
        {"case_matters", "<R></r>", nullptr},
        {"unclosed", "<R><A></A>", nullptr},
        {"odd_quotes_never_end", "<R a=\"1></R>", nullptr},
        {"quoted_gt_inside_value", "<R a=\"x>y\"/>", "R(a=[x>y] )"},
        {"comment_inside_element", "<R><!-- <A/> --><B/></R>", "R(B())"},
        {"doctype_without_comment_end", "<!DOCTYPE R><R/>", nullptr},
        {"attribute_without_value", "<R a/>", nullptr},
        {"single_quotes_do_not_delimit", "<R a='1'/>", nullptr},
        {"last_text_run_wins", "<R>x<A/>y</R>", "R(text=[y] A())"},
        {"second_top_level_replaces_first", "<A></A><B></B>", "B()"},
        {"tag_running_off_the_end", "<R", nullptr},
        {"text_without_next_tag", "<R>abc", nullptr},
        {"processing_instruction_unclosed", "<?xml <R/>", nullptr},
        {"empty", "", nullptr},
        {"only_blanks", " \r\n\t", nullptr},
        {"attributes_on_several_lines", "<R a=\"1\"\r\n  b=\"2\"/>", "R(a=[1] \r\n=[2] )"},
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure message, since all cases share the same checks.
        SCOPED_TRACE(c.name);
        Tree t = Parse(QString::fromUtf8(c.text));
        if (!c.dump) {
            EXPECT_FALSE(t);
        } else {
            ASSERT_TRUE(t);
            EXPECT_EQ(Dump(t.get()), QString::fromUtf8(c.dump));
        }
    }
    EXPECT_EQ(CXMLParser::Parse(static_cast<const char16_t*>(nullptr)), nullptr);
}

TEST(XmlTest, NestingLimit)
{
    // The limit counts elements that are opened and still need closing: 50 pass, even with a
    // self-closing leaf inside as a 51st level, but 51 fail.
    EXPECT_TRUE(Parse(Nested(50, false)));
    EXPECT_TRUE(Parse(Nested(50, true)));
    EXPECT_FALSE(Parse(Nested(51, false)));
}

TEST(XmlTest, TextOfAnElementWithChildrenIsNotWritten)
{
    // The tree holds "y" as the text of R, since the last run wins, but the writer drops it
    // because R has a child.
    Tree t = Parse("<R>x<A/>y</R>");
    ASSERT_TRUE(t);
    EXPECT_EQ(CXMLParser::Serialize(t.get(), 0), "<R>\r\n\t<A/>\r\n</R>");
}

TEST(XmlTest, TreeOperations)
{
    Tree root(CXMLParser::CreateElement(u"SITES"));
    // A new element starts with empty text rather than a null pointer.
    EXPECT_EQ(Str(root->m_pszText), "");
    for (const char16_t* n : {u"one", u"two", u"three"}) {
        struXMLElement* s = CXMLParser::CreateElement(u"SITE");
        CXMLParser::AppendAttribute(s, CXMLParser::CreateAttribute(u"NAME", n));
        CXMLParser::AppendChild(root.get(), s);
    }
    // An element without NAME goes last, so the search for "four" has to pass over a node that
    // lacks the attribute.
    struXMLElement* noName = CXMLParser::CreateElement(u"OTHER");
    CXMLParser::AppendChild(root.get(), noName);
    EXPECT_EQ(Dump(root.get()), "SITES(SITE(NAME=[one] )SITE(NAME=[two] )SITE(NAME=[three] )OTHER())");

    EXPECT_EQ(CXMLParser::DeleteChildByAttribute(root.get(), u"NAME", u"four"), 0);
    EXPECT_EQ(CXMLParser::DeleteChildByAttribute(root.get(), u"NAME", u"Two"), 0);
    // "two" is removed from the middle of the chain and "one" from its head, which covers
    // relinking a sibling as well as moving the parent's first-child pointer. The "Two" above
    // shows that values match by case.
    EXPECT_EQ(CXMLParser::DeleteChildByAttribute(root.get(), u"NAME", u"two"), 1);
    EXPECT_EQ(CXMLParser::DeleteChildByAttribute(root.get(), u"NAME", u"one"), 1);
    EXPECT_EQ(Dump(root.get()), "SITES(SITE(NAME=[three] )OTHER())");
    EXPECT_EQ(CXMLParser::DeleteChildByAttribute(noName, u"NAME", u"x"), 0);

    struXMLElement* site = root->m_pFirstChild;
    // The returned pointer is the node in the tree, not a copy, so changes made through it alter
    // the element.
    EXPECT_EQ(CXMLParser::FindAttribute(site, u"NAME"), site->m_pFirstAttribute);
    EXPECT_EQ(CXMLParser::FindAttribute(site, u"name"), nullptr);
    // A missing attribute is null here, but GetAttribute turns it into an empty string, so only
    // the Find functions can tell missing from empty.
    EXPECT_EQ(CXMLParser::FindAttributeValue(site, u"PORT"), nullptr);
    EXPECT_EQ(CXMLParser::GetAttribute(site, u"PORT"), "");
    EXPECT_EQ(CXMLParser::GetAttribute(site, QStringLiteral("NAME")), "three");

    // The last argument is a maximum count of characters: 4 out of "HOSTNAME" leaves "HOST".
    EXPECT_EQ(CXMLParser::SetElementName(site, u"HOSTNAME", 4), 1);
    EXPECT_EQ(Str(site->m_pszName), "HOST");
    EXPECT_EQ(CXMLParser::SetElementName(site, u"ab", 10), 1);  // stops at the terminator
    EXPECT_EQ(Str(site->m_pszName), "ab");
    // The count 9 covers the encoded source "x &amp; y"; decoding leaves the 5 characters "x & y".
    EXPECT_EQ(CXMLParser::SetElementText(site, u"x &amp; y", 9), 1);
    EXPECT_EQ(Str(site->m_pszText), "x & y");
    // The capacity follows the count passed in, not the decoded length: 9 + 5 = 14 here, and 3 + 5
    // = 8 for the attribute value below.
    EXPECT_EQ(site->m_nTextCapacity, 14);
    EXPECT_EQ(CXMLParser::SetAttributeValue(site->m_pFirstAttribute, u"12345", 3), 1);
    EXPECT_EQ(Str(site->m_pFirstAttribute->m_pszValue), "123");
    EXPECT_EQ(site->m_pFirstAttribute->m_nValueCapacity, 8);

    // A null target or a null source gives -1, as opposed to 1 for success. Deleting null counts
    // as success, and copying null gives null.
    EXPECT_EQ(CXMLParser::SetElementName(nullptr, u"a", 1), -1);
    EXPECT_EQ(CXMLParser::SetElementText(site, nullptr, 1), -1);
    EXPECT_EQ(CXMLParser::SetAttributeName(nullptr, u"a", 1), -1);
    EXPECT_EQ(CXMLParser::SetAttributeValue(site->m_pFirstAttribute, nullptr, 1), -1);
    EXPECT_EQ(CXMLParser::AppendAttribute(nullptr, nullptr), -1);
    EXPECT_EQ(CXMLParser::DeleteElement(nullptr), 1);
    EXPECT_EQ(CXMLParser::CopyElement(nullptr), nullptr);
    EXPECT_EQ(CXMLParser::CopyAttributes(nullptr), nullptr);
}

TEST(XmlTest, CopyIsDeepCoversSiblingsAndKeepsDecodedTexts)
{
    // After parsing, the value is "&lt;" and the text is "&gt;". If copying decoded them again
    // they would turn into "<" and ">".
    Tree t = Parse("<R><A v=\"&amp;lt;\">&amp;gt;<B/></A><C w=\"1\"/></R>");
    ASSERT_TRUE(t);
    EXPECT_EQ(CXMLParser::GetAttribute(t->m_pFirstChild, u"v"), "&lt;");
    Tree copy(CXMLParser::CopyElement(t->m_pFirstChild));  // A and its sibling C
    ASSERT_TRUE(copy);
    EXPECT_EQ(Dump(copy.get()), "A(v=[&lt;] text=[&gt;] B())C(w=[1] )");
    // Equal dumps do not prove a deep copy, so the node and string addresses must differ as well.
    EXPECT_NE(copy->m_pFirstChild, t->m_pFirstChild->m_pFirstChild);
    EXPECT_NE(copy->m_pFirstAttribute->m_pszValue, t->m_pFirstChild->m_pFirstAttribute->m_pszValue);

    // The copy lives on after the original is gone.
    t.reset();
    EXPECT_EQ(Dump(copy.get()), "A(v=[&lt;] text=[&gt;] B())C(w=[1] )");
    // The copy has no parent, so C hangs only on A's sibling link. It is deleted on its own, and
    // the link is then cleared so that releasing A cannot reach freed memory.
    CXMLParser::DeleteElement(copy->m_pNextSibling);
    copy->m_pNextSibling = nullptr;
}

TEST(XmlTest, LongSiblingChainsNeedNoDeepStack)
{
    // With 20000 siblings, one stack frame per sibling in parsing, copying, writing or deleting
    // could exhaust the stack. Recursion should follow depth only, which the nesting limit bounds
    // for parsed text.
    QString text = "<R>";
    for (int i = 0; i < 20000; ++i)
        text += "<S/>";
    text += "</R>";
    Tree t = Parse(text);
    ASSERT_TRUE(t);
    Tree copy(CXMLParser::CopyElement(t.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(CXMLParser::Serialize(copy.get(), 0).size(), CXMLParser::Serialize(t.get(), 0).size());
}

// Gives each test its own directory, a fixed code page and a message box handler that records
// instead of showing. The code page variable and the hooks are process-wide, so TearDown undoes
// them.
class XmlFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        // The variable has to be set before the reset, so that the next conversion works with
        // 1252.
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
        QDir(m_tmp.path()).mkpath("work");
        g_mapLanguage.clear();
        // The handler captures this fixture, so it must be removed in TearDown before the object
        // is destroyed.
        SetMessageBoxHandler([this](const QString& text, const QString&, unsigned type) {
            m_boxes.append(text);
            m_types.push_back(type);
            return IDOK;
        });
    }

    void TearDown() override
    {
        SetMessageBoxHandler({});
        // Also covers a test that ends early with its write hook still installed.
        ClearWriteFaults();
        unsetenv("CORVANTIS_ANSI_CODEPAGE");
        ResetAnsiCodePageForTests();
    }

    QString P(const QString& rel) const { return m_tmp.path() + "/" + rel; }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        // An absent file reads as "<missing>", so it cannot be mistaken for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_tmp;
    // Filled together with m_types: the same index in both describes the same box.
    QStringList m_boxes;
    std::vector<unsigned> m_types;
};

TEST_F(XmlFileTest, SaveAndLoadInTheAnsiCodePage)
{
    Tree root(CXMLParser::CreateElement(u"FONT"));
    CXMLParser::AppendAttribute(root.get(), CXMLParser::CreateAttribute(u"FACE", u"Caf\u00E9 \u20AC"));
    // This character has no code in 1252 and is saved as "?", so it is lost on reloading. The
    // accented letter and the euro sign become E9 and 80 and survive.
    CXMLParser::AppendAttribute(root.get(), CXMLParser::CreateAttribute(u"CJK", u"\u4E2D"));
    EXPECT_EQ(CXMLParser::SaveFile(P("work/FONT.XML"), root.get()), 1);
    EXPECT_EQ(Read(P("work/FONT.XML")), QByteArray("<FONT FACE = \"Caf\xE9 \x80\" CJK = \"?\"/>"));

    Tree back(CXMLParser::LoadFile(P("work/FONT.XML")));
    ASSERT_TRUE(back);
    EXPECT_EQ(CXMLParser::GetAttribute(back.get(), u"FACE"), QString::fromUtf16(u"Caf\u00E9 \u20AC"));
    EXPECT_TRUE(m_boxes.isEmpty());
    // A missing file gives null without a message; a box appears only when a file exists but
    // cannot be parsed.
    EXPECT_EQ(CXMLParser::LoadFile(P("work/missing.xml")), nullptr);
    EXPECT_TRUE(m_boxes.isEmpty());
}

TEST_F(XmlFileTest, InvalidFileIsReportedAndCopiedPrivately)
{
    // One level over the nesting limit, so the file is readable but rejected.
    Write(P("work/FTP_SERVER.XML"), Nested(51, false).toLatin1());
    const QByteArray cwdBefore = QDir::currentPath().toLocal8Bit();
    EXPECT_EQ(CXMLParser::LoadFile(P("work/FTP_SERVER.XML")), nullptr);
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0], "Invalid XML file \"" + P("work/FTP_SERVER.XML") + "\"!");
    EXPECT_EQ(m_types[0] & MB_ICONMASK, MB_ICONERROR);
    // The rejected bytes are kept unchanged in the data directory, readable by the owner only, and
    // no copy may appear in the working directory.
    EXPECT_EQ(Read(g_szDataDir + "/INVALID.XML"), Nested(51, false).toLatin1());
    struct stat st;
    ASSERT_EQ(stat((g_szDataDir + "/INVALID.XML").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(cwdBefore) + "/INVALID.XML"));

    Write(P("work/ok.xml"), Nested(50, true).toLatin1());
    Tree ok(CXMLParser::LoadFile(P("work/ok.xml")));
    EXPECT_TRUE(ok);
    // Still the one box from before, so the valid file added none.
    EXPECT_EQ(m_boxes.size(), 1);
}

TEST_F(XmlFileTest, ShortTextWritesNothing)
{
    Write(P("work/a.xml"), "old content");
    // For such short texts the call reports success without touching the disk: an existing file
    // keeps its content and a new one is not created.
    EXPECT_EQ(CXMLParser::WriteAnsiFile(P("work/a.xml"), "<ab/>"), 1);
    EXPECT_EQ(Read(P("work/a.xml")), "old content");
    EXPECT_EQ(CXMLParser::WriteAnsiFile(P("work/new.xml"), "<abcdefg/>"), 1);  // 10 bytes
    EXPECT_FALSE(QFile::exists(P("work/new.xml")));
}

TEST_F(XmlFileTest, FailedWriteLeavesOldFileWhole)
{
    const QByteArray old = "<SITES>\r\n\t<SITE NAME = \"a\"/>\r\n</SITES>";
    Write(P("work/FTP_SERVER.XML"), old);
    int calls = 0;
    // The first write accepts only half of the data and each later one fails, so the error strikes
    // midway. The hook refers to the local counter and must be cleared before that goes out of
    // scope.
    SetWriteFaultHook([&calls](int, size_t size) -> long {
        return calls++ == 0 ? static_cast<long>(size / 2) : -28;
    });
    EXPECT_EQ(CXMLParser::WriteAnsiFile(P("work/FTP_SERVER.XML"), QString(200, 'x')), 0);
    ClearWriteFaults();
    EXPECT_EQ(Read(P("work/FTP_SERVER.XML")), old);
    // Hidden files are listed too, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(P("work")).entryList(QDir::Files | QDir::Hidden), QStringList{"FTP_SERVER.XML"});
}

TEST_F(XmlFileTest, LockedFileIsRetriedThenGivenUp)
{
    const QString path = P("work/PRINT_FONT.XML");
    Write(path, "old");
    // A read-only descriptor is enough for an exclusive flock, and the lock also holds against
    // other descriptors of this process.
    const int holder = open(path.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    // Released while the writer waits: the write goes through.
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        flock(holder, LOCK_UN);
    });
    EXPECT_EQ(CXMLParser::WriteAnsiFile(path, "<PRINT_FONT/>"), 1);
    // Joined before the descriptor is used or closed again; destroying a thread that is still
    // joinable would end the program.
    release.join();
    EXPECT_EQ(Read(path), "<PRINT_FONT/>");

    // Held throughout: bounded retries, then 0 and the file unchanged.
    const int holder2 = open(path.toLocal8Bit().constData(), O_RDONLY);
    // The file is opened anew so that the lock applies to whatever the path names after the write
    // above, even if that write replaced the file.
    ASSERT_EQ(flock(holder2, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CXMLParser::WriteAnsiFile(path, "<PRINT_FONT A = \"1\"/>"), 0);
    // A generous upper bound: it only proves that the retries end, not how long they take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(Read(path), "<PRINT_FONT/>");
    close(holder2);
    close(holder);
}

} // namespace
