#include "platform/ui/window_fit.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTimer>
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

void KeepOnScreen(QWidget* pWindow)
{
    if (!pWindow || !pWindow->isWindow())
        return;
    const QRect rcArea = AvailableScreenArea(pWindow);
    if (rcArea.isEmpty())
        return;
    // The frame (title bar, borders) counts; it is known once the window
    // manager has framed the window, else nothing.
    const QRect rcFrame = pWindow->frameGeometry();
    const QSize extra = rcFrame.size() - pWindow->size();
    const QSize size = pWindow->size()
                           .boundedTo(rcArea.size() - extra)
                           .expandedTo(pWindow->minimumSize());
    if (size != pWindow->size())
        pWindow->resize(size);
    const QSize frame = size + extra;
    const int x = std::max(rcArea.left(), std::min(rcFrame.left(), rcArea.right() + 1 - frame.width()));
    const int y = std::max(rcArea.top(), std::min(rcFrame.top(), rcArea.bottom() + 1 - frame.height()));
    if (x != rcFrame.left() || y != rcFrame.top())
        pWindow->move(x, y);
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
    // The box grows, within its screen, by what the columns lack.
    const int nLack = pHeader->length() - pView->viewport()->width();
    if (nLack > 0 && pDialog->isVisible()) {
        const int nRoom = AvailableScreenArea(pDialog).width() - pDialog->frameGeometry().width();
        if (nRoom > 0) {
            pDialog->resize(pDialog->width() + std::min(nLack, nRoom), pDialog->height());
            KeepOnScreen(pDialog);
        }
    }
}

constexpr char kColumnsName[] = "FileDialogColumns";

// Watches the box: its widgets (when it has its own) exist once it shows.
class CFileDialogColumns : public QObject {
public:
    explicit CFileDialogColumns(QFileDialog* pDialog) : QObject(pDialog), m_pDialog(pDialog) {}

    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pObject == m_pDialog && pEvent->type() == QEvent::Show && !m_pView)
            Attach();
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
