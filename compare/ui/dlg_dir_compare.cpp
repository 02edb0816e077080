/*
 * Runs a directory comparison on a worker thread and shows the rows in a modeless window as they
 * arrive. OnCompare empties the old result, fills the job record and starts the thread; from then
 * on a timer polls the job through OnTimer, which adds the new rows, shows the progress and, once
 * the finished flag is up, joins the worker. The worker and the window share the job and the row
 * list, so the rows may be freed only while no worker runs. Picking a filter rebuilds the view
 * from the rows already held, without a new comparison.
 */
#include "compare/ui/dlg_dir_compare.h"

#include "core/global_component.h"
#include "core/ui/dlg_file_select.h"
#include "core/ui/dlg_waiting_progress.h"
#include "core/ui/worker_wait.h"
#include "document/ui/view_frame_services.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/ui/image_list.h"
#include "platform/ui/window_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSaveFile>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <vector>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// The filter choices and their masks.
struct FilterChoice {
    const char* pszText;
    // Kept in m_nMask and handed to ReadRows, which picks the rows for the view by it.
    uint32_t nMask;
};
// The order is that of the combo box: the constructor adds the texts in turn and OnFilterChange
// uses the chosen index to find the mask. Entry 0 must stay in step with the initial value of
// m_nMask, because the box starts at index 0 without OnFilterChange being called.
constexpr FilterChoice kFilters[] = {
    {"Show All", DIR_CMP_COMPARED},
    {"Only show the identical files", DIR_CMP_IDENTICAL},
    {"Only show the different files", DIR_CMP_DIFFERENT},
    {"Only show files newer in the 1st directory", DIR_CMP_FIRST},
    {"Only show files newer in the 2nd directory", DIR_CMP_SECOND},
};

// Four looks at the job a second. The end of a comparison is also noticed only at a tick, so up to
// about this long after the worker has finished.
constexpr int nTIMER_MS = 250;
// The template's width of each folder column and of the comment column.
constexpr int nPATH_COLUMN_WIDTH = 300;
constexpr int nMAX_DIR_LENGTH = 1045;

// The template's positions are in dialog units; these make pixels of them.
QRect Dlu(int x, int y, int cx, int cy) { return QRect(x * 3 / 2, y * 13 / 8, cx * 3 / 2, cy * 13 / 8); }

} // namespace

CDlgDirCompare::CDlgDirCompare(QWidget* pParent) : QDialog(pParent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(Tr("Compare Directories"));
    setSizeGripEnabled(true);
    setModal(false);

    auto label = [this](const char* pszText, QRect rc) {
        QLabel* p = new QLabel(Tr(pszText), this);
        p->setGeometry(rc);
        return p;
    };
    auto button = [this](const char* pszText, QRect rc) {
        QPushButton* p = new QPushButton(Tr(pszText), this);
        p->setGeometry(rc);
        // Buttons in a QDialog are auto-default unless told otherwise, and the focused one would
        // then take Enter away from Export, the default button set below.
        p->setAutoDefault(false);
        return p;
    };
    m_pLabel1 = label("Directory 1:", Dlu(6, 9, 77, 10));
    m_pEdit1 = new QLineEdit(this);
    m_pEdit1->setGeometry(Dlu(86, 7, 154, 14));
    m_pBrowse1 = button("B&rowse", Dlu(245, 7, 107, 14));
    m_pLabel2 = label("Directory 2:", Dlu(6, 25, 77, 10));
    m_pEdit2 = new QLineEdit(this);
    m_pEdit2->setGeometry(Dlu(86, 23, 154, 14));
    m_pBrowse2 = button("Bro&wse", Dlu(245, 23, 107, 14));
    m_pLabelFilter = label("Show Results:", Dlu(6, 41, 77, 10));
    m_pFilter = new QComboBox(this);
    m_pFilter->setGeometry(Dlu(86, 39, 154, 14));
    m_pSubdirs = new QCheckBox(Tr("Include &subdirectories"), this);
    m_pSubdirs->setGeometry(Dlu(86, 54, 154, 14));
    m_pCompare = button("&Compare", Dlu(245, 69, 107, 14));
    m_pStop = button("&Stop", Dlu(245, 85, 107, 14));
    m_pCompareFiles = button("Compare/Merge &Files...", Dlu(245, 101, 107, 14));

    m_pList = new QTreeWidget(this);
    m_pList->setGeometry(Dlu(6, 69, 234, 94));
    m_pList->setRootIsDecorated(false);
    m_pList->setItemsExpandable(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setSortingEnabled(false);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setIconSize(QSize(16, 16));
    m_pList->header()->setStretchLastSection(false);
    m_pList->setHeaderLabels({Tr("Result"), Tr("Directory 1"), Tr("Directory 2"), Tr("Comments")});
    // The columns share the view's width (FitColumns) until the user sizes
    // one of them.
    m_pList->viewport()->installEventFilter(this);
    // The signal comes for widths set by code as well as for a drag. FitColumns raises
    // m_bFittingColumns around its own changes, so only the user's count and end the automatic
    // fitting.
    connect(m_pList->header(), &QHeaderView::sectionResized, this, [this] {
        if (!m_bFittingColumns)
            m_bUserColumns = true;
    });
    // Deep folders and long comments still do not fit a column.
    ShowCutCellsAsToolTips(m_pList);

    m_pStatus = new QLabel(this);
    m_pStatus->setGeometry(Dlu(6, 164, 234, 14));
    m_pStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The line shows paths, and a label left to guess the format could take a name with tags in it
    // for rich text.
    m_pStatus->setTextFormat(Qt::PlainText);
    m_pStatus->setWordWrap(false);
    m_pExport = button("&Export Result", Dlu(245, 164, 107, 14));
    m_pExport->setDefault(true);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setGeometry(Dlu(6, 183, 234, 9));
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(false);
    m_pCancel = button("Cancel", Dlu(245, 183, 107, 14));

    m_pStop->setEnabled(false);
    m_pCompareFiles->setEnabled(false);
    for (const FilterChoice& choice : kFilters)
        m_pFilter->addItem(Tr(choice.pszText));
    m_pFilter->setCurrentIndex(0);
    m_pSubdirs->setChecked(true);
    m_pEdit1->setMaxLength(nMAX_DIR_LENGTH);
    m_pEdit2->setMaxLength(nMAX_DIR_LENGTH);
    // Needed before the first comparison too, because picking a filter already reads the rows
    // through the job.
    m_job.m_pResults = &m_rows;

    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(nTIMER_MS);

    connect(m_pBrowse1, &QPushButton::clicked, this, [this] { OnBrowseFirst(); });
    connect(m_pBrowse2, &QPushButton::clicked, this, [this] { OnBrowseSecond(); });
    connect(m_pCompare, &QPushButton::clicked, this, [this] { OnCompare(); });
    connect(m_pStop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(m_pCompareFiles, &QPushButton::clicked, this, [this] { OnCompareFiles(); });
    connect(m_pExport, &QPushButton::clicked, this, [this] { OnExportResult(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
    // Unlike currentIndexChanged, activated is sent only for a choice made by the user, so setting
    // the index in code does not rebuild the list.
    connect(m_pFilter, &QComboBox::activated, this, [this](int nIndex) { OnFilterChange(nIndex); });
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] { OnResultItemChanged(); });
    connect(m_pTimer, &QTimer::timeout, this, [this] { OnTimer(); });

    // The template's places are for an 8-point font: the labels, the check
    // box and the right-hand buttons (all as wide as the first) grow to
    // their texts, the edits step aside and the window widens by what the
    // buttons grew.
    int nLabels = 0;
    for (QLabel* p : {m_pLabel1, m_pLabel2, m_pLabelFilter}) {
        p->resize(std::max(p->width(), p->sizeHint().width()), p->height());
        // QRect::right is the last pixel inside the rectangle, so one more gives the first pixel
        // after the label.
        nLabels = std::max(nLabels, p->geometry().right() + 1);
    }
    // At the template's sizes the labels end at 124 and the edits start at 129, which leaves the
    // gap of 4 and moves nothing. A label grown to 140 pixels ends at 149, so the edits move to
    // 153 and nShift is 24.
    const int nEditLeft = std::max(m_pEdit1->x(), nLabels + 4);
    const int nShift = nEditLeft - m_pEdit1->x();
    for (QWidget* p : std::initializer_list<QWidget*>{m_pEdit1, m_pEdit2, m_pFilter, m_pSubdirs})
        p->setGeometry(nEditLeft, p->y(), p->width(), p->height());
    // LayoutControls stretches the edits and the filter but does not touch the check box, so its
    // final width is set here.
    m_pSubdirs->resize(std::max(m_pSubdirs->width(), m_pSubdirs->sizeHint().width()), m_pSubdirs->height());
    int nButton = m_pBrowse1->width();
    for (QPushButton* p : {m_pBrowse1, m_pBrowse2, m_pCompare, m_pStop, m_pCompareFiles, m_pExport, m_pCancel})
        nButton = std::max(nButton, p->sizeHint().width());
    // The window widens by both growths so that the edits keep their width. With buttons grown
    // from 160 to 180 and a shift of 24, the template's 537 pixels become 581.
    const int nGrow = nButton - m_pBrowse1->width() + nShift;
    // LayoutControls takes the common button size from this button and gives it to the others, so
    // resizing this one is enough.
    m_pBrowse1->resize(nButton, m_pBrowse1->height());
    resize(Dlu(0, 0, 358, 204).size() + QSize(std::max(0, nGrow), 0));
    // Until this is set, resizeEvent and LayoutControls do nothing, as they would work with
    // controls that do not exist yet or have no final width. The resize above is therefore made
    // good by the explicit call.
    m_bInitialized = 1;
    LayoutControls(width(), height());
}

CDlgDirCompare::~CDlgDirCompare()
{
    // Stopped first, so that no tick can run OnTimer, which joins the same worker, during the wait
    // below.
    m_pTimer->stop();
    // The worker may sit in a message box; the wait answers it, and no row
    // is touched after the rows go.
    if (m_worker.joinable()) {
        // This is only a request. The worker goes on using the job and the rows until it has
        // finished, so the wait and the join must both come before FreeRows.
        m_job.m_bStop = 1;
        WaitForWorker([this] { return m_job.m_bFinished.load() != 0; });
        m_worker.join();
    }
    FreeRows();
}

// Finds a control by its numeric id; an id not listed gives null, which the caller has to expect.
QWidget* CDlgDirCompare::GetControl(int nID) const
{
    switch (nID) {
    case 1095: return m_pEdit1;
    case 1096: return m_pEdit2;
    case 1084: return m_pFilter;
    case 1101: return m_pSubdirs;
    case 1091: return m_pBrowse1;
    case 1025: return m_pBrowse2;
    case 1026: return m_pCompare;
    case 1027: return m_pStop;
    case 1028: return m_pCompareFiles;
    case 1094: return m_pExport;
    case IDCANCEL: return m_pCancel;
    case 1092: return m_pList;
    case 1093: return m_pStatus;
    case 1207: return m_pProgress;
    default: return nullptr;
    }
}

void CDlgDirCompare::SetProgress(int nPercent)
{
    if (m_bInitialized && nPercent >= 0 && nPercent <= 100)
        m_pProgress->setValue(nPercent);
}

void CDlgDirCompare::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    if (m_bInitialized)
        LayoutControls(pEvent->size().width(), pEvent->size().height());
}

// Works from the current geometry: the button size and the first row's top come from m_pBrowse1
// and the list's top from m_pCompare, and none of these change here. Calling it again with the
// same size therefore gives the same places. The right-hand buttons hang on the right edge, Cancel
// and Export also on the bottom edge, and the list takes the room that is left.
void CDlgDirCompare::LayoutControls(int cx, int cy)
{
    if (!m_bInitialized || (cx == 0 && cy == 0))
        return;
    const QRect rcBrowse = m_pBrowse1->geometry();
    const int w = rcBrowse.width();
    const int h = rcBrowse.height();
    const int nRight = cx - 5 - w - 5;  // right edge of the left-hand column
    auto setRight = [](QWidget* p, int nRightEdge) {
        QRect rc = p->geometry();
        // setRight takes the last pixel inside, while nRightEdge is the first one outside.
        rc.setRight(nRightEdge - 1);
        p->setGeometry(rc);
    };
    auto placeButton = [&](QWidget* p, int nTop) { p->setGeometry(cx - 5 - w, nTop, w, h); };

    placeButton(m_pBrowse1, rcBrowse.top());
    setRight(m_pEdit1, nRight);
    placeButton(m_pBrowse2, rcBrowse.bottom() + 1 + 5);
    setRight(m_pEdit2, nRight);
    setRight(m_pFilter, nRight);
    const int nTop = m_pCompare->geometry().top();
    placeButton(m_pCompare, nTop);
    placeButton(m_pStop, nTop + h + 5);
    placeButton(m_pCompareFiles, nTop + 2 * (h + 5));
    placeButton(m_pCancel, cy - 5 - h);
    placeButton(m_pExport, cy - 5 - h - 5 - h);
    // Ends 5 pixels above Export, so the status line, placed 5 below the list, starts level with
    // that button. In a window 331 high with buttons of 22, the list ends at 272, and Export and
    // the status line both start at 277.
    const int nListBottom = cy - 5 - h - 5 - h - 5;
    m_pList->setGeometry(m_pList->geometry().left(), nTop, nRight - m_pList->geometry().left(),
                         std::max(0, nListBottom - nTop));
    const QRect rcList = m_pList->geometry();
    m_pStatus->setGeometry(rcList.left(), rcList.bottom() + 1 + 5, rcList.width(), h);
    m_pProgress->setGeometry(rcList.left(), m_pStatus->geometry().bottom() + 1 + 10, rcList.width(),
                             m_pProgress->height());
}

bool CDlgDirCompare::eventFilter(QObject* pObject, QEvent* pEvent)
{
    // A widget already has its new size when its resize event arrives, so FitColumns can read the
    // viewport's width here. The event itself is passed on, not swallowed.
    if (pObject == m_pList->viewport() && pEvent->type() == QEvent::Resize)
        FitColumns();
    return QDialog::eventFilter(pObject, pEvent);
}

// Measures both translated words, so the width follows the language and the font. The width of
// four spaces is added as room around the icon and the text.
int CDlgDirCompare::ResultColumnWidth() const
{
    const QFontMetrics fm(m_pList->font());
    const int nText = std::max(fm.horizontalAdvance(Tr("Identical")), fm.horizontalAdvance(Tr("Different")));
    return std::max(m_pList->header()->sectionSizeHint(0),
                    nText + m_pList->iconSize().width() + 4 * fm.horizontalAdvance(QLatin1Char(' ')));
}

void CDlgDirCompare::FitColumns()
{
    if (m_bUserColumns)
        return;
    // The result column as wide as its words and icon; the three path and
    // comment columns share the rest equally, each at least as wide as its
    // heading (the view scrolls when even that does not fit).
    QHeaderView* pHeader = m_pList->header();
    const int nResult = ResultColumnWidth();
    // For the three shared columns 0 means not settled yet; such a column gets an equal share at
    // the end.
    int anWidths[4] = {nResult, 0, 0, 0};
    // A column whose heading needs more than an equal share keeps that; the
    // others share what is left.
    int nRest = m_pList->viewport()->width() - nResult;
    int nOpen = 3;
    // Settling one wide column shrinks the share of the others, so a column that fitted before may
    // need another look; three passes suffice for three columns. With 300 pixels and headings of
    // 80, 150 and 70, the first pass settles the second column at 150 and leaves 75 each. The
    // second pass then settles the first at 80, and the third column gets the remaining 70.
    for (int nPass = 0; nPass < 3; ++nPass)
        for (int i = 1; i < 4; ++i)
            if (!anWidths[i] && pHeader->sectionSizeHint(i) > nRest / std::max(1, nOpen)) {
                anWidths[i] = pHeader->sectionSizeHint(i);
                nRest -= anWidths[i];
                --nOpen;
            }
    m_bFittingColumns = true;
    for (int i = 0; i < 4; ++i)
        m_pList->setColumnWidth(i, anWidths[i] ? anWidths[i] : std::max(0, nRest / std::max(1, nOpen)));
    m_bFittingColumns = false;
}

int CDlgDirCompare::ColumnsLack() const
{
    int nColumns = ResultColumnWidth();
    for (int i = 1; i < 4; ++i)
        nColumns += std::max(nPATH_COLUMN_WIDTH, m_pList->header()->sectionSizeHint(i));
    // Worked out from the outer width rather than read from the viewport, because an empty list
    // shows no scroll bar yet and its room has to be kept. A list 358 wide with a frame of 1 and a
    // scroll bar of 17 has 339 left; columns of 90 and three times 300 need 990, so 651 are
    // lacking.
    const int nView = m_pList->width() - 2 * m_pList->frameWidth() - m_pList->verticalScrollBar()->sizeHint().width();
    return std::max(0, nColumns - nView);
}

void CDlgDirCompare::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // The first time, as the style draws them: wide enough for the
    // template's column widths (or the headings) beside a scroll bar where
    // the screen has room, and centred over the owner with the title bar on
    // the screen.
    if (m_bFirstShow) {
        // Cleared for good, so a window that was hidden and is shown again keeps the size and
        // place the user gave it.
        m_bFirstShow = false;
        // Widening the window widens the list by the same amount through resizeEvent. It comes
        // before the centring, which depends on the final size.
        if (const int nLack = ColumnsLack())
            resize(width() + nLack, height());
        CentreOverOwner(this, parentWidget());
    }
}

void CDlgDirCompare::FreeRows()
{
    // Only while no worker runs: the rows are the worker's list.
    std::lock_guard<std::mutex> guard(m_job.m_lock);
    // The old rows pass to the temporary and go with it at the end of the statement, still under
    // the lock. The storage is released as well, which clear need not do.
    DirCompareRows().swap(m_rows);
}

void CDlgDirCompare::ShowRows()
{
    // The new rows are copied under the lock (the texts are shared, not
    // copied); the items are made after it, so the worker is held up only
    // for the copy.
    std::vector<PARAM_RESULT> rows;
    // The returned position is where the next call goes on, so a tick adds only rows that came
    // since the last one. It is kept apart from m_nShown because the mask can leave rows out of
    // the view.
    m_nLookedAt = m_job.ReadRows(m_nLookedAt, m_nMask, rows);
    if (rows.empty())
        return;
    // The icons stay empty when there is no image list; the rows are still added, with their words
    // alone.
    QIcon icons[2];
    if (CImageList* pImages = GetAppImageList()) {
        icons[0] = pImages->GetIcon(0);
        icons[1] = pImages->GetIcon(1);
    }
    const QString strIdentical = Tr("Identical");
    const QString strDifferent = Tr("Different");
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(rows.size()));
    for (const PARAM_RESULT& row : rows) {
        // A row without the identical bit gets the word and icon for different, whatever other
        // bits nResult holds.
        const bool bIdentical = row.nResult & DIR_CMP_IDENTICAL;
        auto* pItem = new QTreeWidgetItem(QStringList{bIdentical ? strIdentical : strDifferent,
                                                      DisplayPath(row.strFirstPath), DisplayPath(row.strSecondPath),
                                                      row.strComment});
        // The shown names may have lost bytes; the files are opened by these.
        pItem->setData(1, Qt::UserRole, row.strFirstPath);
        pItem->setData(2, Qt::UserRole, row.strSecondPath);
        pItem->setIcon(0, icons[bIdentical ? 0 : 1]);
        items.append(pItem);
    }
    m_nShown += int(items.size());
    // Added in one batch, which spares the view an update for each row. The tree owns the items
    // from here on, and its clear deletes them.
    m_pList->addTopLevelItems(items);
}

// The filter is locked along with Compare and Cancel while the worker adds rows. The directory
// edits and the check box stay usable, since OnCompare has already copied their values into the
// job.
void CDlgDirCompare::SetRunning(bool bRunning)
{
    m_pCompare->setEnabled(!bRunning);
    m_pCancel->setEnabled(!bRunning);
    m_pFilter->setEnabled(!bRunning);
    m_pStop->setEnabled(bRunning);
}

bool CDlgDirCompare::ReadDirectory(QLineEdit* pEdit, const char* pszEmptyMessage, QString& strDir)
{
    strDir = pEdit->text();
    // A refusal leaves the focus in the edit to be filled and returns false, on which OnCompare
    // gives up before anything is started.
    if (strDir.isEmpty()) {
        PlatformMessageBox(Tr(pszEmptyMessage), Tr("Error"), MB_OK | MB_ICONERROR);
        pEdit->setFocus();
        return false;
    }
    strDir = TrimDirectoryRoot(strDir);
    return true;
}

void CDlgDirCompare::OnCompare()
{
    // The thread stays joinable until OnTimer has joined it, even when the worker itself is done.
    // Going on would free rows still in use, and assigning to a joinable std::thread ends the
    // program.
    if (IsComparing())
        return;
    // The old result goes before the edits are read, so a comparison refused for an empty
    // directory leaves an empty list behind.
    FreeRows();
    m_pList->clear();
    m_nLookedAt = 0;
    m_nShown = 0;
    m_pCompareFiles->setEnabled(false);

    QString strFirst, strSecond;
    if (!ReadDirectory(m_pEdit1, "The first directory can't be empty!", strFirst) ||
        !ReadDirectory(m_pEdit2, "The second directory can't be empty!", strSecond))
        return;

    // Comes before the fields are filled so that it cannot undo them, and all of them are set
    // before the thread starts, because the worker reads them from then on.
    m_job.Reset();
    m_job.m_strFirstDir = strFirst;
    m_job.m_strSecondDir = strSecond;
    m_job.m_bIncludeSubdir = m_pSubdirs->isChecked() ? 1 : 0;
    m_job.m_pResults = &m_rows;

    m_pTimer->start();
    m_pStatus->setText(Tr("Begin comparison..."));
    m_pProgress->setValue(0);
    SetRunning(true);
    // The timer and the buttons are switched before the thread exists, so the catch has to switch
    // them back. m_worker is left without a thread in that case, and IsComparing stays false.
    try {
        // The worker gets a pointer into this window; the destructor keeps the window alive until
        // the worker has ended.
        m_worker = std::thread(DirCompareThreadProc, &m_job);
    } catch (const std::system_error&) {
        // No thread to be had: nothing was compared, and nothing is waited for.
        m_pTimer->stop();
        m_pStatus->clear();
        SetRunning(false);
        ShowWorkerNotStarted();
    }
}

void CDlgDirCompare::OnStop()
{
    // The worker is not waited for here. Compare stays disabled until a later tick finds the
    // finished flag and OnTimer ends the run, while Stop is disabled at once.
    m_job.m_bStop = 1;
    m_pStop->setEnabled(false);
}

void CDlgDirCompare::OnTimer()
{
    // Finished is read before the rows, so every row is shown before the
    // end is announced.
    const bool bFinished = m_job.m_bFinished.load() != 0;
    ShowRows();
    SetProgress(m_job.GetProgress());
    const QString strStatus = m_job.GetStatusText();
    // Set only when the text differs, which saves repainting at each tick. After the end the
    // worker's last text is passed over in favour of a summary below.
    if (!bFinished && m_pStatus->text() != DisplayPath(strStatus))
        m_pStatus->setText(DisplayPath(strStatus));
    if (!bFinished)
        return;

    m_pTimer->stop();
    // The finished flag is already up, so the join has little to wait for. It also makes
    // IsComparing false, which lets the next OnCompare through.
    if (m_worker.joinable())
        m_worker.join();
    // The first case that fits decides: a stop hides the counts even if the worker was just done.
    // One unreadable file and no unreadable directory gives the text with both counts, 0 and 1;
    // two unreadable directories alone give the shorter text.
    if (m_job.m_bStop.load())
        m_pStatus->setText(Tr("Comparison stopped."));
    else if (const int nUnreadableFiles = m_job.m_nUnreadableFiles.load())
        m_pStatus->setText(CvFormat(Tr("Comparison finished with errors. Identical: %d. Different: %d. Unreadable "
                                       "directories: %d. Unreadable files: %d."),
                                    {m_job.m_nIdentical.load(), m_job.m_nDifferent.load(),
                                     m_job.m_nUnreadableDirs.load(), nUnreadableFiles}));
    else if (const int nUnreadable = m_job.m_nUnreadableDirs.load())
        m_pStatus->setText(
            CvFormat(Tr("Comparison finished with errors. Identical: %d. Different: %d. Unreadable directories: %d."),
                     {m_job.m_nIdentical.load(), m_job.m_nDifferent.load(), nUnreadable}));
    else
        m_pStatus->setText(CvFormat(Tr("Comparison finished successfully. Identical: %d. Different: %d."),
                                    {m_job.m_nIdentical.load(), m_job.m_nDifferent.load()}));
    SetRunning(false);
    m_pStop->setEnabled(false);
}

void CDlgDirCompare::OnFilterChange(int nIndex)
{
    // An index outside the table, such as -1 for no choice, keeps the mask in force; the list is
    // rebuilt all the same.
    if (nIndex >= 0 && nIndex < int(std::size(kFilters)))
        m_nMask = kFilters[nIndex].nMask;
    m_pList->clear();
    // Starting again at 0 offers all held rows to the new mask. The list must be cleared along
    // with it, or rows already shown would appear twice.
    m_nLookedAt = 0;
    m_nShown = 0;
    ShowRows();
}

void CDlgDirCompare::OnResultItemChanged()
{
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    // Both paths are needed: a row with an empty one has no second file to compare with.
    m_pCompareFiles->setEnabled(!selected.isEmpty() && !selected.first()->text(1).isEmpty() &&
                                !selected.first()->text(2).isEmpty());
}

void CDlgDirCompare::OnCompareFiles()
{
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty()) {
        m_pCompareFiles->setEnabled(false);
        return;
    }
    const QStringList paths{selected.first()->data(1, Qt::UserRole).toString(),
                            selected.first()->data(2, Qt::UserRole).toString()};
    if (paths[0].isEmpty() || paths[1].isEmpty())
        return;
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (!pFrame)
        return;
    // Open only: a document already open keeps its caret.
    for (const QString& strPath : paths) {
        pFrame->OpenOrActivateDocument(strPath, 0);
        // Tells whether the document is really open after the call. If the first file fails, the
        // second is not tried; if the second fails, the first stays open and no comparison starts.
        if (!pFrame->FindDocumentByPath(strPath))
            return;
    }
    pFrame->CompareAndMergeFiles(&paths);
}

bool CDlgDirCompare::ChooseExportPath(QString& strPath)
{
    // Qt's dialog asks before a file is overwritten.
    strPath = ChooseSaveFileName(this, QString(), QString(), QStringLiteral("All Files (*)"));
    return !strPath.isEmpty();
}

// Writes the list as it is shown, so the filter in force and the translated words go into the
// file. Each row is one line of four columns parted by tabs.
void CDlgDirCompare::OnExportResult()
{
    QString strPath;
    if (!ChooseExportPath(strPath))
        return;
    // Written beside the target and renamed into place, so a failed write
    // leaves no partial file.
    QSaveFile file(strPath);
    // Opened without the text flag, so the line ends written below reach the file unchanged.
    bool bOk = file.open(QIODevice::WriteOnly);
    for (int i = 0; bOk && i < m_pList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* pItem = m_pList->topLevelItem(i);
        const QString strLine = CvFormat(u"%s\t%s\t%s\t%s\r\n", {pItem->text(0), pItem->text(1), pItem->text(2),
                                                                 pItem->text(3)});
        const QByteArray bytes = WideToAnsi(strLine);
        // A short write counts as a failure and ends the loop through bOk.
        bOk = file.write(bytes) == bytes.size();
    }
    if (bOk)
        bOk = file.commit();
    else
        file.cancelWriting();
    if (!bOk)
        PlatformMessageBox(Tr("Fail to open and write to the output file."), Tr("Error"), MB_OK | MB_ICONERROR);
}

void CDlgDirCompare::BrowseInto(QLineEdit* pEdit)
{
    QString strPath = pEdit->text();
    // strPath goes in with the edit's present text and is taken back only for the result 1;
    // otherwise the edit keeps what it had.
    if (CDlgSelectUpload::PickFolder(Tr("Select Directory"), Tr("Please select a directory:"), strPath) == 1)
        pEdit->setText(strPath);
}

void CDlgDirCompare::OnBrowseFirst() { BrowseInto(m_pEdit1); }

void CDlgDirCompare::OnBrowseSecond() { BrowseInto(m_pEdit2); }

CDlgDirCompare* OpenDirCompareWindow(QWidget* pOwner)
{
    // Centred over the owner when first shown, at its fitted size.
    auto* pDlg = new CDlgDirCompare(pOwner);
    // Returns at once, as the window is modeless.
    pDlg->show();
    return pDlg;
}
