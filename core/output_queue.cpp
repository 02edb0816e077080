/*
 * Takes report lines from code that may have no output window, and reads such lines back as places
 * to jump to. A line goes to the installed window call when there is a window; otherwise, while
 * queue mode is on, its tabs are expanded in the caller's buffer and a copy goes to the thread's
 * held list or, under the mutex, to the shared queue. The window calls start as null, so they must
 * be installed before a window is passed in. The parsers work on their text alone.
 */
#include "core/output_queue.h"
#include "platform/installation_points.h"

#include "core/global_component.h"
#include "platform/no_destructor.h"

#include <algorithm>
#include <limits>
#include <utility>

// Never destroyed: a job's worker may still queue its report while exit()
// runs the destructors of static objects.
namespace {
NoDestructor<QStringList> g_arrQueuedOutputLinesStorage;
}  // namespace
// Bound during static initialisation; the storage has to be defined first, since objects in one
// file are initialised in the order of their definitions.
QStringList& g_arrQueuedOutputLines = *g_arrQueuedOutputLinesStorage;
std::mutex g_csOutputQueue;
std::atomic<int> g_bQueueOutputLines{0};
std::atomic<int> g_nOutputQueueFlags{0};

namespace {
thread_local QStringList* t_pHeldLines = nullptr;
} // namespace

// The list stays the caller's and is appended to without a lock, so it must outlive the hold and
// be left alone by other threads meanwhile.
void HoldQueuedOutputLines(QStringList* pHeld) { t_pHeldLines = pHeld; }

void QueueOutputLine(const QString& strLine)
{
    std::lock_guard<std::mutex> lock(g_csOutputQueue);
    g_arrQueuedOutputLines.append(strLine);
}

QStringList TakeQueuedOutputLines()
{
    QStringList lines;
    std::lock_guard<std::mutex> lock(g_csOutputQueue);
    lines.swap(g_arrQueuedOutputLines);
    return lines;
}

void ClearQueuedOutputLines()
{
    QStringList old = TakeQueuedOutputLines();
    // Freed outside the lock.
}

namespace {

std::atomic<int (*)(CDlgOutputWindow*, char16_t*)> g_pfnAddLine{nullptr};
std::atomic<void (*)(CDlgOutputWindow*, int)> g_pfnSetDashLinksOnly{nullptr};

} // namespace

void InstallOutputWindowCalls(const struOutputWindowCalls& calls)
{
    g_pfnAddLine.store(calls.pfnAddLine);
    g_pfnSetDashLinksOnly.store(calls.pfnSetDashLinksOnly);
}

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("output window calls", [] { return g_pfnAddLine.load() != nullptr && g_pfnSetDashLinksOnly.load() != nullptr; });
} // namespace

// Returns -1 for every line that no window call took, so the result does not tell queued from
// dropped. Queueing rewrites the buffer in place, which must therefore have room for
// OUTPUT_LINE_CAPACITY units.
int OutputWindowAddLine(CDlgOutputWindow* pWindow, char16_t* pszLine)
{
    if (!pszLine)
        return -1;
    if (pWindow)
        if (auto pfn = g_pfnAddLine.load())
            return pfn(pWindow, pszLine);
    if (g_bQueueOutputLines.load()) {
        const int nLength = ExpandOutputTabs(pszLine, OUTPUT_LINE_CAPACITY, GetOutputTabBlanks());
        if (t_pHeldLines)
            t_pHeldLines->append(QString::fromUtf16(pszLine, nLength));
        else
            QueueOutputLine(QString::fromUtf16(pszLine, nLength));
    }
    return -1;
}

void OutputWindowSetDashLinksOnly(CDlgOutputWindow* pWindow, int bDashLinksOnly)
{
    if (pWindow)
        if (auto pfn = g_pfnSetDashLinksOnly.load())
            pfn(pWindow, bDashLinksOnly);
}

int GetOutputTabBlanks()
{
    bool ok = false;
    const int size = CGlobalComponent::GetConfigValue(QStringLiteral("TAB_SIZE")).trimmed().toInt(&ok);
    if (!ok || size < 1)
        return 4;
    return size > OUTPUT_MAX_TAB_BLANKS ? OUTPUT_MAX_TAB_BLANKS : size;
}

int ExpandOutputTabs(char16_t* pszLine, int nCapacity, int nBlanks)
{
    if (!pszLine || nCapacity <= 0)
        return 0;
    if (nBlanks < 0)
        nBlanks = 0;
    const int limit = nCapacity - 1;
    int len = 0;
    int tabs = 0;
    while (len < limit && pszLine[len] != 0) {
        if (pszLine[len] == u'\t')
            ++tabs;
        ++len;
    }
    pszLine[len] = 0;
    if (tabs == 0)
        return len;
    if (nBlanks <= 1) {
        // Never grows: rewrite front to back.
        int w = 0;
        for (int r = 0; r < len; ++r) {
            if (pszLine[r] == u'\t') {
                if (nBlanks == 1)
                    pszLine[w++] = u' ';
            } else {
                pszLine[w++] = pszLine[r];
            }
        }
        pszLine[w] = 0;
        return w;
    }
    // Work out how much of the source fits, then fill from the back so no
    // unit is overwritten before it has been moved.
    int64_t out = 0;
    // With 4 blanks and a capacity of 5, "a\tb" has limit 4: the "a" brings out to 1 and the tab
    // would bring it to 5, so used stops at 1 and the tab gives only the 3 blanks that remain.
    int used = 0;
    while (used < len) {
        const int64_t add = pszLine[used] == u'\t' ? nBlanks : 1;
        if (out + add > limit)
            break;
        out += add;
        ++used;
    }
    int w = static_cast<int>(out);
    // A tab that fits only in part still gives the blanks that fit.
    const bool partialTab = used < len && pszLine[used] == u'\t' && out < limit;
    const int partial = partialTab ? limit - w : 0;
    int total = w + partial;
    pszLine[total] = 0;
    // Each counted unit takes at least one cell, so w is not below used and these blanks hit no
    // unit still to be moved.
    for (int i = 0; i < partial; ++i)
        pszLine[w + i] = u' ';
    // After each step w is the expanded length of the first r units, so it is never below r and
    // the unread source stays intact.
    for (int r = used - 1; r >= 0; --r) {
        if (pszLine[r] == u'\t') {
            for (int i = 0; i < nBlanks; ++i)
                pszLine[--w] = u' ';
        } else {
            pszLine[--w] = pszLine[r];
        }
    }
    return total;
}

int64_t ParseOutputLineNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'
                     || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    uint64_t value = 0;
    bool digits = false;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        const uint64_t digit = static_cast<uint64_t>(text[i].unicode() - u'0');
        // Tested before multiplying, so the sum cannot pass the maximum: after 922337203685477580
        // a 7 is accepted and an 8 returns 0. The sign plays no part, so the smallest 64-bit value
        // gives 0 too.
        if (value > (kMax - digit) / 10)
            return 0; // does not fit: unreadable
        value = value * 10 + digit;
        digits = true;
        ++i;
    }
    if (!digits)
        return 0;
    const auto signedValue = static_cast<int64_t>(value);
    return negative ? -signedValue : signedValue;
}

bool ParseOutputPathLink(QStringView text, int bDashLinksOnly, OutputPathLink& link)
{
    if (bDashLinksOnly && !text.startsWith(u'-'))
        return false;
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u' ' || text[start] == u'\t' || text[start] == u'-'))
        ++start;
    QStringView rest = text.mid(start);
    const qsizetype colon = rest.indexOf(u": ");
    if (colon < 0)
        return false;
    rest = rest.left(colon);

    link.strPath = rest.toString();
    link.nLine = 0;
    // Only "[digits]" right before ": " is a line number, as the writers
    // put it; any other bracket belongs to the name ("/x/[old]").
    const qsizetype open = rest.lastIndexOf(u'[');
    if (open < 0 || !rest.endsWith(u']'))
        return true;
    // The length leaves out both brackets: "b.txt[12]" has size 9 and open 5, so 2 digits.
    const QStringView digits = rest.mid(open + 1, rest.size() - open - 2);
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return true;
    link.strPath = rest.left(open).toString();
    const int64_t number = ParseOutputLineNumber(digits);
    link.nLine = number > 0 ? number - 1 : 0;
    return true;
}

// "[12]<-->[15]: x" gives 12 and 15. A bracket that holds no readable number gives 0, not -1, and
// a line without the arrow still returns true, with nRight at -1.
bool ParseOutputPairLink(QStringView text, OutputPairLink& link)
{
    if (!text.startsWith(u'['))
        return false;
    link.nLeft = -1;
    link.nRight = -1;
    if (text.size() > 1 && text[1] != u']')
        link.nLeft = ParseOutputLineNumber(text.mid(1));
    static constexpr char16_t kJoin[] = u"<-->[";
    const qsizetype join = text.indexOf(QStringView(kJoin));
    if (join >= 0) {
        const qsizetype after = join + 5;
        if (after < text.size() && text[after] != u']')
            link.nRight = ParseOutputLineNumber(text.mid(after));
    }
    return true;
}
