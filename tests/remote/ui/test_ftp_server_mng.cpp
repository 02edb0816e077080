/*
 * Drives the modal FTP site manager with simulated keys and clicks, then checks its rows, its
 * form, the message boxes it raised and what it stored. The fixture moves the home directory into
 * a temporary folder and replaces message boxes with a handler that records them and answers from
 * a queue. A test writes and loads a site file, queues its answers and calls Run, which blocks in
 * DoModal while a script works inside the dialog's event loop. The script has to end by closing
 * the dialog, since Run returns only then. Document and edit copy belong to the global
 * g_siteManager, so they are freed after each test.
 */
#include "remote/ui/ftp_server_mng.h"

#include "core/global_component.h"
#include "core/xml_parser.h"
#include "platform/message_box.h"
#include "remote/site_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <ostream>
#include <vector>

// GoogleTest finds this through argument-dependent lookup, so it has to stay in QString's own
// namespace, the global one. Moved into the anonymous namespace below, it would no longer be
// picked up for failure messages.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kSaveQuestion = "You have made change to the FTP server. Do you want to save your changes?";
const QString kDeleteQuestion = "Are you sure to delete the selected FTP servers?";

// Controls are looked up by object name, which is the decimal form of their ID. EXPECT_NE reports
// a missing control by its ID but does not end the function, so null is still returned to the
// caller.
template <typename T>
T* Find(QWidget* w, int nID)
{
    T* p = w->findChild<T*>(QString::number(nID));
    EXPECT_NE(p, nullptr) << nID;
    return p;
}

QLineEdit* Edit(QWidget* w, int nID)
{
    return Find<QLineEdit>(w, nID);
}

// Sends real key events after emptying the field, so validators and key handling see each
// character. setText would bypass them. An empty text just leaves the field empty.
void Type(QWidget* w, int nID, const QString& text)
{
    QLineEdit* e = Edit(w, nID);
    e->selectAll();
    e->del();
    QTest::keyClicks(e, text);
}

void Click(QWidget* w, int nID)
{
    QTest::mouseClick(Find<QPushButton>(w, nID), Qt::LeftButton);
}

QTreeWidget* List(QWidget* w)
{
    return Find<QTreeWidget>(w, IDC_SITE_LIST);
}

QStringList RowNames(QWidget* w)
{
    QStringList names;
    for (int i = 0; i < List(w)->topLevelItemCount(); ++i)
        names << List(w)->topLevelItem(i)->text(0);
    return names;
}

// Rows come back in ascending order, whatever order they were selected in.
QList<int> SelectedRows(QWidget* w)
{
    QList<int> rows;
    for (int i = 0; i < List(w)->topLevelItemCount(); ++i)
        if (List(w)->topLevelItem(i)->isSelected())
            rows << i;
    return rows;
}

// The rows must exist. The dialog reacts to the selection change inside these calls, so a question
// may already be asked and answered when Select returns.
void Select(QWidget* w, std::initializer_list<int> rows)
{
    List(w)->clearSelection();
    for (int r : rows)
        List(w)->topLevelItem(r)->setSelected(true);
}

// Processes events until the condition holds; false after 5 s.
bool WaitFor(const std::function<bool()>& done)
{
    // Up to 500 rounds of 10 ms. The condition is tested before each wait and once more for the
    // result, so it must be cheap and free of side effects.
    for (int i = 0; i < 500 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

// Asks the window for the child that holds or would get its focus, so the answer does not depend
// on the window being active.
QString FocusId(QWidget* w)
{
    return w->focusWidget() ? w->focusWidget()->objectName() : QString();
}

// Derives the other fields from the name: "beta" gives IP "beta.example", user "ubeta" and
// password "pbeta". Nothing is escaped, so the name must hold no quotes or XML markup, and extra
// must begin with a space.
QByteArray Site(const char* name, const char* extra = "")
{
    return QByteArray("\t<Node Name = \"") + name + "\" IP = \"" + name + ".example\" User = \"u" + name +
           "\" Password = \"p" + name + "\" SavePassword = \"Y\" Port = \"21\" Protocol = \"FTP\" Dir = \"\"" +
           extra + "/>\r\n";
}

// The order of the names becomes the row order that the tests count on.
QByteArray Sites(std::initializer_list<const char*> names)
{
    QByteArray text = "<CV>\r\n";
    for (const char* n : names)
        text += Site(n);
    return text + "</CV>";
}

struct Box {
    QString text;
    QString caption;
    unsigned type;
};

class SiteManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here also skips the test body, so no test runs without its own temporary
        // folder.
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        g_mapLanguage.clear();
        // The handler captures this, so TearDown has to remove it before the fixture is destroyed.
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_boxes.push_back({text, caption, type});
            // Each box takes one answer, plain OK boxes included. A test that expects an error box
            // before a question must therefore queue an IDOK for it first.
            if (!m_answers.empty()) {
                const int n = m_answers.front();
                m_answers.pop_front();
                return n;
            }
            // With the queue empty, a yes/no question gets No and other boxes get OK. The mask
            // strips the icon bits, so MB_YESNO | MB_ICONQUESTION still counts as a yes/no box.
            return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
        });
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(20000);
        // Fires inside the modal loop when a script has not closed the dialog within 20 seconds,
        // turning a hang into a failure.
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "the site manager was left open";
            // Closing one dialog makes the one beneath it the active modal widget, so the loop
            // runs until none is left and DoModal can return. The cast relies on modal widgets
            // here being dialogs.
            while (QWidget* w = QApplication::activeModalWidget())
                static_cast<QDialog*>(w)->done(-1);
        });
    }

    void TearDown() override
    {
        // The manager is global and outlives the fixture, so anything left in it would be visible
        // to the next test.
        g_siteManager.FreeEditCopy();
        g_siteManager.FreeDocument();
        SetMessageBoxHandler(nullptr);
    }

    QString Path() const { return CSiteFile::DocumentPath("FTP_SERVER.XML"); }

    void Start(const QByteArray& text)
    {
        WriteFileBytes(Path(), text);
        g_siteManager.LoadDocument();
        // Read back from disk after loading instead of copied from text, so a later comparison
        // measures only what the dialog did, even if loading rewrites the file.
        m_before = ReadFileBytes(Path());
    }

    // DoModal does not return until the dialog closes, so the script is started by a timer that is
    // already running when the modal loop begins. The result is the dialog's own return code.
    int Run(std::function<void(QWidget*)> script)
    {
        auto* poll = new QTimer;
        poll->setInterval(2);
        QObject::connect(poll, &QTimer::timeout, [poll, script] {
            QWidget* w = QApplication::activeModalWidget();
            // Ticks that come before the dialog is visible, or while another modal widget is
            // active, do nothing and leave the timer running.
            if (!w || !w->isVisible() || w->objectName() != "111")
                return;
            // Stopped before the script runs, because scripts process events themselves and
            // another tick would start the script a second time. The timer is deleted later
            // because this code is called from its own signal.
            poll->stop();
            poll->deleteLater();
            script(w);
        });
        poll->start();
        m_watchdog.start();
        const int result = g_siteManager.DoModal();
        m_watchdog.stop();
        return result;
    }

    QStringList Texts() const
    {
        QStringList out;
        for (const Box& b : m_boxes)
            out << b.text;
        return out;
    }

    // Name and the given attribute of every saved site.
    QStringList Saved(const char16_t* attribute = u"Name") const
    {
        QStringList out;
        // Reads the document in memory, not the file. Tests that care about the disk read its
        // bytes or load the document again first.
        for (const struXMLElement* e = g_siteManager.GetDocument()->m_pFirstChild; e; e = e->m_pNextSibling)
            out << CXMLParser::GetAttribute(e, attribute);
        return out;
    }

    QTemporaryDir m_tmp;
    std::vector<Box> m_boxes;
    std::deque<int> m_answers;
    QTimer m_watchdog;
    QByteArray m_before;
};

TEST_F(SiteManagerTest, OpensWithTheFirstSiteInTheFormAndAnEmptyListGivesAClearedForm)
{
    Start(Sites({"alpha", "beta"}));
    EXPECT_EQ(Run([](QWidget* w) {
                  EXPECT_EQ(w->windowTitle(), "Edit FTP server");
                  EXPECT_EQ(RowNames(w), (QStringList{"alpha", "beta"}));
                  EXPECT_EQ(List(w)->topLevelItem(1)->text(1), "beta.example");
                  EXPECT_EQ(List(w)->topLevelItem(1)->text(2), "ubeta");
                  EXPECT_EQ(SelectedRows(w), QList<int>{0});
                  EXPECT_EQ(Edit(w, IDC_SITE_NAME)->text(), "alpha");
                  EXPECT_EQ(Edit(w, IDC_SITE_PASSWORD)->text(), "palpha");
                  EXPECT_EQ(Edit(w, IDC_SITE_PASSWORD)->echoMode(), QLineEdit::Password);
                  // Only row 0 is selected: nothing lies above it, but "beta" lies below.
                  EXPECT_FALSE(Find<QPushButton>(w, IDC_SITE_MOVE_UP)->isEnabled());
                  EXPECT_TRUE(Find<QPushButton>(w, IDC_SITE_MOVE_DOWN)->isEnabled());
                  // Cancel being the default button is what makes Enter in a text field act as
                  // Cancel.
                  EXPECT_TRUE(Find<QPushButton>(w, IDCANCEL)->isDefault());
                  QTest::keyClick(w, Qt::Key_Escape);
              }),
              IDCANCEL);

    // A root without sites leaves nothing to select, so the form shows its cleared state. That
    // state is not blank throughout: the save-password box is checked and the protocol is FTP.
    Start("<CV/>");
    Run([](QWidget* w) {
        EXPECT_EQ(List(w)->topLevelItemCount(), 0);
        for (int nID : {IDC_SITE_NAME, IDC_SITE_ADDRESS, IDC_SITE_USER, IDC_SITE_PASSWORD, IDC_SITE_PORT})
            EXPECT_TRUE(Edit(w, nID)->text().isEmpty()) << nID;
        EXPECT_TRUE(Find<QCheckBox>(w, IDC_SITE_SAVE_PASSWORD)->isChecked());
        EXPECT_TRUE(Edit(w, IDC_SITE_PASSWORD)->isEnabled());
        EXPECT_EQ(Find<QComboBox>(w, IDC_SITE_PROTOCOL)->currentText(), "FTP");
        EXPECT_TRUE(Find<QPlainTextEdit>(w, IDC_SITE_DIR)->toPlainText().isEmpty());
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SiteManagerTest, ValidationRefusesInOrderWithTheFocusOnTheFieldAtFault)
{
    struct Case {
        QString name, address, user, port;
        QString message;
        int nFocus;
        // Applies to each row of the table except the one with the overlong address, which names
        // its own caption.
        QString caption = "Error";
    };
    // One character more than the 100 that the message allows.
    const QString longAddress(101, 'h');
    const QString badName = "FTP server name can't include \"\\:/\"!";
    // Several rows carry a second fault further on, which proves the order name, address, user,
    // port. With an empty address and port 99999999, for example, only the address is reported.
    const Case cases[] = {
        {"  ", "", "", "", "FTP server name can't be empty!", IDC_SITE_NAME},
        {"a:b", "", "", "", badName, IDC_SITE_NAME},
        {"a/b", "h", "u", "", badName, IDC_SITE_NAME},
        {"a\\b", "h", "u", "", badName, IDC_SITE_NAME},
        {"new", "", "u", "99999999", "Invalid server address!", IDC_SITE_ADDRESS},
        {"new", longAddress, "u", "", "Please enter no more than 100 characters.", IDC_SITE_ADDRESS, "Corvantis"},
        {"new", "h", "", "99999999", "Invalid user name!", IDC_SITE_USER},
        {"new", "h", "u", "65536", "Invalid port number!", IDC_SITE_PORT},
    };
    Start("<CV/>");
    Run([&](QWidget* w) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message.toStdString() + " for " + c.name.toStdString());
            m_boxes.clear();
            Type(w, IDC_SITE_NAME, c.name);
            Edit(w, IDC_SITE_ADDRESS)->setText(c.address);
            Type(w, IDC_SITE_USER, c.user);
            Type(w, IDC_SITE_PORT, c.port);
            // Takes the focus off the fields first, so the check below passes only if the refusal
            // itself moved it to the field at fault.
            Find<QPushButton>(w, IDC_SITE_ADD)->setFocus();
            Click(w, IDC_SITE_ADD);
            // Fatal because m_boxes[0] is read next. A failure leaves the script before its final
            // OK, and the watchdog then closes the dialog.
            ASSERT_EQ(Texts(), QStringList{c.message});
            EXPECT_EQ(m_boxes[0].caption, c.caption);
            EXPECT_EQ(FocusId(w), QString::number(c.nFocus));
            EXPECT_EQ(List(w)->topLevelItemCount(), 0);
        }
        // Typed letters never reach the port; 65535 is a port.
        Type(w, IDC_SITE_PORT, "6x5y535");
        EXPECT_EQ(Edit(w, IDC_SITE_PORT)->text(), "65535");
        m_boxes.clear();
        // Name, address and user still hold the last row's valid values, so the port alone makes
        // the difference between the refusal of 65536 and this success.
        Click(w, IDC_SITE_ADD);
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_EQ(RowNames(w), QStringList{"new"});
        Click(w, IDOK);
    });
    EXPECT_EQ(Saved(u"Port"), QStringList{"65535"});
}

TEST_F(SiteManagerTest, AddModifyAndDeleteRefuseWhatCannotBeDone)
{
    Start(Sites({"prod", "test", "dev"}));
    // One answer for each box in order: adding a duplicate, modifying an unknown name, deleting
    // with nothing selected, then the two delete questions.
    m_answers = {IDOK, IDOK, IDOK, IDNO, IDYES};
    EXPECT_EQ(Run([](QWidget* w) {
                  // Row 0 is in the form: adding it again is refused; a name
                  // differing in case is another site.
                  Click(w, IDC_SITE_ADD);
                  // Site names are compared with case, so Modify finds no "Prod" and is refused,
                  // while Add accepts it as a fourth row and selects it.
                  Type(w, IDC_SITE_NAME, "Prod");
                  Click(w, IDC_SITE_MODIFY);
                  Click(w, IDC_SITE_ADD);
                  EXPECT_EQ(RowNames(w), (QStringList{"prod", "test", "dev", "Prod"}));
                  EXPECT_EQ(SelectedRows(w), QList<int>{3});

                  List(w)->clearSelection();
                  Click(w, IDC_SITE_DELETE);
                  Select(w, {0, 2});
                  Click(w, IDC_SITE_DELETE);   // No
                  EXPECT_EQ(RowNames(w).size(), 4);
                  // The No left rows 0 and 2 selected, so this click asks about the same two.
                  // "prod" and "dev" go, "test" and "Prod" stay.
                  Click(w, IDC_SITE_DELETE);   // Yes
                  EXPECT_EQ(RowNames(w), (QStringList{"test", "Prod"}));
                  EXPECT_TRUE(Edit(w, IDC_SITE_NAME)->text().isEmpty());
                  EXPECT_TRUE(Find<QCheckBox>(w, IDC_SITE_SAVE_PASSWORD)->isChecked());
                  Click(w, IDOK);
              }),
              IDOK);
    EXPECT_EQ(Texts(), (QStringList{"FTP server already exists!", "FTP server doesn't exist!",
                                    "Please select a FTP server to delete!", kDeleteQuestion,
                                    kDeleteQuestion}));
    EXPECT_EQ(m_boxes[3].caption, "Corvantis");
    EXPECT_EQ(m_boxes[3].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(Saved(), (QStringList{"test", "Prod"}));
    // "Prod" was added from the form of "prod" with only the name retyped, so it keeps that site's
    // address.
    EXPECT_EQ(Saved(u"IP"), (QStringList{"test.example", "prod.example"}));
    // "&Save" wrote the file at once.
    EXPECT_TRUE(ReadFileBytes(Path()).contains("<Node Name = \"Prod\" IP = \"prod.example\""));
}

TEST_F(SiteManagerTest, DeleteKeyInTheListDeletesTheSelectedSites)
{
    Start(Sites({"a", "b"}));
    m_answers = {IDYES};
    Run([](QWidget* w) {
        Select(w, {1});
        List(w)->setFocus();
        // The key asks the same question as the Delete button, hence the queued Yes.
        QTest::keyClick(List(w), Qt::Key_Delete);
        EXPECT_EQ(RowNames(w), QStringList{"a"});
        Click(w, IDOK);
    });
    EXPECT_EQ(Texts(), QStringList{kDeleteQuestion});
    EXPECT_EQ(Saved(), QStringList{"a"});
}

TEST_F(SiteManagerTest, MoveDownAndUpMoveEachRunOfSelectedRowsOnePlace)
{
    struct Case {
        int nButton;
        QStringList order;
        QList<int> selected;
    };
    // Selected are a, b and d. Down puts the run a, b below c, and d below e, giving c a b e d. Up
    // finds a, b already at the top and leaves them, while d passes c, giving a b d c e.
    const Case cases[] = {
        {IDC_SITE_MOVE_DOWN, {"c", "a", "b", "e", "d"}, {1, 2, 4}},
        {IDC_SITE_MOVE_UP, {"a", "b", "d", "c", "e"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        Start(Sites({"a", "b", "c", "d", "e"}));
        Run([&](QWidget* w) {
            Select(w, {0, 1, 3});
            // Row 0 selected alone disables this button, but here row 3 can still move up.
            EXPECT_EQ(Find<QPushButton>(w, IDC_SITE_MOVE_UP)->isEnabled(), true);
            Click(w, c.nButton);
            EXPECT_EQ(RowNames(w), c.order);
            EXPECT_EQ(SelectedRows(w), c.selected);
            // The form follows the first selected row, which is "a" in both cases, at row 1 after
            // moving down and at row 0 after moving up.
            EXPECT_EQ(Edit(w, IDC_SITE_NAME)->text(), c.order[c.selected[0]]);
            Click(w, IDOK);
        });
        EXPECT_EQ(Saved(), c.order);
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SiteManagerTest, TenThousandSitesAreTooManyToMove)
{
    QByteArray text = "<CV>\r\n";
    for (int i = 0; i < 10000; ++i)
        text += "\t<Node Name = \"s" + QByteArray::number(i) + "\"/>\r\n";
    Start(text + "</CV>");
    Run([](QWidget* w) {
        Select(w, {0, 5});
        // Both moves are refused with one message each. Had s0 moved down it would have changed
        // places with s1, so the first two rows are enough to show that the order held.
        Click(w, IDC_SITE_MOVE_DOWN);
        Click(w, IDC_SITE_MOVE_UP);
        EXPECT_EQ(List(w)->topLevelItem(0)->text(0), "s0");
        EXPECT_EQ(List(w)->topLevelItem(1)->text(0), "s1");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(Texts(), QStringList(2, "Server number has exceeded the maximum number."));
    EXPECT_EQ(Saved().mid(0, 2), (QStringList{"s0", "s1"}));
}

TEST_F(SiteManagerTest, EnterInATextFieldIsCancelAndAsksOnlyAfterAChange)
{
    Start(Sites({"a", "b"}));
    // Unchanged: it closes at once.
    EXPECT_EQ(Run([](QWidget* w) {
                  Edit(w, IDC_SITE_ADDRESS)->setFocus();
                  QTest::keyClick(Edit(w, IDC_SITE_ADDRESS), Qt::Key_Return);
                  // Waits instead of checking at once, so the test also holds if the dialog closes
                  // only after the key event has been handled.
                  EXPECT_TRUE(WaitFor([w] { return !w->isVisible(); }));
              }),
              IDCANCEL);
    EXPECT_TRUE(m_boxes.empty());

    // Changed: Yes keeps the dialog open, No then closes it with nothing
    // stored.
    m_answers = {IDYES, IDNO};
    EXPECT_EQ(Run([this](QWidget* w) {
                  Type(w, IDC_SITE_USER, "someone");
                  QTest::keyClick(Edit(w, IDC_SITE_USER), Qt::Key_Enter);
                  EXPECT_TRUE(WaitFor([this] { return m_boxes.size() == 1; }));
                  // Gives a late close the time to happen, so that the visibility check after it
                  // means something.
                  QTest::qWait(50);
                  EXPECT_TRUE(w->isVisible());
                  QTest::keyClick(Edit(w, IDC_SITE_PORT), Qt::Key_Return);
                  EXPECT_TRUE(WaitFor([w] { return !w->isVisible(); }));
              }),
              IDCANCEL);
    EXPECT_EQ(Texts(), QStringList(2, kSaveQuestion));
    EXPECT_EQ(m_boxes[0].caption, "Corvantis");
    EXPECT_EQ(Saved(u"User"), (QStringList{"ua", "ub"}));
}

TEST_F(SiteManagerTest, AChangedPasswordAsksOnlyWhileItIsSaved)
{
    // Three password states: saved, stored but marked as not saved, and absent.
    WriteFileBytes(Path(), "<CV>\r\n"
                           "\t<Node Name = \"a\" IP = \"h\" User = \"u\" Password = \"Secret\" SavePassword = \"Y\"/>\r\n"
                           "\t<Node Name = \"b\" IP = \"h\" User = \"u\" Password = \"old\" SavePassword = \"N\"/>\r\n"
                           "\t<Node Name = \"c\" IP = \"h\" User = \"u\"/>\r\n"
                           "</CV>");
    g_siteManager.LoadDocument();
    // Only the letter case changed, then another site chosen: No loads it.
    m_answers = {IDNO};
    Run([](QWidget* w) {
        // "Secret" against "secret" must count as a change, so the comparison has to respect case.
        Type(w, IDC_SITE_PASSWORD, "secret");
        Select(w, {1});
        EXPECT_EQ(Edit(w, IDC_SITE_NAME)->text(), "b");
        EXPECT_FALSE(Find<QCheckBox>(w, IDC_SITE_SAVE_PASSWORD)->isChecked());
        EXPECT_FALSE(Edit(w, IDC_SITE_PASSWORD)->isEnabled());
        // A stored password unlike the form's empty one asks nothing by
        // itself.
        Select(w, {2});
        EXPECT_EQ(Edit(w, IDC_SITE_NAME)->text(), "c");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // One question for the whole run: neither the move from b to c nor the final Escape asked
    // again.
    EXPECT_EQ(Texts(), QStringList{kSaveQuestion});

    // Yes keeps the edited form while the list shows the new choice; Modify
    // then stores it into the site the form names.
    m_boxes.clear();
    m_answers = {IDYES};
    Run([](QWidget* w) {
        // A trailing space is also a change, and it must survive into the stored password
        // untrimmed.
        Type(w, IDC_SITE_PASSWORD, "Secret ");
        Select(w, {2});
        EXPECT_EQ(SelectedRows(w), QList<int>{2});
        EXPECT_EQ(Edit(w, IDC_SITE_NAME)->text(), "a");
        // Row 2 is selected but the form still names "a", so "a" receives the password and "c"
        // stays without one.
        Click(w, IDC_SITE_MODIFY);
        Click(w, IDOK);
    });
    EXPECT_EQ(Texts(), QStringList{kSaveQuestion});
    // "old" remains although its site is marked as not saved: a site that was not edited keeps
    // what the file held.
    EXPECT_EQ(Saved(u"Password"), (QStringList{"Secret ", "old", ""}));
}

TEST_F(SiteManagerTest, UncheckingSavePasswordStoresNoPassword)
{
    Start(Sites({"a"}));
    Run([](QWidget* w) {
        QTest::mouseClick(Find<QCheckBox>(w, IDC_SITE_SAVE_PASSWORD), Qt::LeftButton);
        EXPECT_FALSE(Edit(w, IDC_SITE_PASSWORD)->isEnabled());
        EXPECT_EQ(Edit(w, IDC_SITE_PASSWORD)->text(), "pa");   // the text stays
        // Modify is never clicked, so it is OK that stores the pending form into its site.
        Click(w, IDOK);
    });
    EXPECT_EQ(Saved(u"SavePassword"), QStringList{"N"});
    EXPECT_EQ(Saved(u"Password"), QStringList{""});
    EXPECT_FALSE(ReadFileBytes(Path()).contains("CVGCM1:"));
}

TEST_F(SiteManagerTest, LeavingTheUserFieldNamesANamelessSite)
{
    Start("<CV/>");
    Run([](QWidget* w) {
        // Qt sends focus events only in an active window. Without activation, leaving the user
        // field would go unnoticed and no name would be filled in.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        Edit(w, IDC_SITE_ADDRESS)->setText("ftp.example.org");
        Edit(w, IDC_SITE_USER)->setFocus();
        QTest::keyClicks(Edit(w, IDC_SITE_USER), "  ");
        Edit(w, IDC_SITE_PORT)->setFocus();
        EXPECT_TRUE(Edit(w, IDC_SITE_NAME)->text().isEmpty());   // a blank user names nothing
        Edit(w, IDC_SITE_USER)->setFocus();
        // setFocus does not select the text, so these letters follow the two blanks typed before
        // and the field holds "  bob".
        QTest::keyClicks(Edit(w, IDC_SITE_USER), "bob");
        Edit(w, IDC_SITE_PORT)->setFocus();
        EXPECT_EQ(Edit(w, IDC_SITE_NAME)->text(), "ftp.example.org   bob");
        // A name already there stays.
        Edit(w, IDC_SITE_USER)->setFocus();
        QTest::keyClicks(Edit(w, IDC_SITE_USER), "x");
        Edit(w, IDC_SITE_PORT)->setFocus();
        EXPECT_EQ(Edit(w, IDC_SITE_NAME)->text(), "ftp.example.org   bob");
        // No answer is queued, so the handler's default No applies.
        QTest::keyClick(w, Qt::Key_Escape);   // No: closes
    });
    EXPECT_EQ(Texts(), QStringList{kSaveQuestion});
}

TEST_F(SiteManagerTest, TheDirectoryListIsStoredOneDirectoryALine)
{
    Start(Sites({"a"}));
    Run([](QWidget* w) {
        // The blank line between the two directories is dropped, while the leading one is kept.
        // Lines are stored with "\r\n" endings.
        Find<QPlainTextEdit>(w, IDC_SITE_DIR)->setPlainText("\n/var/www\n\n/home/a\n");
        Click(w, IDC_SITE_MODIFY);
        Click(w, IDOK);
    });
    EXPECT_EQ(Saved(u"Dir"), QStringList{"\r\n/var/www\r\n/home/a\r\n"});
    // Loading again makes the second run show what reached the disk, not what was still in memory.
    g_siteManager.FreeDocument();
    g_siteManager.LoadDocument();
    Run([](QWidget* w) {
        EXPECT_EQ(Find<QPlainTextEdit>(w, IDC_SITE_DIR)->toPlainText(), "\n/var/www\n/home/a\n");
        // The reloaded list shows "\n" where "\r\n" is stored, and this must not count as a
        // change: Escape closes without a question.
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SiteManagerTest, OkWithAnEmptyFormCommitsTheListAndCancelWithNoDropsIt)
{
    Start(Sites({"a", "b", "c"}));
    // Yes confirms the deletion, the second Yes keeps the dialog open and No closes it.
    m_answers = {IDYES, IDYES, IDNO};
    EXPECT_EQ(Run([](QWidget* w) {
                  Type(w, IDC_SITE_NAME, "d");
                  Click(w, IDC_SITE_ADD);
                  Select(w, {0});
                  Click(w, IDC_SITE_DELETE);   // Yes
                  EXPECT_TRUE(Edit(w, IDC_SITE_NAME)->text().isEmpty());
                  // The form is empty by now, so it is the changed list that raises the question.
                  QTest::keyClick(w, Qt::Key_Escape);   // Yes: stays open
                  EXPECT_TRUE(w->isVisible());
                  QTest::keyClick(w, Qt::Key_Escape);   // No
              }),
              IDCANCEL);
    // Adding "d" and deleting "a" touched only the dialog's working list. The document still has
    // its three sites, and the file is unchanged byte for byte.
    EXPECT_EQ(Saved(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(ReadFileBytes(Path()), m_before);

    m_boxes.clear();
    m_answers = {IDYES};
    EXPECT_EQ(Run([](QWidget* w) {
                  Select(w, {1});
                  Click(w, IDC_SITE_DELETE);
                  // After the deletion the form has no name. Add would refuse that, but OK commits
                  // the list without an error, so the delete question remains the only box.
                  Click(w, IDOK);
              }),
              IDOK);
    EXPECT_EQ(Texts(), QStringList{kDeleteQuestion});
    EXPECT_EQ(Saved(), (QStringList{"a", "c"}));
    g_siteManager.FreeDocument();
    g_siteManager.LoadDocument();
    EXPECT_EQ(Saved(), (QStringList{"a", "c"}));
    // The passwords of the remaining sites must also survive being written and read back.
    EXPECT_EQ(Saved(u"Password"), (QStringList{"pa", "pc"}));
}

}  // namespace
