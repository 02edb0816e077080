#pragma once

#include "core/output_queue.h"

#include <QBrush>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

class CCompareFrameServices;
class COutputLineModel;
class COutputListView;
class QContextMenuEvent;
class QListView;
class QMenu;
class QModelIndex;
class QResizeEvent;
class QTimer;

// Clearing at least this many lines hands the freed memory back to the
// system.
constexpr int OUTPUT_TRIM_LINES = 100000;

// Lines another thread writes are moved into the window at most this often.
constexpr int OUTPUT_PENDING_MS = 200;

// Command of the context menu's one item.
constexpr int ID_OUTPUT_COPY_TO_CLIPBOARD = 32924;

// The output pane: one list of result lines that fills a docking pane. A
// double click on a line that names a place goes there. Lines written while
// a find-or-replace-in-files job runs wait in the global queue
// (output_queue.h) until the main frame's timer moves them in.
class CDlgOutputWindow : public QDialog {
    Q_OBJECT
public:
    explicit CDlgOutputWindow(QWidget* pParent = nullptr);
    ~CDlgOutputWindow() override;

    // COLORREF values (0x00BBGGRR).
    void SetColors(uint32_t crBackground, uint32_t crText);
    void SetCompareFrame(CCompareFrameServices* pFrame);
    void SetDashLinksOnly(int bDashLinksOnly);

    // pszLine is a writable buffer of OUTPUT_LINE_CAPACITY units; its tabs
    // are expanded in place. Returns the new line's index, or -1 when the
    // line was queued (queue mode, or a call from another thread, whose
    // line is handed to the user-interface thread). Lines of another thread
    // reach the window in the order written, at the next pass of the event
    // loop or, in a stream, every OUTPUT_PENDING_MS, and always before the
    // next line this thread writes and at the end of a waiting-progress job.
    int AddLine(char16_t* pszLine);
    // AddLine with a copy of the text in a buffer of that capacity (a longer
    // text is cut).
    int AddText(const QString& strLine);
    // Deletes every line, those still on their way from another thread
    // too, and lets their memory go. Returns 1.
    int ClearLines();
    // Sets the scroll width from every line's width.
    void UpdateHorizontalExtent();
    // Moves every queued line to the end of this window, in queue order.
    void FlushQueuedLines();
    // Follows the selected line (the double click).
    void OpenLinkAtLine();
    // All lines, each followed by CR LF, to the clipboard as text.
    void OnCopyToClipboard();

    // The main frame's timer tick: while lines are queued, moves them into
    // the job's output window (GetOutputWindow of g_nOutputQueueFlags).
    static void FlushQueueOnTimer();
    // Before a find-or-replace-in-files worker starts: clears the job's
    // window, turns queue mode on for nSearchFlags, empties the queue and
    // shows the window's pane.
    static void BeginQueuedOutput(int nSearchFlags);
    // After the worker has ended: moves the rest of the queue into the job's
    // window, leaves queue mode, recomputes its scroll width and shows its
    // pane again.
    static void EndQueuedOutput();

    // Moves the lines other threads wrote into every window now (a worker's
    // job has ended).
    static void MovePendingLinesIn();

    // The popup of the context menu, with this window as command target.
    QMenu* CreateContextMenu();

    int GetLineCount() const;
    QString GetLine(int nIndex) const;
    int GetHorizontalExtent() const;
    uint32_t GetBackgroundColor() const { return m_crBackground; }
    uint32_t GetTextColor() const { return m_crText; }
    QListView* GetListView() const;

public slots:
    // Enter and Esc never close the pane.
    void accept() override {}
    void reject() override {}

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    void AppendLines(const QStringList& lines);
    // Moves the lines of other threads in.
    void AppendPendingLines();
    // At once when the last move is OUTPUT_PENDING_MS old, else on the timer.
    void MovePendingLinesSoon();
    // Appends lines and grows the scroll width to the widest.
    void AppendMeasured(const QStringList& lines);
    void SetHorizontalExtent(int nExtent);
    void ApplyColors();
    int MeasureLine(const QString& strLine);

    int m_bInitialized = 0;
    COutputListView* m_listOutput = nullptr;
    COutputLineModel* m_pModel = nullptr;
    int m_nMaxExtent = 0;
    CCompareFrameServices* m_pCompareFrame = nullptr;
    uint32_t m_crBackground = 0xFFFFFF;
    uint32_t m_crText = 0;
    QBrush m_brBackground{Qt::white};
    int m_bDashLinksOnly = 0;

    // Lines other threads wrote, waiting for this thread's timer.
    std::mutex m_pendingMutex;
    QStringList m_arrPendingLines;
    QTimer* m_pPendingTimer = nullptr;
    QElapsedTimer m_lastMove;

    // Advance of each UTF-16 unit in the list's font, -1 until measured.
    std::vector<int> m_arrUnitWidths;
};
