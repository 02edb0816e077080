// The expand/collapse dialog: its defaults, the tag-class choice the file
// type allows, and the five values OK gives back.

#include "text/ui/dlg_expand_collapse.h"

#include "tests/support/offscreen_test_main.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns null when the window has no widget of that name and type, which is why the script below
// asserts on the lists before it reads them.
template <class T>
T* Child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

// Runs the dialog; the script acts on it once it shows.
int RunDialog(CDlgExpandCollapse& dlg, const std::function<void(CDlgExpandCollapse&)>& script)
{
    // Queued before DoModal because that call blocks; the event loop it runs fires the timer. The
    // script has to close the dialog, here with button "1" or "2", or DoModal never returns.
    QTimer::singleShot(0, &dlg, [&] { script(dlg); });
    return dlg.DoModal();
}

TEST(DlgExpandCollapse, DefaultsAndTheTagClass)
{
    // Type 0 alone leaves the tag-class list and its label enabled; 1 and 2 must turn both off.
    for (int nTagType : {0, 1, 2}) {
        CDlgExpandCollapse dlg;
        dlg.SetTagType(nTagType);
        const int result = RunDialog(dlg, [&](CDlgExpandCollapse& d) {
            const char* lists[] = {"1020", "1021", "1022", "1023"};
            // Matched by index with the lists above: the third level list starts at "1", the
            // others at their last entry.
            const char* want[] = {"30", "30", "1", "30"};
            for (int i = 0; i < 4; ++i) {
                QComboBox* p = Child<QComboBox>(&d, lists[i]);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p->count(), 30);
                EXPECT_EQ(p->itemText(0), QStringLiteral("1"));
                EXPECT_EQ(p->itemText(29), QStringLiteral("30"));
                EXPECT_EQ(p->currentText(), QString::fromLatin1(want[i]));
            }
            QComboBox* pClass = Child<QComboBox>(&d, "1252");
            ASSERT_NE(pClass, nullptr);
            EXPECT_EQ(pClass->currentIndex(), 0);
            EXPECT_EQ(pClass->itemText(2), QStringLiteral("Only Expand/Collapse Corvantis Tags"));
            EXPECT_EQ(pClass->isEnabled(), nTagType == 0);
            EXPECT_EQ(Child<QLabel>(&d, "1301")->isEnabled(), nTagType == 0);
            EXPECT_TRUE(Child<QLabel>(&d, "1135")->text().startsWith(QStringLiteral("Please select expanding level")));
            Child<QPushButton>(&d, "2")->click();
        });
        EXPECT_EQ(result, QDialog::Rejected);
    }
}

TEST(DlgExpandCollapse, OkGivesTheFiveValuesAndNothingIsRemembered)
{
    CDlgExpandCollapse dlg;
    const int result = RunDialog(dlg, [](CDlgExpandCollapse& d) {
        // The level lists count from 1, so index 4 comes back as 5 and index 9 as 10. The tag
        // class comes back as its plain index, 2 as 2.
        Child<QComboBox>(&d, "1020")->setCurrentIndex(0);
        Child<QComboBox>(&d, "1021")->setCurrentIndex(4);
        Child<QComboBox>(&d, "1022")->setCurrentIndex(6);
        Child<QComboBox>(&d, "1023")->setCurrentIndex(9);
        Child<QComboBox>(&d, "1252")->setCurrentIndex(2);
        Child<QPushButton>(&d, "1")->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    int a = 0, b = 0, c = 0, e = 0, t = 0;
    dlg.GetLevels(&a, &b, &c, &e, &t);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(e, 10);
    EXPECT_EQ(t, 2);

    // A new dialog starts from the defaults; Cancel leaves them.
    CDlgExpandCollapse again;
    // Index 29 is the text "30", so the index 0 chosen and accepted in the first dialog was not
    // carried over.
    EXPECT_EQ(RunDialog(again, [](CDlgExpandCollapse& d) {
                  EXPECT_EQ(Child<QComboBox>(&d, "1020")->currentIndex(), 29);
                  Child<QComboBox>(&d, "1020")->setCurrentIndex(3);
                  Child<QPushButton>(&d, "2")->click();
              }),
              QDialog::Rejected);
    // Had Cancel stored the choice, index 3 would give 4 here instead of the default 30.
    again.GetLevels(&a, &b, &c, &e, &t);
    EXPECT_EQ(a, 30);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(e, 30);
    EXPECT_EQ(t, 0);
}

} // namespace
