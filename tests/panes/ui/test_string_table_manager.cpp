// The string table manager: its flows over a working copy, its messages,
// Save and Cancel, and its command in the running program.

#include "panes/string_table.h"
#include "panes/ui/dlg_string_table_manager.h"

#include "app/startup_hooks.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "tests/panes/ui/manager_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

namespace {

// Builds one record in the table's file form. The lines end in CR LF, the value ends with "<<>>"
// and the after-text with "<<<>>>". Record("A", "a2", 0, "before", "after") gives "A", "a2", "0",
// "before<<>>" and "after<<<>>>" on five lines. Line breaks inside a value are not converted, so
// callers pass CR LF. No byte order mark is added; tests that work with a whole file put it in
// front.
QByteArray Record(const QString& strCategory, const QString& strName, int nFlag, const QString& strValue,
                  const QString& strAfter = QString())
{
    return (strCategory + "\r\n" + strName + "\r\n" + QString::number(nFlag) + "\r\n" + strValue + "<<>>\r\n" +
            strAfter + "<<<>>>\r\n")
        .toUtf8();
}

// The table as "category/name=flag:value|after" rows.
QStringList Rows(const CStringTable& table)
{
    QStringList rows;
    for (int c = 0; c < table.GetCategoryCount(); ++c) {
        const CStringTableCategory* p = table.GetCategory(c);
        // An empty category has no string to print, so it gets a row of its own and cannot vanish
        // from a comparison unnoticed.
        if (p->GetCount() == 0)
            rows << table.GetCategoryName(c) + "/";
        // One index reads all four parallel arrays, so an add, move or delete that shifted only
        // some of them shows up as a mixed row. String a2 of the fixture prints as
        // "A/a2=0:before|after".
        for (int s = 0; s < p->GetCount(); ++s)
            rows << table.GetCategoryName(c) + "/" + p->m_arrNames[s] + "=" + QString::number(p->m_arrFlags[size_t(s)]) +
                        ":" + p->m_arrValues[s] + "|" + p->m_arrAfterTexts[s];
    }
    return rows;
}

// Sets the check box as a click would (its rule runs).
void SetCheck(QWidget* w, bool bChecked)
{
    auto* pCheck = Find<QCheckBox>(w, "1179");
    // A click toggles, so it is sent only when the state differs. click() is used because
    // setChecked() would not emit the clicked signal.
    if (pCheck->isChecked() != bChecked)
        pCheck->click();
}

// Loads a small table into the global g_StringTable from memory, with a fresh temporary directory
// for the settings, so no data file exists until a test saves or writes one. A test passes Run a
// script that drives the open dialog by control id. Message boxes take their replies from
// m_boxes.answers in order, and their texts, captions and types pile up until Take() returns the
// texts and empties the record. After the dialog closes, the test compares g_StringTable and the
// file with what it expects.
class StringTableManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test body be skipped, so nothing runs against a directory
        // that could not be created.
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        FreeStringTable();
        // Five categories of one string each; A has two.
        LoadBytes(Record("A", "a1", 1, "va1") + Record("A", "a2", 0, "before", "after") + Record("B", "b1", 1, "vb") +
                  Record("C", "c1", 1, "vc") + Record("D", "d1", 1, "vd") + Record("E", "e1", 1, "ve"));
    }
    // The table is global and outlives the fixture, so it is emptied for the next test.
    void TearDown() override { FreeStringTable(); }

    static void LoadBytes(const QByteArray& bytes)
    {
        // The old table goes first, so that the new one holds just the given records. Tests call
        // this while the fixture's table is still loaded.
        FreeStringTable();
        LoadStringTableFromData(bytes.constData(), size_t(bytes.size()));
    }

    QString DataFile() const { return g_szDataDir + "/STRING_TABLE.DATA"; }

    // Returns what DoModal returns: IDOK after Save (button 1), IDCANCEL after Cancel (button 2).
    // Each script has to end by closing the dialog. The same m_dlg object is opened again when a
    // test calls Run more than once, so an opening must not depend on what the previous one left
    // behind.
    int Run(std::function<void(QWidget*)> script)
    {
        return RunModal("CDlgStringTableManager", std::move(script), [this] { return m_dlg.DoModal(); });
    }

    QTemporaryDir m_tmp;
    ScriptedBoxes m_boxes;
    CDlgStringTableManager m_dlg;
};

TEST_F(StringTableManagerTest, OpensOnTheFirstStringAndFollowsTheLists)
{
    const int nResult = Run([this](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Edit String Table");
        // List 1168 holds the categories and 1464 the strings of the chosen one. The fields are
        // 1108 for the category, 1107 for the name, 1172 for the value and 1178 for the
        // after-text.
        EXPECT_EQ(Rows(List(w, "1168")), (QStringList{"A", "B", "C", "D", "E"}));
        EXPECT_EQ(Rows(List(w, "1464")), (QStringList{"a1", "a2"}));
        EXPECT_EQ(Line(w, "1108")->text(), "A");
        EXPECT_EQ(Line(w, "1107")->text(), "a1");
        EXPECT_EQ(Multi(w, "1172")->GetText(), "va1");

        ClickRow(List(w, "1464"), 1);
        EXPECT_EQ(Line(w, "1107")->text(), "a2");
        EXPECT_EQ(Multi(w, "1172")->GetText(), "before");
        EXPECT_EQ(Multi(w, "1178")->GetText(), "after");

        // Choosing a category refills the string list and also loads its first string into the
        // fields, without a click in the second list.
        ClickRow(List(w, "1168"), 2);
        EXPECT_EQ(Rows(List(w, "1464")), QStringList{"c1"});
        EXPECT_EQ(Line(w, "1108")->text(), "C");
        EXPECT_EQ(Multi(w, "1172")->GetText(), "vc");
        EXPECT_TRUE(m_boxes.Take().isEmpty());
        Click(w, "2");
    });
    EXPECT_EQ(nResult, IDCANCEL);
}

TEST_F(StringTableManagerTest, AddModifyAndDeleteChangeTheWorkingCopyAndSaveWritesIt)
{
    // The answers are used up in this order: three error boxes (one refused Add, two refused
    // Modifies), then No and Yes for deleting strings, then No and Yes for deleting categories. An
    // extra or lost box would shift the later answers.
    m_boxes.answers = {IDOK, IDOK, IDOK, IDNO, IDYES, IDNO, IDYES};
    const int nResult = Run([this](QWidget* w) {
        // A new category with a string that wraps the selection.
        Type(w, "1108", "New");
        Type(w, "1107", "wrap");
        // The dialog opened on a1, whose flag is 1, so this click clears the box. It has to come
        // before the paste into 1178, which is disabled while the box is checked.
        Find<QCheckBox>(w, "1179")->click();
        Paste(w, "1172", "<b>\nsecond");
        Paste(w, "1178", "</b>");
        Click(w, "1173");
        // A new category goes to the end of the list, and the string list switches to it.
        EXPECT_EQ(Rows(List(w, "1168")).last(), "New");
        EXPECT_EQ(Rows(List(w, "1464")), QStringList{"wrap"});
        Click(w, "1173");
        EXPECT_EQ(m_boxes.Take(), QStringList{"The string to add already exists!"});

        // Modify keeps the name and takes value, after-text and flag.
        Type(w, "1108", "A");
        Type(w, "1107", "a2");
        // The box is still clear from the added string, so this click checks it. That also empties
        // the after-text, which is why a2 ends as "A/a2=1:replaced|" with nothing after the bar.
        Find<QCheckBox>(w, "1179")->click();
        Paste(w, "1172", "replaced");
        Click(w, "1174");
        // A missing category and a missing name in an existing category give the same message, so
        // both are tried.
        Type(w, "1108", "Nope");
        Click(w, "1174");
        Type(w, "1108", "A");
        Type(w, "1107", "nope");
        Click(w, "1174");
        EXPECT_EQ(m_boxes.Take(), (QStringList{"The string to modify doesn't exist!", "The string to modify doesn't exist!"}));

        // Delete strings of A: No keeps them, Yes removes the selected.
        ClickRow(List(w, "1168"), 0);
        ClickRow(List(w, "1464"), 0);
        Click(w, "1467");
        EXPECT_EQ(Rows(List(w, "1464")), (QStringList{"a1", "a2"}));
        Click(w, "1467");
        EXPECT_EQ(Rows(List(w, "1464")), QStringList{"a2"});
        EXPECT_EQ(Line(w, "1107")->text(), "") << "the fields are cleared";
        // Read straight from the record, because Take() would empty it before the captions and
        // types are compared.
        EXPECT_EQ(m_boxes.texts, (QStringList{"Are you sure to delete the selected strings?",
                                              "Are you sure to delete the selected strings?"}));
        EXPECT_EQ(m_boxes.captions, (QStringList{"Corvantis", "Corvantis"}));
        EXPECT_EQ(m_boxes.types, (std::vector<unsigned>{MB_YESNO, MB_YESNO}));
        m_boxes.Take();

        // Delete categories B and C: No, then Yes.
        ClickRow(List(w, "1168"), 1);
        // Control adds row 2 to the selection, so B and C are deleted with one question.
        ClickRow(List(w, "1168"), 2, Qt::ControlModifier);
        Click(w, "1463");
        EXPECT_EQ(List(w, "1168")->GetCount(), 6);
        Click(w, "1463");
        EXPECT_EQ(Rows(List(w, "1168")), (QStringList{"A", "D", "E", "New"}));
        EXPECT_EQ(m_boxes.Take(), (QStringList{"Are you sure to delete the selected categories?",
                                               "Are you sure to delete the selected categories?"}));
        EXPECT_EQ(Rows(g_StringTable).size(), 6) << "the saved table waits for Save";
        // Save also stores what the fields hold, so the expected rows show too that nothing of the
        // deleted B and C comes back through them.
        Click(w, "1");
    });
    EXPECT_EQ(nResult, IDOK);
    // The value was pasted with a bare line feed and is stored with CR LF.
    const QStringList expected{"A/a2=1:replaced|", "D/d1=1:vd|", "E/e1=1:ve|", "New/wrap=0:<b>\r\nsecond|</b>"};
    EXPECT_EQ(Rows(g_StringTable), expected);
    // The file is a UTF-8 byte order mark followed by the records in table order.
    EXPECT_EQ(ReadFileBytes(DataFile()), "\xEF\xBB\xBF" + Record("A", "a2", 1, "replaced") + Record("D", "d1", 1, "vd") +
                                             Record("E", "e1", 1, "ve") +
                                             Record("New", "wrap", 0, "<b>\r\nsecond", "</b>"));
}

TEST_F(StringTableManagerTest, EveryRefusalShowsItsMessageAndChangesNothing)
{
    // Each case has a single fault, and the cases are spread over Add (1173), Modify (1174) and
    // Save (1). Category "c" is not in the table, yet Modify complains about the empty name, so
    // the fields are checked before the lookup.
    const struct {
        const char* pszCategory;
        const char* pszName;
        const char* pszValue;
        const char* pszAfter;
        const char* pszButton;
        const char* pszMessage;
    } cases[] = {
        {"", "n", "v", "", "1173", "Category name can't be empty!"},
        {"c", "", "v", "", "1174", "String name can't be empty!"},
        {"c", "n", "", "", "1", "String value can't be empty!"},
        {"c", "n", "v<<>>\nx", "", "1173", "The string can't contain \"<<>>\" or \"<<<>>>\" at the end of a line!"},
        {"A", "a1", "v", "a<<<>>>\nb", "1174", "The string can't contain \"<<>>\" or \"<<<>>>\" at the end of a line!"},
        {"c<<<>>>", "n", "v", "", "1", "The string can't contain \"<<>>\" or \"<<<>>>\" at the end of a line!"},
    };
    const int nResult = Run([&](QWidget* w) {
        // All cases share one open dialog, so each one overwrites all the fields the case before
        // it filled.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pszButton) + " " + c.pszMessage);
            // A checked box would disable the after-text field, and the case with a marker in that
            // field could not be set up.
            SetCheck(w, false);
            Type(w, "1108", c.pszCategory);
            Type(w, "1107", c.pszName);
            Paste(w, "1172", c.pszValue);
            Paste(w, "1178", c.pszAfter);
            Click(w, c.pszButton);
            EXPECT_EQ(m_boxes.texts, QStringList{c.pszMessage});
            EXPECT_EQ(m_boxes.captions, QStringList{"Error"});
            EXPECT_EQ(m_boxes.types, std::vector<unsigned>{MB_OK | MB_ICONERROR});
            m_boxes.Take();
            EXPECT_TRUE(w->isVisible());
            // Still the five loaded categories: "c" was not added by any refused button.
            EXPECT_EQ(List(w, "1168")->GetCount(), 5);
        }
        // Nothing selected.
        List(w, "1168")->clearSelection();
        List(w, "1464")->clearSelection();
        // The order matches the messages below: delete categories, delete strings, move categories
        // (1175, 1176), move strings (1465, 1466).
        for (const char* pszButton : {"1463", "1467", "1175", "1176", "1465", "1466"})
            Click(w, pszButton);
        EXPECT_EQ(m_boxes.Take(), (QStringList{"Please select categories to delete!", "Please select strings to delete!",
                                               "Please select categories to move!", "Please select categories to move!",
                                               "Please select strings to move!", "Please select strings to move!"}));
        // Enter in a single-line field is Cancel (nothing changed: no
        // question).
        QTest::keyClick(Line(w, "1107"), Qt::Key_Return);
    });
    EXPECT_EQ(nResult, IDCANCEL);
    // Take() emptied the record before Enter was pressed, so a question about saving would show up
    // here. Refused edits and text typed into the fields do not count as a change.
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

TEST_F(StringTableManagerTest, MovesShiftSelectedBlocksAndKeepThemSelected)
{
    const int nResult = Run([](QWidget* w) {
        CManagerList* pCategories = List(w, "1168");
        ClickRow(pCategories, 1);
        // Shift extends the selection from row 1 to row 2, which makes B and C one block.
        ClickRow(pCategories, 2, Qt::ShiftModifier);
        Click(w, "1175");
        EXPECT_EQ(Rows(pCategories), (QStringList{"B", "C", "A", "D", "E"}));
        EXPECT_EQ(SelectedRows(pCategories), (std::vector<int>{0, 1}));
        EXPECT_EQ(Line(w, "1108")->text(), "B") << "the category above the block";
        Click(w, "1175");
        EXPECT_EQ(Rows(pCategories), (QStringList{"B", "C", "A", "D", "E"})) << "a block at the top stays";
        // The block is at rows 0 and 1 of five, so three steps bring it to rows 3 and 4. The
        // fourth finds it at the bottom and changes nothing.
        Click(w, "1176");
        Click(w, "1176");
        Click(w, "1176");
        Click(w, "1176");
        EXPECT_EQ(Rows(pCategories), (QStringList{"A", "D", "E", "B", "C"}));
        EXPECT_EQ(SelectedRows(pCategories), (std::vector<int>{3, 4}));

        // Strings move within their category, with the category's lists.
        ClickRow(pCategories, 0);
        CManagerList* pStrings = List(w, "1464");
        ClickRow(pStrings, 1);
        Click(w, "1465");
        EXPECT_EQ(Rows(pStrings), (QStringList{"a2", "a1"}));
        EXPECT_EQ(SelectedRows(pStrings), std::vector<int>{0});
        // Row 1 is now a1. Its value shows that the text moved along with the name.
        ClickRow(pStrings, 1);
        EXPECT_EQ(Multi(w, "1172")->GetText(), "va1");
        Click(w, "1");
    });
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(Rows(g_StringTable), (QStringList{"A/a2=0:before|after", "A/a1=1:va1|", "D/d1=1:vd|", "E/e1=1:ve|",
                                                "B/b1=1:vb|", "C/c1=1:vc|"}));
}

TEST_F(StringTableManagerTest, TheCheckBoxRuleTheLimitsAndTheKeysOfTheFields)
{
    const int nResult = Run([](QWidget* w) {
        auto* pCheck = Find<QCheckBox>(w, "1179");
        QLabel* pValueLabel = Find<QLabel>(w, "1171");
        CCrLfEdit* pAfter = Multi(w, "1178");
        ClickRow(List(w, "1464"), 1);
        EXPECT_FALSE(pCheck->isChecked());
        EXPECT_EQ(pValueLabel->text(), "String before Selection:");
        EXPECT_TRUE(pAfter->isEnabled());
        EXPECT_EQ(pAfter->GetText(), "after");
        // The point is near the left edge, on the box itself. The middle of a wide check box can
        // lie beyond its label, where a click has no effect.
        QTest::mouseClick(pCheck, Qt::LeftButton, {}, QPoint(5, pCheck->height() / 2));
        EXPECT_TRUE(pCheck->isChecked());
        EXPECT_EQ(pValueLabel->text(), "String Value:");
        EXPECT_FALSE(pAfter->isEnabled());
        EXPECT_FALSE(Find<QLabel>(w, "1180")->isEnabled());
        // Checking the box drops the after-text as well as disabling its field.
        EXPECT_EQ(pAfter->GetText(), "");

        // Typing stops at the limits; a line break counts as CR LF.
        Type(w, "1108", "");
        // Keys arrive one at a time, so the first 100 are taken and only the last is refused,
        // unlike the single insert of 101 characters below.
        QTest::keyClicks(Line(w, "1108"), QString(101, u'c'));
        EXPECT_EQ(Line(w, "1108")->text().size(), 100);
        Type(w, "1107", QString(101, u'n'));
        EXPECT_EQ(Line(w, "1107")->text(), "a2") << "an insert over the limit is refused whole";
        Line(w, "1107")->insert("one\r\ntwo");
        EXPECT_EQ(Line(w, "1107")->text(), "a2") << "names stay on one line";
        // 3998 characters plus CR LF make 4000, the limit, so none of "xyz" fits. If the break
        // counted as one character, the "x" would still go in.
        Paste(w, "1172", QString(3998, u'v'));
        QTest::keyClick(Multi(w, "1172"), Qt::Key_Return);
        QTest::keyClicks(Multi(w, "1172"), "xyz");
        EXPECT_EQ(Multi(w, "1172")->GetText(), QString(3998, u'v') + "\r\n");
        Paste(w, "1172", "first");
        QTest::keyClick(Multi(w, "1172"), Qt::Key_Return);
        QTest::keyClicks(Multi(w, "1172"), "second");
        EXPECT_EQ(Multi(w, "1172")->GetText(), "first\r\nsecond") << "Enter makes a new line";
        EXPECT_TRUE(w->isVisible());
        Click(w, "2");
    });
    EXPECT_EQ(nResult, IDCANCEL);
}

TEST_F(StringTableManagerTest, AddRefusesThe10001stCategoryAndString)
{
    // Fills both limits at once. The first loop makes the full number of categories with one
    // string "n" each; the second starts at 1 because C0 already has that string, so C0 ends with
    // exactly the maximum.
    QByteArray bytes;
    for (int i = 0; i < nMAX_STRING_CATEGORIES; ++i)
        bytes += Record("C" + QString::number(i), "n", 1, "v");
    for (int i = 1; i < nMAX_STRINGS_PER_CATEGORY; ++i)
        bytes += Record("C0", "n" + QString::number(i), 1, "v");
    LoadBytes(bytes);
    const int nResult = Run([this](QWidget* w) {
        Type(w, "1108", "one more");
        Type(w, "1107", "n");
        Paste(w, "1172", "v");
        Click(w, "1173");
        Type(w, "1108", "C0");
        // The names in C0 run up to n9999, so this one is free and the refusal comes from the
        // limit, not from a duplicate.
        Type(w, "1107", "n10000");
        Click(w, "1173");
        EXPECT_EQ(m_boxes.Take(), (QStringList{"Category number has exceeded the maximum number.",
                                               "String number has exceeded the maximum number."}));
        // C1 has one string. The name and value still in the fields are added to it, since the
        // string limit counts per category.
        Type(w, "1108", "C1");
        Click(w, "1173");
        EXPECT_TRUE(m_boxes.Take().isEmpty()) << "other categories still take strings";
        // The successful Add is a change, so Cancel asks, and No drops it. The count of 1 for C1
        // below confirms that the saved table did not get the string.
        m_boxes.answers = {IDNO};
        Click(w, "2");
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(g_StringTable.GetCategoryCount(), nMAX_STRING_CATEGORIES);
    EXPECT_EQ(g_StringTable.GetStringCount(1), 1);
}

TEST_F(StringTableManagerTest, SaveTakesWhatTheFieldsHoldAndAlwaysRewritesTheFile)
{
    const struct {
        const char* pszCase;
        const char* pszCategory;
        const char* pszName;
        const char* pszValue;
        // Only the leading rows of the saved table, those of category A, are compared. B to E
        // follow them.
        QStringList rowsOfA;
    } cases[] = {
        {"existing name updates", "A", "a1", "new", {"A/a1=1:new|", "A/a2=0:before|after"}},
        {"new name adds", "A", "a3", "three", {"A/a1=1:va1|", "A/a2=0:before|after", "A/a3=1:three|"}},
        {"empty fields only commit", "", "", "", {"A/a1=1:va1|", "A/a2=0:before|after"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // The previous case saved into the global table, so the fixture's content is loaded again.
        // The temporary directory stays the same.
        SetUp();
        // With the old file gone, the bytes read below can only come from this Save, also in the
        // case where nothing was changed.
        QFile::remove(DataFile());
        const int nResult = Run([&](QWidget* w) {
            // All cases expect flag 1 for the string they store, so the box is set whatever state
            // the dialog opens in.
            SetCheck(w, true);
            Type(w, "1108", c.pszCategory);
            Type(w, "1107", c.pszName);
            Paste(w, "1172", c.pszValue);
            Click(w, "1");
        });
        EXPECT_EQ(nResult, IDOK);
        EXPECT_EQ(Rows(g_StringTable).mid(0, c.rowsOfA.size()), c.rowsOfA);
        // The first three bytes of the formatted table are replaced by a literal byte order mark,
        // so the mark itself is checked and not just compared with the formatter's own output.
        EXPECT_EQ(ReadFileBytes(DataFile()), "\xEF\xBB\xBF" + FormatStringTable(g_StringTable).mid(3));
        EXPECT_TRUE(m_boxes.Take().isEmpty());
    }

    // A failed write keeps the old file, says so, and still ends with OK.
    WriteFileBytes(DataFile(), "old");
    FailWritesAfter(0);
    const int nResult = Run([](QWidget* w) {
        // Only the name is changed. Category A, value "va1" and flag 1 are still those of a1, on
        // which the dialog opened, which gives the row "A/a9=1:va1|".
        Type(w, "1107", "a9");
        Click(w, "1");
    });
    // Cleared before the checks, so that the fault does not reach later file writes.
    ClearWriteFaults();
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(m_boxes.texts, QStringList{"Fail to open and write to the output file."});
    EXPECT_EQ(m_boxes.captions, QStringList{"Error"});
    EXPECT_EQ(ReadFileBytes(DataFile()), "old");
    EXPECT_TRUE(Rows(g_StringTable).contains("A/a9=1:va1|")) << "the table in memory has the new content";
}

TEST_F(StringTableManagerTest, CancelAfterAChangeAsksYesKeepsTheEditsNoDropsThem)
{
    // The first Yes confirms the delete, the second answers the question on Cancel, and No answers
    // the one on Escape.
    m_boxes.answers = {IDYES, IDYES, IDNO};
    const int nResult = Run([this](QWidget* w) {
        ClickRow(List(w, "1168"), 1);
        Click(w, "1463");
        Click(w, "2");
        // Yes does not save: it returns to the dialog with the edits in place, and the user still
        // has to press Save.
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(Rows(List(w, "1168")), (QStringList{"A", "C", "D", "E"}));
        QTest::keyClick(w, Qt::Key_Escape);
        // The first text is the delete question, so it is skipped.
        EXPECT_EQ(m_boxes.texts.mid(1), (QStringList{"You have made change to the string table. Do you want to save your changes?",
                                                     "You have made change to the string table. Do you want to save your changes?"}));
        EXPECT_EQ(m_boxes.captions.last(), "Corvantis");
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(Rows(g_StringTable).size(), 6);
    // The fixture's table came from memory, so a file here would mean that one of the two answers
    // had saved.
    EXPECT_FALSE(QFile::exists(DataFile()));
    // Opening the same dialog object again shows B once more, so the working copy is taken anew
    // from the saved table.
    Run([](QWidget* w) {
        EXPECT_EQ(Rows(List(w, "1168")), (QStringList{"A", "B", "C", "D", "E"}));
        Click(w, "2");
    });
}

// The running program: the hooks load the table at start-up, command 32863
// opens the manager, and exit frees both tables.
TEST_F(StringTableManagerTest, TheCommandOfTheRunningProgramEditsTheLoadedTable)
{
    // The fixture's table is removed so that the rows seen after start-up can only come from the
    // file.
    FreeStringTable();
    QDir().mkpath(m_tmp.path() + "/tmp");
    QDir().mkpath(m_tmp.path() + "/run");
    // Qt expects the runtime directory to be accessible to its owner alone and warns about wider
    // permissions.
    QFile(m_tmp.path() + "/run").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The variables are set before the application object exists, so that start-up already sees
    // them. They stay set for the rest of the process.
    setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
    const QString strData = m_tmp.path() + "/share/Corvantis";
    QDir().mkpath(strData);
    // The file has to be in place before InitInstance, which loads it.
    WriteFileBytes(strData + "/STRING_TABLE.DATA", "\xEF\xBB\xBF" + Record("Saved", "s", 1, "v"));
    auto pApp = std::make_unique<CVorlindelApp>(QStringList());
    ASSERT_TRUE(pApp->InitInstance());
    EXPECT_EQ(Rows(g_StringTable), QStringList{"Saved/s=1:v|"});
    CMainFrame* pFrame = GetMainFrame();
    ASSERT_NE(pFrame, nullptr);
    // Calls RunModal directly, because here the frame's command opens the dialog and not the
    // fixture's m_dlg.
    const int nResult = RunModal("CDlgStringTableManager", [](QWidget* w) {
        EXPECT_EQ(Rows(List(w, "1168")), QStringList{"Saved"});
        // The category and the check box keep the values of the string the dialog opened on, so
        // Save adds "Saved/t" with flag 1.
        Type(w, "1107", "t");
        Paste(w, "1172", "typed");
        Click(w, "1");
    }, [pFrame] { return pFrame->OnCommand(ID_EDIT_STRING_TABLE); });
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(Rows(g_StringTable), (QStringList{"Saved/s=1:v|", "Saved/t=1:typed|"}));
    // Shows that categories are counted while the program runs. Without this, the zero after exit
    // would prove nothing.
    EXPECT_GT(CStringTableCategory::GetLiveCount(), 0);
    pApp->ExitInstance();
    pApp.reset();
    EXPECT_EQ(CStringTableCategory::GetLiveCount(), 0);
    EXPECT_EQ(g_StringTable.GetCategoryCount(), 0);
}

} // namespace
