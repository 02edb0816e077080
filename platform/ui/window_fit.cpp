#include "platform/ui/window_fit.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

QRect AvailableScreenArea(const QWidget* pWindow)
{
    QScreen* pScreen = nullptr;
    if (pWindow) {
        const QWidget* pTop = pWindow->window();
        pScreen = QGuiApplication::screenAt(pTop->frameGeometry().center());
        if (!pScreen)
            pScreen = pTop->screen();
    }
    if (!pScreen)
        pScreen = QGuiApplication::primaryScreen();
    return pScreen ? pScreen->availableGeometry() : QRect();
}

namespace {

bool IsFrameless(const QWidget* pWindow)
{
    const Qt::WindowType type = pWindow->windowType();
    return (pWindow->windowFlags() & Qt::FramelessWindowHint) || type == Qt::Popup || type == Qt::ToolTip ||
           type == Qt::SplashScreen || type == Qt::Desktop;
}

QMargins OwnFrameMargins(const QWidget* pWindow)
{
    const QRect rcFrame = pWindow->frameGeometry();
    const QRect rc = pWindow->geometry();
    return QMargins(rc.left() - rcFrame.left(), rc.top() - rcFrame.top(), rcFrame.right() - rc.right(),
                    rcFrame.bottom() - rc.bottom());
}

// What Qt's own dialog placement reserves when no frame is known.
constexpr QMargins kTypicalFrame(4, 40, 4, 4);

QSize Extent(const QMargins& margins)
{
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// The window's frame placed at ptFrame, shrunk to and kept within rcArea.
// The client area's place is set: it holds whether the window manager has
// framed the window yet or not.
void PlaceFrame(QWidget* pWindow, QPoint ptFrame, const QRect& rcArea)
{
    const QMargins margins = ExpectedFrameMargins(pWindow);
    const QSize extra = Extent(margins);
    const QSize size = pWindow->size().boundedTo(rcArea.size() - extra).expandedTo(pWindow->minimumSize());
    const QSize frame = size + extra;
    const int x = std::max(rcArea.left(), std::min(ptFrame.x(), rcArea.right() + 1 - frame.width()));
    const int y = std::max(rcArea.top(), std::min(ptFrame.y(), rcArea.bottom() + 1 - frame.height()));
    const QRect rc(QPoint(x + margins.left(), y + margins.top()), size);
    if (rc != pWindow->geometry())
        pWindow->setGeometry(rc);
}

// The width a column of the view needs to show strSample whole in a cell.
int ColumnWidthForText(const QTreeView* pView, const QString& strSample)
{
    // As the view's delegate measures a cell.
    QStyleOptionViewItem option;
    option.initFrom(pView);
    option.widget = pView;
    option.font = pView->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.text = strSample;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    return pView->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), pView).width();
}

} // namespace

QMargins ExpectedFrameMargins(const QWidget* pWindow)
{
    if (!pWindow || !pWindow->isWindow() || IsFrameless(pWindow))
        return QMargins();
    const QMargins own = OwnFrameMargins(pWindow);
    if (!own.isNull())
        return own;
    for (const QWidget* p : QApplication::topLevelWidgets()) {
        if (p == pWindow || !p->isVisible() || IsFrameless(p))
            continue;
        const QMargins other = OwnFrameMargins(p);
        if (!other.isNull())
            return other;
    }
    return kTypicalFrame;
}

void KeepOnScreen(QWidget* pWindow)
{
    if (!pWindow || !pWindow->isWindow())
        return;
    const QRect rcArea = AvailableScreenArea(pWindow);
    if (rcArea.isEmpty())
        return;
    const QMargins margins = ExpectedFrameMargins(pWindow);
    PlaceFrame(pWindow, pWindow->geometry().topLeft() - QPoint(margins.left(), margins.top()), rcArea);
}

void CentreOverOwner(QWidget* pWindow, const QWidget* pOwner)
{
    if (!pWindow || !pWindow->isWindow())
        return;
    const QWidget* pOver = pOwner ? pOwner->window() : QApplication::activeWindow();
    if (pOver == pWindow || (pOver && !pOver->isVisible()))
        pOver = nullptr;
    const QRect rcArea = AvailableScreenArea(pOver ? pOver : pWindow);
    if (rcArea.isEmpty())
        return;
    const QRect rcOver = pOver ? pOver->frameGeometry() : rcArea;
    const QSize frame = pWindow->size() + Extent(ExpectedFrameMargins(pWindow));
    PlaceFrame(pWindow, rcOver.center() + QPoint(1, 1) - QPoint(frame.width() / 2, frame.height() / 2), rcArea);
}

int DateTimeColumnWidth(const QTreeView* pView)
{
    const QFontMetrics metrics(pView->font());
    QChar cDigit = u'0';
    for (char16_t c = u'1'; c <= u'9'; ++c)
        if (metrics.horizontalAdvance(QChar(c)) > metrics.horizontalAdvance(cDigit))
            cDigit = QChar(c);
    return ColumnWidthForText(
        pView, QStringLiteral("%1-%2-%2 %2:%2:%2").arg(QString(4, cDigit), QString(2, cDigit)));
}

void SetColumnWidths(QTreeView* pView, std::initializer_list<int> widths)
{
    int nColumn = 0;
    for (int nWidth : widths) {
        pView->setColumnWidth(nColumn, std::max(nWidth, pView->header()->sectionSizeHint(nColumn)));
        ++nColumn;
    }
}

bool IsCellTextCut(const QAbstractItemView* pView, const QModelIndex& index)
{
    if (!pView || !index.isValid() || index.data(Qt::DisplayRole).toString().isEmpty())
        return false;
    const QRect rc = pView->visualRect(index);
    return rc.isValid() && pView->sizeHintForIndex(index).width() > rc.width();
}


namespace {

void FitColumns(QFileDialog* pDialog, QTreeView* pView)
{
    QHeaderView* pHeader = pView->header();
    // Widened only: a column the user made wider stays so.
    for (int i = 1; i < pHeader->count(); ++i) {
        if (pHeader->isSectionHidden(i))
            continue;
        // (public in the base; the tree view keeps its override protected)
        const int nText = static_cast<QAbstractItemView*>(pView)->sizeHintForColumn(i);
        const int nWant = std::max(nText, pHeader->sectionSizeHint(i));
        if (nWant > pHeader->sectionSize(i))
            pHeader->resizeSection(i, nWant);
    }
    // The box grows, within its screen, by what the columns lack, on both
    // sides, so it stays where it was centred.
    const int nLack = pHeader->length() - pView->viewport()->width();
    if (nLack > 0 && pDialog->isVisible()) {
        const int nRoom = AvailableScreenArea(pDialog).width() - pDialog->width() -
                          Extent(ExpectedFrameMargins(pDialog)).width();
        if (nRoom > 0) {
            const int nGrow = std::min(nLack, nRoom);
            pDialog->setGeometry(pDialog->geometry().adjusted(-nGrow / 2, 0, nGrow - nGrow / 2, 0));
            KeepOnScreen(pDialog);
        }
    }
}

constexpr char kColumnsName[] = "FileDialogColumns";
constexpr char kCutCellsName[] = "CutCellToolTips";

// Shows the whole text of a cut cell when the view asks for a tooltip.
class CCutCellToolTips : public QObject {
public:
    explicit CCutCellToolTips(QAbstractItemView* pView)
        : QObject(pView), m_pView(pView), m_pViewport(pView->viewport())
    {
    }

    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        // (The view may be going: its viewport is looked at only for a tip.)
        if (pEvent->type() != QEvent::ToolTip || pObject != m_pViewport)
            return false;
        const auto* pHelp = static_cast<QHelpEvent*>(pEvent);
        const QModelIndex index = m_pView->indexAt(pHelp->pos());
        if (!index.isValid() || index.data(Qt::ToolTipRole).isValid())
            return false;
        if (!IsCellTextCut(m_pView, index)) {
            QToolTip::hideText();
            return true;
        }
        QString strText = index.data(Qt::DisplayRole).toString();
        // A name that looks like markup is shown as it is.
        if (Qt::mightBeRichText(strText))
            strText = QStringLiteral("<p style='white-space:pre'>") + strText.toHtmlEscaped() +
                      QStringLiteral("</p>");
        QToolTip::showText(pHelp->globalPos(), strText, m_pViewport, m_pView->visualRect(index));
        return true;
    }

private:
    QAbstractItemView* m_pView;
    QWidget* m_pViewport;
};

// Watches the box: its widgets (when it has its own) exist once it shows.
class CFileDialogColumns : public QObject {
public:
    explicit CFileDialogColumns(QFileDialog* pDialog) : QObject(pDialog), m_pDialog(pDialog) {}

    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pObject != m_pDialog || pEvent->type() != QEvent::Show)
            return false;
        // Placed here, before Qt's own placement (which then leaves it be):
        // over its owner, or the window it is opened from, with the title
        // bar on the screen.
        if (!m_pDialog->testAttribute(Qt::WA_Moved))
            CentreOverOwner(m_pDialog, m_pDialog->parentWidget());
        if (!m_pView)
            Attach();
        // A folder listed before the box showed could not widen it.
        QTimer::singleShot(0, this, [this] { Fit(); });
        return false;
    }

private:
    void Attach()
    {
        m_pView = m_pDialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* pModel = m_pDialog->findChild<QFileSystemModel*>();
        if (!m_pView || !pModel)
            return;
        // The rows of a loaded folder are in the view after the signal's turn.
        connect(pModel, &QFileSystemModel::directoryLoaded, this,
                [this] { QTimer::singleShot(0, this, [this] { Fit(); }); });
    }
    void Fit()
    {
        if (m_pView)
            FitColumns(m_pDialog, m_pView);
    }

    QFileDialog* m_pDialog;
    QPointer<QTreeView> m_pView;
};

} // namespace

void ShowCutCellsAsToolTips(QAbstractItemView* pView)
{
    if (!pView || pView->findChild<QObject*>(QLatin1String(kCutCellsName), Qt::FindDirectChildrenOnly))
        return;
    auto* pFilter = new CCutCellToolTips(pView);
    pFilter->setObjectName(QLatin1String(kCutCellsName));
    pView->viewport()->installEventFilter(pFilter);
}

void FitFileDialogColumns(QFileDialog* pDialog)
{
    // Once a box (the class has no meta-object of its own: found by name).
    if (!pDialog || pDialog->findChild<QObject*>(QLatin1String(kColumnsName), Qt::FindDirectChildrenOnly))
        return;
    auto* pColumns = new CFileDialogColumns(pDialog);
    pColumns->setObjectName(QLatin1String(kColumnsName));
    pDialog->installEventFilter(pColumns);
}

QString ChooseSaveFileName(QWidget* pParent, const QString& strCaption, const QString& strDir,
                           const QString& strFilter)
{
    QFileDialog dialog(pParent, strCaption, strDir, strFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    FitFileDialogColumns(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}
