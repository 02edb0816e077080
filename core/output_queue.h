#pragma once

#include "core/search_flags.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <mutex>

class CDlgOutputWindow;

// Units of the writable buffer CDlgOutputWindow::AddLine takes, terminator
// included.
constexpr int OUTPUT_LINE_CAPACITY = 50000;
// A tab never becomes more blanks than this.
constexpr int OUTPUT_MAX_TAB_BLANKS = 128;

// Lines waiting for the main frame's timer while a find-or-replace-in-files
// job runs. Guarded by g_csOutputQueue.
extern QStringList& g_arrQueuedOutputLines;
extern std::mutex g_csOutputQueue;
// While set, every CDlgOutputWindow::AddLine queues its line. Written by the
// user-interface thread before the worker starts and after it has ended.
extern std::atomic<int> g_bQueueOutputLines;
// The search flag word of the job whose lines are queued.
extern std::atomic<int> g_nOutputQueueFlags;

// Appends a copy of the line under the lock. Any thread.
void QueueOutputLine(const QString& strLine);
// Empties the queue and hands back what it held, in queue order. The lock
// is held only for the swap, so a worker never waits for a list to fill.
QStringList TakeQueuedOutputLines();
void ClearQueuedOutputLines();
// While set on a thread, the lines that thread would queue are appended to
// *pHeld instead, so that a step whose outcome is not known yet (a
// replacement before its commit) can queue them afterwards or drop them.
// nullptr ends the hold.
void HoldQueuedOutputLines(QStringList* pHeld);

// What the logic libraries (the editors' Find All and Replace All) call on
// an output window, which is window code they cannot link. The window code
// installs the two calls when it makes its first window, so a window handed
// to these functions always has them.
struct struOutputWindowCalls {
    int (*pfnAddLine)(CDlgOutputWindow* pWindow, char16_t* pszLine);
    void (*pfnSetDashLinksOnly)(CDlgOutputWindow* pWindow, int bDashLinksOnly);
};
void InstallOutputWindowCalls(const struOutputWindowCalls& calls);
// CDlgOutputWindow::AddLine. Without a window the line is queued while
// queue mode is on (a find-in-files job) and dropped otherwise; -1 then.
int OutputWindowAddLine(CDlgOutputWindow* pWindow, char16_t* pszLine);
// CDlgOutputWindow::SetDashLinksOnly; nothing without a window.
void OutputWindowSetDashLinksOnly(CDlgOutputWindow* pWindow, int bDashLinksOnly);

// The blanks a tab becomes: the setting "TAB_SIZE", at most 128; a value
// that is not a positive number counts as the default 4.
int GetOutputTabBlanks();

// Replaces every tab of the NUL-terminated line by nBlanks blanks, in place,
// within nCapacity units (terminator included); what does not fit is cut
// off. A line without a NUL inside the capacity is cut to nCapacity - 1.
// Returns the new length.
int ExpandOutputTabs(char16_t* pszLine, int nCapacity, int nBlanks);

// The decimal number at the start of text as the C runtime reads it: blanks,
// an optional sign, digits up to the first other character. 0 when there is
// no digit or the number does not fit 64 bits.
int64_t ParseOutputLineNumber(QStringView text);

// A line of the form "path[n]: text" (or any text with ": ") read as a
// place. nLine is 0-based.
struct OutputPathLink {
    QString strPath;
    int64_t nLine = 0;
};

// The path form of a double click: with bDashLinksOnly only lines that begin
// with "-" count. Leading blanks and dashes are skipped, the text is cut at
// the first ": " (none: false) and a trailing "[digits]" is the 1-based line
// number (none: line 0; too large for 64 bits: line 0). Any other trailing
// bracket ("[old]", "[12a]") is part of the path.
bool ParseOutputPathLink(QStringView text, int bDashLinksOnly, OutputPathLink& link);

// A compare line "[l]<-->[r]: text" with either number missing ("[]").
// Numbers are 1-based as written, -1 for a side without one.
struct OutputPairLink {
    int64_t nLeft = -1;
    int64_t nRight = -1;
};

// False when the text does not begin with "[".
bool ParseOutputPairLink(QStringView text, OutputPairLink& link);
