// The change-encoding dialog: its lists by the window's format word, the
// relabel-only box, what OK packs and what Cancel leaves.

#include "../../support/offscreen_test_main.h"
#include "document/ui/dlg_change_file_format.h"
#include "editor/encoding_change.h"
#include "platform/message_box.h"
#include "text/file_format.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Looks a control up by its numeric id, written in decimal as the widget's object name. A wrong id
// or type records a failure with the id and returns null. EXPECT is used because ASSERT returns
// without a value and so fits void functions alone.
template <class T>
T* Control(QWidget& dlg, int nID)
{
    T* p = dlg.findChild<T*>(QString::number(nID));
    EXPECT_NE(p, nullptr) << nID;
    return p;
}

QStringList Items(QComboBox* p)
{
    QStringList out;
    for (int i = 0; i < p->count(); ++i)
        out << p->itemText(i);
    return out;
}

// Picks an entry as a user does, so the dialog's handler runs.
void Pick(QComboBox* p, int nIndex)
{
    p->setCurrentIndex(nIndex);
    // Setting the index in code does not emit activated, which Qt keeps for user choices, so it is
    // emitted by hand. The index is set first, so a handler that reads the box sees the new entry.
    emit p->activated(nIndex);
}

// One dialog and pointers to its controls. The pointers stay null until Open runs, so a test has
// to call Open before it uses them.
class ChangeFileFormatTest : public ::testing::Test {
protected:
    // The format is static state of the dialog class, and OnInitDialog sets the lists from it, so
    // SetFormat has to come first.
    void Open(uint32_t nFormat)
    {
        CDlgChangeFileFormat::SetFormat(nFormat);
        dlg.OnInitDialog();
        dlg.show();
        encoding = Control<QComboBox>(dlg, IDC_CHANGE_ENCODING);
        bom = Control<QComboBox>(dlg, IDC_CHANGE_BOM);
        lineEnd = Control<QComboBox>(dlg, IDC_CHANGE_LINE_END);
        relabel = Control<QCheckBox>(dlg, IDC_RELABEL_ONLY);
        changeAll = Control<QCheckBox>(dlg, IDC_CHANGE_ALL_FILES);
        ok = Control<QPushButton>(dlg, IDOK);
    }

    // Built with the fixture, before a format is set, so a test can still prepare it ahead of
    // Open, as the hidden-box test does.
    CDlgChangeFileFormat dlg;
    QComboBox* encoding = nullptr;
    QComboBox* bom = nullptr;
    QComboBox* lineEnd = nullptr;
    QCheckBox* relabel = nullptr;
    QCheckBox* changeAll = nullptr;
    QPushButton* ok = nullptr;
};

TEST_F(ChangeFileFormatTest, MarkListFollowsTheEncoding)
{
    // A format word with the mark entry it should select. UTF-16 gives YES and ANSI gives NO
    // whatever mark the word carries, both with the list disabled. UTF-8 alone keeps the word's
    // own mark and leaves the list open.
    struct Case {
        uint32_t nFlags;
        int nBom;
        bool bEnabled;
    };
    // Other bits of the flag word are not read.
    const Case cases[] = {
        {0x8000u | MakeFileFormat(ENCODING_UTF16LE, BOM_NONE, LINE_END_DOS), BOM_WITH_MARK, false},
        {MakeFileFormat(ENCODING_UTF16BE, BOM_NONE, LINE_END_UNIX), BOM_WITH_MARK, false},
        {MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_MAC), BOM_NONE, true},
        {MakeFileFormat(ENCODING_UTF8, BOM_WITH_MARK, LINE_END_MAC), BOM_WITH_MARK, true},
        {MakeFileFormat(ENCODING_ANSI, BOM_WITH_MARK, LINE_END_DOS), BOM_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nFlags);
        CDlgChangeFileFormat one;
        CDlgChangeFileFormat::SetFormat(c.nFlags);
        one.OnInitDialog();
        auto* pBom = Control<QComboBox>(one, IDC_CHANGE_BOM);
        EXPECT_EQ(Items(pBom), QStringList({"NO", "YES"}));
        EXPECT_EQ(pBom->currentIndex(), c.nBom);
        EXPECT_EQ(pBom->isEnabled(), c.bEnabled);
        // The unpacked encoding serves directly as the list position, so the order of the entries
        // has to match the encoding constants. The same holds for the line ends below.
        EXPECT_EQ(Control<QComboBox>(one, IDC_CHANGE_ENCODING)->currentIndex(), GetFormatEncoding(c.nFlags));
        EXPECT_EQ(Control<QComboBox>(one, IDC_CHANGE_LINE_END)->currentIndex(), GetFormatLineEnd(c.nFlags));
    }
}

TEST_F(ChangeFileFormatTest, RelabelOnlyOffersAnsiAndUtf8AndUntickingOffersFourAgain)
{
    Open(MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_DOS));
    EXPECT_EQ(Items(encoding), QStringList({"ANSI", "UTF-8", "UTF-16", "UTF-16 Big Endian"}));
    relabel->click();
    ASSERT_TRUE(relabel->isChecked());
    EXPECT_EQ(Items(encoding), QStringList({"ANSI", "UTF-8"}));
    // UTF-16 is not in the short list, so the choice falls back to ANSI, and the mark list follows
    // to a disabled NO.
    EXPECT_EQ(encoding->currentIndex(), ENCODING_ANSI);
    EXPECT_EQ(bom->currentIndex(), BOM_NONE);
    EXPECT_FALSE(bom->isEnabled());
    Pick(encoding, ENCODING_UTF8);
    EXPECT_FALSE(bom->isEnabled()) << "relabelling never writes a mark";

    relabel->click();
    EXPECT_EQ(Items(encoding), QStringList({"ANSI", "UTF-8", "UTF-16", "UTF-16 Big Endian"}));
    // UTF-8 is in both lists, so it survives the refill, and the mark list opens again because a
    // mark can now be written.
    EXPECT_EQ(encoding->currentIndex(), ENCODING_UTF8);
    EXPECT_TRUE(bom->isEnabled());
}

TEST_F(ChangeFileFormatTest, OkPacksTheChoiceAndCancelLeavesTheGlobals)
{
    // These globals outlive a test. Starting both at 0 shows that the 1 read back below came from
    // OK.
    g_bChangeAllFiles = 0;
    g_bRelabelOnly = 0;
    Open(MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_DOS));
    Pick(encoding, ENCODING_UTF8);
    ASSERT_TRUE(bom->isEnabled());
    Pick(bom, BOM_WITH_MARK);
    Pick(lineEnd, LINE_END_UNIX);
    changeAll->setChecked(true);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Spelled out as bits rather than through MakeFileFormat, so the packed layout itself is
    // checked: the three parts join to 0x2210000.
    EXPECT_EQ(CDlgChangeFileFormat::GetFormat(), 0x10000u | 0x200000u | 0x2000000u);
    EXPECT_EQ(CDlgChangeFileFormat::IsChangeAllFiles(), 1);
    EXPECT_EQ(CDlgChangeFileFormat::IsRelabelOnly(), 0);

    // No SetFormat here: the second dialog starts from what the first one stored. Its encoding and
    // relabel box are then changed from those values, so a Cancel that stored them would show in
    // the checks below.
    CDlgChangeFileFormat second;
    second.OnInitDialog();
    second.show();
    Pick(Control<QComboBox>(second, IDC_CHANGE_ENCODING), ENCODING_UTF16BE);
    Control<QCheckBox>(second, IDC_RELABEL_ONLY)->setChecked(true);
    QTest::mouseClick(Control<QPushButton>(second, IDCANCEL), Qt::LeftButton);
    EXPECT_EQ(second.result(), QDialog::Rejected);
    EXPECT_EQ(CDlgChangeFileFormat::GetFormat(), 0x10000u | 0x200000u | 0x2000000u);
    EXPECT_EQ(CDlgChangeFileFormat::IsChangeAllFiles(), 1);
    EXPECT_EQ(CDlgChangeFileFormat::IsRelabelOnly(), 0);
}

TEST_F(ChangeFileFormatTest, HiddenChangeAllBox)
{
    // Has to come before Open, so that the dialog is initialised with the box already hidden.
    dlg.HideChangeAllFiles();
    Open(MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS));
    EXPECT_TRUE(changeAll->isHidden());
    CDlgChangeFileFormat other;
    CDlgChangeFileFormat::SetFormat(0);
    other.OnInitDialog();
    // Hiding belongs to one dialog object and does not carry over to the next. This dialog is
    // never shown, so isVisible would be false in either case; isHidden tells the two apart.
    EXPECT_FALSE(Control<QCheckBox>(other, IDC_CHANGE_ALL_FILES)->isHidden());
}

TEST_F(ChangeFileFormatTest, AUtf32DocumentOpensWithNoEncodingAndOkStaysDisabledUntilOneIsChosen)
{
    const uint32_t nBefore = MakeFileFormat(ENCODING_UTF32LE, BOM_NONE, LINE_END_DOS);
    Open(nBefore);
    // The list has no UTF-32 entry, so nothing is selected. OK stays disabled, as there is no
    // encoding to pack.
    EXPECT_EQ(encoding->currentIndex(), -1);
    EXPECT_FALSE(ok->isEnabled());
    // Return is the keyboard's way to OK, so it must be stopped as well as the button.
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_EQ(CDlgChangeFileFormat::GetFormat(), nBefore) << "nothing packed";
    Pick(encoding, ENCODING_UTF16LE);
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    // The word came in without a mark, but choosing UTF-16 forces one, so the packed word carries
    // BOM_WITH_MARK. The line end is kept.
    EXPECT_EQ(CDlgChangeFileFormat::GetFormat(), MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_DOS));
}

// The relabel text wraps in a label beside the box; a click on it is a click
// on the box, with the box's handler.
TEST_F(ChangeFileFormatTest, TheRelabelTextWrapsAndAClickOnItTogglesTheBox)
{
    Open(MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS));
    auto* text = dlg.findChild<QLabel*>(QStringLiteral("RelabelText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_TRUE(text->text().startsWith("Change file encoding without changing file content."));
    // The wording sits in a separate label, so the box needs it as its accessible name for screen
    // readers.
    EXPECT_EQ(relabel->accessibleName(), text->text());
    const bool bBefore = relabel->isChecked();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_NE(relabel->isChecked(), bBefore);
    // A second click has to bring the first state back, which shows that the label toggles the box
    // and does not merely tick it.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(relabel->isChecked(), bBefore);
}

} // namespace
