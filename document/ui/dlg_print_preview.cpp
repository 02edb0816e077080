/*
 * Shows a print job page by page in a dialog and lets the user change the page set-up or print
 * from there. The page buttons, the shortcuts and the page box end in GoToPage, which clamps the
 * page, refreshes the controls and has the view repaint; the view's paintEvent then scales its
 * painter to printer pixels and has the job draw the page. Zoom changes and resizes go through
 * UpdateLayout, which sets the scroll bar ranges from Scale. A changed set-up goes through
 * TakePageSetUp, where the job lays its pages out again while m_bLayingOut keeps the view from
 * drawing.
 */
#include "document/ui/dlg_print_preview.h"

#include "core/global_component.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromLatin1(psz)); }

// Grey around the page, in screen pixels.
constexpr int nPAGE_MARGIN = 12;
// The zoom box's factors of the real size, in percent, after its two fits.
constexpr int anZOOM_PERCENT[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};
constexpr int nZOOM_FIT_PAGE = -1;
constexpr int nZOOM_FIT_WIDTH = -2;
// A wheel notch.
constexpr int nWHEEL_STEP = 120;

// Made on first use and never destroyed, so the hook can still be called while other statics are
// torn down at exit.
std::function<void(unsigned)>& PageDrawnHook()
{
    static std::function<void(unsigned)>& hook = *new std::function<void(unsigned)>;
    return hook;
}

} // namespace

void CDlgPrintPreview::SetPageDrawnHookForTests(std::function<void(unsigned nPage)> hook)
{
    PageDrawnHook() = std::move(hook);
}

// The printer and the job are borrowed: neither is deleted here, and both must outlive the dialog.
// Every widget has to exist before OnInitDialog runs at the end, as it sets their texts and lays
// out the view.
CDlgPrintPreview::CDlgPrintPreview(QPrinter* pPrinter, CPrintPreviewJob* pJob, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                           Qt::WindowCloseButtonHint),
      m_pPrinter(pPrinter),
      m_pJob(pJob)
{
    setObjectName(QStringLiteral("printPreview"));
    // A row of buttons that never folds away: the dialog is at least as wide.
    auto* pBar = new QWidget(this);
    pBar->setObjectName(QStringLiteral("buttonBar"));
    auto* pRow = new QHBoxLayout(pBar);
    pRow->setContentsMargins(4, 2, 4, 2);
    pRow->setSpacing(2);
    // Makes an action and its button in the bar. The object name matters: OnInitDialog finds the
    // actions without a member by it.
    auto action = [&](const char* pszName, const char* pszIcon) {
        auto* p = new QAction(QIcon::fromTheme(QLatin1String(pszIcon)), QString(), this);
        p->setObjectName(QLatin1String(pszName));
        auto* pButton = new QToolButton(pBar);
        pButton->setDefaultAction(p);
        pButton->setAutoRaise(true);
        pButton->setFocusPolicy(Qt::NoFocus);
        pButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        pRow->addWidget(pButton);
        return p;
    };
    auto separator = [&] {
        auto* p = new QFrame(pBar);
        p->setFrameShape(QFrame::VLine);
        p->setFrameShadow(QFrame::Sunken);
        pRow->addWidget(p);
    };
    m_pFirst = action("firstPage", "go-first");
    m_pPrevious = action("previousPage", "go-previous");
    m_pPageBox = new QSpinBox(pBar);
    m_pPageBox->setObjectName(QStringLiteral("pageNumber"));
    // A number typed in goes to its page once it is complete.
    m_pPageBox->setKeyboardTracking(false);
    m_pPageBox->setAlignment(Qt::AlignRight);
    pRow->addWidget(m_pPageBox);
    m_pCountLabel = new QLabel(pBar);
    m_pCountLabel->setObjectName(QStringLiteral("pageCount"));
    pRow->addWidget(m_pCountLabel);
    m_pNext = action("nextPage", "go-next");
    m_pLast = action("lastPage", "go-last");
    separator();
    m_pZoomBox = new QComboBox(pBar);
    m_pZoomBox->setObjectName(QStringLiteral("zoom"));
    pRow->addWidget(m_pZoomBox);
    separator();
    m_pPortrait = action("portrait", "");
    m_pLandscape = action("landscape", "");
    m_pPortrait->setCheckable(true);
    m_pLandscape->setCheckable(true);
    QAction* pPageSetUp = action("pageSetup", "document-page-setup");
    separator();
    QAction* pPrint = action("print", "document-print");
    QAction* pClose = action("close", "window-close");
    pRow->addStretch(1);

    m_pView = new CPrintPreviewPageView(this);
    m_pView->setObjectName(QStringLiteral("pageView"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(pBar);
    pLayout->addWidget(m_pView, 1);

    connect(m_pFirst, &QAction::triggered, this, [this] { GoToPage(1); });
    connect(m_pPrevious, &QAction::triggered, this, [this] { GoToPage(m_nPage > 1 ? m_nPage - 1 : 1); });
    connect(m_pNext, &QAction::triggered, this, [this] { GoToPage(m_nPage + 1); });
    connect(m_pLast, &QAction::triggered, this, [this] { GoToPage(m_nPageCount); });
    // UpdateControls sets the box itself; m_bUpdating keeps that from coming back here as a page
    // request.
    connect(m_pPageBox, &QSpinBox::valueChanged, this, [this](int n) {
        if (!m_bUpdating)
            GoToPage(unsigned(std::max(n, 1)));
    });
    // activated comes only from a choice by the user, so the setCurrentIndex in SetZoom doesn't
    // lead back into OnZoomChosen.
    connect(m_pZoomBox, &QComboBox::activated, this, [this](int n) { OnZoomChosen(n); });
    connect(m_pPortrait, &QAction::triggered, this, [this] { OnOrientation(false); });
    connect(m_pLandscape, &QAction::triggered, this, [this] { OnOrientation(true); });
    connect(pPageSetUp, &QAction::triggered, this, [this] { OnPageSetUp(); });
    connect(pPrint, &QAction::triggered, this, [this] { OnPrint(); });
    connect(pClose, &QAction::triggered, this, &QDialog::reject);

    auto key = [this](QKeySequence keys, auto fn) {
        auto* p = new QShortcut(keys, this);
        connect(p, &QShortcut::activated, this, fn);
    };
    key(QKeySequence(Qt::Key_PageDown), [this] { GoToPage(m_nPage + 1); });
    key(QKeySequence(Qt::Key_PageUp), [this] { GoToPage(m_nPage > 1 ? m_nPage - 1 : 1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { GoToPage(1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_End), [this] { GoToPage(m_nPageCount); });
    // The page box's line would take Ctrl+Home and Ctrl+End for itself.
    m_pPageBox->installEventFilter(this);

    OnInitDialog();
}

CDlgPrintPreview::~CDlgPrintPreview() = default;

void CDlgPrintPreview::OnInitDialog()
{
    setWindowTitle(Tr("Print Preview"));
    m_pFirst->setText(Tr("First Page"));
    m_pPrevious->setText(Tr("Previous Page"));
    m_pNext->setText(Tr("Next Page"));
    m_pLast->setText(Tr("Last Page"));
    m_pPortrait->setText(Tr("Portrait"));
    m_pLandscape->setText(Tr("Landscape"));
    findChild<QAction*>(QStringLiteral("pageSetup"))->setText(Tr("Page Setup..."));
    findChild<QAction*>(QStringLiteral("print"))->setText(Tr("Print..."));
    findChild<QAction*>(QStringLiteral("close"))->setText(Tr("Close"));
    m_pZoomBox->addItem(Tr("Fit Page"), nZOOM_FIT_PAGE);
    m_pZoomBox->addItem(Tr("Fit Width"), nZOOM_FIT_WIDTH);
    for (int n : anZOOM_PERCENT)
        m_pZoomBox->addItem(QStringLiteral("%1%").arg(n), n);

    // Most of the screen's height, a page being tall, and wide enough for
    // every button of the bar.
    if (const QScreen* pScreen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = pScreen->availableGeometry();
        const int nBar = findChild<QWidget*>(QStringLiteral("buttonBar"))->sizeHint().width();
        // The lower bound can't exceed the upper one, as std::clamp requires: one is at most 800,
        // the other at least 800. On an area of 1920 by 1080 the width is the bar's, kept within
        // 800 to 1728, and the height is 972.
        resize(std::clamp(nBar, std::min(800, area.width()), std::max(800, area.width() * 9 / 10)),
               area.height() * 9 / 10);
    }
    m_nPageCount = m_pJob->GetPageCount();
    // Page 0 means there is no page; paintEvent then draws only the grey ground.
    m_nPage = m_nPageCount > 0 ? 1 : 0;
    UpdateControls();
    m_pView->UpdateLayout();
    m_pView->setFocus();
}

bool CDlgPrintPreview::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pPageBox && pEvent->type() == QEvent::KeyPress) {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        // Ctrl must be the only modifier, so Ctrl+Shift+Home still reaches the box and selects
        // text there. Returning true keeps the key from the box.
        if (pKey->modifiers() == Qt::ControlModifier && (pKey->key() == Qt::Key_Home || pKey->key() == Qt::Key_End)) {
            GoToPage(pKey->key() == Qt::Key_Home ? 1 : m_nPageCount);
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CDlgPrintPreview::GoToPage(unsigned nPage)
{
    nPage = m_nPageCount == 0 ? 0 : std::clamp(nPage, 1u, m_nPageCount);
    // On the last page of 10, a request for page 11 is clamped to 10 and ends here: the scroll
    // position stays and the view is not repainted.
    if (nPage == m_nPage)
        return UpdateControls();
    m_nPage = nPage;
    UpdateControls();
    m_pView->verticalScrollBar()->setValue(0);
    m_pView->viewport()->update();
}

void CDlgPrintPreview::SetZoom(Zoom zoom, double dFactor)
{
    m_zoom = zoom;
    m_dFactor = std::clamp(dFactor, 0.05, 20.0);
    // The box is matched by item data: a factor of 1.5 gives 150 and selects "150%". A factor with
    // no entry, such as 1.1, leaves the box's choice as it was but still applies.
    const int nData = zoom == Zoom::FitPage    ? nZOOM_FIT_PAGE
                      : zoom == Zoom::FitWidth ? nZOOM_FIT_WIDTH
                                               : int(std::lround(m_dFactor * 100));
    if (const int n = m_pZoomBox->findData(nData); n >= 0)
        m_pZoomBox->setCurrentIndex(n);
    m_pView->UpdateLayout();
}

void CDlgPrintPreview::OnZoomChosen(int nIndex)
{
    const int nData = m_pZoomBox->itemData(nIndex).toInt();
    if (nData == nZOOM_FIT_PAGE)
        SetZoom(Zoom::FitPage);
    else if (nData == nZOOM_FIT_WIDTH)
        SetZoom(Zoom::FitWidth);
    else
        SetZoom(Zoom::Factor, nData / 100.0);
}

void CDlgPrintPreview::DrawPage(QPainter* pPainter, unsigned nPage)
{
    if (const auto& hook = PageDrawnHook())
        hook(nPage);
    m_pJob->DrawPage(pPainter, nPage);
}

void CDlgPrintPreview::TakePageSetUp()
{
    PrintRelayout result;
    {
        // The view paints only the ground while this is set; the rollback puts the old value back
        // at the end of the block, before the new pages are to be shown.
        const QScopedValueRollback layingOut(m_bLayingOut, true);
        result = m_pJob->LayOutAgain();
    }
    if (result == PrintRelayout::Stopped) {
        reject();
        return;
    }
    m_nPageCount = m_pJob->GetPageCount();
    // The new layout may have fewer pages: page 9 of 12 becomes page 7 when only 7 are left. After
    // a refusal this path runs too, so the orientation buttons follow the printer's restored
    // set-up.
    m_nPage = m_nPageCount == 0 ? 0 : std::clamp(m_nPage, 1u, m_nPageCount);
    UpdateControls();
    m_pView->UpdateLayout();
}

void CDlgPrintPreview::OnOrientation(bool bLandscape)
{
    // Clicking the orientation already in force unchecks its action; UpdateControls, reached
    // through TakePageSetUp, sets both marks from the printer again.
    m_pPrinter->setPageOrientation(bLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    TakePageSetUp();
}

void CDlgPrintPreview::OnPageSetUp()
{
    QPageSetupDialog dlg(m_pPrinter, this);
    if (dlg.exec() == QDialog::Accepted)
        TakePageSetUp();
}

void CDlgPrintPreview::OnPrint()
{
    bool bPrinted;
    {
        // A set-up changed in the print dialog lays the pages out again.
        const QScopedValueRollback layingOut(m_bLayingOut, true);
        bPrinted = m_pJob->Print();
    }
    if (bPrinted) {
        accept();
        return;
    }
    // The print dialog was cancelled, or its page set-up refused.
    TakePageSetUp();
}

void CDlgPrintPreview::UpdateControls()
{
    m_bUpdating = true;
    const bool bPages = m_nPageCount > 0;
    m_pPageBox->setEnabled(bPages);
    // With no pages the box is disabled and shows 1, since its range can't be empty; the upper
    // bound keeps an unsigned count from overflowing the int.
    m_pPageBox->setRange(1, int(std::clamp<unsigned>(m_nPageCount, 1, INT_MAX)));
    m_pPageBox->setValue(int(std::clamp<unsigned>(m_nPage, 1, INT_MAX)));
    m_pCountLabel->setText(QStringLiteral(" / %1 ").arg(m_nPageCount));
    m_pFirst->setEnabled(m_nPage > 1);
    m_pPrevious->setEnabled(m_nPage > 1);
    m_pNext->setEnabled(m_nPage < m_nPageCount);
    m_pLast->setEnabled(m_nPage < m_nPageCount);
    const bool bLandscape = m_pPrinter->pageLayout().orientation() == QPageLayout::Landscape;
    m_pPortrait->setChecked(!bLandscape);
    m_pLandscape->setChecked(bLandscape);
    m_bUpdating = false;
}

// ---- The page view ----

CPrintPreviewPageView::CPrintPreviewPageView(CDlgPrintPreview* pDialog)
    : QAbstractScrollArea(pDialog), m_pDialog(pDialog)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

QRect CPrintPreviewPageView::PaperRect() const
{
    return m_pDialog->m_pPrinter->paperRect(QPrinter::DevicePixel).toRect();
}

QRect CPrintPreviewPageView::PrintableRect() const
{
    return m_pDialog->m_pPrinter->pageRect(QPrinter::DevicePixel).toRect();
}

double CPrintPreviewPageView::Scale() const
{
    const QRect paper = PaperRect();
    if (paper.width() <= 0 || paper.height() <= 0)
        return 1.0;
    int nWidth = viewport()->width();
    const int nHeight = viewport()->height();
    switch (m_pDialog->m_zoom) {
    case CDlgPrintPreview::Zoom::FitPage:
        // For a view of 824 by 1024 pixels and paper of 2480 by 3508, the smaller of 800/2480 and
        // 1000/3508 wins: about 0.285. The floor of 0.01 keeps the scale positive when the view is
        // smaller than its margins.
        return std::max(0.01, std::min(double(nWidth - 2 * nPAGE_MARGIN) / paper.width(),
                                       double(nHeight - 2 * nPAGE_MARGIN) / paper.height()));
    case CDlgPrintPreview::Zoom::FitWidth:
        // As wide with the vertical bar as without: its coming and going
        // must not change the zoom.
        if (!verticalScrollBar()->isVisible())
            nWidth -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return std::max(0.01, double(nWidth - 2 * nPAGE_MARGIN) / paper.width());
    case CDlgPrintPreview::Zoom::Factor:
        break;
    }
    // At 100 percent, a 96 dpi screen and a 600 dpi printer give 96/600 = 0.16 screen pixels per
    // printer pixel.
    const int nDpi = std::max(1, m_pDialog->m_pPrinter->resolution());
    return m_pDialog->m_dFactor * logicalDpiX() / nDpi;
}

void CPrintPreviewPageView::UpdateLayout()
{
    const QRect paper = PaperRect();
    const double s = Scale();
    const int w = int(std::lround(paper.width() * s)) + 2 * nPAGE_MARGIN;
    const int h = int(std::lround(paper.height() * s)) + 2 * nPAGE_MARGIN;
    horizontalScrollBar()->setRange(0, std::max(0, w - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    // A page 1200 pixels high needs 1224 with its margins; in a view of 1000 the vertical range is
    // 0 to 224. A page that fits gives 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    viewport()->update();
}

void CPrintPreviewPageView::resizeEvent(QResizeEvent* pEvent)
{
    QAbstractScrollArea::resizeEvent(pEvent);
    UpdateLayout();
}

void CPrintPreviewPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(0x80, 0x80, 0x80));
    const unsigned nPage = m_pDialog->m_nPage;
    const QRect paper = PaperRect();
    // A layout's worker has the text and the rows: a page drawn now would
    // read them beside it, through the text's one read position.
    if (nPage == 0 || paper.isEmpty() || m_pDialog->m_bLayingOut)
        return;
    const double s = Scale();
    const int w = int(std::lround(paper.width() * s)), h = int(std::lround(paper.height() * s));
    const int nViewWidth = viewport()->width(), nViewHeight = viewport()->height();
    // Centred while it fits, else scrolled.
    const int x = w + 2 * nPAGE_MARGIN <= nViewWidth ? (nViewWidth - w) / 2
                                                      : nPAGE_MARGIN - horizontalScrollBar()->value();
    // A height of 1500 in a view of 1000 with the bar at its maximum of 524 gives y = 12 - 524 =
    // -512: the page ends at 988, the margin short of the view's edge.
    const int y = h + 2 * nPAGE_MARGIN <= nViewHeight ? (nViewHeight - h) / 2
                                                       : nPAGE_MARGIN - verticalScrollBar()->value();
    // A shadow, drawn first so that the white page covers all but its right and lower edges.
    painter.fillRect(x + 3, y + 3, w, h, QColor(0x40, 0x40, 0x40));
    painter.fillRect(x, y, w, h, Qt::white);

    // The page as the printer draws it, scaled: its origin is the corner of
    // the printable area.
    const QRect printable = PrintableRect();
    painter.setClipRect(QRect(x, y, w, h));
    // The order counts: first to the page's corner in screen pixels, then the scale, then the
    // printable area's offset in printer pixels. At scale 0.16 an offset of 100 shifts the drawing
    // by 16 screen pixels.
    painter.translate(x, y);
    painter.scale(s, s);
    painter.translate(printable.topLeft() - paper.topLeft());
    // Given in printer pixels after the transforms and intersected with the paper's clip, it keeps
    // the job's drawing within the printable area.
    painter.setClipRect(QRect(QPoint(0, 0), printable.size()), Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_pDialog->DrawPage(&painter, nPage);
}

void CPrintPreviewPageView::wheelEvent(QWheelEvent* pEvent)
{
    QScrollBar* pBar = verticalScrollBar();
    const int nDelta = pEvent->angleDelta().y();
    // Past the end of the page the wheel turns it.
    const bool bDown = nDelta < 0 && pBar->value() >= pBar->maximum();
    const bool bUp = nDelta > 0 && pBar->value() <= pBar->minimum();
    // Ordinary scrolling, a sideways move and a wheel with a modifier key go to the base class and
    // drop what was gathered for a page turn.
    if ((!bDown && !bUp) || pEvent->modifiers() != Qt::NoModifier) {
        m_nWheelSum = 0;
        QAbstractScrollArea::wheelEvent(pEvent);
        return;
    }
    // Fine-grained devices send small steps: eight of 15 make the 120 that turns one page. A
    // larger sum still turns only one, as the rest is dropped.
    m_nWheelSum += nDelta;
    pEvent->accept();
    if (std::abs(m_nWheelSum) < nWHEEL_STEP)
        return;
    m_nWheelSum = 0;
    const unsigned nPage = m_pDialog->GetCurrentPage();
    if (bDown && nPage < m_pDialog->GetPageCount()) {
        m_pDialog->GoToPage(nPage + 1);
    } else if (bUp && nPage > 1) {
        m_pDialog->GoToPage(nPage - 1);
        // Going back shows the end of the previous page, so reading upwards continues; this must
        // follow GoToPage, which scrolls to the top.
        pBar->setValue(pBar->maximum());
    }
}
