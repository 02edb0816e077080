// The options sheet: loading pages when first shown, what OK and Apply
// write and in which order, the values put into memory, the Color page's
// hand-back, and its commands in the running program.

#include "panes/ui/prop_sheet_options.h"

#include "app/main_menu.h"
#include "app/startup_settings.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "core/app_settings.h"
#include "core/ui/list_box_vl.h"
#include "document/ui/vorlindel_view.h"
#include "document/view_commands.h"
#include "editor/edit_bin.h"
#include "editor/edit_text.h"
#include "platform/ui/color_ref.h"
#include "tests/panes/ui/manager_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"
#include "text/file_format.h"
#include "text/text_adapter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLocale>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The order in which the Edit page is expected to store its keys. EditPageLoadsAndWritesAsStored
// keeps the entries that were really written and compares that with the record, so moving an entry
// here changes the order the test demands. The block size sits between the quick mode keys and
// INDENT_SIZE, and the two encoding keys come last.
const char* const kEditKeys[] = {"TAB_SIZE",
                                 "SPACES_FOR_TAB",
                                 "AUTO_INDENT",
                                 "SPACES_FOR_INDENT",
                                 "CREATE_NEW_FILE_ON_STARTUP",
                                 "SHOW_LINE_NUMBERS",
                                 "ENABLE_WORD_WRAP_BY_DEFAULT",
                                 "DYNAMIC_TREE_IN_QUICK_MODE",
                                 "REPLACE_ALL_IN_QUICK_MODE",
                                 "DYNAMIC_TREE_BOOK_MARK_SIZE",
                                 "INDENT_SIZE",
                                 "NEW_FILE_ENCODING_CHOSEN",
                                 "NEW_FILE_ENCODING"};

// Builds the list form of the recorded keys, so one EXPECT_EQ against m_writes checks names, order
// and number of writes together.
QStringList Keys(std::initializer_list<const char*> keys)
{
    QStringList out;
    for (const char* psz : keys)
        out << psz;
    return out;
}

QCheckBox* Check(QWidget* w, const char* pszName) { return Find<QCheckBox>(w, pszName); }
QComboBox* Combo(QWidget* w, const char* pszName) { return Find<QComboBox>(w, pszName); }

// Picks a list item as the user would (its change handlers run).
void Choose(QWidget* w, const char* pszName, int nItem)
{
    QComboBox* p = Combo(w, pszName);
    p->setCurrentIndex(nItem);
    // In Qt, setCurrentIndex does not emit activated, which is kept for the user's own picks.
    // Without this emit, handlers connected to activated would not run.
    emit p->activated(nItem);
}

// Gives a test a settings folder of its own and records what the sheet stores. The store still
// takes place: the spy only notes key and value, so tests can check the record and read the value
// back through GetConfigValue.
class OptionsSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        // These variables live as long as the process and the sheet reads or changes them, so a
        // value left by an earlier test would show up in the next one's boxes. The warning flag
        // matters most: once set, the quick mode message stays away for the rest of the run.
        g_bQuickModeWarned = 0;
        g_nTabSize = 4;
        g_nIndentSize = 4;
        g_nSftpTimeOut = 60;
        std::copy(std::begin(g_crDefaultColors), std::end(g_crDefaultColors), std::begin(g_crColors));
        // The spy holds a pointer to this fixture, so TearDown has to remove it before the fixture
        // is destroyed. Key and value are appended together, which keeps m_writes[i] and
        // m_values[i] a pair.
        SetOptionsStoreSpyForTests([this](const QString& strKey, const QString& strValue) {
            m_writes << strKey;
            m_values << strValue;
        });
        // The ranges the program installs.
        SetSettingRangeLookup(FindSettingRange);
    }
    // Also clears the colour chooser, which SetUp does not set: tests install lambdas that may
    // refer to their own local variables, and these are gone by now.
    void TearDown() override
    {
        SetSettingRangeLookup({});
        SetOptionsStoreSpyForTests({});
        SetColorChooserForTests({});
    }

    // Replaces the whole settings file. A line is KEY<<>>VALUE ended by \r\n. Call it before Open,
    // and after UseSandboxSettings when a test starts over with other settings.
    void Config(const QByteArray& bytes) { WriteFileBytes(g_szDataDir + "/CONFIG.DATA", bytes); }

    // A shown sheet, opened on nTab.
    std::unique_ptr<CPropSheetOptions> Open(int nTab = OPTIONS_TAB_EDIT)
    {
        // The sheet is shown without a modal loop, so a test can call OnOK, OnApplyNow or reject
        // itself and look at the pages in between. Titles are translated first, and OnInitDialog
        // runs before the sheet is shown. The caller owns the sheet.
        auto pSheet = std::make_unique<CPropSheetOptions>("Options", nullptr, nTab);
        pSheet->TranslatePageTitles();
        pSheet->OnInitDialog();
        pSheet->show();
        return pSheet;
    }

    QString Written(const char* pszKey) const
    {
        const qsizetype i = m_writes.lastIndexOf(QString::fromLatin1(pszKey));
        return i < 0 ? QStringLiteral("<none>") : m_values[i];
    }

    QTemporaryDir m_tmp;
    // Takes the place of the message boxes. Take() hands over the texts gathered so far and
    // empties the list, while reading texts leaves them there for the next check.
    ScriptedBoxes m_boxes;
    // Runs parallel to m_values. Clear both together, or Written() will pair a key with another
    // key's value.
    QStringList m_writes;
    QStringList m_values;
};

TEST_F(OptionsSheetTest, TabsInOrderAndOnlyShownPagesWrite)
{
    // Has to be in the map before Open, which translates the tab titles. The other titles have no
    // entry made here and are expected in English.
    g_mapLanguage.insert("Color", "Farbe");
    // Values that a page would probably rewrite if it stored them: a leading zero, a lower-case y
    // and a colour that is no number. They belong to pages this test does not show, so they must
    // come through OK unchanged.
    Config("HEX_BYTES_PER_LINE<<>>07\r\nEDIT_HEX_LINE_NUM_IN_HEX<<>>y\r\nCOLOR_EDITOR_TEXT<<>>abc\r\n");
    const QByteArray before = ReadFileBytes(g_szDataDir + "/CONFIG.DATA");
    auto pSheet = Open();
    QStringList titles;
    for (int i = 0; i < pSheet->GetTabWidget()->count(); ++i)
        titles << pSheet->GetTabWidget()->tabText(i);
    EXPECT_EQ(titles, (QStringList{"Edit", "HEX Mode", "Farbe", "Backup", "Print", "Compare", "Code Collapse",
                                   "Others"}));
    // Filling the boxes while loading must not count as an edit by the user.
    EXPECT_FALSE(pSheet->GetApplyButton()->isEnabled());
    // A page loads its settings when it is first shown. Until then it has nothing valid to write,
    // which is why OK has to pass it over.
    EXPECT_FALSE(pSheet->GetPage(OPTIONS_TAB_HEX_MODE)->IsInitialised());
    ASSERT_TRUE(pSheet->OnOK());
    // The Edit page writes its keys; the others, never shown, nothing.
    EXPECT_EQ(m_writes, Keys({"TAB_SIZE", "SPACES_FOR_TAB", "AUTO_INDENT", "SPACES_FOR_INDENT",
                              "CREATE_NEW_FILE_ON_STARTUP", "SHOW_LINE_NUMBERS", "ENABLE_WORD_WRAP_BY_DEFAULT",
                              "DYNAMIC_TREE_IN_QUICK_MODE", "REPLACE_ALL_IN_QUICK_MODE", "INDENT_SIZE"}));
    const QByteArray after = ReadFileBytes(g_szDataDir + "/CONFIG.DATA");
    // Splitting at \n leaves the \r on each piece, so the line ending is compared too. The order
    // of the lines is not checked. The empty piece after the last line is contained in anything
    // and passes.
    for (const QByteArray& line : before.split('\n'))
        EXPECT_TRUE(after.contains(line)) << line.toStdString();
    EXPECT_EQ(pSheet->IsColorApplied(), 0);

    CPropSheetOptions printSheet("Options");
    // Must come before OnInitDialog, which selects the first page to show. The checks below make
    // sure that the Edit page is not loaded on the way to the Print page.
    printSheet.SetOpenOnPrintPage();
    printSheet.OnInitDialog();
    EXPECT_EQ(printSheet.GetTabWidget()->currentIndex(), OPTIONS_TAB_PRINT);
    EXPECT_TRUE(printSheet.GetPage(OPTIONS_TAB_PRINT)->IsInitialised());
    EXPECT_FALSE(printSheet.GetPage(OPTIONS_TAB_EDIT)->IsInitialised());
}

TEST_F(OptionsSheetTest, EditPageLoadsAndWritesAsStored)
{
    struct Case {
        QByteArray config;
        QString strTyped;   // into the tab size box; null: left alone
        QString strShownTab;
        bool bAutoIndent;
        bool bShowLineNumbers;
        bool bQuick;
        QString strBlockShown;
        QString strBlockWritten;
        int nTabSizeAfter;
    };
    // The lower-case n in the second case leaves auto indent checked, and OK then stores Y, while
    // the upper-case N does turn line numbers off. Block sizes 1000 and 95 are shown as 512, and
    // 512 is stored because quick mode is on. 2048 is accepted and shown, but with quick mode off
    // the key is not written.
    const Case cases[] = {
        {"", {}, "4", true, true, false, "512", "<none>", 4},
        {"TAB_SIZE<<>>16\r\nAUTO_INDENT<<>>n\r\nSHOW_LINE_NUMBERS<<>>N\r\nDYNAMIC_TREE_BOOK_MARK_SIZE<<>>1000\r\n"
         "DYNAMIC_TREE_IN_QUICK_MODE<<>>Y\r\n",
         "3", "16", true, false, true, "512", "512", 3},
        {"DYNAMIC_TREE_BOOK_MARK_SIZE<<>>2048\r\nDYNAMIC_TREE_IN_QUICK_MODE<<>>N\r\n", "8", "4", true, true, false,
         "2048", "<none>", 8},
        {"DYNAMIC_TREE_BOOK_MARK_SIZE<<>>95\r\nDYNAMIC_TREE_IN_QUICK_MODE<<>>Y\r\n", "99", "4", true, true, true,
         "512", "512", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.toStdString());
        // Starts over with fresh settings, so the values stored by the previous case's OK do not
        // reach this one.
        UseSandboxSettings(m_tmp.path());
        Config(c.config);
        m_writes.clear();
        m_values.clear();
        // Differs from the 16 stored in the second case: the box must show the stored number and
        // not the one in memory.
        g_nTabSize = 4;
        auto pSheet = Open();
        QWidget* w = pSheet->GetPage(OPTIONS_TAB_EDIT);
        EXPECT_EQ(Line(w, "1107")->text(), c.strShownTab);
        EXPECT_EQ(Line(w, "1108")->text(), "4");
        EXPECT_EQ(Check(w, "1233")->isChecked(), c.bAutoIndent);
        EXPECT_EQ(Check(w, "1275")->isChecked(), c.bShowLineNumbers);
        for (const char* pszOff : {"1231", "1227", "1274", "1276", "1020"})
            EXPECT_FALSE(Check(w, pszOff)->isChecked()) << pszOff;
        EXPECT_EQ(Check(w, "1021")->isChecked(), c.bQuick);
        EXPECT_EQ(Combo(w, "1295")->currentText(), c.strBlockShown);
        // The block size can be chosen only in quick mode, which is also the condition for writing
        // it.
        EXPECT_EQ(Combo(w, "1295")->isEnabled(), c.bQuick);
        // Cases two and four load with quick mode on. Setting the check box from the file must not
        // raise the warning meant for the user's click.
        EXPECT_TRUE(m_boxes.texts.isEmpty());
        if (!c.strTyped.isNull()) {
            Type(w, "1107", c.strTyped);
            EXPECT_TRUE(pSheet->GetApplyButton()->isEnabled());
        }
        ASSERT_TRUE(pSheet->OnOK());
        // A box left alone is written back as shown, so the first case stores 4 although the file
        // had no such key.
        EXPECT_EQ(Written("TAB_SIZE"), c.strTyped.isNull() ? c.strShownTab : c.strTyped);
        EXPECT_EQ(g_nTabSize, c.nTabSizeAfter);
        EXPECT_EQ(Written("DYNAMIC_TREE_BOOK_MARK_SIZE"), c.strBlockWritten);
        EXPECT_EQ(Written("AUTO_INDENT"), c.bAutoIndent ? "Y" : "N");
        // The encoding of new documents is stored only when chosen.
        EXPECT_EQ(Written("NEW_FILE_ENCODING"), "<none>");
        // Ten keys are written in any case, and the block size makes eleven when quick mode is on.
        EXPECT_EQ(m_writes.count(), c.strBlockWritten == "<none>" ? 10 : 11);
        // One store call per key, in the page's order.
        QStringList expected;
        for (const char* psz : kEditKeys)
            if (m_writes.contains(psz))
                expected << psz;
        // The expected list names a key once, so a key stored twice makes the lists differ in
        // length and fails here.
        EXPECT_EQ(m_writes, expected);
        EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), Written("TAB_SIZE"));
    }
}

TEST_F(OptionsSheetTest, AutoIndentRulesTheIndentControls)
{
    // With both auto indent and spaces for indent on, the indent size box starts enabled, so the
    // test can watch it being turned off.
    Config("SPACES_FOR_INDENT<<>>Y\r\n");
    auto pSheet = Open();
    QWidget* w = pSheet->GetPage(OPTIONS_TAB_EDIT);
    EXPECT_TRUE(Check(w, "1227")->isChecked());
    EXPECT_TRUE(Line(w, "1108")->isEnabled());
    // Turning auto indent off clears the spaces for indent box as well as disabling it. Turning it
    // on again enables that box but does not bring the tick back, so the indent size stays
    // disabled until the box is clicked by hand.
    Check(w, "1233")->click();
    EXPECT_FALSE(Check(w, "1227")->isChecked());
    EXPECT_FALSE(Check(w, "1227")->isEnabled());
    EXPECT_FALSE(Line(w, "1108")->isEnabled());
    Check(w, "1233")->click();
    EXPECT_TRUE(Check(w, "1227")->isEnabled());
    EXPECT_FALSE(Line(w, "1108")->isEnabled());
    Check(w, "1227")->click();
    EXPECT_TRUE(Line(w, "1108")->isEnabled());
    // Both sizes take three characters: 128 is typed whole.
    for (const char* pszBox : {"1107", "1108"}) {
        Line(w, pszBox)->selectAll();
        QTest::keyClicks(Line(w, pszBox), "1289");
        EXPECT_EQ(Line(w, pszBox)->text(), "128") << pszBox;
    }
}

TEST_F(OptionsSheetTest, QuickModeWarningOncePerRunNeverWhileLoading)
{
    const QString strWarning =
        "It is recommended to open file in quick mode ONLY when you run out of memory. Selecting quick mode and a big "
        "memory block size will reduce the time and memory spent in opening a huge file but slow down some other "
        "operations. Please change to a small memory block size if you find some operations too slow.";
    // Quick mode is already on in the file, so the sheet opens with the box ticked and still has
    // to stay silent.
    Config("DYNAMIC_TREE_IN_QUICK_MODE<<>>Y\r\n");
    {
        // The inner block destroys this sheet before the settings are replaced for the second
        // half.
        auto pSheet = Open();
        QWidget* w = pSheet->GetPage(OPTIONS_TAB_EDIT);
        EXPECT_TRUE(m_boxes.texts.isEmpty());
        // Picking a block size while quick mode is on is one of the two ways to get the warning.
        // The other, ticking the quick mode box, is tried further down.
        Choose(w, "1295", 5);
        EXPECT_EQ(m_boxes.Take(), QStringList{strWarning});
        EXPECT_TRUE(pSheet->GetApplyButton()->isEnabled());
        Choose(w, "1295", 1);
        // Two clicks turn quick mode off and on again. The second would warn if the flag had not
        // been set by the first warning.
        Check(w, "1021")->click();
        Check(w, "1021")->click();
        EXPECT_TRUE(m_boxes.Take().isEmpty());
    }
    // Stands for a new run of the program: the flag is kept in memory, so clearing it lets the
    // warning appear again.
    g_bQuickModeWarned = 0;
    UseSandboxSettings(m_tmp.path());
    Config("");
    auto pSheet = Open();
    QWidget* w = pSheet->GetPage(OPTIONS_TAB_EDIT);
    Check(w, "1021")->click();
    EXPECT_EQ(m_boxes.texts, QStringList{strWarning});
    EXPECT_EQ(m_boxes.types, std::vector<unsigned>{MB_OK | MB_ICONWARNING});
    // With no stored size, ticking the box enables the list with 512 already selected.
    EXPECT_EQ(Combo(w, "1295")->currentText(), "512");
    EXPECT_TRUE(Combo(w, "1295")->isEnabled());
}

TEST_F(OptionsSheetTest, NewFileEncodingGoesThroughTheChangeEncodingDialog)
{
    // The two formats differ only in the third argument, the line ending. The first argument, 1,
    // is the row the dialog must preselect in box 1074.
    const uint32_t nUtf8 = MakeFileFormat(1, 0, 0);
    const uint32_t nUnix = MakeFileFormat(1, 0, LINE_END_UNIX);
    Config("NEW_FILE_ENCODING<<>>" + QByteArray::number(nUtf8) + "\r\nNEW_FILE_ENCODING_CHOSEN<<>>Y\r\n");
    auto pSheet = Open();
    QWidget* w = pSheet->GetPage(OPTIONS_TAB_EDIT);
    // Cancel goes first: the line ending is changed in the dialog both times, so the page must
    // drop that change after Cancel and take it after OK. The order also shows that Apply is still
    // disabled when the second round starts.
    for (const bool bOk : {false, true}) {
        // The first function works the dialog once it is open. The second one opens it and blocks
        // until it closes, and its return value is what RunModal hands back; here nothing needs
        // it, hence the 0.
        RunModal("CDlgChangeFileFormat", [bOk](QWidget* d) {
            EXPECT_EQ(Combo(d, "1074")->currentIndex(), 1);
            EXPECT_TRUE(Check(d, "1087")->isHidden());
            Combo(d, "1086")->setCurrentIndex(LINE_END_UNIX);
            Click(d, bOk ? "1" : "2");
        }, [w] {
            Click(w, "1212");
            return 0;
        });
        EXPECT_EQ(static_cast<CPropPageEditor*>(pSheet->GetPage(OPTIONS_TAB_EDIT))->GetNewFileFormat(),
                  bOk ? nUnix : nUtf8);
        EXPECT_EQ(pSheet->GetApplyButton()->isEnabled(), bOk);
    }
    ASSERT_TRUE(pSheet->OnOK());
    EXPECT_EQ(Written("NEW_FILE_ENCODING"), QString::number(nUnix));
    // Marked as the user's choice before the value is written.
    EXPECT_EQ(Written("NEW_FILE_ENCODING_CHOSEN"), "Y");
    // The two writes must be next to each other. indexOf gives -1 for a missing key, which could
    // fool this sum, but the checks above already prove that both keys were written.
    EXPECT_EQ(m_writes.indexOf("NEW_FILE_ENCODING_CHOSEN") + 1, m_writes.indexOf("NEW_FILE_ENCODING"));
}

TEST_F(OptionsSheetTest, HexModeAndOthersWriteInOrderAndShowTheTimeOutInForce)
{
    // The stored 0 is at odds with the 60 that SetUp put in memory. The box must show the 60 in
    // force, and OK then writes 60 over the 0.
    Config("SFTP_TIME_OUT<<>>0\r\nTEXT_SHOW_HIDDEN_CHARACTERS<<>>Y\r\n");
    // The Others page is visited before the HEX page, yet the HEX keys are expected first: OK goes
    // through the pages in tab order and not in the order they were opened.
    auto pSheet = Open(OPTIONS_TAB_OTHERS);
    pSheet->GetTabWidget()->setCurrentIndex(OPTIONS_TAB_HEX_MODE);
    QWidget* pHex = pSheet->GetPage(OPTIONS_TAB_HEX_MODE);
    QWidget* pOthers = pSheet->GetPage(OPTIONS_TAB_OTHERS);
    EXPECT_EQ(Line(pHex, "1236")->text(), "16");
    EXPECT_FALSE(Check(pHex, "1234")->isChecked());
    EXPECT_EQ(Line(pOthers, "1306")->text(), "60");
    EXPECT_TRUE(Check(pOthers, "1304")->isChecked());
    // With the old text selected, typing replaces the 16. The x is refused by the box, so only the
    // 8 arrives.
    Line(pHex, "1236")->selectAll();
    QTest::keyClicks(Line(pHex, "1236"), "x8");   // digits only
    EXPECT_EQ(Line(pHex, "1236")->text(), "8");
    ASSERT_TRUE(pSheet->OnOK());
    EXPECT_EQ(m_writes, Keys({"EDIT_HEX_LINE_NUM_IN_HEX", "HEX_BYTES_PER_LINE", "TEXT_SHOW_HIDDEN_CHARACTERS",
                              "SFTP_TIME_OUT"}));
    EXPECT_EQ(m_values, (QStringList{"N", "8", "Y", "60"}));
}

// A number out of its setting's range: a message, the page stays, nothing
// is stored; a disabled box's value out of range is left out silently.
TEST_F(OptionsSheetTest, NumbersOutOfTheirRangeAreRefusedWithAMessage)
{
    // strTyped must be refused with strMessage. strGood is then typed into the same box and must
    // be accepted, often because it is exactly a limit of the range.
    struct Case {
        int nTab;
        const char* pszBox;
        const char* pszKey;
        QString strTyped;
        QString strMessage;
        QString strGood;
    };
    // An empty box gets the message with the range, the same as a number outside it. The last good
    // Others value, 0009999, is longer than the limit but within it, so the value counts and not
    // the number of characters.
    const Case cases[] = {
        {OPTIONS_TAB_EDIT, "1107", "TAB_SIZE", "0", "Enter a number between 1 and 128.", "8"},
        {OPTIONS_TAB_EDIT, "1107", "TAB_SIZE", "", "Enter a number between 1 and 128.", "64"},
        {OPTIONS_TAB_HEX_MODE, "1236", "HEX_BYTES_PER_LINE", "0", "Enter a number between 1 and 99.", "99"},
        {OPTIONS_TAB_COMPARE, "1107", "CMP_PREFETCHING_LINE_NUMBER", "999",
         "Enter a number between 1000 and 1000000000000000000.", "1000"},
        {OPTIONS_TAB_OTHERS, "1306", "SFTP_TIME_OUT", "", "Enter a number between 0 and 9999.", "0"},
        // Longer than the start takes: refused here with the range it takes.
        {OPTIONS_TAB_OTHERS, "1306", "SFTP_TIME_OUT", "10000", "Enter a number between 0 and 9999.", "0009999"},
        // The box takes what its label announces: 128, and 10000000000
        // (a 64-bit size the start takes back).
        {OPTIONS_TAB_EDIT, "1107", "TAB_SIZE", "129", "Enter a number between 1 and 128.", "128"},
        {OPTIONS_TAB_CODE_COLLAPSE, "1299", "MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "10000000001",
         "Enter a number between 0 and 10000000000.", "10000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszKey) + " \"" + c.strTyped.toStdString() + "\"");
        UseSandboxSettings(m_tmp.path());
        Config("");
        m_writes.clear();
        m_values.clear();
        auto pSheet = Open(c.nTab);
        QWidget* pPage = pSheet->GetPage(c.nTab);
        Type(pPage, c.pszBox, c.strTyped);
        EXPECT_FALSE(pSheet->OnOK());
        EXPECT_FALSE(pSheet->OnApplyNow());
        // OK and Apply each check the page and each speak once, so two identical messages are due.
        // A failed OK must leave the sheet usable, as the same sheet is corrected and accepted
        // below.
        EXPECT_EQ(m_boxes.Take(), (QStringList{c.strMessage, c.strMessage}));
        EXPECT_TRUE(m_writes.isEmpty()) << m_writes.join(", ").toStdString();
        // Nor can the page be left.
        pSheet->GetTabWidget()->setCurrentIndex(c.nTab == OPTIONS_TAB_EDIT ? OPTIONS_TAB_OTHERS : OPTIONS_TAB_EDIT);
        // The target tab is chosen to differ from the current one, since selecting the current tab
        // would be no change and would check nothing. The refused move has to end on the old page
        // with one more message.
        EXPECT_EQ(pSheet->GetTabWidget()->currentIndex(), c.nTab);
        EXPECT_EQ(m_boxes.Take(), QStringList{c.strMessage});
        Type(pPage, c.pszBox, c.strGood);
        ASSERT_TRUE(pSheet->OnOK());
        EXPECT_TRUE(m_boxes.texts.isEmpty());
        // Stored as the plain number.
        const QString strStored = QString::number(c.strGood.toLongLong());
        // The expected text goes through a number, so "0009999" becomes "9999". It needs 64 bits
        // because 10000000000 does not fit in an int.
        EXPECT_EQ(Written(c.pszKey), strStored);
        EXPECT_EQ(CGlobalComponent::GetConfigValue(QString::fromLatin1(c.pszKey)), strStored);
    }

    // The indent size box is disabled while spaces for indent are off: a
    // stored 0 there cannot be corrected, so it is not written back.
    UseSandboxSettings(m_tmp.path());
    // Two stored zeros that are treated differently: the tab size box is enabled and its 0 blocks
    // OK, while the indent size box is disabled and its 0 is skipped without a message.
    Config("INDENT_SIZE<<>>0\r\nTAB_SIZE<<>>0\r\n");
    m_writes.clear();
    m_values.clear();
    auto pSheet = Open();
    QWidget* pEdit = pSheet->GetPage(OPTIONS_TAB_EDIT);
    EXPECT_FALSE(Line(pEdit, "1108")->isEnabled());
    EXPECT_FALSE(pSheet->OnOK()) << "the tab size stored out of range is shown and refused";
    EXPECT_EQ(m_boxes.Take(), QStringList{"Enter a number between 1 and 128."});
    Type(pEdit, "1107", "2");
    ASSERT_TRUE(pSheet->OnOK());
    EXPECT_TRUE(m_boxes.texts.isEmpty());
    EXPECT_FALSE(m_writes.contains("INDENT_SIZE"));
    EXPECT_EQ(Written("TAB_SIZE"), "2");

    // Cancelled with a value out of range: the closed sheet says nothing.
    Type(pEdit, "1107", "0");
    // Destroying the sheet must not run the check that leaving a page or pressing OK runs. The 0
    // just typed would otherwise bring up a message.
    pSheet.reset();
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
}

// Every numeric option at the largest number its box takes is what the next
// start puts in force.
TEST_F(OptionsSheetTest, EveryNumberAtItsMaximumSurvivesARestart)
{
    struct Case {
        int nTab;
        const char* pszBox;
        const char* pszKey;
        // Reads the variable the running program uses. The variables have different types, so the
        // functions bring them all to 64 bits for one common comparison.
        int64_t (*inForce)();
    } cases[] = {
        {OPTIONS_TAB_EDIT, "1107", "TAB_SIZE", [] { return int64_t(g_nTabSize); }},
        {OPTIONS_TAB_EDIT, "1108", "INDENT_SIZE", [] { return int64_t(g_nIndentSize); }},
        {OPTIONS_TAB_HEX_MODE, "1236", "HEX_BYTES_PER_LINE", [] { return int64_t(g_nHexBytesPerLine); }},
        {OPTIONS_TAB_OTHERS, "1306", "SFTP_TIME_OUT", [] { return g_nSftpTimeOut; }},
        {OPTIONS_TAB_COMPARE, "1107", "CMP_PREFETCHING_LINE_NUMBER", [] { return g_nCmpPrefetchingLineNumber; }},
        {OPTIONS_TAB_CODE_COLLAPSE, "1299", "MAX_FILE_SIZE_FOR_CODE_COLLAPSE",
         [] { return g_nMaxFileSizeForCodeCollapse.load(); }},
    };
    UseSandboxSettings(m_tmp.path());
    // Without this the indent size box would be disabled, and the isEnabled check in the loop
    // would stop the test.
    Config("SPACES_FOR_INDENT<<>>Y\r\n");
    auto pSheet = Open();
    std::vector<int64_t> largest;
    for (const Case& c : cases) {
        int64_t nMin = 0, nMax = 0;
        // Takes the limits from the program's own table, so a changed range is followed here
        // without editing the test.
        ASSERT_TRUE(FindSettingRange(QString::fromLatin1(c.pszKey), &nMin, &nMax)) << c.pszKey;
        // Leaving a page checks it first, so this move works only if the number typed on the
        // previous page was accepted. The check on the next line catches a refusal at the right
        // key.
        pSheet->GetTabWidget()->setCurrentIndex(c.nTab);
        ASSERT_EQ(pSheet->GetTabWidget()->currentIndex(), c.nTab) << c.pszKey;
        QLineEdit* pBox = Line(pSheet->GetPage(c.nTab), c.pszBox);
        ASSERT_TRUE(pBox->isEnabled()) << c.pszKey;
        // The largest the box holds: its range's maximum or its width's.
        int64_t nWidest = INT64_MAX;
        // Works out the largest number of maxLength digits: three characters give 1000 - 1 = 999.
        // From 19 digits on, the power of ten would overflow int64_t, so such a box counts as
        // unlimited and the range decides.
        if (pBox->maxLength() < 19) {
            nWidest = 1;
            for (int i = 0; i < pBox->maxLength(); ++i)
                nWidest *= 10;
            --nWidest;
        }
        // The smaller limit wins: for the tab size, three characters allow 999 but the range ends
        // at 128, so 128 is typed.
        largest.push_back(std::min(nMax, nWidest));
        Type(pSheet->GetPage(c.nTab), c.pszBox, QString::number(largest.back()));
        // Shows that the box took all the digits. A box too narrow for its number would cut it,
        // and the test would then restart with a different value.
        EXPECT_EQ(pBox->text(), QString::number(largest.back())) << c.pszKey;
    }
    ASSERT_TRUE(pSheet->OnOK());
    EXPECT_TRUE(m_boxes.texts.isEmpty());
    pSheet.reset();

    // A new run reads the file.
    UseSandboxSettings(m_tmp.path());
    ReadStartupSettings();
    // largest was filled in the order of cases, so the same index belongs to the same setting.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].inForce(), largest[i]) << cases[i].pszKey;
    // The maxima are now in variables shared by the whole process. Starting once more from an
    // empty file replaces them, so later tests do not inherit them.
    UseSandboxSettings(m_tmp.path());
    Config("");
    ReadStartupSettings();
}

TEST_F(OptionsSheetTest, ApplyThenCancelKeepsWhatApplyDid)
{
    CPropSheetOptions sheet("Options");
    // The function runs while DoModal is blocking, so it plays the user: apply 8, type 9, cancel.
    // The 9 must be lost, while the 8 stays both in the file and in memory.
    const int nResult = RunModal("CPropSheetOptions", [](QWidget* s) {
        Type(s, "1107", "8");
        Click(s, "ID_APPLY_NOW");
        // Apply goes back to disabled once everything is stored, and the next edit has to enable
        // it again.
        EXPECT_FALSE(Find<QPushButton>(s, "ID_APPLY_NOW")->isEnabled());
        Type(s, "1107", "9");
        Click(s, "IDCANCEL");
    }, [&sheet] { return sheet.DoModal(); });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "8");
    EXPECT_EQ(g_nTabSize, 8);
}

// Adds a private temporary folder and a start-up step, because the pages tested here show values
// that start-up has already put in memory rather than the raw file.
class BackupPrintPageTest : public OptionsSheetTest {
protected:
    void SetUp() override
    {
        OptionsSheetTest::SetUp();
        m_strSavedTemp = g_szTempDir;
        g_szTempDir = m_tmp.path() + "/private/";
        // TrimFolder takes off the trailing slash, so the backup folder starts as ".../private".
        // This is also the folder the page falls back to when its box is left blank.
        g_szBackupDir = TrimFolder(g_szTempDir);
    }
    void TearDown() override
    {
        g_szTempDir = m_strSavedTemp;
        // The margin test changes the default locale for the whole process. It is put back here,
        // so it is also undone when that test stops early.
        QLocale::setDefault(QLocale::c());
        OptionsSheetTest::TearDown();
    }
    // The settings as start-up leaves them for this CONFIG.DATA.
    void Start(const QByteArray& config)
    {
        UseSandboxSettings(m_tmp.path());
        Config(config);
        // The temporary folder is saved around the start-up code and put back, so the tests go on
        // using the one below m_tmp whatever start-up sets.
        const QString strTemp = g_szTempDir;
        ReadStartupSettings();
        g_szTempDir = strTemp;
        // Drops anything recorded so far, so the lists hold just what the sheet stores afterwards.
        m_writes.clear();
        m_values.clear();
    }
    QString m_strSavedTemp;
};

TEST_F(BackupPrintPageTest, BackupPageLoadsAndWritesTheFolderRule)
{
    // A configuration, an optional click and typed folder, then the button that must be checked
    // and the two values that must be stored. A null strTyped leaves the box alone, while an empty
    // one clears it.
    struct Case {
        QByteArray config;
        const char* pszClick;   // a radio button to click first, or null
        QString strTyped;       // null: the box is left alone
        const char* pszChecked;
        const char* pszWritten;
        QString strDir;
    };
    const QString strTemp = m_tmp.path() + "/private";
    // The option is read without regard to case and written back in capitals. Folders lose outer
    // spaces and the trailing slash: "/b/ " becomes "/b", but "/" stays "/". An empty or blank box
    // gives the temporary folder.
    const Case cases[] = {
        {"BACKUP_OPTION<<>>backup_add_bak\r\n", nullptr, {}, "1277", "BACKUP_ADD_BAK", strTemp},
        {"", nullptr, {}, "1276", "BACKUP_NO", strTemp},
        {"BACKUP_TO_DIRECTORY<<>>/stored/ \r\n", "1276", {}, "1276", "BACKUP_NO", "/stored"},
        {"BACKUP_OPTION<<>>BACKUP_TO_DIR\r\n", nullptr, "/b/ ", "1278", "BACKUP_TO_DIR", "/b"},
        {"", "1278", "/", "1278", "BACKUP_TO_DIR", "/"},
        {"BACKUP_OPTION<<>>BACKUP_TO_DIR\r\nBACKUP_TO_DIRECTORY<<>>/x\r\n", nullptr, "", "1278", "BACKUP_TO_DIR",
         strTemp},
        {"", "1278", "  ", "1278", "BACKUP_TO_DIR", strTemp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.toStdString() + " typed " + c.strTyped.toStdString());
        Start(c.config);
        // Taken before the sheet opens, since OK overwrites g_szBackupDir with the new folder.
        const QString strShown = g_szBackupDir;
        auto pSheet = Open(OPTIONS_TAB_BACKUP);
        QWidget* w = pSheet->GetPage(OPTIONS_TAB_BACKUP);
        EXPECT_EQ(Line(w, "1275")->text(), strShown);
        EXPECT_EQ(Line(w, "1275")->maxLength(), 256);
        if (c.pszClick)
            Find<QRadioButton>(w, c.pszClick)->click();
        EXPECT_TRUE(Find<QRadioButton>(w, c.pszChecked)->isChecked());
        EXPECT_EQ(Line(w, "1275")->isEnabled(), QByteArray(c.pszChecked) == "1278");
        if (!c.strTyped.isNull())
            Type(w, "1275", c.strTyped);
        ASSERT_TRUE(pSheet->OnOK());
        // Both keys are written whichever button is checked, so a folder is kept even while
        // backups do not go there.
        EXPECT_EQ(m_writes, Keys({"BACKUP_OPTION", "BACKUP_TO_DIRECTORY"}));
        EXPECT_EQ(m_values, (QStringList{c.pszWritten, c.strDir}));
        EXPECT_EQ(g_szBackupDir, c.strDir);
        EXPECT_EQ(g_nBackupOption, QByteArray(c.pszChecked) == "1278"   ? BACKUP_TO_DIR
                                   : QByteArray(c.pszChecked) == "1277" ? BACKUP_ADD_BAK
                                                                        : BACKUP_NO);
    }
}

TEST_F(BackupPrintPageTest, PrintPageShowsTheStartupDefaultsAndWritesOnlyItsKeys)
{
    // An explicit 0 leaves list 1085 blank. The keys missing from the file get the start-up
    // defaults instead, such as the file name and the page number checked below.
    Start("PRINT_HEADER_RIGHT_TOP<<>>0\r\n");
    CPropSheetOptions sheet("Options");
    sheet.SetOpenOnPrintPage();
    sheet.OnInitDialog();
    sheet.show();
    QWidget* w = sheet.GetPage(OPTIONS_TAB_PRINT);
    for (const char* pszBox : {"1283", "1109", "1110", "1111"})
        EXPECT_EQ(Line(w, pszBox)->text(), "0.30") << pszBox;
    EXPECT_TRUE(Check(w, "1284")->isChecked());
    EXPECT_TRUE(Check(w, "1237")->isChecked());
    EXPECT_EQ(Combo(w, "1084")->currentText(), "File name");
    EXPECT_EQ(Combo(w, "1085")->currentText(), "");
    EXPECT_EQ(Combo(w, "1086")->currentText(), "");
    EXPECT_EQ(Combo(w, "1087")->currentText(), "Page number");
    EXPECT_FALSE(sheet.GetApplyButton()->isEnabled());

    Choose(w, "1085", 3);
    // The header box governs lists 1084 and 1085 and the footer box governs 1087, so 1086 must
    // stay enabled while just the header is off.
    Check(w, "1284")->click();
    EXPECT_FALSE(Combo(w, "1084")->isEnabled());
    EXPECT_FALSE(Combo(w, "1085")->isEnabled());
    EXPECT_TRUE(Combo(w, "1086")->isEnabled());
    Check(w, "1237")->click();
    EXPECT_FALSE(Combo(w, "1087")->isEnabled());
    Check(w, "1284")->click();
    EXPECT_TRUE(Combo(w, "1085")->isEnabled());
    // The header is turned off again, so that the N and the choices of its disabled lists are what
    // OK has to store.
    Check(w, "1284")->click();
    Type(w, "1109", "1.5");
    ASSERT_TRUE(sheet.OnOK());
    EXPECT_EQ(m_writes, Keys({"PRINT_LEFT_MARGIN", "PRINT_TOP_MARGIN", "PRINT_RIGHT_MARGIN", "PRINT_BOTTOM_MARGIN",
                              "PRINT_HEADER", "PRINT_FOOTER", "PRINT_HEADER_LEFT_TOP", "PRINT_HEADER_RIGHT_TOP",
                              "PRINT_HEADER_LEFT_BOTTOM", "PRINT_HEADER_RIGHT_BOTTOM"}));
    // The lists are stored as row numbers: 1 is "File name", 3 is "Page number" and 0 is blank.
    // The choices are kept although header and footer are off, so turning them on later brings
    // them back. The margin 1.5 is stored as typed and not padded to 1.50.
    EXPECT_EQ(m_values, (QStringList{"0.30", "1.5", "0.30", "0.30", "N", "N", "1", "3", "0", "3"}));
}

TEST_F(BackupPrintPageTest, BadMarginsKeepTheUserOnThePrintPage)
{
    // The text for two margins and the one message expected. pszFocus names the box that must get
    // the focus, and is null when the page may be left.
    struct Case {
        QString strLeft;
        QString strTop;
        QString strMessage;   // empty: the page may be left
        const char* pszFocus;
    };
    // Both limits, 0 and 10, are allowed, and a leading space is ignored. Text that is no number,
    // an empty box included, gets the message without the range.
    const Case cases[] = {
        {"11", "0.30", "Enter a number between 0 and 10.", "1283"},
        {"abc", "0.30", "Enter a number.", "1283"},
        {"-1", "0.30", "Enter a number between 0 and 10.", "1283"},
        {"", "0.30", "Enter a number.", "1283"},
        {"0.30", "x", "Enter a number.", "1109"},
        {"0", "10", "", nullptr},
        {"0.30", " 2.5", "", nullptr},
    };
    // German writes a decimal comma. The margins are stored with a point, so "0.30" must be read
    // the same way there, and the messages must not change either.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.strLeft.toStdString() + " / " + c.strTop.toStdString() + " in " +
                         locale.name().toStdString());
            Start("");
            auto pSheet = Open(OPTIONS_TAB_PRINT);
            QWidget* w = pSheet->GetPage(OPTIONS_TAB_PRINT);
            Type(w, "1283", c.strLeft);
            Type(w, "1109", c.strTop);
            // A later bad box: only the first failure speaks.
            Type(w, "1111", c.strMessage.isEmpty() ? "0.30" : "11");
            // Clears the list before the attempt to leave. This also removes the message from the
            // previous case's OnApplyNow, which is not collected at the end of the loop.
            m_boxes.Take();
            pSheet->GetTabWidget()->setCurrentIndex(OPTIONS_TAB_COMPARE);
            if (c.strMessage.isEmpty()) {
                EXPECT_TRUE(m_boxes.Take().isEmpty());
                EXPECT_EQ(pSheet->GetTabWidget()->currentIndex(), OPTIONS_TAB_COMPARE);
                EXPECT_TRUE(pSheet->OnOK());
                continue;
            }
            EXPECT_EQ(m_boxes.Take(), QStringList{c.strMessage});
            EXPECT_EQ(pSheet->GetTabWidget()->currentIndex(), OPTIONS_TAB_PRINT);
            // The box at fault gets the focus. In the case with a bad top margin this is 1109,
            // although 1111 is bad as well: checking stops at the first failure.
            EXPECT_EQ(pSheet->focusWidget(), Line(w, c.pszFocus));
            // The move must be refused before the new page is shown. Had the Compare page been
            // loaded even briefly, it would count as shown and take part in the next OK.
            EXPECT_FALSE(pSheet->GetPage(OPTIONS_TAB_COMPARE)->IsInitialised());
            EXPECT_FALSE(pSheet->OnOK());
            EXPECT_EQ(m_boxes.Take(), QStringList{c.strMessage});
            EXPECT_FALSE(pSheet->OnApplyNow());
            EXPECT_TRUE(m_writes.isEmpty());
        }
    }
}

TEST_F(BackupPrintPageTest, CompareAndCodeCollapseShowTheValuesInForce)
{
    // Neither value can be used: 5 is below the minimum of 1000 and abc is no number. Start-up
    // therefore puts 1000000 in force for the first.
    Start("CMP_PREFETCHING_LINE_NUMBER<<>>5\r\nMAX_FILE_SIZE_FOR_CODE_COLLAPSE<<>>abc\r\n");
    // Set after start-up and found nowhere in the file, so a box showing 2000 can have taken it
    // only from memory.
    g_nMaxFileSizeForCodeCollapse = 2000;
    auto pSheet = Open(OPTIONS_TAB_COMPARE);
    pSheet->GetTabWidget()->setCurrentIndex(OPTIONS_TAB_CODE_COLLAPSE);
    QWidget* pCompare = pSheet->GetPage(OPTIONS_TAB_COMPARE);
    EXPECT_EQ(Line(pCompare, "1107")->text(), "1000000");
    EXPECT_FALSE(Check(pCompare, "1287")->isChecked());
    EXPECT_EQ(Line(pSheet->GetPage(OPTIONS_TAB_CODE_COLLAPSE), "1299")->text(), "2000");
    Type(pCompare, "1107", "5000");
    Check(pCompare, "1287")->click();
    ASSERT_TRUE(pSheet->OnOK());
    EXPECT_EQ(m_writes, Keys({"CMP_PREFETCHING_LINE_NUMBER", "CMP_COMPARE_MD5_VALUES",
                              "MAX_FILE_SIZE_FOR_CODE_COLLAPSE"}));
    EXPECT_EQ(m_values, (QStringList{"5000", "Y", "2000"}));
    // The base fixture does not reset this variable, so the test puts the default back itself.
    g_nMaxFileSizeForCodeCollapse = nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE;
}

class ColorPageTest : public OptionsSheetTest {
protected:
    // The cast relies on the page at OPTIONS_TAB_COLOR being a CPropPageColor. The sheet keeps the
    // page, so the pointer must not outlive it.
    CPropPageColor* Page(CPropSheetOptions& sheet)
    {
        return static_cast<CPropPageColor*>(sheet.GetPage(OPTIONS_TAB_COLOR));
    }
    // Reads the sample's colour from the palette of its frame, so the tests compare what is
    // displayed and not the page's own table.
    QColor Swatch(CPropSheetOptions& sheet)
    {
        return Find<QFrame>(Page(sheet), "1271")->palette().color(QPalette::Window);
    }
};

TEST_F(ColorPageTest, ListsTheColoursAndEditsTheWorkingCopy)
{
    // Set before the sheet opens, because the page works on a copy of the table. The unusual value
    // shows below that the chooser is offered the colour in use and not the default.
    g_crColors[14] = 0x123456;
    auto pSheet = Open(OPTIONS_TAB_COLOR);
    CPropPageColor* pPage = Page(*pSheet);
    auto* pList = Find<CListBoxVL>(pPage, "1014");
    ASSERT_EQ(pList->count(), COLOR_COUNT);
    EXPECT_EQ(pList->item(0)->text(), "The background color of the editor");
    EXPECT_EQ(pList->item(33)->text(), "The background color of different lines in the comparison window");
    EXPECT_EQ(pList->item(38)->text(), "The background color of the highlighted selected words");
    EXPECT_EQ(pList->currentRow(), 0);
    EXPECT_EQ(Swatch(*pSheet), ColorFromColorRef(g_crDefaultColors[0]));

    // Walking through the list updates the sample but changes no colour, so Apply has to stay
    // disabled.
    for (int nRow : {5, 14, 33})
        pList->setCurrentRow(nRow);
    EXPECT_EQ(Swatch(*pSheet), ColorFromColorRef(g_crDefaultColors[33]));
    EXPECT_FALSE(pSheet->GetApplyButton()->isEnabled());

    // Empty means that the user cancels the chooser. The lambda looks at it on each call, so the
    // test changes the outcome by assigning here and need not install another chooser.
    std::optional<uint32_t> answer;
    uint32_t crOffered = 0;
    SetColorChooserForTests([&](uint32_t crInitial, uint32_t& crChosen) {
        crOffered = crInitial;
        if (answer)
            crChosen = *answer;
        return answer.has_value();
    });
    pList->setCurrentRow(14);
    Click(pPage, "1212");
    EXPECT_EQ(crOffered, 0x123456u);
    EXPECT_FALSE(pSheet->GetApplyButton()->isEnabled());
    answer = 0x0000FF;
    Click(pPage, "1212");
    EXPECT_EQ(pPage->m_crColors[14], 0x0000FFu);
    // In a colour number the lowest byte is red, so 0x0000FF is pure red and not blue.
    EXPECT_EQ(Swatch(*pSheet), QColor(255, 0, 0));
    EXPECT_TRUE(pSheet->GetApplyButton()->isEnabled());
    pList->setCurrentRow(15);
    // The same value is checked below in its stored form: 0x808080 is 8421504 in decimal.
    answer = 0x808080;
    Click(pPage, "1212");

    // Apply writes all 39 as "%d"; Cancel then leaves the colours in use.
    Click(pSheet.get(), "ID_APPLY_NOW");
    // Just two colours were changed, yet the whole table is written. The first and last keys
    // belong to the first and last rows of the list.
    EXPECT_EQ(m_writes.size(), COLOR_COUNT);
    EXPECT_EQ(m_writes.first(), "COLOR_EDITOR_BACKGROUND");
    EXPECT_EQ(m_writes.last(), "COLOR_HIGHLIGHTED_SELECTED_WORDS_BACKGROUND");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("COLOR_EDITOR_TEXT_BLOCK_BACKGROUND"), "255");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("COLOR_EDITOR_TEXT_BLOCK_SHAPE"), "8421504");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("COLOR_EDITOR_BACKGROUND"), "16777215");
    EXPECT_EQ(pSheet->IsColorApplied(), 1);
    // Closing with Cancel after Apply: the new colours are in the file, but the table in use still
    // has the old ones, as the sheet does not write to it. The caller learns from IsColorApplied
    // that there are colours to take.
    pSheet->reject();
    EXPECT_EQ(g_crColors[14], 0x123456u);
    EXPECT_EQ(g_crColors[15], g_crDefaultColors[15]);
}

TEST_F(ColorPageTest, DefaultsThenCancelChangeNothingAndOkHandsBack)
{
    // Differs from the default 0, so the test can tell the reset working copy from the table in
    // use.
    g_crColors[COLOR_EDITOR_TEXT] = 0x00FF00;
    {
        auto pSheet = Open(OPTIONS_TAB_COLOR);
        Click(Page(*pSheet), "1213");
        EXPECT_EQ(Page(*pSheet)->m_crColors[COLOR_EDITOR_TEXT], g_crDefaultColors[COLOR_EDITOR_TEXT]);
        EXPECT_TRUE(pSheet->GetApplyButton()->isEnabled());
        // Defaults changes the working copy alone, so after Cancel nothing has been stored and the
        // table in use is as before.
        pSheet->reject();
        EXPECT_TRUE(m_writes.isEmpty());
        EXPECT_EQ(g_crColors[COLOR_EDITOR_TEXT], 0x00FF00u);
    }
    auto pSheet = Open(OPTIONS_TAB_COLOR);
    Click(Page(*pSheet), "1213");
    ASSERT_TRUE(pSheet->OnOK());
    EXPECT_EQ(pSheet->IsColorApplied(), 1);
    // GetColors points to COLOR_COUNT entries inside the sheet, so read them while the sheet still
    // exists.
    EXPECT_TRUE(std::equal(pSheet->GetColors(), pSheet->GetColors() + COLOR_COUNT, std::begin(g_crDefaultColors)));
    EXPECT_EQ(CGlobalComponent::GetConfigValue("COLOR_EDITOR_TEXT"), "0");
    // The sheet leaves the table in use to its caller.
    EXPECT_EQ(g_crColors[COLOR_EDITOR_TEXT], 0x00FF00u);
}

// The running program: "&Options..." opens the sheet on its first page;
// Apply sets the backup folder at once for the next save; OK reads the
// settings back with their ranges and takes the colours; "Print Page
// Setup..." opens it on the Print page.
TEST_F(OptionsSheetTest, TheCommandsOfTheRunningProgram)
{
    // The folders and environment variables must be in place before the application object is
    // created, so that it starts with them and keeps its files inside the test's folder.
    QDir().mkpath(m_tmp.path() + "/tmp");
    QDir().mkpath(m_tmp.path() + "/run");
    // The XDG rules ask for a runtime folder that only its owner can read, write and enter.
    QFile(m_tmp.path() + "/run").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
    QDir().mkpath(m_tmp.path() + "/share/Corvantis");
    // Chooses the theme whose line index background is changed further down. Under it that colour
    // is expected to end up in g_crLineIndexBackground too.
    WriteFileBytes(m_tmp.path() + "/share/Corvantis/CONFIG.DATA", "CORVANTIS_THEME<<>>OFFICE2007\r\n");
    const QString strBackups = m_tmp.path() + "/backups";
    QDir().mkpath(strBackups);
    const QString strDoc = m_tmp.path() + "/doc.txt";
    WriteFileBytes(strDoc, "old text\n");
    auto pApp = std::make_unique<CVorlindelApp>(QStringList());
    ASSERT_TRUE(pApp->InitInstance());
    CMainFrame* pFrame = GetMainFrame();
    ASSERT_NE(pFrame, nullptr);
    // The document has to be open before the options change: the later save must go through a view
    // that was already there and still use the new backup folder.
    ASSERT_NE(pApp->OpenOrActivateDocument(strDoc, 0), nullptr);
    SetColorChooserForTests([](uint32_t, uint32_t& crChosen) {
        crChosen = 0x0000FF;
        return true;
    });
    RunModal("CPropSheetOptions", [strBackups](QWidget* s) {
        auto* pTabs = s->findChild<QTabWidget*>();
        EXPECT_EQ(pTabs->currentIndex(), OPTIONS_TAB_EDIT);
        pTabs->setCurrentIndex(OPTIONS_TAB_BACKUP);
        QWidget* pBackup = pTabs->widget(OPTIONS_TAB_BACKUP);
        Find<QRadioButton>(pBackup, "1278")->click();
        Type(pBackup, "1275", strBackups + "/");
        // Checked while the sheet is still open: Apply must put the backup option and folder in
        // force itself, without waiting for the command handler that runs on after the sheet
        // closes. The slash typed at the end is gone from the folder.
        Click(s, "ID_APPLY_NOW");
        EXPECT_EQ(g_nBackupOption, BACKUP_TO_DIR);
        EXPECT_EQ(g_szBackupDir, strBackups);
        pTabs->setCurrentIndex(OPTIONS_TAB_COLOR);
        QWidget* pColor = pTabs->widget(OPTIONS_TAB_COLOR);
        // The colour constants are also the row numbers of the list.
        Find<CListBoxVL>(pColor, "1014")->setCurrentRow(COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2007);
        Click(pColor, "1212");
        pTabs->setCurrentIndex(OPTIONS_TAB_COMPARE);
        // Looked up inside its own page, because the Edit page has a box named 1107 too.
        Type(pTabs->widget(OPTIONS_TAB_COMPARE), "1107", "5000");
        pTabs->setCurrentIndex(OPTIONS_TAB_OTHERS);
        Type(s, "1306", "0");
        Click(s, "IDOK");
    }, [pFrame] { return pFrame->OnCommand(ID_OPTIONS); });
    // Here the table in use does change: after OK the command handler takes the colours out of the
    // sheet, which the sheet alone does not do.
    EXPECT_EQ(g_crColors[COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2007], 0x0000FFu);
    EXPECT_EQ(g_crLineIndexBackground, 0x0000FFu);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("SFTP_TIME_OUT"), "0");
    // The page accepts 0 and stores it, but reading the settings back leaves the 60 in force. The
    // prefetching number below, in contrast, takes effect at once.
    EXPECT_EQ(g_nSftpTimeOut, 60);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("CMP_PREFETCHING_LINE_NUMBER"), "5000");
    EXPECT_EQ(g_nCmpPrefetchingLineNumber, 5000);

    // The next save keeps the old text in the chosen folder.
    pFrame->GetActiveView()->GetTextEdit()->InsertText("new ", 4, 0);
    pFrame->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(ReadFileBytes(strDoc), "new old text\n");
    // The backup has the document's own file name and the contents from before the save, so it
    // must be made before the file is overwritten.
    EXPECT_EQ(ReadFileBytes(strBackups + "/doc.txt"), "old text\n");

    RunModal("CPropSheetOptions", [](QWidget* s) {
        auto* pTabs = s->findChild<QTabWidget*>();
        EXPECT_EQ(pTabs->currentIndex(), OPTIONS_TAB_PRINT);
        pTabs->setCurrentIndex(OPTIONS_TAB_COMPARE);
        // A new sheet shows the number accepted by the first one, so the value really reached the
        // running program. Cancel then closes the sheet without storing anything.
        EXPECT_EQ(Line(pTabs->widget(OPTIONS_TAB_COMPARE), "1107")->text(), "5000");
        Click(s, "IDCANCEL");
    }, [pFrame] { return pFrame->OnCommand(ID_PRINT_PAGE_SETUP); });
    // Shuts the program down while the test's folder and the fixture's hooks are still there,
    // before pApp is destroyed.
    pApp->ExitInstance();
}

} // namespace
