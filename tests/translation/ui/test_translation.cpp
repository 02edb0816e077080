// The toolkit's resource file and the language chooser.

#include "app/main_menu.h"
#include "core/global_component.h"
#include "core/ui/list_box_vl.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"
#include "translation/toolkit_resource_file.h"
#include "translation/ui/dlg_chg_msg_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <QListWidget>
#include <QRegularExpression>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as the text "<missing>", so a comparison fails visibly and
// the case is not mistaken for an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The bytes go out untouched because QIODevice::Text is not set, and f is closed on return, before
// the caller reads the file back. A failed ASSERT leaves only this helper; the calling test runs
// on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class TranslationTest : public ::testing::Test {
protected:
    // The directory is checked first because the sandbox is built on its path. Here and in
    // TearDown the environment variable changes first and the code page reset follows.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
    }
    void TearDown() override
    {
        unsetenv("CORVANTIS_ANSI_CODEPAGE");
        ResetAnsiCodePageForTests();
        // The map is global and outlives the fixture, so translations left in it would reach the
        // next test in the same process.
        g_mapLanguage.clear();
    }
    QString Program(const QString& name) const { return g_szProgramDir + "/" + name; }
    QString Data(const QString& name) const { return g_szDataDir + "/" + name; }

    // googletest builds a new fixture object for each test, so each test has its own directory,
    // which is removed when the fixture is destroyed.
    QTemporaryDir m_tmp;
};

// ---- Toolkit resource file ----

const struMenuRow kSmallMenu[] = {
    {"0", MENU_POPUP, 0, "&File", nullptr},
    {"0", MENU_COMMAND, 57600, "&New\tCtrl+N", "Create a new document"},
    {"0", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"0.2", MENU_POPUP, 0, "Sub", nullptr},
    {"0.2", MENU_COMMAND, 32994, "A <b>", "Say \"hi\""},
    {"0", MENU_COMMAND, 57665, "E&xit", "Quit"},
    {"1", MENU_POPUP, 0, "&View", nullptr},
    {"1", MENU_COMMAND, 59393, "&Status Bar", "Status"},
    {"1", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"1", MENU_COMMAND, 33033, "Mark as Code Block", "Mark as code block"},
    {"1", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"1", MENU_COMMAND, 32918, "Edit File &Group/Bookmark...", "Edit file group/bookmark"},
};

// Expected output for kSmallMenu: first the strings in row order, then the menu. It is not a plain
// copy of the rows: the prompt of 32918 and the caption of 33033 change their capitals, and the
// separator between 59393 and 33033 is gone while the one before 32918 stays. The last line is the
// marker that the writer looks for, so splicing the block in keeps the marker in the output.
const char kSmallBlock[] =
    "\t<string id=\"57600\" value=\"Create a new document\"/>\r\n"
    "\t<string id=\"32994\" value=\"Sag &quot;hallo&quot; &amp; tsch\xC3\xBC\xC3\x9F\"/>\r\n"
    "\t<string id=\"57665\" value=\"Quit\"/>\r\n"
    "\t<string id=\"59393\" value=\"Status\"/>\r\n"
    "\t<string id=\"33033\" value=\"Mark as code block\"/>\r\n"
    "\t<string id=\"32918\" value=\"Edit File Group/Bookmark\"/>\r\n"
    "<menu id=\"128\">\r\n"
    "    <menuitem caption=\"&amp;Datei\">\r\n"
    "        <menuitem id=\"57600\" caption=\"&amp;New\tCtrl+N\"/>\r\n"
    "        <menuitem/>\r\n"
    "        <menuitem caption=\"Sub\">\r\n"
    "            <menuitem id=\"32994\" caption=\"A &lt;b&gt;\"/>\r\n"
    "        </menuitem>\r\n"
    "        <menuitem id=\"57665\" caption=\"E&amp;xit\"/>\r\n"
    "    </menuitem>\r\n"
    "    <menuitem caption=\"&amp;View\">\r\n"
    "        <menuitem id=\"59393\" caption=\"&amp;Status Bar\"/>\r\n"
    "        <menuitem id=\"33033\" caption=\"Mark as code block\"/>\r\n"
    "        <menuitem/>\r\n"
    "        <menuitem id=\"32918\" caption=\"Edit File &amp;Group/Bookmark...\"/>\r\n"
    "    </menuitem>\r\n"
    "</menu>\r\n"
    "\t<menu id=\"9121\">";

TEST_F(TranslationTest, BlockOfASmallMenuByteForByte)
{
    // The keys are the English texts exactly as they stand in the rows, with their ampersand or
    // quotes. Translation comes before escaping: the quotes and the ampersand of the translated
    // prompt appear as &quot; and &amp; in kSmallBlock. Texts without an entry stay English.
    g_mapLanguage.insert("&File", "&Datei");
    g_mapLanguage.insert("Say \"hi\"", QString::fromUtf8("Sag \"hallo\" & tsch\xC3\xBC\xC3\x9F"));
    EXPECT_EQ(BuildToolkitResourceStrings(kSmallMenu, std::size(kSmallMenu)).toUtf8(), QByteArray(kSmallBlock));
}

TEST_F(TranslationTest, BlockOfTheMainMenu)
{
    const QString block = BuildToolkitResourceStrings(g_aMainMenuRows, g_nMainMenuRows);
    const QStringList lines = block.split(QStringLiteral("\r\n"));
    // The pattern is anchored at both ends and allows no quote inside the value, so a string line
    // with an unescaped quote would drop out of the count.
    EXPECT_EQ(lines.filter(QRegularExpression("^\\t<string id=\"\\d+\" value=\"[^\"]*\"/>$")).size(), 106);
    EXPECT_TRUE(lines.contains("\t<string id=\"32918\" value=\"Edit File Group/Bookmark\"/>"));
    EXPECT_TRUE(lines.contains("<menu id=\"128\">"));
    EXPECT_TRUE(lines.contains("    <menuitem caption=\"&amp;File\">"));
    EXPECT_TRUE(lines.contains("            <menuitem id=\"32994\" caption=\"Remove Leading Spaces\"/>"));
    // A separator may stand only at an indent of eight spaces, which is directly inside a
    // top-level popup; one in a submenu would be indented further and fail here.
    for (const QString& line : lines)
        EXPECT_TRUE(!line.endsWith("<menuitem/>") || line == "        <menuitem/>") << line.toStdString();
    // One contiguous piece of text is compared, so a separator anywhere between these five items,
    // or a further item after the last one, fails the test.
    EXPECT_TRUE(block.contains("        <menuitem id=\"59393\" caption=\"&amp;Status Bar\"/>\r\n"
                               "        <menuitem id=\"33033\" caption=\"Mark as code block\"/>\r\n"
                               "        <menuitem id=\"33037\" caption=\"Expand all\"/>\r\n"
                               "        <menuitem id=\"33038\" caption=\"Collapse all\"/>\r\n"
                               "        <menuitem id=\"33039\" caption=\"Expand/collapse...\"/>\r\n"
                               "    </menuitem>\r\n"));
    // Only popups start with the caption attribute, since commands have their id first. Equal
    // counts therefore mean that each popup that is opened is also closed.
    EXPECT_EQ(lines.filter(QRegularExpression("^ *<menuitem caption=")).size(),
              lines.filter(QRegularExpression("^ *</menuitem>$")).size());
    EXPECT_TRUE(block.endsWith("</menu>\r\n\t<menu id=\"9121\">"));
}

// The code page follows from the file name alone; the folder in front plays no part. The last case
// shows that the match is case-sensitive: the lower-case Russian name gets the default 1252, not
// 1251.
TEST_F(TranslationTest, CodePageByTemplateName)
{
    const struct {
        const char* pszName;
        int nCodePage;
    } cases[] = {
        {"ToolkitPro.ResourceZhCn.xml", 936}, {"ToolkitPro.ResourceZhTw.xml", 950},
        {"ToolkitPro.ResourceDe.xml", 1252},  {"ToolkitPro.ResourceFr.xml", 1252},
        {"ToolkitPro.ResourceJa.xml", 932},   {"ToolkitPro.ResourceKo.xml", 949},
        {"ToolkitPro.ResourceRu.xml", 1251},  {"ToolkitPro.ResourceEn.xml", 1252},
        {"toolkitpro.resourceru.xml", 1252},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToolkitResourceCodePage("/opt/x/" + QString::fromLatin1(c.pszName)), c.nCodePage) << c.pszName;
}

TEST_F(TranslationTest, WriterSplicesTheBlockInFrontOfEachMarkerInTheTemplatesCodePage)
{
    // The byte C0 is not valid UTF-8 here, so it survives only if the template is copied as bytes
    // or converted in its own code page.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<resource>\xC0\r\n";
    const QByteArray marker = "\t<menu id=\"9121\">";
    const QByteArray tail = "\r\n\t</menu>\r\n</resource>\r\n";
    const QString name = "ToolkitPro.ResourceRu.xml";
    // The marker occurs twice so that the test sees a splice at each place, not just at the first.
    WriteAll(Program(name), head + marker + tail + marker + tail);
    g_mapLanguage.insert("&File", QString::fromUtf8("&\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xE4\xB8\xAD"));  // "&Файл 中"

    ASSERT_EQ(WriteToolkitResourceFile(Program(name), Data(name), kSmallMenu, std::size(kSmallMenu)), 1);
    // The expected block comes from the same builder as the output, so it cannot show a wrong
    // conversion by itself. The next check therefore spells out one caption in bytes: the Cyrillic
    // letters become D4 E0 E9 EB, and the Chinese character, which 1251 lacks, becomes a question
    // mark.
    const QByteArray block = WideToAnsi(BuildToolkitResourceStrings(kSmallMenu, std::size(kSmallMenu)), 1251);
    EXPECT_TRUE(block.contains("<menuitem caption=\"&amp;\xD4\xE0\xE9\xEB ?\">")) << block.constData();
    // No marker is added between block and tail because the block already ends in it. A splice
    // that searched its own insertion again would find that marker once more.
    EXPECT_EQ(ReadAll(Data(name)), head + block + tail + block + tail);
}

TEST_F(TranslationTest, WriterFailures)
{
    const QString name = "ToolkitPro.ResourceEn.xml";
    // No template: nothing written, an older output stays.
    WriteAll(Data(name), "old");
    // The result 0 stands for a template that could not be read. The two later cases return 1,
    // even the one whose output could not be written, so 1 does not tell that the output was
    // replaced.
    EXPECT_EQ(WriteToolkitResourceFile(Program(name), Data(name), kSmallMenu, std::size(kSmallMenu)), 0);
    EXPECT_EQ(ReadAll(Data(name)), "old");

    // A template without the marker is written unchanged.
    WriteAll(Program(name), "<resource/>\r\n");
    EXPECT_EQ(WriteToolkitResourceFile(Program(name), Data(name), kSmallMenu, std::size(kSmallMenu)), 1);
    EXPECT_EQ(ReadAll(Data(name)), "<resource/>\r\n");

    // An output folder that cannot be written leaves the old file whole.
    if (::geteuid() != 0) {
        // Root is not bound by the mode bits, so the case runs only for other users. Mode 0500
        // stops new files and renames in the folder but leaves the old file itself writable, so a
        // writer that truncated it in place would be caught.
        WriteAll(Data(name), "old");
        ASSERT_EQ(::chmod(QFile::encodeName(g_szDataDir).constData(), 0500), 0);
        // EXPECT is used here, not ASSERT, so that a failure still reaches the chmod that makes
        // the folder writable again; otherwise the temporary directory could not be emptied.
        EXPECT_EQ(WriteToolkitResourceFile(Program(name), Data(name), kSmallMenu, std::size(kSmallMenu)), 1);
        ::chmod(QFile::encodeName(g_szDataDir).constData(), 0700);
        EXPECT_EQ(ReadAll(Data(name)), "old");
    }
}

// The template is chosen by translating the English file name. A translation that holds a path or
// is a dot name is refused, and the English name is used in its place.
TEST_F(TranslationTest, TheTemplateNameIsABareFileName)
{
    const struct {
        const char* pszTranslation;
        const char* pszName;
    } cases[] = {
        {nullptr, "ToolkitPro.ResourceEn.xml"},
        {"ToolkitPro.ResourceZhCn.xml", "ToolkitPro.ResourceZhCn.xml"},
        {"../x.xml", "ToolkitPro.ResourceEn.xml"},
        {"/etc/passwd", "ToolkitPro.ResourceEn.xml"},
        {"..", "ToolkitPro.ResourceEn.xml"},
        {".", "ToolkitPro.ResourceEn.xml"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty map, so the null case really has no entry and no case
        // sees the translation of the one before.
        g_mapLanguage.clear();
        if (c.pszTranslation)
            g_mapLanguage.insert("ToolkitPro.ResourceEn.xml", QString::fromLatin1(c.pszTranslation));
        EXPECT_EQ(ToolkitResourceFileName(), QString::fromLatin1(c.pszName)) << (c.pszTranslation ? c.pszTranslation : "-");
    }
}

// ---- Language chooser ----

class ChooserTest : public TranslationTest {
protected:
    // Names as bytes: one need not be valid UTF-8.
    void Files(std::initializer_list<QByteArray> names)
    {
        for (const QByteArray& name : names) {
            // The path is put together in bytes and opened with the system call, since a QString
            // could not carry the stray FF byte through unchanged. The files stay empty: the
            // chooser tests depend on names only.
            const int fd = ::open((QFile::encodeName(g_szProgramDir) + "/" + name).constData(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0) << name.constData();
            ::close(fd);
        }
    }
    // Runs the chooser; act gets it once shown and must close it.
    int Run(const std::function<void(CDlgChgMsgFile*)>& act)
    {
        // DoModal blocks until the dialog closes. If act returns without closing it, for example
        // after a failed check in Choose, the timer ends the wait and the test fails instead of
        // hanging.
        QTimer watchdog;
        CloseModalWindowsOnTimeout(watchdog, "the chooser stayed open");
        watchdog.start();
        CDlgChgMsgFile dlg;
        // The callback must be registered before DoModal, which does not return while the dialog
        // is open. Holding act and dlg by reference is fine because both outlive that call.
        WhenShown([&](QWidget*) { act(&dlg); });
        return dlg.DoModal();
    }
    // The entries are sorted here, so the tests say nothing about the order shown in the list.
    static QStringList Entries(CDlgChgMsgFile* pDlg)
    {
        QStringList entries;
        for (int i = 0; i < pDlg->m_pList->count(); ++i)
            entries << pDlg->m_pList->item(i)->text();
        entries.sort();
        return entries;
    }
    static QString Selected(CDlgChgMsgFile* pDlg)
    {
        const QList<QListWidgetItem*> items = pDlg->m_pList->selectedItems();
        return items.isEmpty() ? QStringLiteral("<none>") : items[0]->text();
    }
    // Buttons are found by object name, which is a number as text: "1" confirms with IDOK and "2"
    // ends with IDCANCEL.
    static void Click(CDlgChgMsgFile* pDlg, const char* pszButton)
    {
        QTest::mouseClick(pDlg->findChild<QPushButton*>(pszButton), Qt::LeftButton);
    }
    // A failed ASSERT returns from Choose only, and the calling lambda goes on with whatever was
    // selected before.
    static void Choose(CDlgChgMsgFile* pDlg, const QString& entry)
    {
        const QList<QListWidgetItem*> items = pDlg->m_pList->findItems(entry, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << entry.toStdString();
        pDlg->m_pList->setCurrentItem(items[0]);
    }
    static QString Language() { return CGlobalComponent::GetConfigValue(g_strLanguageKey); }
};

TEST_F(ChooserTest, ListsTheLanguageFilesAndSelectsTheCurrentOne)
{
    // Only two of these may be listed. The text file has the wrong ending, the third properties
    // file has a name that is not valid UTF-8, and x.properties below is a directory.
    Files({"English.properties", "German.properties", "notes.txt", "Bad\xFFname.properties"});
    QDir().mkpath(Program("x.properties"));
    EXPECT_EQ(Run([](CDlgChgMsgFile* pDlg) {
                  EXPECT_EQ(pDlg->windowTitle(), "Please Choose Corvantis Language");
                  EXPECT_EQ(pDlg->findChild<QLabel*>("1149")->text(), "This is your current language:");
                  EXPECT_EQ(pDlg->findChild<QLabel*>("1150")->text(), "Language List:");
                  EXPECT_EQ(pDlg->findChild<QLabel*>("1110")->text(), "English");
                  EXPECT_EQ(pDlg->findChild<QPushButton*>("1")->text(), "Change");
                  EXPECT_EQ(Entries(pDlg), QStringList({"English", "German"}));
                  EXPECT_EQ(Selected(pDlg), "English");
                  Choose(pDlg, "German");
                  Click(pDlg, "1");
              }),
              IDOK);
    EXPECT_EQ(Language(), "German");
}

TEST_F(ChooserTest, AnswersAsATable)
{
    const struct {
        const char* pszName;
        const char* pszSetting;    // before
        const char* pszSelected;   // shown selected
        const char* pszAction;     // "change", "double", "cancel", "nothing then cancel"
        const char* pszChoose;     // entry chosen before the action, or null
        int nResult;
        const char* pszAfter;
    } cases[] = {
        {"case differs", "german", "<none>", "nothing then cancel", nullptr, IDCANCEL, "german"},
        {"double click", "", "English", "double", "German", IDOK, "German"},
        {"cancel on first start", "", "English", "cancel", nullptr, IDCANCEL, "English"},
        {"cancel keeps a language", "German", "German", "cancel", "English", IDCANCEL, "German"},
        {"the empty entry", "German", "German", "change", "", IDOK, ""},
    };
    Files({"English.properties", "German.properties", ".properties"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The setting is written anew for each case, so the outcome of one case does not carry
        // over to the next.
        CGlobalComponent::SetConfigValue(g_strLanguageKey, QString::fromLatin1(c.pszSetting));
        const int nResult = Run([&c](CDlgChgMsgFile* pDlg) {
            EXPECT_EQ(Selected(pDlg), c.pszSelected);
            if (c.pszChoose)
                Choose(pDlg, QString::fromLatin1(c.pszChoose));
            const QString action = QString::fromLatin1(c.pszAction);
            if (action == "change") {
                Click(pDlg, "1");
            } else if (action == "double") {
                QListWidget* pList = pDlg->m_pList;
                const QPoint at = pList->visualItemRect(pList->currentItem()).center();
                // A real double click arrives as a click followed by the double-click event, so
                // both are sent. They go to the viewport because visualItemRect gives viewport
                // coordinates.
                QTest::mouseClick(pList->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(pList->viewport(), Qt::LeftButton, {}, at);
            } else {
                if (action.startsWith("nothing")) {
                    Click(pDlg, "1");  // nothing selected: stays open
                    EXPECT_TRUE(pDlg->isVisible());
                }
                Click(pDlg, "2");
            }
        });
        EXPECT_EQ(nResult, c.nResult);
        // Cancelling with no language stored saves "English", while cancelling with one keeps it.
        // Choosing the empty entry stores an empty string, which, as the second and third cases
        // show, selects English at the next start.
        EXPECT_EQ(Language(), c.pszAfter);
    }
}

TEST_F(ChooserTest, ALongNameGetsAHorizontalScrollBar)
{
    // The long name has 211 bytes with its ending, which still fits the usual limit of 255 bytes
    // for a file name.
    Files({QByteArray(200, 'L') + ".properties", "German.properties"});
    EXPECT_EQ(Run([](CDlgChgMsgFile* pDlg) {
                  EXPECT_GT(pDlg->m_pList->GetHorizontalExtent(), pDlg->m_pList->viewport()->width());
                  EXPECT_GT(pDlg->m_pList->horizontalScrollBar()->maximum(), 0);
                  QTest::keyClick(pDlg, Qt::Key_Escape);
              }),
              IDCANCEL);
    // Leaving with Escape on a first start stores English too, just as the Cancel button does.
    EXPECT_EQ(Language(), "English");
}

}  // namespace
