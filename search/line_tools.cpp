/*
 * Sorts a document's lines, or removes or lists the duplicates among them, by way of a tree of
 * line keys. Each operation takes its line count from WorkLines, sizes a CLineKeyTree with it and
 * has StoreKeys fill the tree, so Init has to succeed before any key is added. Sorting and removal
 * then offer the result to ExportIfWanted, and ReplaceInMemory runs only when that hands back
 * CONTINUE_IN_MEMORY; listing goes straight to the output pane. Both take the tree's writer as a
 * callback, which keeps file and memory handling in one place for the two operations. The key
 * buffer, item counter, cancel flag and progress receiver are globals shared with the code called
 * here.
 */
#include "search/line_tools.h"

#include "core/buffered_writer.h"
#include "core/global_component.h"
#include "core/output_queue.h"
#include "core/wait_progress.h"
#include "core/ztree.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "search/line_key_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

QString Tr(const char* pszText) { return CGlobalComponent::TranslateText(QString::fromUtf8(pszText)); }

void ErrorBox(const char* pszText) { PlatformMessageBox(Tr(pszText), Tr("Error"), MB_OK | MB_ICONERROR); }

// The progress receiver: the dialog while one runs, else nothing.
struct Progress {
    // Read once when the object is built and kept for its lifetime, so the dialog has to outlive
    // the function that holds this object.
    CWaitingProgress* p = g_pWaitingProgress.load();
    void Phase(int nCount, int nPhase, int64_t nTotal, int bBytes)
    {
        if (!p)
            return;
        // A count of 0 leaves the number of phases as it was set before, as the export does.
        if (nCount > 0)
            p->SetPhaseCount(nCount);
        p->SetCurrentPhase(nPhase);
        p->SetUnitBytes(bBytes);
        p->SetTotal(nTotal);
    }
    void Task(const QString& strText)
    {
        if (!p)
            return;
        p->SetTaskText(strText);
        p->SetProgress(0);
    }
    void Done(int64_t n)
    {
        if (p)
            p->SetProgress(n);
    }
};

// The length in units a line adds to the new text (its line end not
// counted). A whole-line text key is the line; any other key is read again.
int64_t LineUnits(struLineToolJob& job, int64_t nLine)
{
    return job.m_pEdit->GetDocLineByIndex(nLine);
}

// True when the key has as many units as the line, so that StoreKeys need not read the line a
// second time to measure it. Upper-casing replaces a to z one for one and keeps the length; the
// integer form does not: the line "7" becomes a key of 20 units.
bool KeyIsLineLength(const struLineKeyOptions& opt)
{
    return opt.m_nLineKeyKind == LINE_KEY_WHOLE_LINE && !(opt.m_nKeyFlags & LINE_KEY_INTEGER);
}

// The lines the tools work on. A text that ends with a line end has an
// empty last line after it that is no line of its own: it is left out, and
// the result ends with a line end again (*pbFinalEnd).
int64_t WorkLines(CEditText* w, int* pbFinalEnd)
{
    // Text "a", line end, "b", line end counts as three lines, the third empty, and gives 2 with
    // *pbFinalEnd set. An empty document keeps its single line because of the test for more than
    // one.
    const int64_t nLines = w->GetDocLineCount();
    *pbFinalEnd = nLines > 1 && w->GetDocLineByIndex(nLines - 1) == 0;
    return *pbFinalEnd ? nLines - 1 : nLines;
}

enum class Stored { Done, Cancelled, Failed };

// Phase 0 of every operation: every line's key into the tree. Removal marks
// the duplicates as it goes; *pnEstimate gets the units of the new text.
Stored StoreKeys(struLineToolJob& job, CLineKeyTree& tree, int64_t nLines, int bRemoval, int64_t* pnEstimate,
                 int* pbMarked)
{
    CEditText* w = job.m_pEdit;
    struLineKeyOptions& opt = job.m_opt;
    // PatternKey searches only while the stored match starts before the line asked for. A match
    // line left from an earlier run would suppress that search and give wrong keys, so both go
    // back to -1 here.
    opt.m_nMatchStartLine = -1;
    opt.m_nMatchEndLine = -1;
    Progress progress;
    // A pattern key is searched again to confirm a digest at once: later
    // the search would have to be run for the pairs in the same way.
    LineKeyReader confirmNow;
    if (bRemoval && opt.m_bLineKeyDigest && opt.m_nLineKeyKind == LINE_KEY_PATTERN)
        confirmNow = MakeLineKeyReader(opt, w);
    int64_t nEstimate = 0;
    int bNoKeyKept = 0;
    uint64_t* pBits = tree.GetBitset();
    for (int64_t n = 0; n < nLines;) {
        // A jump over a match of several lines can step past a multiple of the step; progress and
        // the cancel flag then wait for the next multiple that n lands on.
        if (n % LINE_TOOL_PROGRESS_STEP == 0) {
            progress.Done(n);
            if (IsCancelRequested())
                return Stored::Cancelled;
        }
        // -1 means that the key's own length, known after BuildLineKey, stands for the line's.
        const int64_t nLineUnits = KeyIsLineLength(opt) ? -1 : LineUnits(job, n);
        uint32_t nSpanned = 1;
        int64_t nUnits = 0;
        const int bKey = BuildLineKey(opt, w, n, &nSpanned, &nUnits);
        // The 2 is room for the line end, the same two units ReplaceInMemory may take off the end
        // of the text.
        const int64_t nAdd = (nLineUnits < 0 ? nUnits : nLineUnits) + 2;
        if (!bKey && bRemoval) {
            // Of the lines without a key only the first stays.
            if (bNoKeyKept) {
                SetBit(pBits, uint64_t(n), 1);
                *pbMarked = 1;
            } else {
                // This line is kept without entering the tree, so its units have to be counted
                // here.
                bNoKeyKept = 1;
                nEstimate += nAdd;
            }
            ++n;
            continue;
        }
        const LineKeyReader* pConfirm = confirmNow ? &confirmNow : nullptr;
        // Only sorting and listing get here without a key. They store the empty text rather than
        // the work buffer, since with the integer flag BuildLineKey has turned the empty key into
        // twenty zeros, which would mix these lines with those whose number is 0.
        const int r = bKey ? tree.AddLineKey(g_pWorkBufferW, nUnits, n, pConfirm) : tree.AddLineKey(u"", 0, n);
        if (r < 0) {
            ErrorBox("Fail to allocate memory!");
            return Stored::Failed;
        }
        // Sorting and listing keep every line, so each one counts. Removal counts a line only when
        // the tree answers 1; any other result that isn't negative is treated as a duplicate.
        if (!bRemoval || r == 1) {
            nEstimate += nAdd;
        } else {
            *pbMarked = 1;
            // A repeated match over several lines takes them all away.
            if (opt.m_nLineKeyKind == LINE_KEY_PATTERN && nSpanned > 1 && n + nSpanned <= nLines) {
                for (uint32_t i = 1; i < nSpanned; ++i)
                    SetBit(pBits, uint64_t(n + i), 1);
                n += nSpanned;
                continue;
            }
        }
        ++n;
    }
    if (bRemoval) {
        int64_t nKeptUnits = 0;
        // Lines taken for duplicates on their digest alone were left out of the estimate above.
        // The units of those that turn out to be kept come back in nKeptUnits and must be added,
        // because the estimate later sizes the text buffer.
        const int r = tree.ConfirmDigestDuplicates(opt, w, &nKeptUnits);
        if (r == LINE_WRITE_CANCELLED)
            return Stored::Cancelled;
        if (r != LINE_WRITE_DONE) {
            ErrorBox("Fail to allocate memory!");
            return Stored::Failed;
        }
        nEstimate += nKeptUnits;
        *pbMarked = tree.HasMarkedLines() ? 1 : 0;
    }
    *pnEstimate = nEstimate + 10;
    return Stored::Done;
}

using FileWriter = std::function<int(struLineFileOutput&)>;
using TextWriter = std::function<int(char16_t*, int64_t, int64_t*)>;

// Must stay outside the LINE_TOOL_ results (0 to 4), since ExportIfWanted returns either in the
// same int.
constexpr int CONTINUE_IN_MEMORY = -1;

// The export of a new text too large to hold comfortably: the question,
// the file dialog and the file. CONTINUE_IN_MEMORY when the result goes
// into the document after all.
int ExportIfWanted(struLineToolJob& job, int64_t nEstimate, int64_t nTotalLines, int bFinalEnd,
                   const FileWriter& write)
{
    if (job.m_bFromScript || nEstimate < LINE_TOOL_EXPORT_ESTIMATE)
        return CONTINUE_IN_MEMORY;
    const int nAnswer = PlatformMessageBox(
        Tr("The file is too big and huge memory is required for the new file content. You can choose to export the "
           "result to another file to avoid allocating huge memory. Do you want to export the new file content to "
           "another file?"),
        Tr("Corvantis"), MB_YESNO | MB_ICONQUESTION);
    if (nAnswer != IDYES || !job.m_fnChooseExportPath)
        return CONTINUE_IN_MEMORY;
    const QString strFile = job.m_fnChooseExportPath();
    if (strFile.isEmpty())
        return CONTINUE_IN_MEMORY;
    Progress progress;
    progress.Phase(0, 1, nTotalLines, 0);
    progress.Task(Tr("Writing file: ") + LineToolFileName(strFile));
    const QByteArray path = strFile.toLocal8Bit();
    // An existing file is emptied at this point, so a later cancel or failure can't bring its old
    // content back; the file is then deleted.
    ScopedFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        ErrorBox("Fail to open and write to the output file.");
        return CONTINUE_IN_MEMORY;
    }
    struLineFileOutput out;
    out.m_nFd = fd.get();
    out.m_nLineEnd = job.m_pEdit->GetLineEndStyle();
    out.m_encoder = MakeLineEncoder(job.m_pEdit);
    out.m_nTotal = nTotalLines;
    out.m_bFinalLineEnd = bFinalEnd;
    g_nLineToolItemCount = 0;
    BeginBufferedWrite();
    const int r = write(out);
    // Ends the buffering while the descriptor is still open; closing first would leave nowhere to
    // write what is still buffered.
    const int bFlushed = EndBufferedWrite(fd.get());
    // Closing can report a write error that came late, so its result counts like that of a write.
    const bool bClosed = fd.close();
    // Every write counts: a file written in part is no result.
    if (IsCancelRequested()) {
        ::unlink(path.constData());
        return LINE_TOOL_CANCELLED;
    }
    if (r != LINE_WRITE_DONE || !bFlushed || !bClosed) {
        ::unlink(path.constData());
        ErrorBox("Fail to open and write to the output file.");
        return LINE_TOOL_FAILED;
    }
    return LINE_TOOL_EXPORTED;
}

// The new text in memory, then into the document in one undo step.
int ReplaceInMemory(struLineToolJob& job, CLineKeyTree& tree, int64_t nEstimate, int bFinalEnd,
                    const TextWriter& write)
{
    Progress progress;
    progress.Phase(3, 1, job.m_pEdit->GetDocLineCount(), 0);
    progress.Task(Tr("Allocating memory: ") + job.m_strFileName);
    // The nothrow form gives null on failure, which leads to the message below instead of an
    // exception. The extra unit holds the closing zero.
    std::unique_ptr<char16_t[]> text(new (std::nothrow) char16_t[size_t(nEstimate) + 1]);
    if (!text) {
        ErrorBox("Fail to allocate memory!");
        return LINE_TOOL_FAILED;
    }
    progress.Task(Tr("Writing memory: ") + job.m_strFileName);
    g_nLineToolItemCount = 0;
    int64_t nUsed = 0;
    const int r = write(text.get(), nEstimate, &nUsed);
    // The writer was the last user of the keys, so they are dropped before the document takes in
    // the new text. Callers can't write from the tree after this.
    tree.Clear();
    if (IsCancelRequested())
        return LINE_TOOL_CANCELLED;
    if (r != LINE_WRITE_DONE) {
        ErrorBox("Fail to allocate memory!");
        return LINE_TOOL_FAILED;
    }
    // The written text ends with a line end, which goes when the document had none. "a" and "b"
    // take 6 units with their ends and 4 remain. The test for 2 keeps an empty result from going
    // negative.
    if (nUsed >= 2 && !bFinalEnd)
        nUsed -= 2;
    text[size_t(nUsed)] = 0;
    progress.Phase(3, 2, nEstimate, 1);
    progress.Task(Tr("Loading file: ") + job.m_strFileName);
    const int bSet = job.m_fnSetAllText ? job.m_fnSetAllText(text.get(), nUsed)
                                        : job.m_pEdit->SetAllText(text.get(), nUsed);
    return bSet ? LINE_TOOL_CHANGED : LINE_TOOL_FAILED;
}

// The last line of a listing the user stopped.
void AddStoppedLine(struLineToolJob& job)
{
    const QString strLine = Tr("The operation was stopped unfinished.");
    std::vector<char16_t> line(OUTPUT_LINE_CAPACITY, 0);
    // Copies at most one unit less than the capacity, so the last zero of the filled vector still
    // ends a long translation.
    std::copy_n(reinterpret_cast<const char16_t*>(strLine.utf16()),
                std::min<qsizetype>(strLine.size(), OUTPUT_LINE_CAPACITY - 1), line.begin());
    OutputWindowAddLine(job.m_pOutput, line.data());
}

// Called only when StoreKeys didn't finish. A failure has already shown its box there, so none is
// added here.
int Finish(Stored stored)
{
    return stored == Stored::Cancelled ? LINE_TOOL_CANCELLED : LINE_TOOL_FAILED;
}

} // namespace

QString LineToolFileName(const QString& strPath)
{
    // lastIndexOf gives -1 when a separator is absent, so a bare name starts at 0 and comes back
    // whole; a path ending in a separator gives an empty name.
    const qsizetype n = std::max(strPath.lastIndexOf(u'\\'), strPath.lastIndexOf(u'/'));
    return strPath.mid(n + 1);
}

int SortLines(struLineToolJob& job)
{
    CEditText* w = job.m_pEdit;
    CLineKeyTree tree;
    int bFinalEnd = 0;
    const int64_t nLines = WorkLines(w, &bFinalEnd);
    if (!tree.Init(nLines)) {
        ErrorBox("Fail to allocate memory!");
        return LINE_TOOL_FAILED;
    }
    int64_t nEstimate = 0;
    int bMarked = 0;
    const Stored stored = StoreKeys(job, tree, nLines, 0, &nEstimate, &bMarked);
    if (stored != Stored::Done)
        return Finish(stored);
    const bool bDown = job.m_nSortOrder == LINE_SORT_DESCENDING;
    // When the keys are the lines themselves, the writers take the text from the tree and are not
    // handed the document.
    const bool bKeys = tree.KeysAreLines(job.m_opt);
    const int nExport = ExportIfWanted(job, nEstimate, nLines, bFinalEnd, [&](struLineFileOutput& out) {
        if (bKeys)
            return bDown ? tree.WriteKeysDescendingToFile(out) : tree.WriteKeysAscendingToFile(out);
        return bDown ? tree.WriteLinesDescendingToFile(w, out) : tree.WriteLinesAscendingToFile(w, out);
    });
    if (nExport != CONTINUE_IN_MEMORY)
        return nExport;
    return ReplaceInMemory(job, tree, nEstimate, bFinalEnd, [&](char16_t* p, int64_t nCap, int64_t* pnUsed) {
        if (bKeys)
            return bDown ? tree.WriteKeysDescendingToText(p, nCap, pnUsed)
                         : tree.WriteKeysAscendingToText(p, nCap, pnUsed);
        return bDown ? tree.WriteLinesDescendingToText(w, p, nCap, pnUsed)
                     : tree.WriteLinesAscendingToText(w, p, nCap, pnUsed);
    });
}

int RemoveDuplicateLines(struLineToolJob& job)
{
    CEditText* w = job.m_pEdit;
    CLineKeyTree tree;
    int bFinalEnd = 0;
    const int64_t nLines = WorkLines(w, &bFinalEnd);
    // Unlike the other two operations, this one passes the removal and digest settings, which the
    // tree needs before the first key.
    if (!tree.Init(nLines, 1, job.m_opt.m_bLineKeyDigest)) {
        ErrorBox("Fail to allocate memory!");
        return LINE_TOOL_FAILED;
    }
    int64_t nEstimate = 0;
    int bMarked = 0;
    const Stored stored = StoreKeys(job, tree, nLines, 1, &nEstimate, &bMarked);
    if (stored != Stored::Done)
        return Finish(stored);
    // Stops before the export question and leaves the document and its undo history alone.
    if (!bMarked) {
        ErrorBox("No duplicate lines were found!");
        return LINE_TOOL_UNCHANGED;
    }
    const int nExport = ExportIfWanted(job, nEstimate, nLines, bFinalEnd, [&](struLineFileOutput& out) {
        return tree.WriteUniqueLinesToFile(w, out);
    });
    if (nExport != CONTINUE_IN_MEMORY)
        return nExport;
    return ReplaceInMemory(job, tree, nEstimate, bFinalEnd, [&](char16_t* p, int64_t nCap, int64_t* pnUsed) {
        return tree.WriteUniqueLinesToText(w, p, nCap, pnUsed);
    });
}

int ListDuplicateLines(struLineToolJob& job)
{
    CEditText* w = job.m_pEdit;
    CLineKeyTree tree;
    int bFinalEnd = 0;
    const int64_t nLines = WorkLines(w, &bFinalEnd);
    if (!tree.Init(nLines)) {
        ErrorBox("Fail to allocate memory!");
        return LINE_TOOL_FAILED;
    }
    int64_t nEstimate = 0;
    int bMarked = 0;
    const Stored stored = StoreKeys(job, tree, nLines, 0, &nEstimate, &bMarked);
    // A stop is noted in the output pane as well, so that a partial listing isn't taken for a full
    // one.
    if (stored == Stored::Cancelled)
        AddStoppedLine(job);
    if (stored != Stored::Done)
        return Finish(stored);
    Progress progress;
    progress.Phase(2, 1, nLines, 0);
    progress.Task(Tr("Writing the duplicate lines to the output window."));
    g_nLineToolItemCount = 0;
    if (tree.KeysAreLines(job.m_opt))
        tree.ListDuplicateKeyGroups(job.m_opt, w, job.m_pOutput, job.m_strPath);
    else
        tree.ListDuplicateLineGroups(job.m_opt, w, job.m_pOutput, job.m_strPath);
    // Groups already listed stay in the pane, followed by the stop line.
    if (IsCancelRequested()) {
        AddStoppedLine(job);
        return LINE_TOOL_CANCELLED;
    }
    return LINE_TOOL_UNCHANGED;
}
