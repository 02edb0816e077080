// The pattern builder's two dialogs: the segment dialog's enabling, lists
// and refusals, and the builder's rows, references, moves, limit and result.

#include "search/ui/dlg_regex_input.h"
#include "search/ui/dlg_regex_input_segment.h"

#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <initializer_list>
#include <memory>

namespace {

using Segment = CDlgRegexInputSegment;
using Builder = CDlgRegexInput;

// qobject_cast gives null for a widget that is not a T, and the helpers below use the result
// unchecked. T must therefore be the control's class or a base of it: QAbstractButton serves radio
// buttons, check boxes and push buttons alike.
template <class T>
T* Get(const Segment& d, int nId)
{
    return qobject_cast<T*>(d.Control(nId));
}

void Click(const Segment& d, int nId) { Get<QAbstractButton>(d, nId)->click(); }
QString Shown(const Segment& d, int nId) { return Get<QLineEdit>(d, nId)->text(); }
// setText replaces the whole text at once and emits textChanged but not textEdited, so the dialog
// has to follow textChanged to notice it.
void Type(const Segment& d, int nId, const QString& s) { Get<QLineEdit>(d, nId)->setText(s); }
// nType is used as the row in the combo box, so the TYPE_ constants must equal the positions of
// the entries.
void ChooseType(const Segment& d, int nType) { Get<QComboBox>(d, Segment::IDC_CHARACTER_TYPE)->setCurrentIndex(nType); }

// The dialog is not executed here, so OnInitDialog is called by hand before a control is read. It
// stays hidden unless a test shows it.
std::unique_ptr<Segment> MakeSegment()
{
    auto p = std::make_unique<Segment>();
    p->OnInitDialog();
    return p;
}

// The enabled state of each control named, as a string of 0 and 1.
QString Enabled(const Segment& d, std::initializer_list<int> ids)
{
    // The digits come in the order of ids, so reordering a list changes the expected strings with
    // it.
    QString s;
    for (int nId : ids)
        s += d.Control(nId)->isEnabled() ? u'1' : u'0';
    return s;
}

TEST(SegmentDialog, EachKindEnablesItsControlsOnly)
{
    auto d = MakeSegment();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Add New Segment"));
    EXPECT_TRUE(Get<QRadioButton>(*d, Segment::IDC_CONSTANT_STRING)->isChecked());
    EXPECT_TRUE(Get<QCheckBox>(*d, Segment::IDC_CASE_SENSITIVE)->isChecked());
    EXPECT_EQ(Get<QComboBox>(*d, Segment::IDC_CHARACTER_TYPE)->count(), 16);
    EXPECT_EQ(Get<QComboBox>(*d, Segment::IDC_CHARACTER_TYPE)->currentText(),
              QStringLiteral("Any Characters Except CR/LF"));
    EXPECT_EQ(Get<QComboBox>(*d, Segment::IDC_OCCURRENCE)->currentText(),
              QStringLiteral("Match Zero or More Occurrences"));
    EXPECT_FALSE(d->Control(IDOK)->isEnabled());

    // Constant: string, case; class: type, list label and box, include,
    // exclude, clean, occurrences; strings: string, add, clean; then the
    // anchors, which every kind has.
    const std::initializer_list<int> ids = {
        Segment::IDC_STRING,      Segment::IDC_CASE_SENSITIVE, Segment::IDC_CHARACTER_TYPE,
        Segment::IDC_LIST_LABEL,  Segment::IDC_CHARACTER_EDIT, Segment::IDC_INCLUDE,
        Segment::IDC_EXCLUDE,     Segment::IDC_CLEAN_CHARACTERS, Segment::IDC_OCCURRENCE,
        Segment::IDC_ALTERNATIVE, Segment::IDC_ADD_STRING,     Segment::IDC_CLEAN_STRINGS,
        Segment::IDC_LINE_BEGIN,  Segment::IDC_LINE_END};
    // Digits 1 and 2 are the string and its case box, 13 and 14 the anchors.
    EXPECT_EQ(Enabled(*d, ids), QStringLiteral("11000000000011"));
    Click(*d, Segment::IDC_MATCH_CHARACTERS);
    // Digits 3, 6 and 9 are the type, include and the occurrences. The label and edit box stay off
    // because the default type takes no typed characters, and clean because nothing has been
    // included yet.
    EXPECT_EQ(Enabled(*d, ids), QStringLiteral("00100100100011"));
    ChooseType(*d, CRegexSegmentBuilder::TYPE_RANGE);
    EXPECT_EQ(Get<QLabel>(*d, Segment::IDC_LIST_LABEL)->text(), QStringLiteral("Characters Range:"));
    // A range needs typed characters, so digits 4 and 5, the label and its box, come on as well.
    EXPECT_EQ(Enabled(*d, ids), QStringLiteral("00111100100011"));
    ChooseType(*d, CRegexSegmentBuilder::TYPE_LIST);
    EXPECT_EQ(Get<QLabel>(*d, Segment::IDC_LIST_LABEL)->text(), QStringLiteral("Character List:"));
    Click(*d, Segment::IDC_MULTIPLE_STRINGS);
    // Case is shared with the constant kind and the occurrences with the class kind. Clean is on
    // here with no string added, unlike the clean button of the class list.
    EXPECT_EQ(Enabled(*d, ids), QStringLiteral("01000000111111"));
    Click(*d, Segment::IDC_CONSTANT_STRING);
    EXPECT_EQ(Enabled(*d, ids), QStringLiteral("11000000000011"));

    // "&Add" follows the segment text.
    Type(*d, Segment::IDC_STRING, QStringLiteral("a.b"));
    EXPECT_TRUE(d->Control(IDOK)->isEnabled());
    Click(*d, Segment::IDC_CASE_SENSITIVE);
    Click(*d, Segment::IDC_LINE_BEGIN);
    Click(*d, Segment::IDC_LINE_END);
    // Clearing the case box turns a.b into {a.b}?, and the anchors then put ^ in front and $
    // behind. With case kept the text stands bare, as the builder's a.b[0-9]*c shows.
    EXPECT_EQ(Shown(*d, Segment::IDC_SEGMENT), QStringLiteral("^{a.b}?$"));
    // The typed string and both anchors survive the change of kind, as the final text proves, yet
    // the anchors alone do not enable the button.
    Click(*d, Segment::IDC_MATCH_CHARACTERS);
    EXPECT_FALSE(d->Control(IDOK)->isEnabled()) << "no class yet";
    Click(*d, Segment::IDC_CONSTANT_STRING);
    Click(*d, IDOK);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->GetSegmentText(), QStringLiteral("^{a.b}?$"));
}

TEST(SegmentDialog, ClassListWithCleanAndExclude)
{
    auto d = MakeSegment();
    Click(*d, Segment::IDC_MATCH_CHARACTERS);
    ChooseType(*d, CRegexSegmentBuilder::TYPE_ANY);
    Click(*d, Segment::IDC_INCLUDE);
    // This type puts a bare | in the list. The next include then gives |0-9, without a second
    // separator.
    EXPECT_EQ(Shown(*d, Segment::IDC_CLASS_LIST), QStringLiteral("|"));
    EXPECT_TRUE(d->Control(Segment::IDC_CLEAN_CHARACTERS)->isEnabled());
    EXPECT_FALSE(d->Control(Segment::IDC_EXCLUDE)->isEnabled()) << "not for type 1";
    ChooseType(*d, 4);
    EXPECT_TRUE(d->Control(Segment::IDC_EXCLUDE)->isEnabled());
    Click(*d, Segment::IDC_INCLUDE);
    // The segment is the list in brackets followed by the sign of the occurrence, * by default.
    EXPECT_EQ(Shown(*d, Segment::IDC_SEGMENT), QStringLiteral("[|0-9]*"));
    ChooseType(*d, 8);
    Click(*d, Segment::IDC_EXCLUDE);
    // An excluded item joins the same list with ! before it. The doubled backslash is C++
    // escaping: the box holds a backslash and a t.
    EXPECT_EQ(Shown(*d, Segment::IDC_CLASS_LIST), QStringLiteral("|0-9|!\\t"));
    // The segment is rebuilt as soon as the occurrence changes, with no further include.
    Get<QComboBox>(*d, Segment::IDC_OCCURRENCE)->setCurrentIndex(CRegexSegmentBuilder::OCCURS_ONE_OR_MORE);
    EXPECT_EQ(Shown(*d, Segment::IDC_SEGMENT), QStringLiteral("[|0-9|!\\t]+"));
    EXPECT_TRUE(d->Control(IDOK)->isEnabled());
    Click(*d, Segment::IDC_CLEAN_CHARACTERS);
    EXPECT_EQ(Shown(*d, Segment::IDC_CLASS_LIST), QString());
    EXPECT_EQ(Shown(*d, Segment::IDC_SEGMENT), QString());
    // Type 8 is still chosen and could be excluded a moment ago, so it is the empty list that
    // turns exclude off.
    EXPECT_EQ(Enabled(*d, {Segment::IDC_CLEAN_CHARACTERS, Segment::IDC_EXCLUDE, IDOK}), QStringLiteral("000"));

    Click(*d, Segment::IDC_MULTIPLE_STRINGS);
    for (const char* p : {"cat", "dog"}) {
        Type(*d, Segment::IDC_ALTERNATIVE, QString::fromLatin1(p));
        Click(*d, Segment::IDC_ADD_STRING);
    }
    EXPECT_EQ(Shown(*d, Segment::IDC_ALTERNATIVES), QStringLiteral("cat|dog"));
    // The + was chosen for the class and carries over to the strings. Parentheses hold the
    // alternatives when case counts, braces when it does not.
    EXPECT_EQ(Shown(*d, Segment::IDC_SEGMENT), QStringLiteral("(cat|dog)+"));
    Click(*d, Segment::IDC_CASE_SENSITIVE);
    EXPECT_EQ(Shown(*d, Segment::IDC_SEGMENT), QStringLiteral("{cat|dog}+"));
    Click(*d, Segment::IDC_CLEAN_STRINGS);
    EXPECT_EQ(Shown(*d, Segment::IDC_ALTERNATIVES), QString());
    EXPECT_FALSE(d->Control(IDOK)->isEnabled());
}

TEST(SegmentDialog, RefusalsShowTheMessageAndFocusTheBox)
{
    // The two bad ranges differ: 09 has no dash, and -9 has nothing before the dash. Both get the
    // same message.
    const struct {
        int nType;  // -1: an alternative
        const char* edit;
        const char* message;
        int nFocus;
    } cases[] = {
        {CRegexSegmentBuilder::TYPE_LIST, "", "Character list can't be empty.", Segment::IDC_CHARACTER_EDIT},
        {CRegexSegmentBuilder::TYPE_RANGE, "", "Character range can't be empty.", Segment::IDC_CHARACTER_EDIT},
        {CRegexSegmentBuilder::TYPE_RANGE, "09", "Character range is invalid.", Segment::IDC_CHARACTER_EDIT},
        {CRegexSegmentBuilder::TYPE_RANGE, "-9", "Character range is invalid.", Segment::IDC_CHARACTER_EDIT},
        {-1, "", "String can't be empty.", Segment::IDC_ALTERNATIVE},
    };
    // A new dialog for each case keeps the text and focus of one refusal out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto d = MakeSegment();
        d->show();
        MessageRecorder boxes;
        if (c.nType < 0) {
            Click(*d, Segment::IDC_MULTIPLE_STRINGS);
            Click(*d, Segment::IDC_ADD_STRING);
        } else {
            Click(*d, Segment::IDC_MATCH_CHARACTERS);
            ChooseType(*d, c.nType);
            Type(*d, Segment::IDC_CHARACTER_EDIT, QString::fromLatin1(c.edit));
            // Focus goes to the button first, so the check below passes only if the refusal moved
            // it to the edit box. click() does not take the focus as a mouse press would.
            d->Control(Segment::IDC_INCLUDE)->setFocus();
            Click(*d, Segment::IDC_INCLUDE);
        }
        // Comparing the whole list also proves that exactly one box was shown.
        ASSERT_EQ(boxes.texts, QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(boxes.captions, QStringList{QStringLiteral("Error")});
        EXPECT_EQ(d->focusWidget(), d->Control(c.nFocus));
        EXPECT_EQ(Shown(*d, Segment::IDC_SEGMENT), QString());
    }
}

// ---- The builder ----

class BuilderDialog : public ::testing::Test {
protected:
    // The watchdog is only prepared here. AddSegment starts it around each segment dialog, so it
    // does not run during the rest of a test.
    BuilderDialog()
    {
        d.OnInitDialog();
        CloseModalWindowsOnTimeout(watchdog, "a segment dialog stayed open");
    }

    // "&Add Segment" with the segment dialog answered by choose; OK unless
    // choose leaves it disabled, then Cancel.
    void AddSegment(const std::function<void(Segment&)>& choose)
    {
        watchdog.start();
        // The answer has to be arranged before the click, because the click does not return until
        // the segment dialog is closed.
        WhenShown([choose](QWidget* w) {
            auto* pSegment = dynamic_cast<Segment*>(w);
            // A failed ASSERT leaves only this lambda, so the window would stay unanswered until
            // the watchdog ends it.
            ASSERT_NE(pSegment, nullptr);
            choose(*pSegment);
            // click() does nothing on a disabled button, so pressing OK without a segment would
            // leave the dialog open. Cancel closes it instead.
            QWidget* pOK = pSegment->Control(IDOK);
            Click(*pSegment, pOK->isEnabled() ? IDOK : IDCANCEL);
        });
        Button(Builder::IDC_ADD_SEGMENT)->click();
        watchdog.stop();
    }
    void AddConstant(const QString& s)
    {
        AddSegment([s](Segment& seg) { Type(seg, Segment::IDC_STRING, s); });
    }
    void AddAnyButLineEnds()
    {
        // The type is left at its default, Any Characters Except CR/LF, which the builder shows as
        // a plain *.
        AddSegment([](Segment& seg) {
            Click(seg, Segment::IDC_MATCH_CHARACTERS);
            Click(seg, Segment::IDC_INCLUDE);
        });
    }
    QPushButton* Button(int nId) const { return qobject_cast<QPushButton*>(d.Control(nId)); }
    QString Box(int nId) const { return qobject_cast<QLineEdit*>(d.Control(nId))->text(); }
    QTreeWidgetItem* Row(int i) const { return d.List()->topLevelItem(i); }
    // Texts are joined with a space, so the segments used with it should contain none.
    QString Column(int nColumn) const
    {
        QStringList texts;
        for (int i = 0; i < d.List()->topLevelItemCount(); ++i)
            texts << Row(i)->text(nColumn);
        return texts.join(u' ');
    }
    // One digit for each row from the top: 011 means that the second and third of three rows are
    // selected.
    QString Selected() const
    {
        QString s;
        for (int i = 0; i < d.List()->topLevelItemCount(); ++i)
            s += Row(i)->isSelected() ? u'1' : u'0';
        return s;
    }
    void Select(std::initializer_list<int> rows)
    {
        // setSelected adds to what is selected already, so the old selection is cleared first.
        d.List()->clearSelection();
        for (int i : rows)
            Row(i)->setSelected(true);
    }

    Builder d;
    QTimer watchdog;
};

TEST_F(BuilderDialog, RowsMakeThePatternAndTheirReferences)
{
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Input Regular Expression"));
    AddConstant(QStringLiteral("A"));
    AddSegment([](Segment&) {});  // nothing chosen: cancelled, no row
    AddAnyButLineEnds();
    AddConstant(QStringLiteral("Z"));
    // Column 0 holds the segments and column 1 their references. The pattern and target boxes are
    // these columns joined without a gap.
    EXPECT_EQ(Column(0), QStringLiteral("A * Z"));
    EXPECT_EQ(Column(1), QStringLiteral("%01 %02 %03"));
    EXPECT_EQ(Box(Builder::IDC_PATTERN), QStringLiteral("A*Z"));
    EXPECT_EQ(Box(Builder::IDC_TARGET), QStringLiteral("%01%02%03"));

    // References follow the position, not the segment: with the middle row gone, Z changes from
    // %03 to %02 and the target is rebuilt to match.
    Select({1});
    Button(Builder::IDC_DELETE)->click();
    EXPECT_EQ(Column(0), QStringLiteral("A Z"));
    EXPECT_EQ(Column(1), QStringLiteral("%01 %02"));
    EXPECT_EQ(Box(Builder::IDC_TARGET), QStringLiteral("%01%02"));
}

TEST_F(BuilderDialog, MovesKeepReferencesAndSelection)
{
    for (const char* p : {"a", "b", "c"})
        AddConstant(QString::fromLatin1(p));
    // The last row has nowhere to go, so order and selection both stay.
    Select({2});
    Button(Builder::IDC_MOVE_DOWN)->click();
    EXPECT_EQ(Column(0), QStringLiteral("a b c"));
    EXPECT_EQ(Selected(), QStringLiteral("001"));

    // Two neighbours move as a block: c passes above them, while a and b keep their order and stay
    // selected. The references stay in place, so c now has %01.
    Select({0, 1});
    d.show();
    Button(Builder::IDC_MOVE_DOWN)->click();
    EXPECT_EQ(Column(0), QStringLiteral("c a b"));
    EXPECT_EQ(Column(1), QStringLiteral("%01 %02 %03"));
    EXPECT_EQ(Selected(), QStringLiteral("011"));
    EXPECT_EQ(Box(Builder::IDC_PATTERN), QStringLiteral("cab"));
    EXPECT_EQ(d.focusWidget(), d.List());
    // No new selection is made: the rows left selected by the move down are the ones moved back.
    Button(Builder::IDC_MOVE_UP)->click();
    EXPECT_EQ(Column(0), QStringLiteral("a b c"));
    EXPECT_EQ(Selected(), QStringLiteral("110"));
}

TEST_F(BuilderDialog, SaveTakesTheEditedTargetAndTheBuiltPattern)
{
    AddConstant(QStringLiteral("a.b"));
    AddSegment([](Segment& seg) {
        Click(seg, Segment::IDC_MATCH_CHARACTERS);
        ChooseType(seg, 4);
        Click(seg, Segment::IDC_INCLUDE);
    });
    QLineEdit* pTarget = qobject_cast<QLineEdit*>(d.Control(Builder::IDC_TARGET));
    // A change of the list rebuilds the target string.
    pTarget->setText(QStringLiteral("lost"));
    AddConstant(QStringLiteral("c"));
    EXPECT_EQ(pTarget->text(), QStringLiteral("%01%02%03"));

    // The target is returned as edited, while the expression is put together from the rows, so the
    // text set in the pattern box has no effect.
    pTarget->setText(QStringLiteral("%02%01"));
    qobject_cast<QLineEdit*>(d.Control(Builder::IDC_PATTERN))->setText(QStringLiteral("ignored"));
    Button(IDOK)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.GetExpression(), QStringLiteral("a.b[0-9]*c"));
    EXPECT_EQ(d.GetTargetString(), QStringLiteral("%02%01"));
}

TEST_F(BuilderDialog, HundredRowsStopAddingButNotDeleting)
{
    for (int i = 0; i < 100; ++i)
        AddConstant(QStringLiteral("s%1").arg(i));
    ASSERT_EQ(d.List()->topLevelItemCount(), 100);
    // One and two digit numbers are padded to two places. The hundredth reference has three digits
    // and is put in braces.
    EXPECT_EQ(Row(98)->text(1), QStringLiteral("%99"));
    EXPECT_EQ(Row(99)->text(1), QStringLiteral("%{100}"));
    EXPECT_TRUE(Box(Builder::IDC_TARGET).endsWith(QStringLiteral("%98%99%{100}")));

    MessageRecorder boxes;
    Button(Builder::IDC_ADD_SEGMENT)->click();  // no segment dialog opens
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Regular expression number has exceeded the maximum number.")});
    EXPECT_EQ(boxes.captions, QStringList{QStringLiteral("Error")});
    EXPECT_EQ(d.List()->topLevelItemCount(), 100);

    // Emptied so that the later check covers just the move and the delete, which must work at the
    // limit without a message.
    boxes.Clear();
    Select({99});
    Button(Builder::IDC_MOVE_UP)->click();
    EXPECT_EQ(Row(98)->text(0), QStringLiteral("s99"));
    Select({0});
    Button(Builder::IDC_DELETE)->click();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(d.List()->topLevelItemCount(), 99);
    // After the move the last two rows are s99 and s98. Deleting s0 shifts them up by one, so the
    // last row has index 98 and the braces are gone.
    EXPECT_EQ(Row(98)->text(1), QStringLiteral("%99"));
}

} // namespace
