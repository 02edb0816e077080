/*
 * Shows output text in a list meant to stay usable with millions of lines, and turns a double
 * click on a line into a jump to the place it names. A line takes one of three ways in: straight
 * into the model on the user-interface thread, through a mutex-guarded pending list from another
 * thread, or into a global queue while queued output is on. The model holds the strings, the view
 * caches character widths, and the delegate uses those widths to draw the visible part of a row.
 * Queued output has to be bracketed by BeginQueuedOutput and EndQueuedOutput, with a timer flush
 * moving lines in between.
 */
#include "core/ui/dlg_output_window.h"

#include "core/global_component.h"
#include "core/ui/global_component_fonts.h"
#include "core/main_frame_services.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "platform/ui/color_ref.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <new>

namespace {

// Freed blocks of millions of small lines (many of them made on a worker's
// arena) stay with the allocator, which gives back only the top of a heap:
// handed back to the system here.
void ReleaseFreedMemory()
{
#ifdef __GLIBC__
    // malloc_trim is a glibc extension; with another C library this function does nothing.
    malloc_trim(0);
#endif
}

// Every output window, for the end of a worker's job. User-interface thread.
std::vector<CDlgOutputWindow*>& OutputWindows()
{
    static NoDestructor<std::vector<CDlgOutputWindow*>> s_windows;
    return *s_windows;
}

} // namespace

// The lines. Every row reports the same size (the scroll width and one text
// row), so the view lays out millions of rows without asking each.
class COutputLineModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The list is flat, so a valid parent, which would be a row, has no children.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_lines.size())
            return {};
        if (role == Qt::DisplayRole)
            return m_lines[index.row()];
        if (role == Qt::SizeHintRole)
            return QSize(m_nExtent, m_nRowHeight);
        return {};
    }

    // The last row given to beginInsertRows is inclusive: three lines added to 100 rows announce
    // rows 100 to 102. An empty list has to return early, as its last row would lie before its
    // first.
    void Append(const QStringList& lines)
    {
        if (lines.isEmpty())
            return;
        const int first = static_cast<int>(m_lines.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
        m_lines.append(lines);
        endInsertRows();
    }

    void Clear()
    {
        // Qt's clear keeps the list's capacity: it is let go with the lines.
        QStringList lines;
        beginResetModel();
        // The strings only change hands inside the reset; freeing them, which is slow for a long
        // list, waits until the view already sees an empty model.
        lines.swap(m_lines);
        endResetModel();
        const bool bMany = lines.size() >= OUTPUT_TRIM_LINES;
        // The strings must be gone before the trim below, or there would be nothing to give back.
        lines = QStringList();
        if (bMany)
            ReleaseFreedMemory();
    }

    QStringList m_lines;
    // Width reported for every row, in pixels. A change sends no model signal, so whoever sets
    // this or m_nRowHeight must also call Relayout on the view.
    int m_nExtent = 0;
    int m_nRowHeight = 16;
};

// The list box: knows the advance of each UTF-16 unit of its font, so a
// line's width is a sum and a row paints only the part that is on screen,
// however long the line.
class COutputListView : public QListView {
public:
    explicit COutputListView(QWidget* pParent) : QListView(pParent) { ResetWidths(); }

    // Measures a unit on first use and keeps the result. Measured widths are clamped to zero or
    // more, so that a negative one can't be mistaken for the -1 of an unmeasured unit.
    int UnitWidth(char16_t unit)
    {
        int& width = m_arrWidths[unit];
        if (width < 0)
            width = std::max(0, QFontMetrics(m_font).horizontalAdvance(QChar(unit)));
        return width;
    }

    // Summed in 64 bits, since a very long line can be wider than an int holds.
    int64_t TextWidth(const QString& text)
    {
        int64_t width = 0;
        for (QChar ch : text)
            width += UnitWidth(ch.unicode());
        return width;
    }

    const QFont& MeasuredFont() const { return m_font; }
    // The layout is only scheduled, so several calls in a row cost one pass once control is back
    // in the event loop.
    void Relayout() { scheduleDelayedItemsLayout(); }
    std::function<void()> m_fnFontChanged;

protected:
    void changeEvent(QEvent* pEvent) override
    {
        QListView::changeEvent(pEvent);
        if (pEvent->type() == QEvent::FontChange) {
            // The widths and m_font must be renewed before the callback, which computes the row
            // height from MeasuredFont.
            ResetWidths();
            if (m_fnFontChanged)
                m_fnFontChanged();
        }
    }

private:
    void ResetWidths()
    {
        m_font = font();
        // With kerning on, a unit's advance would depend on its neighbour and a line's width would
        // no longer be the sum of its units.
        m_font.setKerning(false);
        // One entry for each possible UTF-16 unit, so UnitWidth can index without a range check.
        m_arrWidths.assign(65536, -1);
    }

    QFont m_font;
    std::vector<int> m_arrWidths;
};

namespace {

class COutputLineDelegate : public QStyledItemDelegate {
public:
    COutputLineDelegate(COutputListView* pView) : QStyledItemDelegate(pView), m_pView(pView) {}

    // Lets the style draw the row without its text, then finds the first and last visible unit by
    // adding cached widths and draws just that piece. With the row at x -100, units 8 wide and a
    // viewport of 200, x starts at -98, 12 units are skipped, and units 12 to 37 are drawn from x
    // -2.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The text is taken out so that the style paints only background and selection; otherwise
        // it would draw the whole line a second time.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        // Only the units that fall inside the viewport are drawn.
        const int left = 0;
        const int right = m_pView->viewport()->width();
        int64_t x = opt.rect.x() + 2;
        qsizetype i = 0;
        const qsizetype n = text.size();
        while (i < n) {
            const int w = m_pView->UnitWidth(text[i].unicode());
            if (x + w > left)
                break;
            x += w;
            ++i;
        }
        // A surrogate pair must not be split: if the first visible unit is a low half, drawing
        // starts one unit earlier, at its high half. The check after the next loop does the same
        // for the right edge.
        if (i > 0 && i < n && text[i].isLowSurrogate()) {
            --i;
            x -= m_pView->UnitWidth(text[i].unicode());
        }
        qsizetype end = i;
        int64_t endX = x;
        while (end < n && endX < right) {
            endX += m_pView->UnitWidth(text[end].unicode());
            ++end;
        }
        if (end < n && text[end].isLowSurrogate())
            ++end;
        // Nothing is visible when the line is empty or ends left of the viewport.
        if (end <= i)
            return;
        painter->save();
        // Must be the font the widths were measured with, or the text would drift away from the
        // computed x.
        painter->setFont(m_pView->MeasuredFont());
        const QPalette::ColorRole role = (opt.state & QStyle::State_Selected)
                                             ? QPalette::HighlightedText
                                             : QPalette::Text;
        painter->setPen(opt.palette.color(role));
        const QFontMetrics metrics(m_pView->MeasuredFont());
        const int baseline = opt.rect.y() + (opt.rect.height() - metrics.height()) / 2 + metrics.ascent();
        // A file name byte that is not UTF-8 is drawn as U+FFFD.
        painter->drawText(QPointF(static_cast<qreal>(x), baseline), DisplayPath(text.mid(i, end - i)));
        painter->restore();
    }

private:
    COutputListView* m_pView;
};

} // namespace

// The model, delegate and font callback are in place before the editor font is set, because that
// font change runs the callback, which uses the model. m_bInitialized comes late so that earlier
// resizes are ignored; the list gets its geometry explicitly at the end.
CDlgOutputWindow::CDlgOutputWindow(QWidget* pParent) : QDialog(pParent)
{
    // A child window without caption or border: it lives in a docking pane.
    setWindowFlags(Qt::Widget);

    m_listOutput = new COutputListView(this);
    m_listOutput->setObjectName(QStringLiteral("1013"));
    m_pModel = new COutputLineModel(m_listOutput);
    m_listOutput->setModel(m_pModel);
    m_listOutput->setItemDelegate(new COutputLineDelegate(m_listOutput));
    m_listOutput->setUniformItemSizes(true);
    m_listOutput->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listOutput->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listOutput->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listOutput->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_listOutput->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_listOutput->setTextElideMode(Qt::ElideNone);
    m_listOutput->setFrameShape(QFrame::StyledPanel);
    m_listOutput->m_fnFontChanged = [this] {
        m_pModel->m_nRowHeight = QFontMetrics(m_listOutput->MeasuredFont()).height() + 2;
        m_listOutput->Relayout();
    };
    // The callback runs only on a later font change, so the first row height is set by hand.
    m_pModel->m_nRowHeight = QFontMetrics(m_listOutput->MeasuredFont()).height() + 2;
    connect(m_listOutput, &QListView::doubleClicked, this, [this](const QModelIndex&) {
        OpenLinkAtLine();
    });
    ApplyColors();
    // Every move of lines lays the whole list out again: a worker's lines
    // come in at most a few times a second, however fast they are written.
    m_pPendingTimer = new QTimer(this);
    m_pPendingTimer->setSingleShot(true);
    OutputWindows().push_back(this);
    connect(m_pPendingTimer, &QTimer::timeout, this, [this] { AppendPendingLines(); });
    // The editors write through these (they cannot link window code).
    InstallOutputWindowCalls(
        {[](CDlgOutputWindow* pWindow, char16_t* pszLine) { return pWindow->AddLine(pszLine); },
         [](CDlgOutputWindow* pWindow, int bOnly) { pWindow->SetDashLinksOnly(bOnly); }});

    if (CMainFrameServices* services = GetMainFrameServices())
        if (QFont* font = services->GetEditorFont())
            CGlobalComponentFonts::SetFontRecursive(this, *font);
    SetHorizontalExtent(10000);
    m_bInitialized = 1;
    m_listOutput->setGeometry(rect());
}

// Leaves the window list, so that MovePendingLinesIn doesn't call a destroyed window.
CDlgOutputWindow::~CDlgOutputWindow()
{
    std::vector<CDlgOutputWindow*>& windows = OutputWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

// Only the low 24 bits of each colour are kept: 0xFF102030 becomes 0x102030.
void CDlgOutputWindow::SetColors(uint32_t crBackground, uint32_t crText)
{
    m_crBackground = crBackground & 0xFFFFFF;
    m_crText = crText & 0xFFFFFF;
    m_brBackground = QBrush(ColorFromColorRef(m_crBackground));
    ApplyColors();
}

// Starts from the list's current palette, so the highlight colours used for a selected row stay as
// they are.
void CDlgOutputWindow::ApplyColors()
{
    QPalette palette = m_listOutput->palette();
    palette.setBrush(QPalette::Base, m_brBackground);
    palette.setColor(QPalette::Text, ColorFromColorRef(m_crText));
    m_listOutput->setPalette(palette);
}

// With a frame set, a double click goes to it instead of the main frame. Only the bare pointer is
// kept, so it must be reset to null if the frame goes away first.
void CDlgOutputWindow::SetCompareFrame(CCompareFrameServices* pFrame)
{
    m_pCompareFrame = pFrame;
}

void CDlgOutputWindow::SetDashLinksOnly(int bDashLinksOnly)
{
    m_bDashLinksOnly = bDashLinksOnly;
}

// The cap at INT_MAX / 2 leaves room for the margin that AppendMeasured adds.
int CDlgOutputWindow::MeasureLine(const QString& strLine)
{
    const int64_t width = m_listOutput->TextWidth(strLine);
    return static_cast<int>(std::min<int64_t>(width, INT_MAX / 2));
}

void CDlgOutputWindow::SetHorizontalExtent(int nExtent)
{
    // An unchanged width returns early, because a relayout covers the whole list.
    if (m_pModel->m_nExtent == nExtent)
        return;
    m_pModel->m_nExtent = nExtent;
    m_listOutput->Relayout();
}

int CDlgOutputWindow::GetHorizontalExtent() const
{
    return m_pModel->m_nExtent;
}

int CDlgOutputWindow::AddText(const QString& strLine)
{
    // Tabs grow the line in place, so it needs the whole capacity.
    std::vector<char16_t> line(size_t(OUTPUT_LINE_CAPACITY), u'\0');
    // One unit is left for the terminating zero, which the zero-filled buffer already holds;
    // longer text is cut.
    const qsizetype n = std::min<qsizetype>(strLine.size(), OUTPUT_LINE_CAPACITY - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(strLine.utf16()), n, line.data());
    return AddLine(line.data());
}

// The buffer must have room for OUTPUT_LINE_CAPACITY units, as tabs are expanded in place and the
// caller's text changes. Returns the new row, or -1 for null and for a line that was queued or
// left pending, whose row isn't known yet.
int CDlgOutputWindow::AddLine(char16_t* pszLine)
{
    if (!pszLine)
        return -1;
    const int length = ExpandOutputTabs(pszLine, OUTPUT_LINE_CAPACITY, GetOutputTabBlanks());
    const QString line = QString::fromUtf16(pszLine, length);
    // Checked before the thread, so while queued output is on, lines from the user-interface
    // thread and from workers go into the same queue.
    if (g_bQueueOutputLines.load()) {
        QueueOutputLine(line);
        return -1;
    }
    if (QThread::currentThread() != thread()) {
        // Widgets belong to the user-interface thread: the line waits for
        // it with the others written meanwhile, and one call moves them in.
        bool bPost = false;
        {
            std::lock_guard lock(m_pendingMutex);
            // Only the line that finds the list empty posts a call. If three lines arrive before
            // the user-interface thread gets to run, the first posts and the other two travel with
            // it.
            bPost = m_arrPendingLines.isEmpty();
            m_arrPendingLines.append(line);
        }
        if (bPost)
            QMetaObject::invokeMethod(this, [this] { MovePendingLinesSoon(); }, Qt::QueuedConnection);
        return -1;
    }
    // Lines of another thread written before this one come first.
    AppendPendingLines();
    AppendMeasured(QStringList{line});
    return m_pModel->rowCount() - 1;
}

// Limits how often pending lines are moved in. The first batch goes at once; if the last move was
// 30 ms ago, the timer waits for OUTPUT_PENDING_MS less 30. A timer already running will take the
// newer lines too.
void CDlgOutputWindow::MovePendingLinesSoon()
{
    const int64_t nSince = m_lastMove.isValid() ? m_lastMove.elapsed() : OUTPUT_PENDING_MS;
    if (nSince >= OUTPUT_PENDING_MS) {
        AppendPendingLines();
        return;
    }
    if (!m_pPendingTimer->isActive())
        m_pPendingTimer->start(int(OUTPUT_PENDING_MS - nSince));
}

// Skips the wait of MovePendingLinesSoon, so that the lines a worker has written are in the lists
// when this returns. User-interface thread only.
void CDlgOutputWindow::MovePendingLinesIn()
{
    for (CDlgOutputWindow* pWindow : OutputWindows())
        pWindow->AppendPendingLines();
}

void CDlgOutputWindow::AppendPendingLines()
{
    QStringList lines;
    {
        std::lock_guard lock(m_pendingMutex);
        // Swapping keeps the lock short: a writing thread never waits for the model or the layout.
        lines.swap(m_arrPendingLines);
    }
    if (lines.isEmpty())
        return;
    // A scheduled move has nothing left to do, and the restarted clock sets the earliest time for
    // the next one.
    m_pPendingTimer->stop();
    m_lastMove.start();
    AppendMeasured(lines);
}

// Measures the whole batch before touching the extent, so a batch causes at most one change of
// width. A widest line of 700 pixels asks for 750, which is applied only if it exceeds
// m_nMaxExtent.
void CDlgOutputWindow::AppendMeasured(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    m_pModel->Append(lines);
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, MeasureLine(line) + 50);
    if (width > m_nMaxExtent) {
        m_nMaxExtent = width;
        SetHorizontalExtent(width);
    }
}

// Pending lines are dropped as well, otherwise text written before the clear would show up after
// it.
int CDlgOutputWindow::ClearLines()
{
    QStringList pending;
    {
        std::lock_guard lock(m_pendingMutex);
        pending.swap(m_arrPendingLines);
    }
    m_pModel->Clear();
    return 1;
}

// Measures every line again, so unlike AppendMeasured it can also narrow the extent. A widest line
// of 700 with an average character of 8 gives 808; an empty list gives 100.
void CDlgOutputWindow::UpdateHorizontalExtent()
{
    if (!m_bInitialized)
        return;
    const int average = QFontMetrics(m_listOutput->MeasuredFont()).averageCharWidth();
    int64_t widest = 0;
    for (const QString& line : m_pModel->m_lines)
        widest = std::max(widest, m_listOutput->TextWidth(line) + average);
    SetHorizontalExtent(static_cast<int>(std::min<int64_t>(widest + 100, INT_MAX / 2)));
}

// Adds without measuring, which keeps frequent flushes cheap; the extent is put right by
// UpdateHorizontalExtent when queued output ends.
void CDlgOutputWindow::AppendLines(const QStringList& lines)
{
    m_pModel->Append(lines);
}

void CDlgOutputWindow::FlushQueuedLines()
{
    AppendLines(TakeQueuedOutputLines());
}

// Tries the line as a pair link first, if there is a compare frame, and then as a path link. A
// line that parses as neither does nothing.
void CDlgOutputWindow::OpenLinkAtLine()
{
    const QModelIndexList selected = m_listOutput->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    const int count = m_pModel->rowCount();
    if (row < 0 || row >= count)
        return;
    const QString text = m_pModel->m_lines[row];

    OutputPairLink pair;
    if (m_pCompareFrame && ParseOutputPairLink(text, pair)) {
        // The frame gets each number reduced by one: a pair 12 and 15 in the text becomes 11 and
        // 14. The path link further down passes its line number on as parsed.
        m_pCompareFrame->GoToLinePair(pair.nLeft - 1, pair.nRight - 1, 1);
        m_pCompareFrame->ShowComparedLines();
        return;
    }
    // Find All ends every run with an empty line.
    if (row == count - 1)
        return;
    OutputPathLink link;
    if (!ParseOutputPathLink(text, m_bDashLinksOnly, link))
        return;
    if (m_pCompareFrame)
        m_pCompareFrame->GoToFileLine(link.strPath, link.nLine);
    else if (CMainFrameServices* services = GetMainFrameServices())
        services->OpenFileAtLine(link.strPath, link.nLine);
}

// Joins all lines into one string. The exact size is reserved first, so lines of 3 and 5 units
// take one allocation of 10 instead of repeated growth. Running out of memory is reported to the
// user and leaves the list untouched.
void CDlgOutputWindow::OnCopyToClipboard()
{
    try {
        qsizetype total = 0;
        for (const QString& line : m_pModel->m_lines)
            total += line.size() + 1;
        QString text;
        text.reserve(total);
        for (const QString& line : m_pModel->m_lines) {
            text += line;
            // LF, the line end of text on this system's clipboard.
            text += u'\n';
        }
        QApplication::clipboard()->setText(text);
    } catch (const std::bad_alloc&) {
        ShowMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Fail to allocate memory!")),
                       MB_ICONERROR);
    }
}

// Does nothing unless queued output is on. The target window is looked up from the stored flags at
// each call, so no window pointer is held between ticks.
void CDlgOutputWindow::FlushQueueOnTimer()
{
    if (!g_bQueueOutputLines.load())
        return;
    CMainFrameServices* services = GetMainFrameServices();
    if (!services)
        return;
    if (CDlgOutputWindow* window = services->GetOutputWindow(g_nOutputQueueFlags.load()))
        window->FlushQueuedLines();
}

// Empties the window and the queue, so that nothing from an earlier run mixes with the new one.
// From here AddLine only queues, for every output window, until EndQueuedOutput is called.
void CDlgOutputWindow::BeginQueuedOutput(int nSearchFlags)
{
    CMainFrameServices* services = GetMainFrameServices();
    CDlgOutputWindow* window = services ? services->GetOutputWindow(nSearchFlags) : nullptr;
    if (window)
        window->ClearLines();
    g_bQueueOutputLines.store(1);
    g_nOutputQueueFlags.store(nSearchFlags);
    ClearQueuedOutputLines();
    if (services)
        services->ShowOutputPane(nSearchFlags);
}

void CDlgOutputWindow::EndQueuedOutput()
{
    const int flags = g_nOutputQueueFlags.load();
    CMainFrameServices* services = GetMainFrameServices();
    CDlgOutputWindow* window = services ? services->GetOutputWindow(flags) : nullptr;
    // Takes in what was queued since the last timer flush, before AddLine goes back to adding rows
    // directly.
    if (window)
        window->FlushQueuedLines();
    g_bQueueOutputLines.store(0);
    if (window)
        window->UpdateHorizontalExtent();
    if (services)
        services->ShowOutputPane(flags);
}

QMenu* CDlgOutputWindow::CreateContextMenu()
{
    auto* menu = new QMenu(QStringLiteral("OUTPUT"), this);
    QAction* copy = menu->addAction(
        CGlobalComponent::TranslateText(QStringLiteral("&Copy to Clipboard")));
    copy->setData(ID_OUTPUT_COPY_TO_CLIPBOARD);
    connect(copy, &QAction::triggered, this, &CDlgOutputWindow::OnCopyToClipboard);
    return menu;
}

void CDlgOutputWindow::contextMenuEvent(QContextMenuEvent* pEvent)
{
    QMenu* menu = CreateContextMenu();
    // popup returns while the menu is still open, so the menu has to delete itself on closing;
    // otherwise each right click would leave one more child on this window.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(pEvent->globalPos());
    pEvent->accept();
}

void CDlgOutputWindow::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    if (m_bInitialized)
        m_listOutput->setGeometry(rect());
}

// Counts only rows in the list, not lines still pending or queued.
int CDlgOutputWindow::GetLineCount() const
{
    return m_pModel->rowCount();
}

// An index out of range gives an empty string, which looks the same as an empty line.
QString CDlgOutputWindow::GetLine(int nIndex) const
{
    if (nIndex < 0 || nIndex >= m_pModel->rowCount())
        return {};
    return m_pModel->m_lines[nIndex];
}

QListView* CDlgOutputWindow::GetListView() const
{
    return m_listOutput;
}
