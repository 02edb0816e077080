#pragma once

#include <QAbstractScrollArea>
#include <QDialog>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QPainter;
class QPrinter;
class QSpinBox;
class CPrintPreviewPageView;

// A print job laid out again for a new page set-up: laid out, refused (a
// message was shown; the old layout stands, for the old set-up) or stopped
// by the user (no layout: the preview closes).
enum class PrintRelayout : int { Done, Refused, Stopped };

// What the print preview asks of the print job it shows. The job runs
// while the preview is open; the preview keeps no page of its own.
class CPrintPreviewJob {
public:
    virtual ~CPrintPreviewJob() = default;
    virtual unsigned GetPageCount() = 0;
    // Page nPage (from 1) on a painter in the printer's device pixels, its
    // origin at the corner of the printable area, as the printer draws it.
    virtual void DrawPage(QPainter* pPainter, unsigned nPage) = 0;
    // The printer's page set-up may have changed: the pages laid out for
    // it. Refused puts the printer's old set-up back.
    virtual PrintRelayout LayOutAgain() = 0;
    // "Print...": the print dialog and the pages asked for. True when the
    // preview is to close (printed, or the job could not go on).
    virtual bool Print() = 0;
};

// The print preview: one page at a time, drawn whenever its view paints
// (so only the page on screen is ever drawn, and memory does not grow with
// the page count), with the page number to jump to, zoom, orientation,
// page set-up, Print and Close. Keys: Page Down / Page Up the next and
// previous page, Ctrl+Home / Ctrl+End the first and last, Esc closes.
class CDlgPrintPreview : public QDialog {
    Q_OBJECT
public:
    CDlgPrintPreview(QPrinter* pPrinter, CPrintPreviewJob* pJob, QWidget* pParent = nullptr);
    ~CDlgPrintPreview() override;

    unsigned GetPageCount() const { return m_nPageCount; }
    // The page shown (from 1); 0 when the job has no page.
    unsigned GetCurrentPage() const { return m_nPage; }
    // Shows page nPage, kept within the pages.
    void GoToPage(unsigned nPage);

    // The zoom: the whole page in the view, the page as wide as the view,
    // or a factor of the page's real size.
    enum class Zoom { FitPage, FitWidth, Factor };
    void SetZoom(Zoom zoom, double dFactor = 1.0);

    // Tests: called with the page number each time a page is drawn; empty:
    // none.
    static void SetPageDrawnHookForTests(std::function<void(unsigned nPage)> hook);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    friend class CPrintPreviewPageView;
    void OnInitDialog();
    void DrawPage(QPainter* pPainter, unsigned nPage);
    // After the printer's page set-up may have changed: the pages laid out
    // for it, or the preview closed when the user stopped that.
    void TakePageSetUp();
    void OnOrientation(bool bLandscape);
    void OnPageSetUp();
    void OnPrint();
    void OnZoomChosen(int nIndex);
    // The page box, the count and the buttons as the page and count are.
    void UpdateControls();

    QPrinter* m_pPrinter;
    CPrintPreviewJob* m_pJob;
    unsigned m_nPageCount = 0;
    unsigned m_nPage = 0;
    Zoom m_zoom = Zoom::FitPage;
    double m_dFactor = 1.0;

    CPrintPreviewPageView* m_pView = nullptr;
    QAction* m_pFirst = nullptr;
    QAction* m_pPrevious = nullptr;
    QAction* m_pNext = nullptr;
    QAction* m_pLast = nullptr;
    QAction* m_pPortrait = nullptr;
    QAction* m_pLandscape = nullptr;
    QSpinBox* m_pPageBox = nullptr;
    QLabel* m_pCountLabel = nullptr;
    QComboBox* m_pZoomBox = nullptr;
    bool m_bUpdating = false;
    // The job lays the pages out again (a page set-up, Print...): its
    // worker reads the text and makes the rows, so the view draws no page
    // meanwhile.
    bool m_bLayingOut = false;
};

// The preview's page view: the page on a grey ground at the dialog's zoom,
// scrolled when it is larger than the view; the ground only while the
// pages are laid out again. The wheel scrolls, and turns the page once the
// page is scrolled to its end (at once when it fits).
class CPrintPreviewPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CPrintPreviewPageView(CDlgPrintPreview* pDialog);
    // The ranges of the bars for the page size and zoom; repaints.
    void UpdateLayout();
    // Screen pixels per printer pixel at the dialog's zoom.
    double Scale() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;

private:
    // The paper in printer pixels; the printable area within it.
    QRect PaperRect() const;
    QRect PrintableRect() const;

    CDlgPrintPreview* m_pDialog;
    int m_nWheelSum = 0;
};
