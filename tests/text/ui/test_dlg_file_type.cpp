/*
 * Drives the modal file type dialog and its advanced dialog through their widgets, against a
 * FILE_TYPE.DATA kept in a temporary home. A test builds the file from Rec values and calls Run,
 * which arms a polling timer and then blocks in DoModal; the timer hands the window to the test's
 * script once it is shown. When the script has closed the dialog, the test compares the return
 * value, the recorded messages and usually the file itself with what it expects. Message boxes
 * never open: the fixture's handler records them and answers from a queue that the test fills
 * beforehand.
 */
#include "text/ui/dlg_file_type.h"

#include "tests/support/sandbox_home.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// In ascending byte order, as the dialog saves keyword characters: '_' lies between 'Z' and 'a'.
// Expected values must keep that order, so "#" can simply go in front of the digits.
const std::string kWordChars =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// One record of FILE_TYPE.DATA: its 22 lines and its keywords, in file order.
struct Rec {
    // Tests change single lines by index: 0 name, 1 extensions, 2 kind, 3 line comment, 9 web code
    // start tag, 11 and 12 code block tags, 13 tag type, 15 file tags, 21 keyword characters.
    std::vector<std::string> lines;
    std::vector<std::string> keywords;

    // Every line and keyword ends in CR LF and the record closes with a "<<<>>>" line. The tests
    // compare whole files with this, so a changed line end or blank fails them.
    std::string Text() const
    {
        std::string s;
        for (const auto& l : lines)
            s += l + "\r\n";
        for (const auto& k : keywords)
            s += k + "\r\n";
        return s + "<<<>>>\r\n";
    }
};

// A kind 0, case sensitive type. Its character line has an extra "#" because "#include" is one of
// its keywords.
Rec CType()
{
    return {{"C/C++", "*.c;*.h", "0", "//", "/*", "*/", "\" \\ \\\"", "' \\ \\'", "\\", "", "",
             "//{{", "//}}", "0", "4", "^#if|#else|#endif$", "0", "0", "4", "RESERVED", "Y",
             "#" + kWordChars},
            {"#include", "for", "while"}};
}

// A kind 1 type with web code tags. It is not case sensitive, so its keywords stand in upper case,
// as the dialog would save them.
Rec PhpType()
{
    return {{"PHP", "*.php", "1", "//", "/*", "*/", "\" \\ \\\"", "' \\ \\'", "", "<?php", "?>",
             "", "", "2", "8", "", "1", "3", "2", "RESERVED", "N", kWordChars},
            {"ECHO", "FUNCTION"}};
}

Rec PythonType()
{
    return {{"Python", "*.py", "0", "#", "", "", "\" \\ \\\"", "' \\ \\'", "\\", "", "", "",
             "", "1", "4", "", "0", "2", "4", "RESERVED", "Y", kWordChars},
            {"def", "return"}};
}

// Records follow each other with no separator, and no records give an empty string, which is also
// what a file with every type deleted holds.
std::string Join(const std::vector<Rec>& recs)
{
    std::string s;
    for (const Rec& r : recs)
        s += r.Text();
    return s;
}

// A missing widget is reported by name but null is still returned: a gtest ASSERT cannot be used
// in a function that returns a value.
template <typename T>
T* Find(QWidget* w, const char* name)
{
    T* p = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(p, nullptr) << name;
    return p;
}

QLineEdit* Edit(QWidget* w, const char* name)
{
    return Find<QLineEdit>(w, name);
}

// Sends key events instead of calling setText, so the box reacts as it does to a user, with its
// length limit: 120 characters typed as a type name leave 100. The old text goes first, and an
// empty text just clears the box.
void Type(QWidget* w, const char* name, const QString& text)
{
    QLineEdit* e = Edit(w, name);
    e->selectAll();
    e->del();
    QTest::keyClicks(e, text);
}

// If the button opens a modal dialog, this does not return until that dialog has closed.
void Click(QWidget* w, const char* name)
{
    QTest::mouseClick(Find<QPushButton>(w, name), Qt::LeftButton);
}

QTreeWidget* List(QWidget* w)
{
    return Find<QTreeWidget>(w, "fileTypeList");
}

// Changing the current item makes the dialog show that record, or first ask when the shown one has
// edits. After a Yes to that question the old record stays on show.
void SelectRow(QWidget* w, int row)
{
    List(w)->setCurrentItem(List(w)->topLevelItem(row));
}

// One call of the message box handler; type holds the button and icon flags together, such as
// MB_YESNO | MB_ICONQUESTION.
struct Message {
    QString text;
    QString caption;
    unsigned type;
};

// Gives each test its own home directory, message log and answer queue. The dialog is a global
// object that all tests share, so Run also checks that it is left without records.
class FileTypeDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        g_mapLanguage.clear();
        // Each message takes one answer from the front of the queue, plain error boxes included,
        // so a test must queue answers in the order the messages come. The value returned is what
        // the dialog sees as the pressed button.
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_messages.push_back({text, caption, type});
            if (!m_answers.empty()) {
                const int n = m_answers.front();
                m_answers.pop_front();
                return n;
            }
            // With the queue empty a yes/no question gets No, so an unexpected delete question
            // leaves the list alone, and other boxes get OK.
            return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
        });
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(10000);
        // A failed ASSERT returns from a script before it closes its dialog, and DoModal would
        // then wait forever. After 10 seconds this closes the modal windows from the innermost
        // outwards; the cast relies on each of them being a QDialog.
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "a dialog was left open";
            while (QWidget* w = QApplication::activeModalWidget())
                static_cast<QDialog*>(w)->done(-1);
        });
    }

    void TearDown() override
    {
        // The handler captures this fixture and must go before the fixture does. The write and
        // read faults are global too and would carry over into the next test.
        SetMessageBoxHandler(nullptr);
        ClearWriteFaults();
        SetReadFaultHook(nullptr);
    }

    QString Path() const { return g_szDataDir + "/FILE_TYPE.DATA"; }

    void WriteData(const std::string& bytes)
    {
        // Opened without text mode, so the CR LF pairs of Rec::Text reach the file unchanged.
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // Gives an empty string when the file can't be opened, just as for an empty file.
    std::string ReadData()
    {
        QFile f(Path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll().toStdString();
    }

    // Runs action on the window named objectName once it is the active modal
    // window.
    static void WhenShown(const char* objectName, std::function<void(QWidget*)> action)
    {
        // On the heap because it has to outlive this function: it goes on polling from inside the
        // event loop of the dialog that is opened afterwards.
        auto* poll = new QTimer;
        poll->setInterval(2);
        const QString name = QString::fromLatin1(objectName);
        QObject::connect(poll, &QTimer::timeout, [poll, action, name] {
            QWidget* w = QApplication::activeModalWidget();
            // Another window may be the active one, such as the file types window while the
            // advanced dialog is awaited, so polling goes on until the name matches.
            if (!w || !w->isVisible() || w->objectName() != name)
                return;
            // Stopped before the action runs, since the action may open a further dialog whose
            // event loop would fire this timer again and start the script twice.
            poll->stop();
            // A plain delete would destroy the timer, and the running lambda with its captured
            // action, in the middle of its own signal.
            poll->deleteLater();
            action(w);
        });
        poll->start();
    }

    int Run(std::function<void(QWidget*)> script)
    {
        // Armed before DoModal, which blocks until the script closes the window. The tests see
        // IDOK when something was saved and IDCANCEL when the dialog closed without saving, also
        // after Save with nothing changed.
        WhenShown("CDlgFileType", std::move(script));
        m_watchdog.start();
        const int result = g_dlgFileType.DoModal();
        m_watchdog.stop();
        // The dialog object lives on between runs, so records left in its list would show up in
        // the next one.
        EXPECT_TRUE(g_dlgFileType.m_listFileTypes.isEmpty());
        return result;
    }

    // Opens "Advanced..." from the file types window and runs action there.
    static void Advanced(QWidget* w, std::function<void(QWidget*)> action)
    {
        // The poll has to be armed before the click, because Click returns only once the advanced
        // dialog has closed. The action must therefore close it.
        WhenShown("CDlgFileTypeAdvanced", std::move(action));
        Click(w, "advanced");
    }

    QStringList Texts() const
    {
        QStringList out;
        for (const Message& m : m_messages)
            out << m.text;
        return out;
    }

    QTemporaryDir m_tmp;
    std::vector<Message> m_messages;
    // Answers still to be given, next one at the front.
    std::deque<int> m_answers;
    QTimer m_watchdog;
};

// Takes three records through add, modify and delete in one session and compares the saved file
// byte for byte. The only message expected is the delete question, so moving to another row
// straight after Add or Modify must not ask about edits.
TEST_F(FileTypeDialogTest, AddModifyDeleteAndSaveWriteTheFileExactly)
{
    WriteData(Join({CType(), PythonType()}));
    m_answers = {IDYES};   // the delete question
    const int result = Run([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Edit file types");
        ASSERT_EQ(List(w)->topLevelItemCount(), 2);
        EXPECT_EQ(List(w)->currentItem(), List(w)->topLevelItem(0));
        EXPECT_EQ(Edit(w, "typeName")->text(), "C/C++");
        EXPECT_EQ(Edit(w, "delimiters1")->text(), "\" \\ \\\"");
        EXPECT_EQ(Find<QPlainTextEdit>(w, "keywords")->toPlainText(), "#include\nfor\nwhile\n");

        // A new type typed over the shown one.
        Type(w, "typeName", "  Lua ");
        Type(w, "extensions", "*.lua");
        Type(w, "lineComment", "--");
        Type(w, "commentStart", "--[[");
        Type(w, "commentEnd", "]]");
        // Delimiters are saved as three parts with single blanks between them. A lone quote thus
        // becomes the quote and two blanks, and the blank typed in front of it is dropped.
        Type(w, "delimiters1", " \"  ");
        Type(w, "delimiters2", "'");
        Type(w, "lineContinuation", "");
        // Empty lines are dropped and the rest sorted, so the file gets end, function, local.
        Find<QPlainTextEdit>(w, "keywords")->setPlainText("local\n\n\nfunction\nend");
        Click(w, "add");
        ASSERT_EQ(List(w)->topLevelItemCount(), 3);
        // Add leaves no row selected but keeps showing the new type, its name trimmed from "  Lua
        // " to "Lua".
        EXPECT_TRUE(List(w)->selectedItems().isEmpty());
        EXPECT_EQ(Edit(w, "typeName")->text(), "Lua");

        SelectRow(w, 1);
        EXPECT_EQ(Edit(w, "typeName")->text(), "Python");
        Type(w, "extensions", "*.py;*.pyw");
        Click(w, "modify");

        SelectRow(w, 0);
        EXPECT_EQ(Edit(w, "typeName")->text(), "C/C++");
        Click(w, "delete");
        ASSERT_EQ(List(w)->topLevelItemCount(), 2);
        EXPECT_TRUE(Edit(w, "typeName")->text().isEmpty());
        Click(w, "save");
    });
    EXPECT_EQ(result, IDOK);
    Rec python = PythonType();
    python.lines[1] = "*.py;*.pyw";
    // The advanced values are those of the record shown when Add was pressed.
    const Rec lua{{"Lua", "*.lua", "0", "--", "--[[", "]]", "\"  ", "'  ", "", "", "", "//{{",
                   "//}}", "0", "4", "^#if|#else|#endif$", "0", "0", "4", "RESERVED", "Y",
                   kWordChars},
                  {"end", "function", "local"}};
    // Python keeps its place and Lua, added last, follows it. Lua's character line has no "#",
    // since it comes from Lua's own keywords and not from the C/C++ record it was typed over.
    EXPECT_EQ(ReadData(), Join({python, lua}));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, "Are you sure to delete the selected file types?");
    EXPECT_EQ(m_messages[0].caption, "Corvantis");
    EXPECT_EQ(m_messages[0].type, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(FileTypeDialogTest, DeletesSeveralRowsAfterOneQuestionAndByKey)
{
    WriteData(Join({CType(), PhpType(), PythonType()}));
    // One answer for each question: the first click is refused, the second click and the Delete
    // key are confirmed.
    m_answers = {IDNO, IDYES, IDYES};
    EXPECT_EQ(Run([](QWidget* w) {
                  // Selects rows 0 and 2 together, so one confirmed question removes both and
                  // leaves only PHP.
                  List(w)->topLevelItem(0)->setSelected(true);
                  List(w)->topLevelItem(2)->setSelected(true);
                  Click(w, "delete");   // No: nothing happens
                  EXPECT_EQ(List(w)->topLevelItemCount(), 3);
                  Click(w, "delete");
                  ASSERT_EQ(List(w)->topLevelItemCount(), 1);
                  SelectRow(w, 0);
                  List(w)->setFocus();
                  QTest::keyClick(List(w), Qt::Key_Delete);
                  EXPECT_EQ(List(w)->topLevelItemCount(), 0);
                  Click(w, "save");
              }),
              IDOK);
    EXPECT_EQ(Texts(), QStringList(3, "Are you sure to delete the selected file types?"));
    // Deleting every type leaves an empty file, without even a record end line.
    EXPECT_EQ(ReadData(), "");
}

TEST_F(FileTypeDialogTest, SaveWithoutChangeWritesNothing)
{
    // Texts longer than what the boxes let the user type are shown whole, so
    // the record still counts as unchanged.
    Rec c = CType();
    c.lines[3] = std::string(20, '/');
    // Each keyword has 8 characters and a line end in the box, so 700 of them take 6300
    // characters, more than the 5000 that can be typed there. The six-digit numbers make text
    // order equal number order.
    for (int i = 0; i < 700; ++i)
        c.keywords.push_back("kw" + std::to_string(100000 + i));
    // Puts "while" behind the kw entries, to match the sorted order in which the dialog saves
    // keywords.
    std::sort(c.keywords.begin(), c.keywords.end());
    const std::string before = Join({c, PythonType()});
    WriteData(before);
    QFile::setPermissions(g_szDataDir, QFile::ReadOwner | QFile::ExeOwner);   // any write would fail
    EXPECT_EQ(Run([](QWidget* w) {
                  EXPECT_EQ(Edit(w, "lineComment")->text().size(), 20);
                  EXPECT_GT(Find<QPlainTextEdit>(w, "keywords")->toPlainText().size(), 5000);
                  // Leaving the row and coming back would bring up the question about changes if
                  // the long texts had been cut on display.
                  SelectRow(w, 1);
                  SelectRow(w, 0);
                  Click(w, "save");
              }),
              IDCANCEL);
    // Write permission has to return so that the temporary directory can be cleared away after the
    // test.
    QFile::setPermissions(g_szDataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(ReadData(), before);
}

// One refused input: what is typed, the button pressed, the message expected and the field that
// gets the focus. A null focus means that the field focus is not checked, as for the two messages
// about names in the list.
struct BadInput {
    const char* name;
    const char* extensions;
    const char* start;
    const char* end;
    const char* button;
    const char* message;
    const char* focus;
};

TEST_F(FileTypeDialogTest, BadInputShowsItsMessageAndChangesNothing)
{
    // The "c/c++" case shows that names are compared without regard to case: it collides with
    // "C/C++".
    const BadInput cases[] = {
        {"   ", "*.x", "", "", "add", "File type name can't be empty!", "typeName"},
        {"X", "", "", "", "add", "File extensions can't be empty!", "extensions"},
        {"X", "*.x", "/*", "", "add", "Comment start tag and end doesn't match!", "commentEnd"},
        {"X", "*.x", "", "*/", "modify", "Comment start tag and end doesn't match!",
         "commentStart"},
        {"c/c++", "*.x", "", "", "add", "File type already exists!", nullptr},
        {"Nothing", "*.x", "", "", "modify", "File type doesn't exist!", nullptr},
    };
    const std::string before = Join({CType(), PythonType()});
    WriteData(before);
    EXPECT_EQ(Run([&](QWidget* w) {
                  // The window stays open between cases, so each one types all four fields again,
                  // empty ones included, to clear what the last case left.
                  for (const BadInput& c : cases) {
                      SCOPED_TRACE(c.message);
                      m_messages.clear();
                      Type(w, "typeName", c.name);
                      Type(w, "extensions", c.extensions);
                      Type(w, "commentStart", c.start);
                      Type(w, "commentEnd", c.end);
                      Click(w, c.button);
                      ASSERT_EQ(m_messages.size(), 1u);
                      EXPECT_EQ(m_messages[0].text, c.message);
                      EXPECT_EQ(m_messages[0].caption, "Error");
                      EXPECT_EQ(m_messages[0].type, MB_OK | MB_ICONERROR);
                      if (c.focus) {
                          EXPECT_EQ(w->focusWidget(), Edit(w, c.focus));
                      }
                      EXPECT_EQ(List(w)->topLevelItemCount(), 2);
                  }
                  m_messages.clear();
                  // With no row selected, Delete only tells the user to pick one and asks nothing.
                  List(w)->clearSelection();
                  Click(w, "delete");
                  ASSERT_EQ(m_messages.size(), 1u);
                  EXPECT_EQ(m_messages[0].text, "Please select a file type to delete!");
                  // Cancel with edits asks; No closes.
                  m_messages.clear();
                  Click(w, "cancel");
              }),
              IDCANCEL);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text,
              "You have made change to the file type. Do you want to save your changes?");
    EXPECT_EQ(m_messages[0].caption, "Corvantis");
    EXPECT_EQ(ReadData(), before);
}

TEST_F(FileTypeDialogTest, LeavingAChangedRecordAsksFirst)
{
    WriteData(Join({CType(), PythonType()}));
    // Three answers for four questions: the last Cancel finds the queue empty and gets the default
    // No, which closes the window.
    m_answers = {IDYES, IDNO, IDYES};
    EXPECT_EQ(Run([](QWidget* w) {
                  Type(w, "extensions", "*.c;*.h;*.inl");
                  SelectRow(w, 1);   // Yes: stay with the edits
                  EXPECT_EQ(Edit(w, "typeName")->text(), "C/C++");
                  EXPECT_EQ(Edit(w, "extensions")->text(), "*.c;*.h;*.inl");
                  // Makes row 0 current again so that the next call is a real change of row. It
                  // asks nothing itself, or there would be five messages at the end.
                  SelectRow(w, 0);
                  SelectRow(w, 1);   // No: the edits go
                  EXPECT_EQ(Edit(w, "typeName")->text(), "Python");
                  Type(w, "lineComment", ";");
                  Click(w, "cancel");   // Yes: stays open
                  EXPECT_TRUE(w->isVisible());
                  Click(w, "cancel");   // No
              }),
              IDCANCEL);
    EXPECT_EQ(m_messages.size(), 4u);
}

TEST_F(FileTypeDialogTest, FailedSaveIsReportedAndKeepsTheEdits)
{
    WriteData(Join({CType()}));
    const std::string before = ReadData();
    EXPECT_EQ(Run([&](QWidget* w) {
                  Type(w, "extensions", "*.c;*.h;*.cc");
                  // Makes writing fail from the very first write on.
                  FailWritesAfter(0);
                  Click(w, "save");
                  EXPECT_TRUE(w->isVisible());
                  ASSERT_EQ(m_messages.size(), 1u);
                  EXPECT_EQ(m_messages[0].text, "Failed to write file\n" + Path());
                  EXPECT_EQ(m_messages[0].caption, "Error");
                  // The old file must be untouched after the failure, and the edits still on show,
                  // so that the second Save can succeed from the same window.
                  EXPECT_EQ(ReadData(), before);
                  EXPECT_EQ(Edit(w, "extensions")->text(), "*.c;*.h;*.cc");
                  ClearWriteFaults();
                  Click(w, "save");
              }),
              IDOK);
    Rec c = CType();
    c.lines[1] = "*.c;*.h;*.cc";
    EXPECT_EQ(ReadData(), c.Text());
}

TEST_F(FileTypeDialogTest, UnreadableFileIsReportedAndNeverSavedOver)
{
    struct Case {
        const char* what;
        bool folder;         // a folder of that name, else a file whose reads fail
        const char* reason;  // the system's text
    } const cases[] = {
        {"folder", true, "Is a directory"},
        {"read failure", false, "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the last case left under this name: the first call removes a file, the
        // second a folder with its contents.
        QFile::remove(Path());
        QDir(Path()).removeRecursively();
        if (c.folder) {
            // The subfolder keeps the folder from being empty; it is checked at the end to prove
            // that Save neither removed nor replaced the folder.
            ASSERT_TRUE(QDir().mkpath(Path() + "/inside"));
        } else {
            WriteData(Join({CType(), PythonType()}));
            // The hook returns an errno value for the path being read, and 0 lets other files
            // through.
            SetReadFaultHook([](const QString& p) { return p.endsWith("FILE_TYPE.DATA") ? EIO : 0; });
        }
        const std::string before = c.folder ? std::string() : ReadData();
        const QString error = "Failed to read file\n" + Path() + "\n" + c.reason;
        m_messages.clear();
        EXPECT_EQ(Run([&](QWidget* w) {
                      // The load has already failed by the time the window shows, so the message
                      // is there before the script does anything and the list is empty.
                      ASSERT_EQ(Texts(), QStringList{error});
                      EXPECT_EQ(m_messages[0].caption, "Error");
                      EXPECT_EQ(List(w)->topLevelItemCount(), 0);
                      Type(w, "typeName", "Text");
                      Type(w, "extensions", "*.txt");
                      Click(w, "add");
                      Click(w, "save");
                      EXPECT_TRUE(w->isVisible());
                      // Save reports the read error once more and keeps the window open, instead
                      // of replacing the unread file with the single new type.
                      EXPECT_EQ(Texts(), (QStringList{error, error}));
                      Click(w, "cancel");   // "save your changes?" No
                  }),
                  IDCANCEL);
        SetReadFaultHook(nullptr);
        if (c.folder) {
            EXPECT_TRUE(QFileInfo(Path()).isDir());
            EXPECT_TRUE(QFileInfo::exists(Path() + "/inside"));
        } else {
            EXPECT_EQ(ReadData(), before);
        }
    }
}

TEST_F(FileTypeDialogTest, InvalidShownRecordOnSaveWritesTheListWithoutIt)
{
    WriteData(Join({CType(), PythonType()}));
    EXPECT_EQ(Run([&](QWidget* w) {
                  Type(w, "extensions", "*.c;*.h;*.cc");
                  Click(w, "modify");
                  // The end tag is still there, so the shown record is now invalid. Save reports
                  // that but still writes the list, which holds the extensions stored by Modify
                  // and the old comment tags.
                  Type(w, "commentStart", "");
                  Click(w, "save");
              }),
              IDOK);
    EXPECT_EQ(Texts(), QStringList{"Comment start tag and end doesn't match!"});
    Rec c = CType();
    c.lines[1] = "*.c;*.h;*.cc";
    EXPECT_EQ(ReadData(), Join({c, PythonType()}));
}

TEST_F(FileTypeDialogTest, TypeEnteredIntoAnEmptyListIsSaved)
{
    WriteData("");
    EXPECT_EQ(Run([](QWidget* w) {
                  Type(w, "typeName", "Text");
                  Type(w, "extensions", "*.txt");
                  // Save takes the typed record without Add having been pressed. Fields not
                  // touched get the defaults seen below, such as two blanks for empty delimiters.
                  Click(w, "save");
              }),
              IDOK);
    const Rec text{{"Text", "*.txt", "0", "", "", "", "  ", "  ", "", "", "", "", "", "0", "4", "",
                    "0", "0", "4", "RESERVED", "Y", kWordChars},
                   {}};
    EXPECT_EQ(ReadData(), text.Text());
}

// What goes into the keyword box, and the keywords and characters expected in the file.
struct KeywordCase {
    int kind;
    bool caseSensitive;
    const char* box;
    std::vector<std::string> keywords;
    std::string chars;
};

// Checks how keywords are normalised: blank lines go, case is raised when the type is not case
// sensitive, and characters outside the usual word set join the character line. "a-b" adds "-",
// for example.
TEST_F(FileTypeDialogTest, KeywordsAndKeywordCharacters)
{
    const KeywordCase cases[] = {
        {0, false, "for\r\n\r\n\r\nwhile", {"FOR", "WHILE"}, kWordChars},
        {0, true, "for\n\n\nwhile\n", {"for", "while"}, kWordChars},
        {0, true, "#include\na-b", {"#include", "a-b"}, "#-" + kWordChars},
        {2, true, "#include\na-b", {}, kWordChars},
        // A keyword never ends in the record end.
        {0, true, "a<<<>>>", {"a<<<>>"}, "<>" + kWordChars},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.box);
        WriteData("");
        m_messages.clear();
        EXPECT_EQ(Run([&](QWidget* w) {
                      Type(w, "typeName", "K");
                      Type(w, "extensions", "*.k");
                      Find<QComboBox>(w, "kind")->setCurrentIndex(c.kind);
                      EXPECT_EQ(Find<QPlainTextEdit>(w, "keywords")->isEnabled(), c.kind != 2);
                      Find<QCheckBox>(w, "caseSensitive")->setChecked(c.caseSensitive);
                      // Setting the text from code works on a disabled box too, so the kind 2 case
                      // does put keywords in and proves that none are saved.
                      Find<QPlainTextEdit>(w, "keywords")->setPlainText(QString::fromUtf8(c.box));
                      Click(w, "add");
                      Click(w, "save");
                  }),
                  IDOK);
        EXPECT_TRUE(m_messages.empty());
        std::string chars = c.chars;
        // "<" and ">" sort between "9" and "A", so putting them in front of kWordChars does not
        // give the order of the file.
        std::sort(chars.begin(), chars.end());
        const Rec r{{"K", "*.k", std::to_string(c.kind), "", "", "", "  ", "  ", "", "", "", "",
                     "", "0", "4", "", "0", "0", "4", "RESERVED", c.caseSensitive ? "Y" : "N",
                     chars},
                    c.keywords};
        EXPECT_EQ(ReadData(), r.Text());
    }
}

TEST_F(FileTypeDialogTest, FieldsNeverEndInTheRecordEndAndNamesAreCut)
{
    WriteData("");
    const QString longName = QString(120, u'n');
    EXPECT_EQ(Run([&](QWidget* w) {
                  Type(w, "typeName", longName);
                  // The box accepts 100 characters, but the stored name keeps 49, as the loaded
                  // list shows below.
                  EXPECT_EQ(Edit(w, "typeName")->text().size(), 100);
                  auto* keywords = Find<QPlainTextEdit>(w, "keywords");
                  keywords->setPlainText("first\n");
                  keywords->moveCursor(QTextCursor::Start);
                  keywords->insertPlainText(QString(6000, u'k'));
                  // The box holds 5000 characters. "first" and its line end take 6, so 4994 of the
                  // 6000 inserted ones fit, and the text behind the cursor is kept.
                  EXPECT_EQ(keywords->toPlainText(), QString(4994, u'k') + "first\n");
                  keywords->setPlainText("a<<<>>>");
                  Type(w, "extensions", "*.x<<<>>>");
                  Type(w, "lineComment", "<<<>>>");
                  Click(w, "add");
                  Type(w, "typeName", "Second");
                  Click(w, "add");
                  Click(w, "save");
              }),
              IDOK);
    const std::string data = ReadData();
    CFileTypeList list;
    // Read back with the loader because a field line ending in "<<<>>>" could be taken for the
    // record end. Each such text has lost its last ">", and both records come back.
    LoadFileTypes(list, 0);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(QString::fromUtf16(list[0]->m_szName), QString(49, u'n'));
    EXPECT_EQ(QString::fromUtf16(list[0]->m_szExtensions), "*.x<<<>>");
    EXPECT_EQ(QString::fromUtf16(list[0]->m_szLineComment), "<<<>>");
    EXPECT_EQ(QString::fromUtf16(list[1]->m_szName), "Second");
    ASSERT_NE(list[0]->m_pKeywordMap, nullptr);
    EXPECT_EQ(list[0]->m_pKeywordMap->keys(), QStringList{"a<<<>>"});
    // The caller owns the loaded records and frees them one by one.
    for (struFileType* p : list)
        FreeFileType(p);
}

// The shipped types list more extensions than the 49 characters a name
// keeps; the list read, shown and saved stays whole. Keyword characters in
// another order than the dialog's are no change either.
TEST_F(FileTypeDialogTest, ALongExtensionListIsNeitherAChangeNorCut)
{
    Rec c = CType();
    std::string exts;
    // Ten entries of 5 characters and 42 of 6 make 302; without the last semicolon 301 remain.
    for (int i = 0; exts.size() < 300; ++i)
        exts += "*.e" + std::to_string(i) + ";";
    exts.pop_back();
    c.lines[1] = exts;
    std::reverse(c.lines[21].begin(), c.lines[21].end());
    WriteData(Join({c, PythonType()}));
    EXPECT_EQ(Run([&](QWidget* w) {
                  EXPECT_EQ(Edit(w, "extensions")->text().size(), qsizetype(exts.size()));
                  // Going to the other row and back, and then Cancel, would each ask if the long
                  // list or the reversed characters counted as an edit.
                  SelectRow(w, 1);
                  SelectRow(w, 0);
                  Click(w, "cancel");
              }),
              IDCANCEL);
    EXPECT_TRUE(m_messages.empty()) << Texts().join("|").toStdString();

    // A second run changes another field, so that the record really is rewritten and the
    // extensions must survive the save whole.
    EXPECT_EQ(Run([](QWidget* w) {
                  Type(w, "lineComment", "#");
                  Click(w, "save");
              }),
              IDOK);
    CFileTypeList list;
    LoadFileTypes(list, 0);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(QString::fromUtf16(list[0]->m_szExtensions), QString::fromStdString(exts));
    EXPECT_EQ(QString::fromUtf16(list[0]->m_szLineComment), "#");
    for (struFileType* p : list)
        FreeFileType(p);
}

TEST_F(FileTypeDialogTest, LongNameFromTheFileCountsAsChanged)
{
    Rec c = CType();
    c.lines[0] = std::string(60, 'L');
    WriteData(Join({c, PythonType()}));
    // The 60 character name is shown whole but a stored name keeps 49, so the two differ and
    // leaving the row asks. No lets the row change, and Cancel on the untouched Python record then
    // asks nothing.
    m_answers = {IDNO};
    EXPECT_EQ(Run([](QWidget* w) {
                  EXPECT_EQ(Edit(w, "typeName")->text().size(), 60);
                  SelectRow(w, 1);
                  Click(w, "cancel");
              }),
              IDCANCEL);
    EXPECT_EQ(Texts(), QStringList{
                           "You have made change to the file type. Do you want to save your changes?"});
}

TEST_F(FileTypeDialogTest, AdvancedValuesRoundTrip)
{
    WriteData(Join({CType(), PhpType()}));
    EXPECT_EQ(Run([](QWidget* w) {
                  // Kind 0: the web page code tags are off and empty.
                  Advanced(w, [](QWidget* a) {
                      EXPECT_EQ(a->windowTitle(), "Tags");
                      EXPECT_FALSE(Edit(a, "webCodeStartTag")->isEnabled());
                      EXPECT_TRUE(Edit(a, "webCodeStartTag")->text().isEmpty());
                      EXPECT_EQ(Edit(a, "codeBlockStartTag")->text(), "//{{");
                      EXPECT_EQ(Edit(a, "fileTags")->text(), "^#if|#else|#endif$");
                      EXPECT_FALSE(Edit(a, "tabSize")->isEnabled());
                      Click(a, "cancel");
                  });
                  SelectRow(w, 1);
                  Advanced(w, [](QWidget* a) {
                      EXPECT_TRUE(Edit(a, "webCodeStartTag")->isEnabled());
                      EXPECT_EQ(Edit(a, "webCodeStartTag")->text(), "<?php");
                      EXPECT_EQ(Find<QComboBox>(a, "tagType")->currentIndex(), 1);
                      EXPECT_FALSE(Edit(a, "codeBlockStartTag")->isEnabled());
                      EXPECT_TRUE(Edit(a, "fileTags")->isEnabled());
                      EXPECT_TRUE(Edit(a, "tabSize")->isEnabled());   // "Use Blanks"
                      EXPECT_FALSE(Edit(a, "indentSize")->isEnabled());   // "No Indent"
                      Type(a, "webCodeStartTag", "<?=");
                      // Entry 1 disables the code block tags and entry 2 the file tags. Entry 0
                      // leaves these fields open, so they are filled in while it is chosen.
                      Find<QComboBox>(a, "tagType")->setCurrentIndex(0);
                      Type(a, "codeBlockStartTag", "{{{");
                      Type(a, "codeBlockEndTag", "}}}");
                      Type(a, "fileTags", "^if|endif$");
                      // A disabled field is still saved.
                      Find<QComboBox>(a, "tagType")->setCurrentIndex(2);
                      EXPECT_FALSE(Edit(a, "fileTags")->isEnabled());
                      EXPECT_TRUE(Edit(a, "codeBlockEndTag")->isEnabled());
                      Find<QComboBox>(a, "tabType")->setCurrentIndex(1);
                      EXPECT_FALSE(Edit(a, "tabSize")->isEnabled());
                      Find<QComboBox>(a, "indentType")->setCurrentIndex(2);
                      Type(a, "indentSize", "ab");
                      Click(a, "save");
                  });
                  // Closing the advanced dialog with its Save does not write the file; Modify puts
                  // the values into the record and the main Save writes it.
                  Click(w, "modify");
                  Click(w, "save");
              }),
              IDOK);
    Rec php = PhpType();
    php.lines[9] = "<?=";
    php.lines[11] = "{{{";
    php.lines[12] = "}}}";
    // List position and stored number differ: entry 2 is stored as 1, just as the stored 2 was
    // shown as entry 1.
    php.lines[13] = "1";
    php.lines[15] = "^IF|ENDIF$";   // not case sensitive
    php.lines[16] = "2";
    php.lines[17] = "2";
    // The indent size "ab" is not a number and is saved as 0.
    php.lines[18] = "0";
    EXPECT_EQ(ReadData(), Join({CType(), php}));
}

TEST_F(FileTypeDialogTest, AdvancedCancelAndEnterKeepTheValues)
{
    Rec c = CType();
    c.lines[9] = "<%";   // kept from the file but not for a kind 0 type
    WriteData(Join({c}));
    EXPECT_EQ(Run([](QWidget* w) {
                  Advanced(w, [](QWidget* a) {
                      Type(a, "codeBlockStartTag", "x");
                      auto* tabType = Find<QComboBox>(a, "tabType");
                      tabType->setCurrentIndex(2);
                      tabType->setFocus();
                      QTest::keyClick(tabType, Qt::Key_Return);   // Enter in a list cancels
                  });
                  Advanced(w, [](QWidget* a) {
                      EXPECT_EQ(Edit(a, "codeBlockStartTag")->text(), "//{{");
                      Type(a, "codeBlockStartTag", "y");
                      // Enter in a text field closes the dialog as well and drops the typed "y",
                      // as the next check shows.
                      QTest::keyClick(Edit(a, "codeBlockStartTag"), Qt::Key_Return);
                  });
                  EXPECT_FALSE(g_dlgFileType.m_dlgAdvanced.m_szCodeBlockStartTag[0] == u'y');
                  // Kind chosen now does not reach the advanced dialog.
                  Find<QComboBox>(w, "kind")->setCurrentIndex(1);
                  // The advanced dialog goes by the kind of the record, still 0 here, so the web
                  // code fields stay disabled although the kind box now says 1.
                  Advanced(w, [](QWidget* a) {
                      EXPECT_FALSE(Edit(a, "webCodeStartTag")->isEnabled());
                      Click(a, "save");
                  });
                  Click(w, "save");
              }),
              IDOK);
    Rec expected = CType();
    expected.lines[2] = "1";
    EXPECT_EQ(ReadData(), expected.Text());
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is created, which reads it to pick the platform plugin;
    // the tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The widgets and timers of the tests need this object, so it stays alive until RUN_ALL_TESTS
    // has returned.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
