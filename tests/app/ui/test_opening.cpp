// Opening documents through the application's one routine, the New, Open
// and Open Encrypted Files commands, the recent-file list with its menu,
// new child frames and the status panes.

#include "app/command_line.h"
#include "app/recent_file_list.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/recent_file_menu.h"
#include "app/ui/vorlindel_app.h"
#include "core/global_component.h"
#include "crypt/aes_encrypt.h"
#include "document/doc_frame_services.h"
#include "document/remote_files.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_base.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/ck_sftp.h"
#include "platform/window_messages.h"
#include "tests/support/encrypted_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"
#include "tests/support/text_locale.h"
#include "text/dynamic_buffer.h"
#include "text/file_format.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {

// Answers every modal window that shows while it lives: a question with the
// named button, the password dialog with Cancel or a password.
class ModalAnswerer {
public:
    // Works by polling: a repeating timer looks for the active modal widget and answers it. The
    // lambda captures this, so the object must stay where it was built for as long as the timer
    // runs.
    explicit ModalAnswerer(const char* button, QString password = QString())
        : m_button(button), m_password(std::move(password))
    {
        // The command under test blocks inside the modal loop of its window, so no statement of
        // the test can run meanwhile. Timer events are still delivered in that loop, which makes a
        // timer the way to answer.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            // Counts ticks that found a visible modal window. This equals the number of windows as
            // long as each answer closes its window at once, which the exact counts in the tests
            // rely on.
            ++nShown;
            const QList<QLineEdit*> edits = w->findChildren<QLineEdit*>();
            // Line edits plus a given password mean the password dialog. With no password given,
            // such a dialog falls through to the button search below, which is how the Cancel case
            // is answered.
            if (!edits.isEmpty() && !m_password.isEmpty()) {
                // Every edit gets the same text, so a dialog that asks for the password twice
                // would see two equal entries.
                for (QLineEdit* e : edits)
                    e->setText(m_password);
                static_cast<QDialog*>(w)->accept();
                return;
            }
            // Buttons are found by object name, not by their visible text. A window that has no
            // button of that name is rejected, so the blocked command returns and the test goes on
            // to its checks.
            if (QPushButton* b = w->findChild<QPushButton*>(QString::fromLatin1(m_button)))
                QTest::mouseClick(b, Qt::LeftButton);
            else
                static_cast<QDialog*>(w)->reject();
        });
        m_timer.start();
    }
    // Read by the tests after the command has returned; 0 means that no question was asked.
    int nShown = 0;

private:
    // Only the pointer is kept, so the string has to outlive this object; the tests pass literals.
    const char* m_button;
    QString m_password;
    // Destroyed with the object, which ends the answering at the close of the block that holds it.
    QTimer m_timer;
};

// Gives each test its own settings directory, while Start and Stop are left to the test body. A
// test can thus write a configuration first, or run several application lifetimes over the same
// files.
class OpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        QDir().mkpath(m_tmp.path() + "/tmp");
        // The XDG convention wants the runtime directory open to its owner alone, hence the mode
        // 0700 set after it is made.
        QDir().mkpath(m_tmp.path() + "/run");
        ::chmod(QFile::encodeName(m_tmp.path() + "/run").constData(), 0700);
        // Temporary files are sent below m_tmp, so a search of that one tree for leaked text also
        // covers what goes to the temporary and runtime directories.
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
    }
    // The choosers set by the tests capture locals of the test body by reference, and the hook
    // outlives the test, so it is emptied here.
    void TearDown() override { SetOpenFileChooserForTests({}); }

    // Starts an application and fetches its main frame. A non-empty config replaces CONFIG.DATA;
    // an empty one leaves the file that is there, so a second Start in a test reads what the run
    // before it stored.
    void Start(const QByteArray& config = QByteArray())
    {
        const QString data = m_tmp.path() + "/share/Corvantis";
        QDir().mkpath(data);
        if (!config.isEmpty()) {
            QFile f(data + "/CONFIG.DATA");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(config);
        }
        // The configuration lives in globals that outlast the application object. Both are reset
        // so that the start takes its values from the file and not from the previous run.
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
        m_pApp = std::make_unique<CVorlindelApp>(QStringList());
        ASSERT_TRUE(m_pApp->InitInstance());
        m_pFrame = GetMainFrame();
        ASSERT_NE(m_pFrame, nullptr);
    }
    // Lets the application do its exit work, such as storing the recent files, before it is
    // destroyed. Calling it without an application does nothing. m_pFrame keeps its old value
    // until the next Start, so it must not be used in between.
    void Stop()
    {
        if (m_pApp)
            m_pApp->ExitInstance();
        m_pApp.reset();
    }
    // Writes a small file directly below m_tmp and returns its full path. An existing file of that
    // name is overwritten, and the text is on disk before the caller uses the path because the
    // QFile closes on return.
    QString File(const QString& name)
    {
        const QString path = m_tmp.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("text of " + name.toUtf8() + "\n");
        return path;
    }
    // Every open document has one child frame here, so this is also the number of open documents.
    int Children() const { return int(m_pFrame->GetMdiArea()->subWindowList().size()); }
    // Runs the posted work and says whether the help prompt came back.
    bool HelpPromptShown()
    {
        // The prompt is posted rather than set directly, so it shows only after the event queue
        // has run. Callers first put another text into the pane, or an older prompt would pass for
        // a new one.
        QApplication::processEvents();
        return m_pFrame->GetStatusPaneText(0) == "Press F1 for help";
    }

    // Declared first and so destroyed last: the directory is still there while the application
    // goes.
    QTemporaryDir m_tmp;
    // Collects the texts of message boxes; a test that expects neither an error nor a save
    // question checks that it is empty.
    MessageRecorder m_boxes;
    std::unique_ptr<CVorlindelApp> m_pApp;
    CMainFrame* m_pFrame = nullptr;
};

// The return value tells the cases apart: a document when one was opened, null when an open one
// was merely activated. The second argument decides whether an already open path leads to the
// question.
TEST_F(OpeningTest, AnOpenPathIsActivatedReopenedOrAskedOnceForAll)
{
    Start();
    const QString a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
    // Opened in this order, c ends up active, so the later checks that a is active can only pass
    // if a was really activated.
    for (const QString& p : {a, b, c})
        ASSERT_NE(m_pApp->OpenOrActivateDocument(p, 1), nullptr);
    ASSERT_EQ(Children(), 3);
    CVorlindelDoc* pA = m_pFrame->FindDocumentByPath(a);

    {
        // No: only activated, nothing returned.
        ModalAnswerer no("no");
        // The prompt is a global that can hold an answer for all, so it is cleared to have the
        // question put.
        g_promptReopen.ResetAnswer();
        EXPECT_EQ(m_pApp->OpenOrActivateDocument(a, 1), nullptr);
        EXPECT_EQ(no.nShown, 1);
        EXPECT_EQ(g_promptReopen.m_strMessage, "\"" + a +
                                                   "\" has already opened. Do you want to re-open it (and lose "
                                                   "the changes if you have made any)?");
        EXPECT_EQ(m_pFrame->FindDocumentByPath(a), pA);
        EXPECT_EQ(m_pFrame->GetActiveView()->GetDocument(), pA);

        // Without the ask flag (the recent-files pane): no question.
        EXPECT_EQ(m_pApp->OpenOrActivateDocument(b, 0), nullptr);
        // The count still stands at 1, the question asked for a.
        EXPECT_EQ(no.nShown, 1);
    }
    {
        // No to all over three open paths of one Open: one question.
        ModalAnswerer noToAll("noToAll");
        // A list from the chooser stands for the files picked in the dialog, so no real file
        // dialog opens.
        SetOpenFileChooserForTests([&] { return QStringList{a, b, c}; });
        m_pApp->OnCommand(ID_FILE_OPEN);
        EXPECT_EQ(noToAll.nShown, 1);
        EXPECT_EQ(Children(), 3);
        // The three paths are activated in turn, which leaves the last one in front.
        EXPECT_EQ(m_pFrame->GetActiveView()->GetDocument(), m_pFrame->FindDocumentByPath(c));
    }
    {
        // Yes: the open document goes without a save question and a new one
        // takes its place.
        ModalAnswerer yes("yes");
        // Clears the "no to all" of the block above, which would otherwise stand in for a new
        // answer.
        g_promptReopen.ResetAnswer();
        CVorlindelDoc* pNew = m_pApp->OpenOrActivateDocument(a, 1);
        // The new pointer is checked against null and not against pA, since a new object can be
        // given the address of a destroyed one.
        EXPECT_NE(pNew, nullptr);
        EXPECT_EQ(yes.nShown, 1);
        // Still 3: one document went and one came. A re-open that forgot to close the old one
        // would give 4.
        EXPECT_EQ(Children(), 3);
        EXPECT_EQ(m_pFrame->FindDocumentByPath(a), pNew);
        EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
    }
    Stop();
}

TEST_F(OpeningTest, NewNumbersUntitledDocumentsAndTakesTheNewFileEncoding)
{
    // 65536 is 1 << 16, so the encoding field holds 1 and the line-end bits are clear, which reads
    // as CR LF. The second entry marks the value as the user's choice.
    Start("NEW_FILE_ENCODING<<>>65536\r\nNEW_FILE_ENCODING_CHOSEN<<>>Y\r\n");
    QStringList titles;
    for (int i = 0; i < 3; ++i) {
        m_pApp->OnCommand(ID_FILE_NEW);
        titles << m_pFrame->GetActiveView()->GetDocument()->GetTitle();
    }
    EXPECT_EQ(titles, (QStringList{"File1", "File2", "File3"}));
    CEditText* pText = m_pFrame->GetActiveView()->GetTextEdit();
    EXPECT_EQ(GetFormatEncoding(pText->m_nEditFlags), 1) << "UTF-8";
    EXPECT_EQ(m_pFrame->GetStatusPaneText(2), "UTF8");

    // subWindowList returns its list by value, so deleting a child inside the loop does not
    // disturb the iteration.
    for (QMdiSubWindow* pChild : m_pFrame->GetMdiArea()->subWindowList())
        if (static_cast<CChildFrame*>(pChild)->GetDocument()->GetTitle().startsWith("File2"))
            delete pChild;
    ASSERT_EQ(Children(), 2);
    m_pFrame->SetStatusText("x");
    m_pApp->OnCommand(ID_FILE_NEW);
    // The number comes from a running count, not from the documents that are open: two are left,
    // yet the next is File4 and the gap at File2 stays.
    EXPECT_EQ(m_pFrame->GetActiveView()->GetDocument()->GetTitle(), "File4");
    EXPECT_TRUE(HelpPromptShown());
    Stop();

    // An absent value means UTF-8 in a UTF-8 locale, ANSI where the code
    // page is pinned, both with LF line ends; so does a default an earlier
    // version stored unasked ("0", "65536"). A choice made in Options
    // (marked) is kept, "0" being ANSI with CR LF, and keeps its line end.
    // Whatever the format, the new document starts unmodified with nothing
    // to undo, a mark being part of its starting text; an edit undone goes
    // back to that format.
    const uint32_t nUtf8Mark = MakeFileFormat(ENCODING_UTF8, BOM_WITH_MARK, LINE_END_DOS);
    struct Case {
        // The code page to pin, or null to pin none.
        const char* pinned;
        QByteArray value;
        // Adds the marker entry that tells a choice made in Options from a default stored unasked.
        bool bChosen;
        int nEncoding;
        // In bytes, so a byte order mark counts: 3 for UTF-8, 2 for UTF-16, 0 without one.
        int nLength; // of the starting text
        int nLineEnd;
    };
    // The same value gives different results by its marker: "65536" chosen stays UTF-8 with CR LF,
    // while unchosen it yields to the locale's default with LF. The rows with a byte order mark
    // are kept even when unmarked.
    const Case cases[] = {
        {nullptr, "0", true, 0, 0, LINE_END_DOS},
        {nullptr, "0", false, 1, 0, LINE_END_UNIX},
        {nullptr, "", false, 1, 0, LINE_END_UNIX},
        {nullptr, "65536", true, 1, 0, LINE_END_DOS},
        {nullptr, "65536", false, 1, 0, LINE_END_UNIX},
        {nullptr, QByteArray::number(nUtf8Mark), false, 1, 3, LINE_END_DOS},
        {"1252", "", false, 0, 0, LINE_END_UNIX},
        {"1252", "65536", true, 1, 0, LINE_END_DOS},
        {"1252", "65536", false, 0, 0, LINE_END_UNIX},
        {"1252", QByteArray::number(nUtf8Mark), true, 1, 3, LINE_END_DOS},
        {"1252", QByteArray::number(MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_MAC)), false, 2, 2,
         LINE_END_MAC},
    };
    for (const Case& c : cases) {
        const std::string where = "\"" + c.value.toStdString() + (c.pinned ? "\" pinned" : "\"") +
                                  (c.bChosen ? " chosen" : "");
        // Has to come before Start, because the default for new documents depends on the locale in
        // force, and it lives until the end of the round, after Stop.
        ScopedTextLocale locale(c.pinned);
        // The text is not empty in any round, so Start rewrites the file and nothing of the
        // previous round's settings remains.
        Start("NEW_FILE_ENCODING<<>>" + c.value + "\r\n" +
              (c.bChosen ? "NEW_FILE_ENCODING_CHOSEN<<>>Y\r\n" : ""));
        m_pApp->OnCommand(ID_FILE_NEW);
        CVorlindelView* pView = m_pFrame->GetActiveView();
        CEditText* pNew = pView->GetTextEdit();
        EXPECT_EQ(GetFormatEncoding(pNew->m_nEditFlags), c.nEncoding) << where;
        EXPECT_EQ(GetFormatLineEnd(pNew->m_nEditFlags), c.nLineEnd) << where;
        EXPECT_EQ(pNew->m_pBuffer->GetTotalLength(), c.nLength) << where;
        EXPECT_EQ(pView->GetDocument()->IsChanged(), 0) << where;
        EXPECT_FALSE(pView->GetDocument()->GetTitle().contains(u'*')) << where;
        // Undo returns 0 when it had nothing to take back, so inserting the mark must not have
        // left an undo step.
        EXPECT_EQ(pNew->Undo(), 0) << where;

        // One typed character makes exactly one undo step: the first Undo returns 1, the second 0,
        // and the changed flag clears in between.
        pNew->OnChar(u'x', 1, 0);
        EXPECT_EQ(pView->GetDocument()->IsChanged(), 1) << where;
        EXPECT_EQ(pNew->Undo(), 1) << where;
        EXPECT_EQ(pNew->Undo(), 0) << where;
        EXPECT_EQ(pView->GetDocument()->IsChanged(), 0) << where;
        EXPECT_EQ(GetFormatEncoding(pNew->m_nEditFlags), c.nEncoding) << where;
        // With a UTF-8 mark the length is 3 again after the undo; a mark lost along with the typed
        // character would give 0.
        EXPECT_EQ(pNew->m_pBuffer->GetTotalLength(), c.nLength) << where;

        // A name that does not exist is handed over as an empty entry: its
        // untitled document starts as New's does.
        ASSERT_NE(m_pApp->OpenHandedOverDocument(HandOffPath(m_tmp.path() + "/missing.txt"), 1), nullptr);
        CEditText* pMissing = m_pFrame->GetActiveView()->GetTextEdit();
        // pNew is still open, so a different pointer proves that a second document was made.
        ASSERT_NE(pMissing, pNew);
        // Only the format bits are compared, since the flags also carry editor state such as
        // column mode.
        EXPECT_EQ(pMissing->m_nEditFlags & EF_FORMAT_MASK, pNew->m_nEditFlags & EF_FORMAT_MASK) << where;
        EXPECT_EQ(pMissing->m_pBuffer->GetTotalLength(), c.nLength) << where;
        EXPECT_EQ(m_pFrame->GetActiveView()->GetDocument()->IsChanged(), 0) << where;
        Stop();
    }
}

// "Corvantis missing.txt" in a UTF-8 locale: Greek typed into the untitled
// document is saved as UTF-8, never as "?".
TEST_F(OpeningTest, GreekTypedIntoTheDocumentOfAMissingNameIsSavedAsUtf8)
{
    // Null pins no code page, so the locale decides and the new document is UTF-8.
    ScopedTextLocale locale(nullptr);
    Start();
    CVorlindelDoc* pDoc = m_pApp->OpenHandedOverDocument(HandOffPath("missing.txt"), 1);
    ASSERT_NE(pDoc, nullptr);
    CEditText* pText = m_pFrame->GetActiveView()->GetTextEdit();
    EXPECT_EQ(GetFormatEncoding(pText->m_nEditFlags), ENCODING_UTF8);
    // Each of these letters is a single UTF-16 unit, so sending the string unit by unit sends
    // whole characters.
    for (const char16_t c : std::u16string(u"Καλημέρα"))
        pText->OnChar(c, 1, 0);
    const QString path = m_tmp.path() + "/greek.txt";
    ASSERT_EQ(pDoc->SaveAs(path), 1);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Compares the whole file: eight letters of two bytes each give 16 bytes, with no byte order
    // mark and no added line end.
    EXPECT_EQ(saved.readAll(), QStringLiteral("Καλημέρα").toUtf8());
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
    Stop();
}

// A first start in the C locale stores no encoding for new documents, so a
// later start in a UTF-8 locale makes them UTF-8 and Greek typed into one
// is saved as UTF-8. A default an earlier version stored by itself goes
// from the settings file at the next write.
TEST_F(OpeningTest, AFirstStartInTheCLocaleDoesNotFixTheEncodingOfLaterNewDocuments)
{
    // The same file that Start writes and the application stores its settings in.
    const QString config = m_tmp.path() + "/share/Corvantis/CONFIG.DATA";
    // Opens the file afresh at each call, so it shows what is on disk at that moment; a file that
    // cannot be opened reads as empty.
    auto stored = [&config] {
        QFile f(config);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ScopedTextLocale locale(nullptr);
    // Three starting states: no settings file, the plain "0", and ANSI with LF line ends, the last
    // two being defaults stored without the marker.
    for (const QByteArray& earlier : {QByteArray(), QByteArray("NEW_FILE_ENCODING<<>>0\r\n"),
                                     QByteArray::number(MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX))
                                         .prepend("NEW_FILE_ENCODING<<>>")
                                         .append("\r\n")}) {
        const std::string where = earlier.isEmpty() ? "fresh" : earlier.trimmed().toStdString();
        // Start leaves an existing file alone when its config is empty, so the file of the
        // previous round is removed first.
        QFile::remove(config);
        // The order matters: the variable first, then the reset that makes the code page be worked
        // out again, then the start that uses it.
        setenv("LC_ALL", "C", 1);
        ResetAnsiCodePageForTests();
        Start(earlier);
        m_pApp->OnCommand(ID_FILE_NEW);
        EXPECT_EQ(GetFormatEncoding(m_pFrame->GetActiveView()->GetTextEdit()->m_nEditFlags), ENCODING_ANSI)
            << where;
        // Gives the settings something to write. Finding TAB_SIZE afterwards proves that the file
        // was written, so the missing encoding entry below is not just a file left untouched.
        CGlobalComponent::SetConfigValue("TAB_SIZE", "4");
        Stop();
        ASSERT_TRUE(stored().contains("TAB_SIZE<<>>4")) << where;
        EXPECT_FALSE(stored().contains("NEW_FILE_ENCODING")) << where;

        setenv("LC_ALL", "C.UTF-8", 1);
        ResetAnsiCodePageForTests();
        // No config is passed, so this start reads the file the C locale run has just written.
        Start();
        m_pApp->OnCommand(ID_FILE_NEW);
        CVorlindelDoc* pDoc = m_pFrame->GetActiveView()->GetDocument();
        CEditText* pText = m_pFrame->GetActiveView()->GetTextEdit();
        EXPECT_EQ(GetFormatEncoding(pText->m_nEditFlags), ENCODING_UTF8) << where;
        for (const char16_t c : std::u16string(u"Καλημέρα"))
            pText->OnChar(c, 1, 0);
        const QString path = m_tmp.path() + "/greek.txt";
        ASSERT_EQ(pDoc->SaveAs(path), 1) << where;
        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), QStringLiteral("Καλημέρα").toUtf8()) << where;
        EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
        Stop();
        // Lets the next round save to a free name, as no question about an existing file is
        // expected.
        QFile::remove(path);
    }
}

// The end of the command shows as the help prompt returning to pane 0. An empty file choice still
// gets there, while a cancelled password ends the command before it.
TEST_F(OpeningTest, OpenAndOpenEncryptedPostTheirEndAndForgetThePassword)
{
    Start();
    // An empty list is what a cancelled file dialog gives.
    SetOpenFileChooserForTests([] { return QStringList(); });
    m_pFrame->SetStatusText("x");
    m_pApp->OnCommand(ID_FILE_OPEN);
    EXPECT_TRUE(HelpPromptShown()) << "Open cancelled still posts";

    {
        ModalAnswerer cancel("cancel");
        m_pFrame->SetStatusText("x");
        m_pApp->OnCommand(ID_FILE_OPEN_ENCRYPTED);
        EXPECT_EQ(cancel.nShown, 1);
        // The events have run by now, so the "x" still in the pane means that nothing was posted.
        EXPECT_FALSE(HelpPromptShown()) << "password cancelled: nothing posted";
    }
    {
        ModalAnswerer password("ok", QStringLiteral("secret words"));
        QString passwordSeen;
        // The chooser runs after the password dialog and before the command ends, the one moment
        // at which a test can see the password in its global.
        SetOpenFileChooserForTests([&] {
            passwordSeen = g_strOpenPassword;
            return QStringList();
        });
        m_pApp->OnCommand(ID_FILE_OPEN_ENCRYPTED);
        EXPECT_EQ(passwordSeen, "secret words");
        // Emptied even though no file was chosen, so a later plain Open does not find it.
        EXPECT_TRUE(g_strOpenPassword.isEmpty());
        EXPECT_TRUE(HelpPromptShown());
    }
    Stop();
}

// Open Encrypted Files end to end: the text is read through its decryption
// (its encoding found from the decrypted bytes), and neither the open, the
// typing nor the Save writes it to any file.
TEST_F(OpeningTest, OpenEncryptedFilesWritesNoPlainTextAnywhere)
{
    ScopedTextLocale locale(nullptr);
    // A string that turns up nowhere by chance, so a file containing it holds the document's plain
    // text.
    const QByteArray marker = "ZQXPLAIN-MARKER-1";
    const QByteArray plain =
        marker + " confidential payroll line 1 " + QStringLiteral("Καλημέρα").toUtf8() + "\n" + marker + " line 2\n";
    const QString path = m_tmp.path() + "/payroll.enc";
    WriteFileBytes(path, plain);
    QString error;
    // Source and target are the same path, so the plain file written just above is replaced.
    // Otherwise the searches below would find the test's own copy.
    ASSERT_EQ(CAESEncrypt::EncryptFile(path, path, "pw", error, 0, 0), 1) << error.toStdString();
    Start();
    SetOpenFileChooserForTests([&] { return QStringList{path}; });
    {
        ModalAnswerer answer("ok", QStringLiteral("pw"));
        m_pApp->OnCommand(ID_FILE_OPEN_ENCRYPTED);
        EXPECT_EQ(answer.nShown, 1);
    }
    // Lets the work posted by the command finish before the view is inspected.
    QApplication::processEvents();
    CVorlindelView* pView = m_pFrame->GetActiveView();
    ASSERT_NE(pView, nullptr);
    CVorlindelDoc* pDoc = pView->GetDocument();
    ASSERT_EQ(pDoc->GetFilePath(), path);
    EXPECT_EQ(pDoc->IsEncrypted(), 1);
    EXPECT_EQ(GetFormatEncoding(pView->GetTextEdit()->m_nEditFlags), ENCODING_UTF8);
    // Copies the document's bytes straight from its buffer. The array is cut to the count really
    // read, and a negative result counts as 0, so a failed read shows as a mismatch.
    auto text = [pDoc] {
        QByteArray b(qsizetype(pDoc->m_pBuffer->GetTotalLength()), '\0');
        b.resize(qsizetype(std::max<int64_t>(pDoc->m_pBuffer->ReadData(0, b.data(), b.size()), 0)));
        return b;
    };
    EXPECT_EQ(text(), plain);
    // m_tmp also holds the temporary and runtime directories set in SetUp, so a working copy
    // placed there would be found.
    EXPECT_EQ(FilesHolding(m_tmp.path(), marker), QStringList()) << "after the open";

    pView->GetTextEdit()->OnChar(u'Ω', 1, 0);
    const QByteArray typed = text();
    // The typed letter takes two bytes in UTF-8, so the text grows by 2 and not by 1.
    EXPECT_EQ(typed.size(), plain.size() + 2);
    EXPECT_EQ(FilesHolding(m_tmp.path(), marker), QStringList()) << "after the typing";
    ASSERT_EQ(pDoc->OnFileSave(), 1);
    // The saved file is decrypted in memory, as writing the result to disk would put the marker
    // where the next search looks.
    EXPECT_EQ(DecryptedInMemory(path, "pw"), typed);
    EXPECT_EQ(FilesHolding(m_tmp.path(), marker), QStringList()) << "after the Save";
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
    Stop();
    // Searched once more because the exit itself writes files, such as the settings.
    EXPECT_EQ(FilesHolding(m_tmp.path(), marker), QStringList()) << "after the exit";
}

// The file tree's side of the frame services: the icons asked for.
class IconRecorder : public CDocFrameServices {
public:
    int PromptFileName(QString&, int) override { return 0; }
    void CloseDocumentByPath(const QString&, int) override {}
    void RenameDocumentInTree(const QString&, const QString&) override {}
    // The one call that is recorded, in order and with repeats; the other members are there to
    // complete the interface and do nothing.
    void UpdateFileTreeIcon(const QString& strPath) override { icons << strPath; }
    void ActivateDocumentByPath(const QString&, int) override {}
    void AddToRecentFileList(const QString&) override {}
    CMessageTarget* GetMainFrameTarget() override { return nullptr; }
    QStringList icons;
};

TEST_F(OpeningTest, OpenEncryptedUpdatesTheTreeIconOfEveryChosenPath)
{
    Start();
    const QString a = File("a.txt"), b = File("b.txt");
    for (const QString& p : {a, b})
        ASSERT_NE(m_pApp->OpenOrActivateDocument(p, 1), nullptr);
    IconRecorder recorder;
    // Installed only after both files are open, so the recorder sees the calls of the commands
    // below and none from the opening.
    SetDocFrameServices(&recorder);
    SetOpenFileChooserForTests([&] { return QStringList{a, b}; });
    {
        // Both already open and answered No: only activated, icons all the same.
        ModalAnswerer answer("noToAll", QStringLiteral("secret"));
        m_pApp->OnCommand(ID_FILE_OPEN_ENCRYPTED);
        // Two windows: the password dialog and one re-open question, whose "no to all" also covers
        // the second path.
        EXPECT_EQ(answer.nShown, 2);
        EXPECT_EQ(recorder.icons, QStringList({a, b}));
    }
    {
        ModalAnswerer answer("noToAll");
        m_pApp->OnCommand(ID_FILE_OPEN);
        // The list still holds the two icons of the block above; a call made by the plain Open
        // would have made it longer.
        EXPECT_EQ(recorder.icons.size(), 2) << "plain Open leaves the icons";
    }
    // The recorder is a local, so the global pointer to it is cleared before Stop and before it
    // goes out of scope.
    SetDocFrameServices(nullptr);
    Stop();
}

TEST_F(OpeningTest, RecentFilesFollowTheOpensAndDropWhatDoesNotOpen)
{
    Start();
    // The ampersand in the name is deliberate: in a menu text a single one marks the shortcut
    // letter and would not be shown.
    const QString a = File("a&b.txt"), b = File("b.txt");
    m_pApp->OpenOrActivateDocument(a, 1);
    m_pApp->OpenOrActivateDocument(b, 1);
    m_pApp->OpenOrActivateDocument(QString(), 1);  // untitled: not listed
    CVLRecentFileList* pList = m_pApp->GetRecentFileList();
    ASSERT_NE(pList, nullptr);
    // The newest entry comes first, so b stands before a.
    EXPECT_EQ((*pList)[0], b);
    EXPECT_EQ((*pList)[1], a);
    EXPECT_TRUE((*pList)[2].isEmpty());

    // The File menu shows them, "&" doubled, and its items open them.
    QAction* pItem = m_pFrame->GetCommand(CVLRecentFileList::FIRST_COMMAND_ID);
    auto* pMenu = qobject_cast<QMenu*>(pItem->parent());
    ASSERT_NE(pMenu, nullptr);
    // The menu fills its recent files when it is about to show. It is not popped up here, so the
    // signal is sent by hand.
    emit pMenu->aboutToShow();
    QStringList texts;
    // The menu holds other commands too. Each action carries its command number as data, and only
    // visible ones in the recent-file range are taken.
    for (QAction* pAction : pMenu->actions())
        if (pAction->isVisible() && pAction->data().toInt() >= CVLRecentFileList::FIRST_COMMAND_ID &&
            pAction->data().toInt() <= CVLRecentFileList::LAST_COMMAND_ID)
            texts << pAction->text();
    // The first "&" marks the digit as the shortcut, while the doubled one shows a plain
    // ampersand, as in "&2 .../a&&b.txt".
    EXPECT_EQ(texts, (QStringList{"&1 " + b, "&2 " + QString(a).replace("&", "&&")}));

    // An entry that is open only activates (No): no document, entry gone.
    {
        ModalAnswerer no("no");
        g_promptReopen.ResetAnswer();
        for (QAction* pAction : pMenu->actions())
            if (pAction->isVisible() && pAction->text().startsWith("&1 "))
                pAction->trigger();
        EXPECT_EQ(no.nShown, 1);
    }
    // With b removed, a has moved up into the first place.
    EXPECT_EQ((*pList)[0], a);
    EXPECT_TRUE((*pList)[1].isEmpty());

    // An entry whose file is gone fails to open and goes too.
    delete m_pFrame->FindChildByPath(a);
    // The child frame was deleted first: with the document still open the command would only
    // activate it and not try to read the missing file.
    ASSERT_TRUE(QFile::remove(a));
    m_pApp->OnCommand(CVLRecentFileList::FIRST_COMMAND_ID);
    EXPECT_TRUE((*pList)[0].isEmpty());
    emit pMenu->aboutToShow();
    // With no entry left the first item stays in the menu but greyed, as a placeholder.
    EXPECT_TRUE(pItem->isVisible());
    EXPECT_FALSE(pItem->isEnabled());

    // Kept in the profile at exit and read at the next start.
    m_pApp->OpenOrActivateDocument(File("c.txt"), 1);
    m_pApp->OpenOrActivateDocument(b, 0);  // only activated: not listed again
    Stop();
    Start();
    // Start is called without a config, so the entries can only come from what Stop stored.
    EXPECT_EQ((*m_pApp->GetRecentFileList())[0], m_tmp.path() + "/c.txt");
    EXPECT_TRUE((*m_pApp->GetRecentFileList())[1].isEmpty());
    Stop();
}

// The comparison is exact: a lower-case "y" does not count and ends up as "N" in the loaded
// settings, just as an absent value does.
TEST_F(OpeningTest, AlwaysMaximizeWindowExactlyYMaximisesNewChildFrames)
{
    struct Case {
        QByteArray config;
        bool maximized;
        QString stored;
    };
    // The last child frame was not maximised ("View"), so only the setting
    // maximises.
    for (const Case& c : {Case{"View_Maximized<<>>N\r\nALWAYS_MAXIMIZE_WINDOW<<>>Y\r\n", true, "Y"},
                          Case{"View_Maximized<<>>N\r\nALWAYS_MAXIMIZE_WINDOW<<>>y\r\n", false, "N"},
                          Case{"View_Maximized<<>>N\r\n", false, "N"}}) {
        Start(c.config);
        // Set explicitly so that the children are real subwindows, each with a maximised state of
        // its own.
        m_pFrame->GetMdiArea()->setViewMode(QMdiArea::SubWindowView);
        m_pApp->OnCommand(ID_FILE_NEW);
        // value(0) gives null on an empty list, which the assertion then reports.
        auto* pChild = qobject_cast<CChildFrame*>(m_pFrame->GetMdiArea()->subWindowList().value(0));
        ASSERT_NE(pChild, nullptr);
        EXPECT_EQ(pChild->isMaximized(), c.maximized) << c.config.toStdString();
        EXPECT_EQ(CGlobalComponent::GetConfigValue("ALWAYS_MAXIMIZE_WINDOW"), c.stored);
        Stop();
        QFile::remove(m_tmp.path() + "/share/Corvantis/CONFIG.DATA");
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
    }
}

// A global because the query hook takes a plain function pointer, which cannot carry captured
// state.
bool g_bCapsLock = false;
bool FakeCapsLock()
{
    return g_bCapsLock;
}

TEST_F(OpeningTest, StatusPanesShowTheActiveDocumentsFormatAndPosition)
{
    Start();
    struct Case {
        uint32_t nFlags;
        QString bom;
        QStringList panes;  // panes 1, 2, 3 and 8
    };
    // Line-end bits of the format flags. With neither set the pane shows DOS, as the last two
    // cases do.
    const uint32_t kUnix = 0x2000000, kMac = 0x4000000;
    // The encoding number sits from bit 16 up: 3u << 16 shows as big-endian UTF-16, while 6 and 15
    // have no name and show as Unknown. The lowest bit turns on the column mode pane.
    const Case cases[] = {
        {kUnix | (3u << 16), "FE FF", {"UNIX", "UTF16 Big Endian", "BOM: FE FF", ""}},
        {kMac | (1u << 16) | 0x1, "", {"MAC", "UTF8", "", "Column Mode"}},
        {6u << 16, "", {"DOS", "Unknown", "", ""}},
        {15u << 16, "", {"DOS", "Unknown", "", ""}},
    };
    for (const Case& c : cases) {
        m_pFrame->SetStatusFormat(c.nFlags, c.bom);
        EXPECT_EQ((QStringList{m_pFrame->GetStatusPaneText(1), m_pFrame->GetStatusPaneText(2),
                               m_pFrame->GetStatusPaneText(3), m_pFrame->GetStatusPaneText(8)}),
                  c.panes);
    }
    // Larger than 32 bits can hold, so a size narrowed on its way to the pane would show a
    // different number.
    m_pFrame->SetStatusSize(1234567890123);
    EXPECT_EQ(m_pFrame->GetStatusPaneText(5), "Size: 1234567890123");
    CEditBase::SetCapsLockQuery(&FakeCapsLock);
    for (bool caps : {true, false}) {
        // Set before the call below, because updating the insert mode also refreshes the caps lock
        // pane.
        g_bCapsLock = caps;
        m_pFrame->SetStatusInsertMode(caps ? 1 : 0);
        EXPECT_EQ(m_pFrame->GetStatusPaneText(10), caps ? "OVR" : "INS");
        EXPECT_EQ(m_pFrame->GetStatusPaneText(11), caps ? "CAP" : "");
    }
    // Puts the hook back to its default, since it is static and would reach into later tests.
    CEditBase::SetCapsLockQuery(nullptr);

    // The caret at the start of a document: line 1, column 1.
    m_pApp->OpenOrActivateDocument(File("a.txt"), 1);
    // Positions are passed counting from 0 and shown counting from 1.
    m_pFrame->SetStatusPosition(0, 0);
    EXPECT_EQ(m_pFrame->GetStatusPaneText(6), "Line: 1");
    EXPECT_EQ(m_pFrame->GetStatusPaneText(7), "Col: 1");

    // With word wrap on, a caret on the second row of a wrapped line shows
    // that document line and the column within it.
    {
        const QString path = m_tmp.path() + "/long.txt";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first\n" + QByteArray(400, 'w') + "\n");
        f.close();
        m_pApp->OpenOrActivateDocument(path, 1);
        CVorlindelView* pView = m_pFrame->GetActiveView();
        ASSERT_NE(pView, nullptr);
        pView->OnWordWrap();
        CEditText* pText = pView->GetTextEdit();
        // Rows count from 0 and "first" fills row 0, so row 1 is the first row of the long line.
        const int64_t nFirstRow = pText->GetRowLength(1);
        ASSERT_GT(nFirstRow, 0);
        ASSERT_LT(nFirstRow, 400) << "line 2 wraps";
        pText->SetCaretPosition(2, 3);
        pText->OnKeyDown(VK_RIGHT, 1, 0);
        EXPECT_EQ(m_pFrame->GetStatusPaneText(6), "Line: 2");
        // The caret starts on the line's second row at column 3 and moves right to 4. Were the
        // first row 80 wide, that is column 84 of the line counting from 0, shown as 85, hence the
        // 5.
        EXPECT_EQ(m_pFrame->GetStatusPaneText(7), QStringLiteral("Col: %1").arg(nFirstRow + 5));
    }

    // Widths of panes 1 to 11.
    std::vector<int> widths;
    for (int i = 1; i < 12; ++i)
        widths.push_back(m_pFrame->findChild<QLabel*>(QStringLiteral("Pane%1").arg(i))->minimumWidth());
    // Entry i belongs to pane i + 1; the zeros are panes 4 and 9, which have no minimum width.
    EXPECT_EQ(widths, (std::vector<int>{30, 110, 60, 0, 150, 120, 120, 90, 0, 30, 30}));

    // After the last document closes only pane 0 keeps its text.
    m_pFrame->SetStatusText("kept");
    // Deletes over a copy of the list, as subWindowList returns by value.
    for (QMdiSubWindow* pChild : m_pFrame->GetMdiArea()->subWindowList())
        delete pChild;
    m_pFrame->ClearStatusPanes();
    for (int i : {1, 2, 3, 5, 6, 7, 8, 10, 11})
        EXPECT_EQ(m_pFrame->GetStatusPaneText(i), "") << i;
    EXPECT_EQ(m_pFrame->GetStatusPaneText(0), "kept");
    Stop();
}


// A remote site whose downloads copy a fixed text, or fail.
class FakeRemote : public CRemoteFiles {
public:
    int GetFtpSiteLogin(const QString&, QString&, QString&, QString&, int&, int& bSftp) override
    {
        // Choosing SFTP sends the opening through ConnectSftp and the download below; the FTP
        // members are then mere stubs.
        bSftp = 1;
        return 1;
    }
    CkSFtp* GetLiveSftpSession(const QString&) override { return nullptr; }
    // No live session is offered above, so one is asked for here. The address of a member serves
    // as the session; it stays owned by this object, which is why disconnecting does nothing.
    CkSFtp* ConnectSftp(const QString&, const QString&, const QString&, int) override { return &m_session; }
    void DisconnectSftp(CkSFtp*) override {}
    void ForgetSitePassword(const QString&) override {}
    CFtpConnection* OpenFtpConnection(const QString&, const QString&, const QString&, int, FtpException&) override
    {
        return nullptr;
    }
    void CloseFtpConnection(CFtpConnection*) override {}
    int GetFtpFileSize(CFtpConnection*, const QString&, int64_t&, FtpException&) override { return 0; }
    int GetFtpFile(CFtpConnection*, const QString&, const QString&, QString&, FtpException&) override { return 0; }
    int OpenRemoteFileWithProgress(CFtpConnection*, CkSFtp*, const QString&, const QString& strLocalPath,
                                   QString& strReply) override
    {
        // The reply text is what the caller puts in its message box, so the test can look for it
        // there.
        if (bFail) {
            strReply = "The server went away.";
            return 0;
        }
        QFile f(strLocalPath);
        // A short write counts as a failure too, as 1 is returned only when the whole text reached
        // the local file.
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() ? 1 : 0;
    }
    int PutFtpFile(CFtpConnection*, const QString&, const QString&, QString&, FtpException&,
                   RemoteSaveRequest&) override
    {
        return 0;
    }
    int SaveRemoteFileWithProgress(CFtpConnection*, CkSFtp*, const QString&, const QString&, QString&,
                                   RemoteSaveRequest&) override
    {
        return 0;
    }
    int ChooseSaveTarget(const QString&, QString&, QString&, int&) override { return 0; }

    // Can be changed between two opens, so one test covers both the failing and the working
    // download.
    bool bFail = false;
    QByteArray text = "remote text\n";

private:
    CkSFtp m_session;
};

// Yes to re-open a remote document downloads first: a failed download
// leaves the open document as it was; a good one replaces it.
TEST_F(OpeningTest, ReopeningARemoteDocumentReplacesItOnlyAfterTheDownload)
{
    FakeRemote remote;
    // Installed before the start and removed after the stop, so the application does not run
    // without it or hold it after its end.
    SetRemoteFiles(&remote);
    Start();
    // With the escapes resolved this is FTP:\\site:/doc.txt, a site name followed by the path on
    // it.
    const QString name = "FTP:\\\\site:/doc.txt";
    CVorlindelDoc* pOld = m_pApp->OpenOrActivateDocument(name, 1);
    ASSERT_NE(pOld, nullptr);
    {
        ModalAnswerer yes("yes");
        g_promptReopen.ResetAnswer();
        remote.bFail = true;
        EXPECT_EQ(m_pApp->OpenOrActivateDocument(name, 1), nullptr);
        EXPECT_EQ(yes.nShown, 1);
        // The same pointer is still registered under the name, so the old document was not closed
        // ahead of the download.
        EXPECT_EQ(m_pFrame->FindDocumentByPath(name), pOld);
        EXPECT_EQ(Children(), 1);
        ASSERT_EQ(m_boxes.texts.size(), 1);
        EXPECT_TRUE(m_boxes.texts[0].contains("The server went away.")) << m_boxes.texts[0].toStdString();

        // Clears the prompt so that the second attempt starts as the first did, this time with a
        // download that works.
        g_promptReopen.ResetAnswer();
        remote.bFail = false;
        CVorlindelDoc* pNew = m_pApp->OpenOrActivateDocument(name, 1);
        EXPECT_NE(pNew, nullptr);
        EXPECT_EQ(m_pFrame->FindDocumentByPath(name), pNew);
        EXPECT_EQ(Children(), 1);
    }
    Stop();
    SetRemoteFiles(nullptr);
}

}  // namespace
