/*
 * Sends window messages to a view whose operations log short words into one string, then compares
 * that string with the expected sequence, so a missing, extra or misplaced step fails the test.
 * Send is the way in: it clears the log, runs the real HandleViewMessage and returns what was
 * logged. The fields of the recording view stand in for editor state, and a test sets them before
 * sending. Replace All is taken further, with real descriptors, temporary files and injected write
 * failures, and finally by calling ReplaceAllThroughFile directly. The Replace All limit and the
 * quick mode flag are globals, so they are put back at the end of the test that changes them.
 */
#include "doc_test_support.h"
#include "tests/support/message_recorder.h"

#include "core/buffered_writer.h"
#include "core/window_messages.h"
#include "core/app_settings.h"
#include "document/replace_all_file.h"
#include "document/view_messages.h"
#include "editor/edit_base.h"
#include "platform/native_path.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A view whose operations only record themselves.
class RecordingView : public CViewMessages {
public:
    int LoadDocumentIntoEditors(int) override { return 1; }
    void UpdateTitleAndStatus() override { Log("title"); }
    void UpdateFileType() override {}
    void ReloadText() override {}
    void NotifyMoved() override {}
    void FocusView() override { Log("focus-view"); }
    int64_t OnDocumentMessage(CVorlindelDoc*, uint32_t, uint64_t, int64_t) override { return 0; }

    void UpdateScrollBars(uint64_t n) override { Log("bars", n); }
    void ApplyFileFormat() override { Log("format"); }
    void RegisterActiveEdit() override { Log("register"); }
    void Recompare() override { Log("recompare"); }
    int GetActiveUndoVersion() override { return undoVersion; }
    int IsHexActive() override { return hex; }
    void OnHexMode() override { Log("hex"); }
    void OnColumnMode() override { Log("column"); }
    int IsWordWrap() override { return wrap; }
    // Really flips the flag, so a handler that turns wrap off and on again is seen to restore it.
    // The word logged is the state after the flip.
    void OnWordWrap() override
    {
        wrap = !wrap;
        Log(wrap ? "wrap-on" : "wrap-off");
    }
    void ExpandAroundCaret() override { Log("unfold"); }
    // Returning 0 refuses the search. The plain case is logged as a different word, which lets a
    // test tell which kind of set-up the handler asked for.
    int PrepareSearch(uint64_t n, int bPlain) override
    {
        Log(bPlain ? "setup-plain" : "setup", n);
        return prepared;
    }
    void FindAllInActive(uint64_t n) override { Log("find-all", n); }
    void FindNextInActive(uint64_t n) override { Log("find-next", n); }
    void FindPreviousInActive(uint64_t n) override { Log("find-prev", n); }
    void ReplaceNextInActive(uint64_t n) override { Log("replace", n); }
    void ReplaceAllInActive(uint64_t n) override { Log("replace-all", n); }
    // Runs the test's own function on the descriptor the handler opened, so the file contents are
    // real. The result is the number of replacements, or a negative value for a failed write.
    int64_t ReplaceAllToFileInActive(uint64_t n, int fd) override
    {
        Log("replace-all-file", n);
        return replaceToFile(fd);
    }
    // Only remembers the path. Nothing here adopts the file, so the test that receives it has to
    // delete it.
    void TakeOverResultFile(const QString& path, int) override
    {
        Log("take-over");
        resultPath = path;
    }
    int64_t GetActiveTextLength() override { return length; }
    int IsActiveTextEncrypted() const override { return encrypted; }
    void GoToLineInActive(int64_t line) override { Log("goto", uint64_t(line)); }
    void FocusActiveEdit() override { Log("focus-edit"); }
    void InvalidateActive() override { Log("invalidate"); }
    int IsComparePane() override { return comparePane; }
    void SetWaitCursor(int on) override { Log(on ? "wait" : "unwait"); }

    // UINT64_MAX means "no number", so a step without an argument is logged as a bare word.
    // Log("bars", 13) gives "bars:13", and a space separates it from an earlier step.
    void Log(const std::string& s, uint64_t n = UINT64_MAX)
    {
        calls += (calls.empty() ? "" : " ") + s + (n == UINT64_MAX ? "" : ":" + std::to_string(n));
    }
    // The default flag starts false, so it reads true only if the handler set it. The handler's
    // result is expected to be 0 for whatever message is sent.
    std::string Send(uint32_t msg, uint64_t w = 0, int64_t l = 0, bool* pDefault = nullptr)
    {
        calls.clear();
        bool bDefault = false;
        EXPECT_EQ(HandleViewMessage(msg, w, l, bDefault), 0);
        if (pDefault)
            *pDefault = bDefault;
        return calls;
    }

    std::string calls;
    int prepared = 1;
    int undoVersion = 0;
    int hex = 0;
    int wrap = 0;
    int comparePane = 0;
    int encrypted = 0;
    int64_t length = 0;
    // Reports nothing replaced until a test supplies its own function.
    std::function<int64_t(int)> replaceToFile = [](int) { return int64_t(0); };
    QString resultPath;
};

TEST(ViewMessages, EachMessageRunsItsSteps)
{
    // wrap is both the state before the message and the state expected after it. bDefault is the
    // expected value of the handler's flag.
    struct Case {
        uint32_t msg;
        uint64_t w;
        int64_t l;
        int wrap;
        const char* calls;
        bool bDefault;
    };
    // The searches pass on more bits than they were given: 1 becomes 321 (1 + 320) for the two
    // find directions and 449 (1 + 448) for replace, while Find All keeps its 12. The line in the
    // go-to row is 4294967296, which is 2^32, so it would be lost if it were cut to 32 bits. Rows
    // that start with wrap on show which operations switch it off while they work; Find All leaves
    // it alone.
    const Case cases[] = {
        {WM_VIEW_UPDATE, 13, 0, 0, "bars:13", false},
        {WM_FIND_ALL, 0xC, 0, 1, "setup-plain:12 unfold find-all:12", false},
        {WM_FIND_NEXT, 0x1, 0, 0, "setup-plain:1 unfold find-next:321 invalidate focus-view title", false},
        {WM_FIND_PREVIOUS, 0x1, 0, 1,
         "setup-plain:1 wrap-off unfold find-prev:321 wrap-on invalidate focus-view title", false},
        {WM_REPLACE, 0x1, 0, 1, "setup-plain:1 wrap-off unfold replace:449 wrap-on invalidate focus-view title", false},
        {WM_GOTO_LINE, 1, 1, 1, "wrap-off goto:4294967296 wrap-on focus-edit title", false},
        {WM_REFRESH_TITLE, 0, 0, 0, "title", false},
        {WM_APPLY_FILE_FORMAT, 0, 0, 0, "format", false},
        {WM_REGISTER_ACTIVE_EDIT, 0, 0, 0, "register", false},
        {WM_LEAVE_HEX_MODE, 0, 0, 0, "", true},
        {WM_TOGGLE_COLUMN_MODE, 0, 0, 0, "column", true},
        {WM_TEXT_RELOADED, 0, 0, 0, "recompare", false},
        // After an edit's re-index: nothing.
        {WM_TEXT_RELOADED, 1, 0, 0, "", false},
        {2004, 0, 0, 0, "", true},
        {2009, 0, 0, 0, "", true},
        {2011, 0, 0, 0, "", true},
        {2015, 0, 0, 0, "", true},
    };
    for (const Case& c : cases) {
        // A new view for each row keeps the log, the wrap state and the saved version of one
        // message from reaching the next.
        RecordingView view;
        view.wrap = c.wrap;
        bool bDefault = false;
        EXPECT_EQ(view.Send(c.msg, c.w, c.l, &bDefault), c.calls) << c.msg;
        EXPECT_EQ(bDefault, c.bDefault) << c.msg;
        EXPECT_EQ(view.wrap, c.wrap) << c.msg;
        EXPECT_EQ(view.m_nSavedVersion, 0) << c.msg;
    }

    // One view is kept from here on, so the settings add up: hex stays on and comparePane stays
    // set for the later messages.
    RecordingView view;
    view.hex = 1;
    EXPECT_EQ(view.Send(WM_LEAVE_HEX_MODE), "hex");
    // In a compare pane the replace ends without "focus-view"; the other steps stay. The flags are
    // again the input plus 448, here 2 + 448 = 450.
    view.comparePane = 1;
    EXPECT_EQ(view.Send(WM_REPLACE, 2), "setup-plain:2 unfold replace:450 invalidate title");
    EXPECT_EQ(view.Send(WM_MARK_MODIFIED), "title");
    EXPECT_EQ(view.m_nSavedVersion, -1);
    // With the saved and the current undo version both 3, the check is expected to drop the saved
    // one to -1, the same value that marking as modified leaves.
    view.m_nSavedVersion = 3;
    view.undoVersion = 3;
    view.Send(WM_CHECK_SAVED_VERSION);
    EXPECT_EQ(view.m_nSavedVersion, -1);
}

// A find text the buffer search would cut: the search is refused with a
// message, and nothing is searched or replaced.
TEST(ViewMessages, ARefusedPreparationSearchesNothing)
{
    MessageRecorder messages;
    // Replace All shows the wait cursor before the set-up, so it must also take it away when the
    // set-up is refused. In no case may "unfold" or a search step follow.
    const std::pair<uint32_t, const char*> cases[] = {
        {WM_FIND_ALL, "setup-plain:1"},
        {WM_FIND_NEXT, "setup-plain:1"},
        {WM_FIND_PREVIOUS, "setup-plain:1"},
        {WM_REPLACE, "setup-plain:1"},
        {WM_REPLACE_ALL, "wait setup-plain:1 unwait"},
    };
    for (const auto& [msg, calls] : cases) {
        RecordingView view;
        view.prepared = 0;
        // The recorder outlives the loop's views. Without clearing it, the second case would find
        // two messages instead of one.
        messages.Clear();
        EXPECT_EQ(view.Send(msg, 1), calls) << msg;
        EXPECT_EQ(messages.texts, QStringList({"Searched string is too long!"})) << msg;
    }
}

class ReplaceAllTest : public DocTest {};

TEST_F(ReplaceAllTest, LargeTextsGoThroughARegisteredFileAndReloadOnlyWhenSomethingWasReplaced)
{
    // The start-up's default of REPLACE_ALL_IN_QUICK_MODE_FILE_SIZE.
    const int64_t limit = g_nReplaceAllInPlaceLimit;
    // A fixed limit makes the lengths below independent of the current setting: 20000000 lies
    // above it and 9999999 below.
    g_nReplaceAllInPlaceLimit = 10000000;
    RecordingView view;
    view.length = 20000000;
    ASSERT_TRUE(ReplaceAllUsesFile(view.length));
    // BufferedWrite returns 1 on success. The 3 stands for three replacements, and a count above
    // zero is what leads to the take-over.
    view.replaceToFile = [](int fd) {
        return BufferedWrite(fd, "replaced", 8) == 1 ? int64_t(3) : int64_t(-1);
    };
    // 0x220 is 544 and reaches the set-up and the replacement unchanged. The take-over comes after
    // the writing and before the repaint, and the wait cursor goes before the title is refreshed.
    EXPECT_EQ(view.Send(WM_REPLACE_ALL, 0x220), "wait setup-plain:544 unfold replace-all-file:544 take-over invalidate unwait title");
    ASSERT_FALSE(view.resultPath.isEmpty());
    EXPECT_TRUE(view.resultPath.startsWith(m_privateDir + "/CV"));
    EXPECT_TRUE(ListedTempFiles().contains(view.resultPath));
    QFile result(view.resultPath);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "replaced");
    // The recording view never adopted the file. Left in place, it would break the empty-folder
    // checks further down.
    QFile::remove(view.resultPath);

    // Nothing replaced: no take-over, no file left. A script's own set-up
    // is not redone.
    view.resultPath.clear();
    view.replaceToFile = [](int) { return int64_t(0); };
    // 0x220 | 0x800 is 2592. The added bit turns the plain set-up into the other kind, hence
    // "setup" instead of "setup-plain".
    EXPECT_EQ(view.Send(WM_REPLACE_ALL, 0x220 | 0x800), "wait setup:2592 unfold replace-all-file:2592 invalidate unwait title");
    EXPECT_EQ(QDir(m_privateDir).entryList(QDir::Files), QStringList());

    // A failed write: reported, the file deleted, the document untouched.
    view.replaceToFile = [](int fd) {
        if (BufferedWrite(fd, "x", 1) != 1)
            return int64_t(-1);
        return int64_t(1);
    };
    // Compared with a snapshot instead of an empty list, so entries that are already there do not
    // matter.
    const QStringList listedBefore = ListedTempFiles();
    // The very first write fails, so not one byte of the result arrives. Wrap is on to show that
    // it is restored on the failure path too.
    FailWritesAfter(0);
    view.wrap = 1;
    EXPECT_EQ(view.Send(WM_REPLACE_ALL, 0x220),
              "wait setup-plain:544 wrap-off unfold replace-all-file:544 wrap-on invalidate unwait title");
    ClearWriteFaults();
    EXPECT_EQ(m_messages.texts, QStringList{"The result of Replace All could not be written into \"" + m_privateDir +
                                            "\". " + QString::fromUtf8(strerror(ENOSPC))});
    EXPECT_EQ(QDir(m_privateDir).entryList(QDir::Files), QStringList());
    // Nothing holds the deleted file: its blocks are free at once, and it
    // is off the list.
    EXPECT_EQ(HeldTempFileCount(), 0);
    EXPECT_EQ(ListedTempFiles(), listedBefore);

    view.wrap = 0;
    // An encrypted document's text never goes to a file: replaced in place
    // whatever its length.
    view.encrypted = 1;
    EXPECT_EQ(view.Send(WM_REPLACE_ALL, 0x220), "wait setup-plain:544 unfold replace-all:544 invalidate unwait title");
    view.encrypted = 0;

    // Small texts are replaced in place unless quick mode is set.
    view.length = g_nReplaceAllInPlaceLimit - 1;
    EXPECT_EQ(view.Send(WM_REPLACE_ALL, 0x220), "wait setup-plain:544 unfold replace-all:544 invalidate unwait title");
    g_bReplaceAllInQuickMode = 1;
    EXPECT_TRUE(ReplaceAllUsesFile(1));
    g_bReplaceAllInQuickMode = 0;
    g_nReplaceAllInPlaceLimit = limit;
}

// Beside a document's file the result is an unnamed file in its folder,
// where that file system has room for the text; else a private file, as
// for a text without a file of its own.
TEST_F(ReplaceAllTest, TheResultIsAnUnnamedFileBesideTheDocumentWhereThereIsRoom)
{
    const QString beside = m_dir.path() + "/doc.txt";
    // The byte 0xff cannot occur in UTF-8, so this folder is found again only if the path
    // conversions keep the raw bytes.
    const QByteArray odd = QFile::encodeName(m_dir.path()) + "/odd\xff";
    ASSERT_EQ(::mkdir(odd.constData(), 0700), 0);
    const QString oddBeside = PathFromNative(odd + "/doc.txt");
    auto write = [](int fd) { return BufferedWrite(fd, "replaced", 8) == 1 ? int64_t(1) : int64_t(-1); };
    struct Case {
        const char* name;
        QString beside;
        // The space asked for in bytes. 8 fits the text written below, while INT64_MAX is more
        // than any file system can offer and forces the private file.
        int64_t room;
        bool bUnnamed;
    } cases[] = {
        {"room", beside, 8, true},
        {"a folder whose name is not UTF-8", oddBeside, 8, true},
        {"no room there", beside, INT64_MAX, false},
        {"an untitled text", "File1", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start out empty for each case, because the checks below read them to see
        // which kind of file was made: a descriptor with no path, or a path with no descriptor.
        QString result;
        int hResult = -1;
        ASSERT_EQ(ReplaceAllThroughFile(write, result, &hResult, c.beside, c.room), 1);
        EXPECT_EQ(hResult >= 0, c.bUnnamed);
        EXPECT_EQ(result.isEmpty(), c.bUnnamed);
        // Holds for both outcomes: an unnamed file has no directory entry, and the private one
        // lies elsewhere.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
        if (c.bUnnamed) {
            // The buffer is zeroed and longer than the 8 bytes, so the text is terminated for the
            // string comparison. pread starts at offset 0 wherever the writing left the file
            // position.
            char bytes[16] = {};
            EXPECT_EQ(::pread(hResult, bytes, sizeof bytes, 0), 8);
            EXPECT_STREQ(bytes, "replaced");
            char target[4096] = {};
            // An unnamed file has no path to look up, but the link for its descriptor still shows
            // the folder it was created in. readlink adds no terminator, so one byte of the zeroed
            // target is held back.
            const QByteArray link = "/proc/self/fd/" + QByteArray::number(hResult);
            ASSERT_GT(::readlink(link.constData(), target, sizeof target - 1), 0);
            EXPECT_TRUE(QByteArray(target).startsWith(PathToNative(c.beside.left(c.beside.lastIndexOf(u'/'))) + "/"))
                << target;
            ::close(hResult);
        } else {
            EXPECT_TRUE(result.startsWith(m_privateDir + "/CV"));
            QFile::remove(result);
        }
    }
    EXPECT_EQ(QDir(m_privateDir).entryList(QDir::Files), QStringList());
}

}  // namespace
