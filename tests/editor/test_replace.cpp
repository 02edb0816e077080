// Replace and Replace All with the buffer search, in the buffer and to a
// file: the text, the selection, the versions, the report, the total, cancel
// and write failures.

#include "search_fixture.h"

#include "core/buffered_writer.h"
#include "core/output_queue.h"
#include "editor/edit_host.h"
#include "editor_pool_environment.h"
#include "platform/app_services.h"
#include "platform/window_messages.h"
#include "../support/message_recorder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace textwindow;

namespace {

// The report line expected for kPath. The last two values go in with one arg call, so a percent
// sign followed by a digit in the find text is not taken for a placeholder.
QString Replaced(int nCount, const QString& strFind, const QString& strReplace)
{
    return QStringLiteral("doc.txt: %1 occurrences of \"%2\" have been replaced to \"%3\".")
        .arg(nCount)
        .arg(strFind, strReplace);
}

class Replace : public ReplaceWindowTest {};

// A view that answers the saved-version check as the document does: a new
// version numbered like the saved one means the saved one is gone.
class CheckingView : public CEditWindowHost {
public:
    explicit CheckingView(CEditText& w) : m_w(w) {}
    void InvalidateRect(int, int, int, int) override {}
    int HasFocus() override { return 1; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t nMessage, uint64_t, int64_t) override
    {
        // Only a saved number above 0 can match. Once it is -1, later versions no longer touch it.
        if (nMessage == WM_CHECK_SAVED_VERSION && m_w.GetUndoVersion() == saved && saved > 0)
            saved = -1;
        return 0;
    }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
    // Records the calls in order, so a test can see redrawing go off and on again exactly once.
    void SetRedraw(int b) override { redraw.push_back(b); }
    int saved = 0;
    std::vector<int> redraw;

private:
    CEditText& m_w;
};

// ---- Replace and Replace All in the buffer ----

TEST_F(Replace, ReplaceAndReplaceAllInTheBuffer)
{
    // One run of Replace or Replace All: the text and selection before it, then what has to be
    // left afterwards. Offsets count from the start of the text, and an anchor above the caret is
    // a selection made backwards.
    struct Case {
        const char* name;
        const char16_t* text;
        int64_t anchor, caret;
        const char16_t* find;
        const char16_t* replace;
        bool all, scope, wholeWord;
        const char16_t* result;
        int64_t selFrom, selTo; // the selection afterwards (anchor, caret)
        int versions;           // pushed
        int count;              // added to the total
        QStringList lines;
        int boxes;
    };
    const QStringList none;
    // In the selection case, "a a a a" is selected from 6 back to 1. The hits at 2 and 4 end
    // inside, the one at 6 ends at 7 and stays. Each replacement adds one byte, so the selection
    // grows to 1 to 8 and now runs forwards. The whole-text cases leave the caret behind the last
    // replacement, as with "aaa", which becomes six letters with the caret at 6.
    const Case cases[] = {
        {"replace: a selection that is no hit only selects the next", u"ab ab", 1, 2, u"ab", u"X", false, false, false,
         u"ab ab", 3, 5, 0, 0, none, 0},
        {"replace: no hit selected and none at all", u"ab ab", 0, 1, u"zz", u"X", false, false, false, u"ab ab", 1, 1, 0, 0,
         none, 1},
        {"replace: the hit, then the next is selected", u"ab ab", 0, 2, u"ab", u"X", false, false, false, u"X ab", 2, 4,
         1, 0, none, 0},
        {"replace: the last hit, no box", u"ab x", 2, 0, u"ab", u"yy", false, false, false, u"yy x", 2, 2, 1, 0, none, 0},
        {"all: a replacement is never searched again", u"aaa", 1, 1, u"a", u"aa", true, false, false, u"aaaaaa", 6, 6,
         1, 3, {u"doc.txt: 3 occurrences of \"a\" have been replaced to \"aa\"."_qs}, 0},
        {"all: whole words", u"a aa a", 0, 0, u"a", u"b", true, false, true, u"b aa b", 6, 6, 1, 2,
         {u"doc.txt: 2 occurrences of \"a\" have been replaced to \"b\"."_qs}, 0},
        {"all: dropped at the end of the last replacement", u"xa ya z", 0, 0, u"a", u"bb", true, false, false,
         u"xbb ybb z", 7, 7, 1, 2, {u"doc.txt: 2 occurrences of \"a\" have been replaced to \"bb\"."_qs}, 0},
        {"all: in the selection, which stays over the changed text", u"a a a a", 6, 1, u"a", u"bb", true, true, false,
         u"a bb bb a", 1, 8, 1, 2, {u"doc.txt: 2 occurrences of \"a\" have been replaced to \"bb\"."_qs}, 0},
        {"all: a hit that ends after the selection is none", u"a ab", 1, 3, u"ab", u"c", true, true, false, u"a ab", 1,
         3, 0, 0, none, 1},
        {"all: no hit, no version and no line", u"abc", 0, 0, u"z", u"y", true, false, false, u"abc", 0, 0, 0, 0, none,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text, ENCODING_UTF8, LINE_END_UNIX);
        Prepare(c.find, FR_MATCH_CASE | (c.wholeWord ? FR_WHOLE_WORD : 0));
        PrepareReplace(c.replace);
        // Both globals outlive a case, so each case sets them anew.
        g_bSearchInSelection = c.scope;
        g_nTotalMatches = 0;
        Select(w, c.anchor, c.caret);
        // Versions are compared as a difference, because loading and earlier cases may leave the
        // number anywhere.
        const int nVersion = buffer.GetCurrentVersion();
        MessageRecorder messages;
        if (c.all)
            w.ReplaceAll(nullptr, kPath, FR_REPLACE_ALL | FR_REPORT_NOT_FOUND);
        else
            w.ReplaceNext(nullptr, kPath, nullptr, kStep | FR_SHOW_CARET);
        EXPECT_EQ(Text(), QString::fromUtf16(c.result).toStdString());
        EXPECT_EQ(Selection(w), std::make_pair(c.selFrom, c.selTo));
        EXPECT_EQ(buffer.GetCurrentVersion() - nVersion, c.versions);
        EXPECT_EQ(TakeQueuedOutputLines(), c.lines);
        // Only Replace All reports a line and adds to the total. A single Replace pushes a version
        // but counts nothing.
        EXPECT_EQ(g_nTotalMatches, c.lines.isEmpty() ? 0 : int64_t(c.count));
        ASSERT_EQ(messages.texts.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(messages.texts[0], u"Search string not found."_qs);
        }
        // The index follows the text.
        EXPECT_EQ(w.GetLineCount(), 1);
    }
}

TEST_F(Replace, ReplaceAllIsOneVersionAndMarksTheDocumentChanged)
{
    // The last hit far from the others: the text changes in two places.
    const std::u16string gap(2000, u'x');
    Load(u"a-a\n" + gap + u"a", ENCODING_UTF8, LINE_END_UNIX);
    CheckingView view(w);
    w.SetHost(&view);
    // Saved after an edit that is then undone: the next version pushed
    // takes the saved one's number.
    Edit(0, 0, "x");
    // The undo that follows frees this number again. Replace All then pushes a version with the
    // same number, and the view has to notice that it is not the saved text.
    view.saved = buffer.GetCurrentVersion();
    uint32_t nFormat = 0;
    ASSERT_EQ(buffer.Undo(nFormat), 1);
    // An undo changes the text beneath the counts and the line index, so both are brought up to
    // date before the search runs.
    buffer.Recount();
    Index();
    Prepare(u"a");
    PrepareReplace(u"bc");
    w.ReplaceAll(nullptr, kPath, FR_REPLACE_ALL);
    EXPECT_EQ(Text(), "bc-bc\n" + std::string(2000, 'x') + "bc");
    EXPECT_EQ(view.saved, -1) << "the document counts as changed";
    // Redrawing is switched off and on once around the whole run, not for each hit.
    EXPECT_EQ(view.redraw, std::vector<int>({0, 1}));
    EXPECT_EQ(w.GetLineCount(), 2);
    // A single undo has to take back the hits on both sides of the gap.
    ASSERT_EQ(buffer.Undo(nFormat), 1);
    buffer.Recount();
    EXPECT_EQ(Text(), "a-a\n" + std::string(2000, 'x') + "a") << "one undo restores the text before Replace All";
    ASSERT_EQ(buffer.Redo(nFormat), 1);
    buffer.Recount();
    EXPECT_EQ(Text(), "bc-bc\n" + std::string(2000, 'x') + "bc");
    // The view lives on this test's stack and the window outlives it, so the window must let go of
    // it here.
    w.SetHost(nullptr);
}

// The file written by Replace All to a file is the buffer after Replace All
// of the same text, in every encoding, with and without a mark, whole words
// on and off, hits at both ends.
TEST_F(Replace, ToFileEqualsReplaceAllInTheBuffer)
{
    // U+6100 and U+0161 share the byte 0x61 with "a". In UTF-16LE, U+6100 twice is 00 61 00 61,
    // which holds the bytes of "a" at an odd offset. A search that does not keep to whole code
    // units would find a hit there.
    const std::vector<std::u16string> alphabet = {u"a", u"b", u" ", u"\n", u"\u00E9", u"\u6100", u"\u0161"};
    // A fixed seed gives the same texts in each run, so the round number in the trace is enough to
    // find a failing case again.
    std::mt19937 rng(1214);
    for (int nEncoding : {ENCODING_ANSI, ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE}) {
        for (int round = 0; round < 50; ++round) {
            // Picks from the first n letters of the alphabet, so the order of the list decides
            // what the ANSI rounds leave out.
            const auto pick = [&](size_t n) { return alphabet[rng() % std::min(n, alphabet.size())]; };
            // The ANSI page has no U+6100.
            const size_t nLetters = nEncoding == ENCODING_ANSI ? 5 : alphabet.size();
            std::u16string find, replacement, text;
            for (int i = 1 + int(rng() % 2); i > 0; --i)
                find += rng() % 2 ? u"a" : pick(nLetters);
            if (find == u"\n" || find == u" ")
                find = u"a";
            for (int i = int(rng() % 4); i > 0; --i)
                replacement += pick(nLetters);
            // Up to 39 steps; about one in three puts in the find text itself, so that most rounds
            // have hits to replace.
            for (int i = int(rng() % 40); i > 0; --i) {
                text += rng() % 3 ? pick(nLetters) : find;
                // Hits far apart go to the buffer as pieces of their own.
                if (rng() % 16 == 0)
                    text += std::u16string(200 + rng() % 800, u'x');
            }
            // Every third round has a hit at the very start and the very end of the text.
            if (round % 3 == 0)
                text = find + text + find;
            const bool bBom = nEncoding != ENCODING_ANSI && rng() % 2;
            const bool bWholeWord = rng() % 2;
            SCOPED_TRACE("encoding " + std::to_string(nEncoding) + " round " + std::to_string(round));
            Load(text, nEncoding, LINE_END_UNIX, bBom);
            Prepare(find, FR_MATCH_CASE | (bWholeWord ? FR_WHOLE_WORD : 0));
            PrepareReplace(replacement);
            Select(w, 0, 0);
            const int64_t nBefore = g_nTotalMatches;
            // The file form has to run first: it leaves the buffer as it is, while ReplaceAll
            // below changes the text that both must start from.
            const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
            ASSERT_EQ(r, 1);
            const int64_t nToFile = g_nTotalMatches - nBefore;
            w.ReplaceAll(nullptr, kPath, FR_REPLACE_ALL);
            // The total only grows, so the buffer's share is what is left after taking off the
            // total before and the hits of the file form.
            EXPECT_EQ(g_nTotalMatches - nBefore - nToFile, nToFile) << "both forms count alike";
            // Without a hit the file stays empty while the buffer keeps its text, so the two are
            // compared only when something was replaced.
            if (nToFile == 0) {
                EXPECT_EQ(bytes, "") << "no hit writes nothing";
            } else {
                ASSERT_EQ(bytes, Text());
            }
        }
        // A find text longer than the search keeps.
        SCOPED_TRACE("long find text in encoding " + std::to_string(nEncoding));
        // The search keeps 10000 x of the find text. The first 10003 x give one hit and leave xxx,
        // then Q, and the 10000 x after it are the second hit: "-xxxQ-".
        Load(std::u16string(10003, u'x') + u"Q" + std::u16string(10000, u'x'), nEncoding, LINE_END_UNIX);
        Prepare(std::u16string(10001, u'x') + u"yz");
        PrepareReplace(u"-");
        Select(w, 0, 0);
        const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
        w.ReplaceAll(nullptr, kPath, FR_REPLACE_ALL);
        EXPECT_EQ(bytes, Text());
        EXPECT_EQ(Text(), Encode(u"-xxxQ-", nEncoding, false));
    }
}

TEST_F(Replace, ToFileWritesTheReplacedDocumentAndLeavesTheBuffer)
{
    Load(u"aaa b a", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a");
    PrepareReplace(u"aa");
    // Starts above zero to show that the run adds to the total: 7 and 4 hits make 11.
    g_nTotalMatches = 7;
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(bytes, "aaaaaa b aa") << "a replacement is never searched again";
    EXPECT_EQ(Text(), "aaa b a");
    EXPECT_EQ(TakeQueuedOutputLines(), QStringList({Replaced(4, u"a"_qs, u"aa"_qs)}));
    EXPECT_EQ(g_nTotalMatches, 11);
    EXPECT_FALSE(w.HasSelection()) << "the selection is dropped";
}

TEST_F(Replace, ToFileWholeWordAndHitsAtBothEnds)
{
    // Hits at the start, right before the line end and at the end of the text; "aa" is no whole
    // word and stays.
    Load(u"a aa a\r\na", ENCODING_UTF16LE, LINE_END_DOS, true);
    Prepare(u"a", FR_MATCH_CASE | FR_WHOLE_WORD);
    PrepareReplace(u"xyz");
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
    EXPECT_EQ(r, 1);
    // The mark of the loaded document comes first in the file, once. Its length is given because
    // these two bytes are not text.
    EXPECT_EQ(bytes, std::string("\xFF\xFE", 2) + Encoded(u"xyz aa xyz\r\nxyz"));
}

TEST_F(Replace, ToFileWithoutAHitWritesNothing)
{
    Load(u"abc", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"z");
    PrepareReplace(u"y");
    g_nTotalMatches = 3;
    MessageRecorder messages;
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL | FR_REPORT_NOT_FOUND);
    // Finding nothing is not a failure, so the form still returns 1. Callers can tell it from a
    // run with hits by the empty output and the unchanged total.
    EXPECT_EQ(r, 1);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(g_nTotalMatches, 3);
    EXPECT_TRUE(TakeQueuedOutputLines().isEmpty());
    EXPECT_EQ(messages.texts, QStringList({u"Search string not found."_qs}));
}

// The search keeps 10,000 bytes of a longer find text: each hit is passed
// over by what was matched, so nothing unmatched is lost.
TEST_F(Replace, ToFilePassesOverTheLengthMatched)
{
    Load(std::u16string(10000, u'x') + u"QR", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(std::u16string(10000, u'x') + u"yz");
    // The test means something only if the find text was really cut to this length. Skipping its
    // full 10002 characters after the hit would swallow QR, as the text is exactly that long.
    ASSERT_EQ(GetBufferSearchPatternLength(), 10000);
    PrepareReplace(u"-");
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
    EXPECT_EQ(bytes, "-QR");
}

TEST_F(Replace, ToFileInTheSelectionSelectsItAgain)
{
    Load(u"a a a a", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a");
    PrepareReplace(u"bb");
    g_bSearchInSelection = 1;
    Select(w, 6, 1);
    const auto [r, bytes] = ToFile(FR_REPLACE_ALL);
    EXPECT_EQ(bytes, "a bb bb a") << "only hits that end inside the selection";
    // The selection from 1 to 6 in a text of 7 bytes leaves one byte before it and one after it.
    EXPECT_EQ(g_nSavedSelectionHead, 1);
    EXPECT_EQ(g_nSavedSelectionTail, 1);
    // The selection was made backwards, from 6 to 1, and comes back forwards with the same extent.
    // The buffer did not change, so the offsets still hold.
    EXPECT_EQ(Selection(w), std::make_pair(int64_t(1), int64_t(6)));
    EXPECT_EQ(g_nTotalMatches, 2);
}

TEST_F(Replace, CancelOnTheWorkerReportsNothingReplaced)
{
    Load(u"a\na\na", ENCODING_UTF8, LINE_END_UNIX);
    Prepare(u"a");
    PrepareReplace(u"b");
    g_nTotalMatches = 5;
    // Set before the worker starts, so the run meets the cancel before its first hit.
    SetCancelRequested(1);
    std::pair<int, std::string> result;
    std::thread worker([&] { result = ToFile(FR_REPLACE_ALL); });
    // The result is written by the worker, so it may be read only after the join.
    worker.join();
    EXPECT_EQ(result.first, 1);
    EXPECT_EQ(result.second, "") << "nothing after the cancel is copied";
    // A cancelled run still returns 1 and reports, first that it stopped and then a count of 0.
    // The total stays at 5.
    EXPECT_EQ(TakeQueuedOutputLines(), QStringList({u"The operation was stopped unfinished."_qs,
                                                    Replaced(0, u"a"_qs, u"b"_qs)}));
    EXPECT_EQ(g_nTotalMatches, 5);
}

// A failed write is no replacement: the form returns 0 with errno and the
// total as it was.
TEST_F(Replace, WriteFailuresReturnZero)
{
    Load(std::u16string(3000, u'a'), ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a");
    PrepareReplace(u"bc");
    // The output is 6000 bytes. With so small a buffer, writes reach the descriptor while the
    // replacing still runs, so the form itself sees the failure and not only the final flush.
    SetBufferedWriteCapacityForTests(64);
    {
        SCOPED_TRACE("/dev/full");
        // Each write to this device fails as if the disk were full.
        const auto [r, bytes] = ToFile(FR_REPLACE_ALL, "/dev/full");
        EXPECT_NE(r, 1);
        EXPECT_EQ(g_nTotalMatches, 0);
    }
    {
        SCOPED_TRACE("file-size limit");
        // An array and not a pointer to a literal, because mkstemp writes the chosen name into it.
        char tmpl[] = "/tmp/cv_replace_XXXXXX";
        const int fd = mkstemp(tmpl);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, the
        // write fails with EFBIG instead, and that is the error the test looks for.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft
        // one again afterwards. 1000 bytes are well below the 6000 to be written.
        rlimit small = old;
        small.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &small);
        BeginBufferedWrite();
        errno = 0;
        const int r = w.ReplaceAllToFile(nullptr, kPath, FR_REPLACE_ALL, fd);
        // Taken at once, since ending the buffered write and the calls after it may change errno.
        const int nError = errno;
        EndBufferedWrite(fd);
        // Limit and signal handler belong to the whole process, so both are put back before
        // anything is checked; other tests write files too.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        close(fd);
        unlink(tmpl);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(nError, EFBIG);
        EXPECT_EQ(g_nTotalMatches, 0);
        EXPECT_TRUE(TakeQueuedOutputLines().isEmpty()) << "no report of a failed run";
    }
}

} // namespace
