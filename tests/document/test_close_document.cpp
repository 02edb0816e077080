// Outside changes, the take-over of a result file that cannot be read, and
// the three ways of closing, on real files with a recording view and frame.

#include "doc_test_support.h"

#include "core/window_messages.h"
#include "document/doc_frame_services.h"
#include "document/remote_files.h"
#include "editor/edit_base.h"
#include "platform/window_messages.h"

#include <QCoreApplication>

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

namespace {

// Adds the calls made while a document swaps its buffer or closes. Has looks for one exact string
// and ignores order; a test that cares about order compares the whole vector.
class RecordingView : public FakeView {
public:
    void HideHexInputBar() override { calls.push_back("hide-hex"); }
    int ReleaseBuffer() override
    {
        calls.push_back("release");
        return 1;
    }
    void CloseCompareFrames() override { calls.push_back("compare"); }
    void DestroyFrame() override { calls.push_back("destroy"); }
    bool Has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

// Plays both the frame services and the main frame's message target. Direct service calls land in
// calls and window messages in posted, so a test can tell a close that was reported directly from
// one that was also posted.
class RecordingFrame : public CDocFrameServices, public CMessageTarget {
public:
    int PromptFileName(QString&, int) override { return 0; }
    void CloseDocumentByPath(const QString&, int) override {}
    void RenameDocumentInTree(const QString&, const QString&) override {}
    void UpdateFileTreeIcon(const QString&) override {}
    void ActivateDocumentByPath(const QString& p, int n) override { calls << QString("activate:%1:%2").arg(p).arg(n); }
    void AddToRecentFileList(const QString&) override {}
    CMessageTarget* GetMainFrameTarget() override { return this; }
    void OnDocumentClosed(const QString& p) override { calls << "closed:" + p; }
    int64_t WindowProc(uint32_t nMsg, uint64_t, int64_t) override
    {
        posted.push_back(nMsg);
        return 0;
    }
    QStringList calls;
    std::vector<uint32_t> posted;
};

class CloseTest : public DocTest {
protected:
    // QCoreApplication keeps referring to argc and argv, so they are static and outlive this
    // function. One application serves the whole process, hence the check for an existing
    // instance.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            s_app = new QCoreApplication(argc, argv);
    }
    void SetUp() override
    {
        DocTest::SetUp();
        SetDocFrameServices(&m_frame);
    }
    // The order matters: the message handler captures this and must not outlast the fixture, and
    // the document is destroyed while its view and the frame services are still there. The base
    // class comes last, since it undoes what its SetUp prepared first.
    void TearDown() override
    {
        SetMessageBoxHandler({});
        m_doc.reset();
        SetDocFrameServices(nullptr);
        g_bSavingAsRemote = 0;
        DocTest::TearDown();
    }
    // The document is built without arguments from what OpenDocumentData has just prepared, so the
    // two calls belong together in this order. On a second Open, the new document is constructed
    // before the assignment destroys the old one.
    void Open(const QString& path)
    {
        ASSERT_EQ(OpenDocumentData(path), 1);
        m_doc = std::make_unique<CVorlindelDoc>();
        // Assigning a fresh view drops the calls and state of an earlier document but keeps the
        // address that AddWatcher is given. It comes after the old document is gone, so calls from
        // its destruction are dropped too.
        m_view = RecordingView();
        m_doc->AddWatcher(&m_view);
        // Makes the opened text count as saved; a test that does not edit then starts with an
        // unchanged document.
        m_view.m_nSavedVersion = m_doc->m_pBuffer->GetCurrentVersion();
    }
    // Inserts at offset 0 under a new version, so the buffer moves past the view's saved version
    // and the document counts as changed. Edit("new ") on a file puts those four bytes before its
    // pattern.
    void Edit(const QByteArray& text)
    {
        CDynamicBuffer* p = m_doc->m_pBuffer;
        const int v = p->PushVersion(0, 0);
        ASSERT_EQ(p->InsertData(v, 0, text.constData(), text.size()), 1);
        p->Recount();
    }
    // Answers the save question with nAnswer and every other box with OK.
    void AnswerSaveQuestion(int nAnswer)
    {
        // The start of the text picks the answer, so a box that opens with a quoted path gets IDOK
        // whatever nAnswer is. boxes and types grow together: the same index in both describes one
        // box.
        SetMessageBoxHandler([this, nAnswer](const QString& text, const QString&, unsigned type) {
            boxes << text;
            types.push_back(type);
            return text.startsWith("Save changes to") ? nAnswer : IDOK;
        });
    }
    static struct timespec MTime(const QString& path)
    {
        struct stat st;
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mtim;
    }
    // Sets access and modification time alike. The system stamps the change time itself during
    // this call, so a restored modification time still leaves a moved change time behind.
    static void SetMTime(const QString& path, struct timespec t)
    {
        const struct timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    // The file is flushed and closed when f goes out of scope, so a SetMTime that follows is not
    // undone by a late write.
    static void Overwrite(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    int Check(int& bChanged, int& bRemoved)
    {
        // Clears both flags first, so a value seen afterwards comes from this check and not from
        // the one before.
        bChanged = bRemoved = 0;
        return m_doc->CheckChangedOnDisk(bChanged, bRemoved);
    }

    static inline QCoreApplication* s_app = nullptr;
    RecordingFrame m_frame;
    RecordingView m_view;
    std::unique_ptr<CVorlindelDoc> m_doc;
    QStringList boxes;
    std::vector<unsigned> types;
};

// ---- Outside changes ----

TEST_F(CloseTest, AChangeOfTheFileIsReportedOnceAndAChangeOfModeIsNot)
{
    const QString path = MakeFile("a.txt", 100);
    Open(path);
    int bChanged = 0, bRemoved = 0;
    EXPECT_EQ(Check(bChanged, bRemoved), 0);

    // Touched: the time alone counts, and the change is recorded at once.
    struct timespec t = MTime(path);
    t.tv_sec += 5;
    SetMTime(path, t);
    EXPECT_EQ(Check(bChanged, bRemoved), 1);
    EXPECT_EQ(bChanged, 1);
    EXPECT_EQ(bRemoved, 0);
    // The check above stored the new time, so the same change is not found twice.
    EXPECT_EQ(Check(bChanged, bRemoved), 0);

    // Milliseconds are part of the time.
    t.tv_nsec = (t.tv_nsec + 2000000) % 1000000000;
    // Adds 2 ms and leaves the seconds alone. The modulo keeps the nanoseconds below one second,
    // as utimensat requires: 999000000 becomes 1000000, which is earlier but still different.
    SetMTime(path, t);
    EXPECT_EQ(Check(bChanged, bRemoved), 1);

    // Other bytes behind the same time and size are a change too: the
    // change time moved, and the sampled bytes tell it from a rename.
    Overwrite(path, QByteArray(100, 'z'));
    // Puts back the time the document last recorded. With the size still 100, neither time nor
    // size gives the overwrite away.
    SetMTime(path, t);
    EXPECT_EQ(Check(bChanged, bRemoved), 1);
    EXPECT_EQ(Check(bChanged, bRemoved), 0);
    // A rename or a change of mode alone is none.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // chmod moves the change time just as the overwrite did, but here the bytes still match those
    // sampled before.
    EXPECT_EQ(Check(bChanged, bRemoved), 0);

    // A new size alone is a change too.
    Overwrite(path, QByteArray(101, 'z'));
    SetMTime(path, t);
    EXPECT_EQ(Check(bChanged, bRemoved), 1);
    // The check also takes over the new size, so the next comparison starts from 101.
    EXPECT_EQ(m_doc->m_nFileSize, 101);
}

TEST_F(CloseTest, AFileTruncatedUnderItsDocumentReadsAsZerosAndIsReported)
{
    const QString path = MakeFile("big.txt", OPEN_MAP_IN_PLACE_FROM);
    Open(path);
    // The text must be mapped straight from the file, with no temporary copy; otherwise the
    // truncation below would not reach it.
    ASSERT_EQ(m_doc->m_bMapped, 1);
    ASSERT_EQ(m_doc->m_bTempCopy, 0);
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 100), 0);
    char bytes[4096];
    // Reads a range that now lies far beyond the 100 bytes left. Touching such mapped pages would
    // normally raise SIGBUS; here the read must return its full count.
    ASSERT_EQ(m_doc->m_pBuffer->ReadData(OPEN_MAP_IN_PLACE_FROM - 8192, bytes, sizeof bytes), int64_t(sizeof bytes));
    EXPECT_EQ(QByteArray(bytes, sizeof bytes), QByteArray(sizeof bytes, '\0'));
    // The flag tells this read from one of zeros that the file really held, as MakeFile leaves
    // them beyond its first MiB.
    EXPECT_TRUE(m_doc->m_pBuffer->GetReadFailure().m_bFailed);
    int bChanged = 0, bRemoved = 0;
    EXPECT_EQ(Check(bChanged, bRemoved), 1);
    EXPECT_EQ(m_doc->m_nFileSize, 100);
}

TEST_F(CloseTest, ARemovedFileIsReportedUntilTheDocumentIsMarkedChanged)
{
    const QString path = MakeFile("gone.txt", 10);
    Open(path);
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    int bChanged = 0, bRemoved = 0;
    EXPECT_EQ(Check(bChanged, bRemoved), 1);
    EXPECT_EQ(bRemoved, 1);
    EXPECT_EQ(bChanged, 0);
    // The answer No marks the document changed: still found, never asked.
    m_view.MarkModified();
    // The return value says that a difference was found, while bRemoved says whether to ask about
    // it. After MarkModified the two part ways.
    EXPECT_EQ(Check(bChanged, bRemoved), 1);
    EXPECT_EQ(bRemoved, 0);
}

// Each case opens a real file and then deletes it, which the test above shows is normally
// reported. The replaced name or the upload flag is what must keep the check silent.
TEST_F(CloseTest, UntitledRemoteAndUploadingDocumentsAreNeverReported)
{
    struct Case {
        const char* name;
        QString path;  // the document's name; empty: the file's own
        int bUploading;
    };
    const Case cases[] = {
        {"untitled", UntitledPrefix() + "1", 0},
        {"remote", "FTP:\\\\site:/a.txt", 0},
        {"uploading", QString(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = MakeFile("n.txt", 10);
        Open(path);
        if (!c.path.isEmpty())
            m_doc->m_strPath = c.path;
        g_bSavingAsRemote = c.bUploading;
        ::unlink(QFile::encodeName(path).constData());
        // Starts at 5 and calls the document directly, not through Check, to show that the
        // function clears the flag even when it reports nothing.
        int bChanged = 5, bRemoved = 0;
        EXPECT_EQ(m_doc->CheckChangedOnDisk(bChanged, bRemoved), 0);
        EXPECT_EQ(bChanged, 0);
        EXPECT_EQ(bRemoved, 0);
        g_bSavingAsRemote = 0;
    }
}

// ---- A result file that cannot be read ----

TEST_F(CloseTest, AnUnreadableResultFileLeavesTheDocumentAndIsDeleted)
{
    const QString path = MakeFile("r.txt", 50);
    const QString fifo = Path("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reload that opened it like a plain file would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& result : {Path("missing"), fifo}) {
        SCOPED_TRACE(result.toStdString());
        Open(path);
        Edit("edit ");
        // The pointer, the version and the saved version are noted before the reload, so that a
        // swapped buffer shows even if its text were the same.
        CDynamicBuffer* pBuffer = m_doc->m_pBuffer;
        const int nVersion = pBuffer->GetCurrentVersion();
        const int nSaved = m_view.m_nSavedVersion;
        m_messages.Clear();
        m_doc->ReloadFromResultFile(result);
        EXPECT_EQ(m_doc->m_pBuffer, pBuffer);
        EXPECT_EQ(pBuffer->GetCurrentVersion(), nVersion);
        // Asks for 100 bytes and gets 55, the 5 inserted and the 50 of the file, so extra bytes at
        // the end would fail the comparison too.
        EXPECT_EQ(ReadBuffer(pBuffer, 0, 100), "edit " + Pattern(50));
        uint32_t nFormat = 0;
        EXPECT_EQ(pBuffer->Undo(nFormat), 1) << "the undo history is kept";
        EXPECT_EQ(m_view.m_nSavedVersion, nSaved);
        EXPECT_FALSE(m_view.Has("release"));
        EXPECT_EQ(m_doc->m_bMapped, 0);
        EXPECT_FALSE(Exists(result));
        ASSERT_EQ(m_messages.texts.size(), 1);
        EXPECT_FALSE(m_messages.texts[0].contains("can't be opened"));
    }
}

// A line another program appended before Replace All took its result
// over: the change stays an outside change, so the Save asks and No keeps
// the line. Text read in place from a file whose bytes another program
// wrote over is not taken over at all: its result may hold that program's
// bytes.
TEST_F(CloseTest, AReplaceAllResultNeverHidesAnOutsideChange)
{
    struct Case {
        const char* name;
        int64_t size;
        bool bInPlace;
        bool bWrittenOver;  // a byte the text reads is written over too
    };
    const Case cases[] = {
        {"read whole", 50, false, false},
        {"read through a copy", 5 << 20, false, false},
        {"read in place", 12 << 20, true, false},
        {"read in place, written over", 12 << 20, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = MakeFile("ra.txt", c.size);
        Open(path);
        // Checks that the size really leads to the intended way of reading. If the size limits
        // move, the case stops here instead of testing another path under the wrong name.
        ASSERT_EQ(m_doc->m_bMapped && !m_doc->m_bTempCopy, c.bInPlace);
        const QString result = Path("result");
        Overwrite(result, "RESULT\n");
        if (c.bWrittenOver) {
            // Overwrites the one byte at offset 3, a 'v' in the pattern, with 'X'. conv=notrunc
            // keeps the rest of the file, and writing in place lets a mapping of it see the new
            // byte.
            ASSERT_EQ(std::system(QString("printf 'X' | dd of='%1' bs=1 seek=3 conv=notrunc status=none")
                                      .arg(path)
                                      .toLocal8Bit()
                                      .constData()),
                      0);
        }
        // Appends 11 bytes behind the text that was opened: the file differs from its recorded
        // state, but the bytes the document reads are untouched.
        ASSERT_EQ(std::system(QString("printf 'LINE ADDED\\n' >> '%1'").arg(path).toLocal8Bit().constData()), 0);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file as the other program left it, which must still be there byte for byte at the
        // end of the case.
        const QByteArray theirs = file.readAll();
        file.close();
        AnswerSaveQuestion(IDNO);
        m_doc->ReloadFromResultFile(result);
        // Taken over, the result is the document's until it closes.
        EXPECT_EQ(Exists(result), !c.bWrittenOver);
        if (c.bWrittenOver) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0], "\"" + path + "\" was changed by another program while Replace All read it. The "
                                              "result was not taken over, and the document is as it was.");
            EXPECT_EQ(m_doc->IsChanged(), 0);
        } else {
            EXPECT_TRUE(boxes.isEmpty());
            EXPECT_EQ(ReadBuffer(m_doc->m_pBuffer, 0, 100), "RESULT\n");
            boxes.clear();
            // This question begins with the quoted path, so the handler answers it with IDOK. The
            // save then returns 0, and the comparison with theirs below shows that nothing was
            // written.
            EXPECT_EQ(m_doc->OnFileSave(), 0);
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0], "\"" + path + "\" was changed by another program since it was opened or last "
                                              "saved. Do you want to save over it?");
            EXPECT_EQ(m_doc->IsChanged(), 1);
            int bChanged = 0, bRemoved = 0;
            // The save that asked has also recorded the outside change, so a later check does not
            // raise it again.
            EXPECT_EQ(Check(bChanged, bRemoved), 0) << "asked once";
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), theirs);
        file.close();
        SetMessageBoxHandler({});
        boxes.clear();
        // The document goes before its file is removed, and the next case then builds its own size
        // under the same name. Clearing boxes keeps the counts per case.
        m_doc.reset();
        QFile::remove(path);
    }
}

// ---- Closing ----

TEST_F(CloseTest, TheSaveQuestionDecidesWhetherTheDocumentCloses)
{
    struct Case {
        const char* name;
        bool bEdit;
        int nAnswer;
        bool bReadOnly;
        bool bCloses;
    };
    // Without an edit the answer is never used, so IDCANCEL there shows that no question was
    // asked: had it been, the document would have stayed open.
    const Case cases[] = {
        {"unchanged: no question", false, IDCANCEL, false, true},
        {"Cancel", true, IDCANCEL, false, false},
        {"No", true, IDNO, false, true},
        {"Yes, saved", true, IDYES, false, true},
        {"Yes, the save fails", true, IDYES, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = MakeFile("c.txt", 20);
        Open(path);
        if (c.bEdit)
            Edit("new ");
        // Makes the save fail after Yes. The mode is restored at the end of the round because the
        // next MakeFile opens the same path for writing.
        if (c.bReadOnly)
            ::chmod(QFile::encodeName(path).constData(), 0444);
        boxes.clear();
        types.clear();
        m_frame.calls.clear();
        m_frame.posted.clear();
        AnswerSaveQuestion(c.nAnswer);
        m_doc->OnCloseDocument();
        // Delivers what the close has posted; without it the message would not yet be in posted
        // when it is compared.
        QCoreApplication::processEvents();
        if (c.bEdit) {
            ASSERT_FALSE(boxes.isEmpty());
            // Looks at the first box alone, since a failed save may bring up more after the
            // question.
            EXPECT_EQ(boxes[0], "Save changes to \"" + path + "\"?");
            EXPECT_EQ(types[0], MB_YESNOCANCEL) << "three buttons, no icon";
        } else {
            EXPECT_TRUE(boxes.isEmpty());
        }
        // The view, the frame services and the posted message must agree: a close shows in all
        // three, a refused one in none.
        EXPECT_EQ(m_view.Has("destroy"), c.bCloses);
        EXPECT_EQ(m_frame.calls.contains("closed:" + path), c.bCloses);
        EXPECT_EQ(m_frame.posted, c.bCloses ? std::vector<uint32_t>{WM_DOCUMENT_CLOSED} : std::vector<uint32_t>{});
        // The test owns the document, so it can still be queried after its frame was told to go.
        if (c.nAnswer == IDYES && !c.bReadOnly) {
            EXPECT_EQ(m_doc->IsChanged(), 0);
        }
        ::chmod(QFile::encodeName(path).constData(), 0644);
    }
}

TEST_F(CloseTest, CloseWithoutPromptAndSaveAndCloseNeverPostTheClosedMessage)
{
    const QString path = MakeFile("w.txt", 20);
    Open(path);
    Edit("x");
    // An arbitrary non-zero value, so that a reset to 0 is visible. CloseWithoutPrompt resets it,
    // while SaveAndClose below must leave it at 300.
    g_nSavedTopOffset = 300;
    m_doc->CloseWithoutPrompt();
    QCoreApplication::processEvents();
    EXPECT_EQ(g_nSavedTopOffset, 0);
    // Comparing the whole vector fixes the order, compare frames before the document's own frame,
    // and rules out any title refresh from a save.
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"compare", "destroy"}));
    EXPECT_EQ(m_frame.calls, QStringList{"closed:" + path});
    EXPECT_TRUE(m_frame.posted.empty());
    EXPECT_TRUE(m_messages.texts.isEmpty());

    // A failed save keeps the document; a good one closes it and leaves the
    // remembered top offset alone.
    Open(path);
    Edit("y");
    ::chmod(QFile::encodeName(path).constData(), 0444);
    g_nSavedTopOffset = 300;
    EXPECT_EQ(m_doc->SaveAndClose(), 0);
    EXPECT_FALSE(m_view.Has("destroy"));
    // The edit survives the failed save, so the second attempt writes the same "y" with no further
    // Edit.
    EXPECT_EQ(m_doc->IsChanged(), 1);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // Drops what the failed attempt recorded, because the comparisons below expect the exact calls
    // of the successful one.
    m_frame.calls.clear();
    m_view.calls.clear();
    EXPECT_EQ(m_doc->SaveAndClose(), 1);
    QCoreApplication::processEvents();
    // The title refresh comes from the save and precedes the closing calls, so the save was done
    // before any frame was closed.
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"msg" + std::to_string(WM_REFRESH_TITLE), "compare", "destroy"}));
    EXPECT_EQ(m_frame.calls, QStringList{"closed:" + path});
    EXPECT_TRUE(m_frame.posted.empty());
    EXPECT_EQ(g_nSavedTopOffset, 300);
    QByteArray saved;
    ReadWholeFile(path, saved);
    // There is no "x" in the file: the first edit was discarded by CloseWithoutPrompt, and the
    // second Open started from the untouched pattern.
    EXPECT_EQ(saved, "y" + Pattern(20));
}

}  // namespace
