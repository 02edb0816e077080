// Reloading a document in its view after an outside change, taking over a
// Replace All result file, and closing with the frame that owns the
// document, on real files in tabs of an MDI area.

#include "../doc_test_support.h"
#include "../../support/offscreen_test_main.h"
#include "view_fakes.h"
#include "../../support/file_bytes.h"
#include "core/app_settings.h"
#include "core/search_flags.h"
#include "crypt/aes_encrypt.h"
#include "document/doc_frame_services.h"
#include "editor/edit_bin.h"
#include "editor/edit_text.h"
#include "editor/ui/editor_font.h"
#include "platform/window_messages.h"
#include "search/search_history.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace {

// The tab of one document: it owns the view and the document, which go
// after the view, as in the program.
class TabFrame : public QMdiSubWindow {
public:
    // Takes over the document passed in. setWidget makes the view a Qt child of the frame, so the
    // frame has two ways to delete it, and the destructor settles which one comes first.
    explicit TabFrame(CVorlindelDoc* pDoc) : m_pDoc(pDoc)
    {
        m_pView = new CVorlindelView(pDoc);
        setWidget(m_pView);
    }
    // Deleting the view in this body takes it out of the frame's Qt children before the base
    // destructor runs. Left to Qt, the view would go after the document it still points to.
    ~TabFrame() override
    {
        delete m_pView;
        delete m_pDoc;
    }
    CVorlindelDoc* m_pDoc;
    CVorlindelView* m_pView;
};

class DocFrame : public CDocFrameServices {
public:
    int PromptFileName(QString&, int) override { return 0; }
    void CloseDocumentByPath(const QString&, int) override {}
    void RenameDocumentInTree(const QString&, const QString&) override {}
    void UpdateFileTreeIcon(const QString&) override {}
    // Stores the path and the number in one string, the number in decimal, so that one list keeps
    // activations and closings in the order they came.
    void ActivateDocumentByPath(const QString& p, int n) override { calls << QString("activate:%1:%2").arg(p).arg(n); }
    void AddToRecentFileList(const QString&) override {}
    CMessageTarget* GetMainFrameTarget() override { return nullptr; }
    void OnDocumentClosed(const QString& p) override { calls << "closed:" + p; }
    QStringList calls;
};

class ReloadTest : public DocTest {
protected:
    // A failed ASSERT in here makes the test framework skip the test body, while TearDown still
    // runs. The base set-up comes first because paths and recorded messages belong to it.
    void SetUp() override
    {
        DocTest::SetUp();
        InitFileTypeDefaults();
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        SetViewFrameServices(&m_frame);
        SetDocFrameServices(&m_docFrame);
        g_bEnableWordWrapByDefault = 0;
        g_bShowFullPathInDocumentTitle = 0;
        m_area.resize(600, 400);
        m_area.show();
    }
    void TearDown() override
    {
        // Deletes the tabs while both service pointers are still set, since a view reports to its
        // frame as it goes. The list is a copy, so deleting while walking it is no problem.
        for (QMdiSubWindow* w : m_area.subWindowList())
            delete w;
        Flush();
        SetDocFrameServices(nullptr);
        SetViewFrameServices(nullptr);
        g_bReplaceAllInQuickMode = 0;
        g_bSearchInSelection = 0;
        g_strOpenPassword.clear();
        DocTest::TearDown();
    }
    // Lets frames closed by the document go.
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The order follows a real open: the file's data is loaded first, then the document and its
    // view are made, and OnNewDocument comes last, when there is a sized and shown view to fill.
    void Open(const QString& path)
    {
        ASSERT_EQ(OpenDocumentData(path), 1);
        auto* pFrame = new TabFrame(new CVorlindelDoc);
        m_area.addSubWindow(pFrame);
        pFrame->resize(400, 300);
        pFrame->show();
        m_tab = pFrame;
        Doc()->SetTitle(path);
        Doc()->OnNewDocument(0);
    }
    // Each line is eight digits with CR LF, ten bytes in all, so line n starts at offset 10 * n
    // when nFrom is 0. Writing the same name again replaces the file, which stands for a change
    // made outside.
    QString WriteLines(const QString& name, int nLines, int nFrom = 0)
    {
        QByteArray bytes;
        for (int i = nFrom; i < nFrom + nLines; ++i)
            bytes += QByteArray::number(i).rightJustified(8, '0') + "\r\n";
        const QString path = Path(name);
        Write(path, bytes);
        return path;
    }
    // Returns void because ASSERT_TRUE needs that. The QFile closes when it goes out of scope, so
    // the bytes are in the file before the caller goes on.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray ReadFile(const QString& path)
    {
        QByteArray b;
        ReadWholeFile(path, b);
        return b;
    }
    CVorlindelDoc* Doc() const { return m_tab->m_pDoc; }
    CVorlindelView* View() const { return m_tab->m_pView; }
    CEditText* Text() const { return View()->GetTextEdit(); }
    // Asks for one byte more than the buffer holds. The comparisons with exact texts therefore
    // also show that a read stops at the end of the text.
    QByteArray Content() const
    {
        CDynamicBuffer* p = Doc()->m_pBuffer;
        return ReadBuffer(p, 0, p->GetTotalLength() + 1);
    }
    QStringList PrivateFiles() const { return QDir(m_privateDir).entryList({"CV*"}, QDir::Files); }

    QMdiArea m_area;
    FakeFrame m_frame;
    DocFrame m_docFrame;
    // Becomes null by itself when the frame is destroyed, which is how the tests tell a closed tab
    // from one that was kept.
    QPointer<TabFrame> m_tab;
};

// ---- Reloading ----

TEST_F(ReloadTest, ReloadKeepsTheModesTheFirstRowAndTheCaretAndCountsAsUnchanged)
{
    const uint32_t modes[] = {0, EF_HEX_WINDOW, EF_WORD_WRAP, EF_COLUMN_MODE};
    for (uint32_t mode : modes) {
        SCOPED_TRACE(mode);
        const QString path = WriteLines("m.txt", 400);
        Open(path);
        Text()->GoToLine(200, 0, 0);
        Text()->SetFirstVisibleByOffset(100 * 10);
        const int64_t nCaret = Text()->m_nCaretOffset;
        ASSERT_EQ(nCaret, 200 * 10);
        if (mode == EF_HEX_WINDOW)
            View()->OnHexMode();
        else if (mode == EF_WORD_WRAP)
            View()->OnWordWrap();
        else if (mode == EF_COLUMN_MODE)
            View()->OnColumnMode();
        // Read after the mode switch, because a row number only has a meaning in the layout of the
        // window that is now active.
        const int64_t nFirst = View()->GetActiveEdit()->m_nFirstVisibleLine;
        m_frame.hexBar.clear();
        m_docFrame.calls.clear();

        WriteLines("m.txt", 401);  // appended outside
        ASSERT_EQ(Doc()->ReloadDocument(), 1);
        EXPECT_EQ(Doc()->m_pBuffer->GetTotalLength(), 4010);
        EXPECT_EQ(Doc()->IsChanged(), 0);
        EXPECT_FALSE(m_frame.hexBar.empty());
        EXPECT_EQ(std::count(m_frame.hexBar.begin(), m_frame.hexBar.end(), 0), int64_t(m_frame.hexBar.size()))
            << "the hex-input popup is hidden, never shown";
        CEditBase* pActive = View()->GetActiveEdit();
        EXPECT_EQ(pActive == View()->GetHexEdit(), mode == EF_HEX_WINDOW);
        EXPECT_EQ(bool(Text()->m_nEditFlags & EF_WORD_WRAP), mode == EF_WORD_WRAP);
        EXPECT_EQ(bool(pActive->m_nEditFlags & EF_COLUMN_MODE), mode == EF_COLUMN_MODE);
        EXPECT_EQ(pActive->m_nFirstVisibleLine, nFirst);
        EXPECT_EQ(Text()->m_nCaretOffset, nCaret);
        EXPECT_FALSE(View()->m_nViewFlags & VF_SKIP_BLINK);
        // The activation must come exactly once and with nothing beside it, so a closing or a
        // second activation during the reload would fail here too.
        EXPECT_EQ(m_docFrame.calls, QStringList{QString("activate:%1:%2").arg(path).arg(0x19)});
        delete m_tab;
    }
}

TEST_F(ReloadTest, WrapByDefaultDoesNotChangeTheWrapOfAReloadedDocument)
{
    g_bEnableWordWrapByDefault = 1;
    const QString path = WriteLines("w.txt", 50);
    Open(path);
    ASSERT_TRUE(Text()->m_nEditFlags & EF_WORD_WRAP);
    for (bool bWrapped : {true, false}) {
        SCOPED_TRACE(bWrapped);
        // OnWordWrap toggles, so the wrapped round has to come first. In the second round the
        // default still says wrap, and the reload must keep the unwrapped state all the same.
        if (!bWrapped)
            View()->OnWordWrap();
        ASSERT_EQ(Doc()->ReloadDocument(), 1);
        EXPECT_EQ(bool(Text()->m_nEditFlags & EF_WORD_WRAP), bWrapped);
    }
    g_bEnableWordWrapByDefault = 0;
}

TEST_F(ReloadTest, ACaretPastTheShrunkTextStandsAtItsEnd)
{
    const QString path = WriteLines("s.txt", 300);
    Open(path);
    // The caret stands at offset 2500 and the file shrinks to 20 lines of ten bytes, so the reload
    // has to bring it back to 200, the end of the text.
    Text()->GoToLine(250, 0, 0);
    WriteLines("s.txt", 20);
    ASSERT_EQ(Doc()->ReloadDocument(), 1);
    EXPECT_EQ(Text()->m_nCaretOffset, 200);
    EXPECT_EQ(Text()->m_pLineTree->GetTotalBytes(), 200);
    EXPECT_EQ(Content(), ReadFile(path));
}

TEST_F(ReloadTest, ReloadFollowsTheSizeRuleAnewAndDeletesTheOldCopy)
{
    const QString path = MakeFile("r.txt", 100000);
    Open(path);
    EXPECT_EQ(Doc()->m_bMapped, 0) << "read whole";

    // One byte over 100000 changes how the file is opened: at 100000 bytes it is read whole, at
    // 100001 it is copied to a file of its own.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("!");
    f.close();
    ASSERT_EQ(Doc()->ReloadDocument(), 1);
    EXPECT_EQ(Doc()->m_bTempCopy, 1) << "copied";
    // Kept aside because the next reload gives the document another source, and the old copy's
    // name is needed to check that the file is gone.
    const QString copy = Doc()->m_strMappedPath;
    EXPECT_TRUE(Exists(copy));
    EXPECT_EQ(Content(), Pattern(100000) + "!");

    ASSERT_TRUE(f.resize(100000));
    ASSERT_EQ(Doc()->ReloadDocument(), 1);
    EXPECT_EQ(Doc()->m_bMapped, 0) << "read whole again";
    EXPECT_FALSE(Exists(copy));
    EXPECT_EQ(Content(), Pattern(100000));
}

TEST_F(ReloadTest, AnEncryptedDocumentDecryptsAgainWithItsOwnPassword)
{
    QString error;
    const QString first = MakeFile("e1.txt", 300);
    const QString second = MakeFile("e2.txt", 200);
    ASSERT_EQ(CAESEncrypt::EncryptFile(first, first, "one", error, 0, 0), 1);
    ASSERT_EQ(CAESEncrypt::EncryptFile(second, second, "two", error, 0, 0), 1);
    g_bOpenEncrypted = 1;
    g_strOpenPassword = "one";
    Open(first);
    TabFrame* pFirst = m_tab;
    g_strOpenPassword = "two";
    Open(second);
    g_bOpenEncrypted = 0;

    // The global password is now "two" and the global switch is off, so the first document can
    // only be decrypted again with the password it kept itself.
    m_tab = pFirst;
    ASSERT_EQ(Doc()->ReloadDocument(), 1);
    EXPECT_EQ(Content(), Pattern(300));
    EXPECT_EQ(Doc()->IsEncrypted(), 1);
    EXPECT_EQ(FilesHolding(m_dir.path(), Pattern(200)), QStringList()) << "no plain text on disk";
    EXPECT_EQ(g_bOpenEncrypted, 0);
    EXPECT_TRUE(m_messages.texts.isEmpty()) << m_messages.texts.join("|").toStdString();
}

TEST_F(ReloadTest, AFileGoneBeforeTheReloadClosesTheDocumentAndLeavesNoCopy)
{
    const QString path = MakeFile("g.txt", 200000);  // copied
    Open(path);
    const QString copy = Doc()->m_strMappedPath;
    ASSERT_TRUE(Exists(copy));
    ::unlink(QFile::encodeName(path).constData());
    // The frame is closed by deferred deletion, so it is still there when the call returns 0.
    // Flush runs that deletion before the tab is looked at.
    EXPECT_EQ(Doc()->ReloadDocument(), 0);
    Flush();
    EXPECT_TRUE(m_tab.isNull());
    EXPECT_TRUE(m_area.subWindowList().isEmpty());
    EXPECT_EQ(m_docFrame.calls, QStringList{"closed:" + path});
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts[0], "\"" + path + "\" can't be opened. This file will be closed automatically.");
    EXPECT_FALSE(Exists(copy));
    EXPECT_EQ(PrivateFiles(), QStringList());
}

// ---- Replace All through a result file ----

// Replace All of the 8-digit line "00000003" by "abc", as the replace
// panel starts it.
void ReplaceAll(CVorlindelView* pView, uint64_t nFlags = FR_MATCH_CASE | FR_FROM_START)
{
    // The entries must be recorded before the message is sent, and the global flags must match
    // those passed with it. Both are cleared afterwards so that the next search starts without
    // them.
    RecordSearchHistory(pView->GetTextEdit(), 0, "00000003", "abc", QString(), QString());
    g_nSearchFlags = nFlags;
    pView->WindowProc(WM_REPLACE_ALL, nFlags, 0);
    g_nSearchFlags = 0;
    FreeSearchHistories();
}

TEST_F(ReloadTest, QuickReplaceAllTakesTheResultFileOverUnnamedBesideTheFile)
{
    g_bReplaceAllInQuickMode = 1;
    const QString path = WriteLines("q.txt", 10);
    const QByteArray original = ReadFile(path);
    Open(path);
    ReplaceAll(View());

    // Worked out apart from the program: one line of eight digits becomes three letters, so the
    // 100 bytes shrink to 95.
    QByteArray expected = original;
    expected.replace("00000003", "abc");
    EXPECT_EQ(Content(), expected);
    EXPECT_EQ(Doc()->IsChanged(), 1);
    EXPECT_EQ(ReadFile(path), original) << "the user's file is untouched";
    // The result is an unnamed file in the file's own folder, read through
    // the document's descriptor: nothing in the private folder, no name.
    EXPECT_EQ(Doc()->m_strMappedPath, QString());
    // On Linux this link names the file behind an open descriptor, with " (deleted)" after it once
    // no directory entry is left.
    const QString held = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(Doc()->m_hFile));
    EXPECT_TRUE(held.startsWith(QFileInfo(path).absolutePath() + "/") && held.endsWith(" (deleted)"))
        << held.toStdString();
    EXPECT_EQ(QDir(m_privateDir).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"q.txt"});

    // Nothing more is found on the disk: the file did not change.
    int bChanged = 0, bRemoved = 0;
    EXPECT_EQ(Doc()->CheckChangedOnDisk(bChanged, bRemoved), 0);

    Doc()->CloseWithoutPrompt();
    Flush();
    EXPECT_TRUE(m_tab.isNull());
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"q.txt"});
    EXPECT_EQ(ReadFile(path), original);
}

// An encrypted document's plain text never goes to a file: quick mode's
// Replace All replaces in the buffer, and the document goes on reading its
// copy of the ciphertext.
TEST_F(ReloadTest, QuickReplaceAllOfAnEncryptedDocumentStaysInTheBuffer)
{
    g_bReplaceAllInQuickMode = 1;
    const QString path = WriteLines("q.enc", 10);
    QByteArray expected = ReadFile(path);
    expected.replace("00000003", "abc");
    QString error;
    ASSERT_EQ(CAESEncrypt::EncryptFile(path, path, "pw", error, 0, 0), 1) << error.toStdString();
    g_bOpenEncrypted = 1;
    g_strOpenPassword = "pw";
    Open(path);
    g_bOpenEncrypted = 0;
    const QString copy = Doc()->m_strMappedPath;
    ASSERT_TRUE(copy.startsWith(m_privateDir + "/CV"));
    ReplaceAll(View());
    EXPECT_EQ(Content(), expected);
    EXPECT_EQ(Doc()->m_strMappedPath, copy);
    // Looks for a line that the replacing does not touch. It stands in the plain text before and
    // after the command, so either one on disk would be found.
    EXPECT_EQ(FilesHolding(m_dir.path(), "00000004"), QStringList());
    EXPECT_TRUE(m_messages.texts.isEmpty()) << m_messages.texts.join("|").toStdString();
}

TEST_F(ReloadTest, QuickReplaceAllInTheSelectionSelectsItAgain)
{
    g_bReplaceAllInQuickMode = 1;
    const QString path = WriteLines("sel.txt", 10);
    Open(path);
    // Lines 2 to 5 selected.
    Text()->SetCaretByOffset(20, 1);
    // The first call set both ends at 20 and this one moves only the caret, which selects bytes 20
    // to 60 with the match at 30.
    Text()->SetCaretByOffset(60, 0);
    g_bSearchInSelection = 1;
    ReplaceAll(View());
    EXPECT_EQ(Doc()->IsChanged(), 1);
    // From the start of line 2 to the old end, 5 bytes earlier: the start
    // of line 6.
    EXPECT_EQ(Text()->m_nAnchorLine, 2);
    EXPECT_EQ(Text()->m_nAnchorByte, 0);
    EXPECT_EQ(Text()->m_nCaretLine, 6);
    EXPECT_EQ(Text()->m_nCaretByte, 0);
}

// ---- Closing with the frame ----

TEST_F(ReloadTest, ClosingKeepsOrClosesTheFrameAndItsCompareWindows)
{
    std::vector<std::string> log;
    const QString path = WriteLines("c.txt", 5);
    Open(path);
    FakeCompare cmp(&log, "A");
    View()->AddCompareFrame(&cmp);
    // A new version without any data in it is enough to make the document count as changed, so
    // closing has something to ask about.
    View()->GetBuffer()->PushVersion(0, 0);
    ASSERT_EQ(Doc()->IsChanged(), 1);

    SetMessageBoxHandler([](const QString&, const QString&, unsigned) { return IDCANCEL; });
    Doc()->OnCloseDocument();
    Flush();
    ASSERT_FALSE(m_tab.isNull());
    EXPECT_EQ(m_area.subWindowList().size(), 1);
    EXPECT_TRUE(log.empty());

    QStringList boxes;
    SetMessageBoxHandler([&boxes](const QString& text, const QString&, unsigned) {
        boxes << text;
        return IDOK;
    });
    // Skips the question about saving, so the only box left is the one for the compare window.
    Doc()->CloseWithoutPrompt();
    EXPECT_TRUE(m_area.subWindowList().isEmpty()) << "the tab goes at once";
    Flush();
    EXPECT_TRUE(m_tab.isNull());
    EXPECT_EQ(log, std::vector<std::string>{"close A"});
    EXPECT_EQ(boxes, QStringList{"Since you have changed or closed this file, the compare window will also be closed."});
}

}  // namespace
