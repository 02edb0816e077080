/*
 * Checks how the remote site list is kept on disk: loading it into an XML tree, filling in
 * defaults, encrypting passwords at a save, and normalizing a directory history. The fixture sets
 * up a fresh temporary home before a test body runs, so the document and its key file start out
 * missing. The usual path is to write raw bytes, load them, save the tree and load again, then
 * compare the bytes on disk or the attributes in memory. The two forms differ: a password is plain
 * in the tree but stands behind the CVGCM1: marker in the file, and reading it back needs the key
 * file written at the save.
 */
#include "remote/site_file.h"

#include "core/xml_parser.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one. Moved into the anonymous namespace below, it would not be picked up,
// and failed comparisons would lose their readable text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The tests free a tree through its root alone and count on DeleteElement for the nodes and
// attributes appended to it. unique_ptr skips the deleter for a null pointer.
struct TreeDeleter {
    void operator()(struXMLElement* e) const { CXMLParser::DeleteElement(e); }
};
using Tree = std::unique_ptr<struXMLElement, TreeDeleter>;

// The attributes of every item, "name=value" joined by blanks, one string an
// item.
QStringList Items(const struXMLElement* pRoot)
{
    QStringList items;
    // A null root gives an empty list, just like a root without children, so an empty result alone
    // does not tell a failed load from an empty document.
    for (const struXMLElement* e = pRoot ? pRoot->m_pFirstChild : nullptr; e; e = e->m_pNextSibling) {
        QStringList attrs;
        // The order of the linked list is kept, so a comparison also checks where an attribute
        // stands: defaults added by a load show up at the end. An empty value leaves the bare
        // "name=".
        for (const struXMLAttribute* a = e->m_pFirstAttribute; a; a = a->m_pNext)
            attrs << QString::fromUtf16(a->m_pszName) + "=" + QString::fromUtf16(a->m_pszValue);
        items << attrs.join(' ');
    }
    return items;
}

int Mode(const QString& path)
{
    // The mask drops the file type bits, so the result can be compared with 0600 directly. A
    // failed stat gives -1, which equals no mode, so a missing file fails such a comparison.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class SiteFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its temporary directory.
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
    }

    QString Path() const { return CSiteFile::DocumentPath("FTP_SERVER.XML"); }
    // SampleDocument is handed over as the source of the tree for the cases where the file is
    // missing or cannot be parsed. The returned Tree owns the result.
    Tree Load() { return Tree(CSiteFile::Load(Path(), &CSiteFile::SampleDocument)); }
    Tree LoadText(const QByteArray& text)
    {
        WriteFileBytes(Path(), text);
        return Load();
    }
    // Saves the tree and loads the file again.
    Tree RoundTrip(const Tree& tree)
    {
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function
        // returning void. After a failed save the load still runs, on whatever the file then
        // holds.
        EXPECT_EQ(CSiteFile::Save(Path(), tree.get()), 1);
        return Load();
    }

    QTemporaryDir m_tmp;
    MessageRecorder m_boxes;
};

TEST_F(SiteFileTest, WithoutAFileTheSampleSiteGetsTheAddedDefaultsAndIsWrittenProtected)
{
    Tree tree = Load();
    EXPECT_EQ(Items(tree.get()),
              QStringList{"Name=FTP Server Sample IP=192.168.1.100 User=demo Password=demo Port=21 Dir= "
                          "Protocol=FTP SavePassword=Y"});
    // The load has added defaults in memory but written nothing; the file first appears with the
    // save below.
    EXPECT_FALSE(QFile::exists(Path()));

    ASSERT_EQ(CSiteFile::Save(Path(), tree.get()), 1);
    // Head and tail fix all the bytes except the Base64 text between them, which changes with the
    // nonce. Its length is found by subtraction: 36 bytes make 48 characters, without padding
    // since 36 is a multiple of 3.
    const QByteArray bytes = ReadFileBytes(Path());
    const QByteArray head = "<CV>\r\n\t<Node Name = \"FTP Server Sample\" IP = \"192.168.1.100\" User = \"demo\" "
                            "Password = \"CVGCM1:";
    const QByteArray tail = "\" Port = \"21\" Dir = \"\" Protocol = \"FTP\" SavePassword = \"Y\"/>\r\n</CV>";
    EXPECT_TRUE(bytes.startsWith(head)) << bytes.toStdString();
    EXPECT_TRUE(bytes.endsWith(tail)) << bytes.toStdString();
    // 12 nonce bytes, 8 of the UTF-16 password, 16 of the tag.
    EXPECT_EQ(bytes.size() - head.size() - tail.size(), (12 + 8 + 16) * 4 / 3);
    EXPECT_EQ(CXMLParser::GetAttribute(tree->m_pFirstChild, u"Password"), "demo");   // the tree stays plain
    EXPECT_EQ(Mode(Path()), 0600);
    EXPECT_EQ(Mode(CSiteFile::KeyPath()), 0600);
    EXPECT_EQ(QFileInfo(CSiteFile::KeyPath()).size(), 32);
    EXPECT_EQ(Items(Load().get()), Items(tree.get()));
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

TEST_F(SiteFileTest, MissingProtocolAndSavePasswordAreAddedInMemoryAndWrittenAtTheNextSave)
{
    Tree tree = LoadText("<CV>\r\n"
                         "\t<Node Name = \"a\" Protocol = \"SFTP\"/>\r\n"
                         "\t<Node SavePassword = \"N\" Name = \"b\"/>\r\n"
                         "\t<Site/>\r\n"
                         "</CV>");
    // Defaults go after the attributes already there and leave a given value alone: SFTP and N
    // stay. The third element gets both although it is called Site, not Node.
    EXPECT_EQ(Items(tree.get()), (QStringList{"Name=a Protocol=SFTP SavePassword=Y",
                                              "SavePassword=N Name=b Protocol=FTP",
                                              "Protocol=FTP SavePassword=Y"}));
    ASSERT_EQ(CSiteFile::Save(Path(), tree.get()), 1);
    EXPECT_EQ(ReadFileBytes(Path()), "<CV>\r\n"
                                     "\t<Node Name = \"a\" Protocol = \"SFTP\" SavePassword = \"Y\"/>\r\n"
                                     "\t<Node SavePassword = \"N\" Name = \"b\" Protocol = \"FTP\"/>\r\n"
                                     "\t<Site Protocol = \"FTP\" SavePassword = \"Y\"/>\r\n"
                                     "</CV>");
}

TEST_F(SiteFileTest, ValuesSurviveASaveAndALoadExactly)
{
    // The directory history with its CR LF pairs, the five escaped
    // characters, and texts that look like entities: a password typed as
    // "&amp;" must not come back as "&".
    const QString dir = "\r\n/var/www\r\n/home/demo & co\r\n";
    const QString password = "p&amp;w<\"x'>";
    Tree tree(CSiteFile::EmptyDocument());
    struXMLElement* node = CXMLParser::CreateElement(u"Node");
    // From here the tree owns the node, so it must not be deleted on its own.
    CXMLParser::AppendChild(tree.get(), node);
    // Protocol and SavePassword are given, so the load has no defaults to add and the two trees
    // can be compared item for item.
    for (const auto& [name, value] : {std::pair<QString, QString>{"Name", "prod"}, {"Password", password},
                                      {"SavePassword", "Y"}, {"Protocol", "FTP"}, {"Dir", dir}}) {
        struXMLAttribute* a = CXMLParser::CreateAttribute(name, "");
        CSiteFile::SetExactValue(a, value);
        CXMLParser::AppendAttribute(node, a);
    }
    Tree again = RoundTrip(tree);
    EXPECT_EQ(Items(again.get()), Items(tree.get()));
    EXPECT_EQ(CXMLParser::GetAttribute(again->m_pFirstChild, u"Dir"), dir);
    EXPECT_EQ(CXMLParser::GetAttribute(again->m_pFirstChild, u"Password"), password);
    // The line breaks stand raw inside the attribute. A parser that follows XML's attribute
    // normalization would turn them into blanks, so the history depends on CXMLParser keeping
    // them.
    EXPECT_TRUE(ReadFileBytes(Path()).contains("Dir = \"\r\n/var/www\r\n/home/demo &amp; co\r\n\""));
}

TEST_F(SiteFileTest, APlainPasswordIsReadAsItIsAndNeverWrittenInTheClear)
{
    const QString password = QString::fromUtf8("s3cret-Pässwörd€");
    // Latin-1 has the umlauts but no euro sign, so this file cannot hold the whole password. That
    // is why the exact text is set in the tree after the load.
    WriteFileBytes(Path(), "<CV>\r\n\t<Node Name = \"old\" Password = \"" + password.toLatin1() +
                               "\" SavePassword = \"Y\" Protocol = \"FTP\"/>\r\n</CV>");
    // The older, wider file is narrowed when it is saved over.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                  QFile::ReadOther));
    // Confirms the wide mode before the save; without it the 0600 below could come from the umask
    // instead of the save.
    ASSERT_EQ(Mode(Path()), 0644);
    Tree tree = Load();
    // The € is outside the file's code page; inside the tree it is whole.
    CSiteFile::SetExactValue(CXMLParser::FindAttribute(tree->m_pFirstChild, u"Password"), password);

    Tree again = RoundTrip(tree);
    EXPECT_EQ(CXMLParser::GetAttribute(again->m_pFirstChild, u"Password"), password);
    const QByteArray bytes = ReadFileBytes(Path());
    const QString clear = "s3cret";
    EXPECT_FALSE(bytes.contains(clear.toLatin1()));
    // The encrypted text is UTF-16, so a password left unencrypted could appear in that form and
    // slip past the one-byte search above.
    EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(clear.utf16()), clear.size() * 2)));
    EXPECT_TRUE(bytes.contains("Password = \"CVGCM1:"));
    EXPECT_EQ(Mode(Path()), 0600);
    EXPECT_EQ(Mode(CSiteFile::KeyPath()), 0600);
}

TEST_F(SiteFileTest, EachSaveUsesAFreshNonceAndADamagedValueLoadsAsNoSavedPassword)
{
    Tree tree = LoadText("<CV>\r\n\t<Node Name = \"a\" Password = \"same\"/>\r\n"
                         "\t<Node Name = \"b\" Password = \"same\"/>\r\n</CV>");
    ASSERT_EQ(CSiteFile::Save(Path(), tree.get()), 1);
    QByteArray bytes = ReadFileBytes(Path());
    const qsizetype first = bytes.indexOf("CVGCM1:");
    // Starting one byte further on skips the first marker. Were there no second one, indexOf would
    // give -1 and the assertion below would stop the test before mid() is used.
    const qsizetype second = bytes.indexOf("CVGCM1:", first + 1);
    ASSERT_GT(second, first);
    const QByteArray valueA = bytes.mid(first, bytes.indexOf('"', first) - first);
    const QByteArray valueB = bytes.mid(second, bytes.indexOf('"', second) - second);
    EXPECT_NE(valueA, valueB);

    // One Base64 character of b's ciphertext changed.
    const qsizetype pos = second + 7 + 20;
    // Past the 7-character marker, character 20 carries the top bits of byte 15: after the 12
    // nonce bytes and within the 8 of the ciphertext. Swapping in A or B surely changes it and
    // keeps the text valid Base64, so the value still decodes and the mismatch is left for the tag
    // to show.
    bytes[pos] = bytes[pos] == 'A' ? 'B' : 'A';
    WriteFileBytes(Path(), bytes);
    EXPECT_EQ(Items(Load().get()), (QStringList{"Name=a Password=same Protocol=FTP SavePassword=Y",
                                                "Name=b Password= Protocol=FTP SavePassword=N"}));
}

TEST_F(SiteFileTest, WithoutItsKeyAProtectedValueLoadsAsNoSavedPassword)
{
    struct Case {
        const char* what;
        std::function<void(const QString& keyPath)> change;
    };
    const Case cases[] = {
        {"removed", [](const QString& key) { QFile::remove(key); }},
        {"replaced", [](const QString& key) { WriteFileBytes(key, QByteArray(32, 'k')); }},
        {"cut short", [](const QString& key) { WriteFileBytes(key, ReadFileBytes(key).left(31)); }},
        {"damaged marker text",
         [](const QString&) {
             // This case leaves the key intact and replaces the document instead, so it is the
             // text after the marker that cannot be read.
             WriteFileBytes(CSiteFile::DocumentPath("FTP_SERVER.XML"),
                            "<CV><Node Name = \"s\" Password = \"CVGCM1:not base64!\" SavePassword = \"Y\" "
                            "Protocol = \"SFTP\"/></CV>");
         }},
        {"a link to the right key",
         [](const QString& key) {
             // The bytes behind the link would decrypt the value, so the expected empty password
             // shows that a linked key is refused for being a link.
             QFile::rename(key, key + ".real");
             QFile::link(key + ".real", key);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case did to the key, so the save below starts without one.
        // Otherwise the round after "replaced" would begin with a key of 32 'k' bytes.
        QFile::remove(CSiteFile::KeyPath());
        QFile::remove(CSiteFile::KeyPath() + ".real");
        Tree tree = LoadText("<CV><Node Name = \"s\" Password = \"pw\" SavePassword = \"Y\" Protocol = \"SFTP\"/></CV>");
        ASSERT_EQ(CSiteFile::Save(Path(), tree.get()), 1);
        c.change(CSiteFile::KeyPath());
        EXPECT_EQ(Items(Load().get()), QStringList{"Name=s Password= SavePassword=N Protocol=SFTP"});
    }
    // The next save makes a usable key again in place of the link.
    Tree tree = LoadText("<CV><Node Name = \"s\" Password = \"pw\"/></CV>");
    ASSERT_EQ(CSiteFile::Save(Path(), tree.get()), 1);
    EXPECT_FALSE(QFileInfo(CSiteFile::KeyPath()).isSymLink());
    // The temporary Tree lives until the end of the full expression, so the child pointer is still
    // valid while GetAttribute reads it.
    EXPECT_EQ(CXMLParser::GetAttribute(Load()->m_pFirstChild, u"Password"), "pw");
}

TEST_F(SiteFileTest, DeletingEverySiteWritesTheEmptyRootAndTheSitesStayDeleted)
{
    Tree tree = LoadText("<CV>\r\n\t<Node Name = \"a\"/>\r\n</CV>");
    Tree empty(CSiteFile::EmptyDocument());
    ASSERT_EQ(CSiteFile::Save(Path(), empty.get()), 1);
    EXPECT_EQ(ReadFileBytes(Path()), "<CV/>");
    // A file with an empty root is not treated like a missing file: the sample site does not come
    // back.
    EXPECT_TRUE(Items(Load().get()).isEmpty());
}

TEST_F(SiteFileTest, AnUnparsableFileIsReportedGivesTheSampleAndIsReplacedAtTheNextSave)
{
    // The Node tag is left open, so the closing CV does not match it and the parse fails.
    Tree tree = LoadText("<CV><Node Name = \"a\"></CV>");
    EXPECT_EQ(m_boxes.texts, QStringList{"Invalid XML file \"" + Path() + "\"!"});
    EXPECT_EQ(Items(tree.get()).size(), 1);
    EXPECT_TRUE(Items(tree.get())[0].startsWith("Name=FTP Server Sample "));
    ASSERT_EQ(CSiteFile::Save(Path(), tree.get()), 1);
    EXPECT_TRUE(ReadFileBytes(Path()).startsWith("<CV>\r\n\t<Node Name = \"FTP Server Sample\""));
}

TEST_F(SiteFileTest, NamesKeepTheirCase)
{
    Tree tree = LoadText("<CV><Node Name = \"prod\"/><Node Name = \"Prod\"/></CV>");
    EXPECT_EQ(Items(RoundTrip(tree).get()), (QStringList{"Name=prod Protocol=FTP SavePassword=Y",
                                                         "Name=Prod Protocol=FTP SavePassword=Y"}));
}

TEST_F(SiteFileTest, AFileThatCannotBeWrittenStaysAsItWas)
{
    Tree tree = LoadText("<CV><Node Name = \"a\" Password = \"pw\"/></CV>");
    const QByteArray before = ReadFileBytes(Path());
    // No key can be made: nothing is written rather than a password in the
    // clear.
    ASSERT_TRUE(QDir().mkdir(CSiteFile::KeyPath()));
    // A directory in the key's place blocks the key file even for a root user, whom permission
    // bits would not stop. Save reports the failure as 0, and the document must keep its earlier
    // bytes.
    EXPECT_EQ(CSiteFile::Save(Path(), tree.get()), 0);
    EXPECT_EQ(ReadFileBytes(Path()), before);
}

TEST(SiteDirList, IsStoredOneDirectoryALineWithCrLfAtBothEnds)
{
    // Blank lines are dropped and a bare LF becomes CR LF. For "\n\na\n\n" only "a" is left,
    // stored as "\r\na\r\n"; the empty text becomes one CR LF, not two.
    const std::pair<QString, QString> cases[] = {
        {"a\nb", "\r\na\r\nb\r\n"},
        {"\n\na\n\n", "\r\na\r\n"},
        {"", "\r\n"},
        {"\r\n/x\r\n\r\n/y/z", "\r\n/x\r\n/y/z\r\n"},
        {"/only", "\r\n/only\r\n"},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(CSiteFile::NormalizeDirList(typed), stored) << typed.toStdString();
}

}  // namespace
