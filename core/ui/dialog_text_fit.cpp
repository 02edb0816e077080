/*
 * Measures labels and buttons that no layout places and repairs their geometry in place. An
 * application-wide filter starts this at a dialog's Show event: NeededWidth says how wide a
 * control must be, Widen resizes it and shifts its row, and GrowParents carries the growth
 * outwards to the window. Controls are handled one after another, so later ones are measured in
 * the places that earlier ones left them.
 */
#include "core/ui/dialog_text_fit.h"

#include "platform/installation_points.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {

constexpr int kMargin = 6;

// A push button's text with the room the style gives it, not the minimum
// width a default button asks for: a "..." button stays small.
int PushButtonWidth(const QPushButton* pButton)
{
    QString text = pButton->text();
    text.remove(u'&');
    return pButton->fontMetrics().horizontalAdvance(text) + 6;
}

// Whether the layout of the widget's parent places it.
bool PlacedByLayout(const QWidget* pWidget)
{
    const QWidget* pParent = pWidget->parentWidget();
    return pParent && pParent->layout() && pParent->layout()->indexOf(const_cast<QWidget*>(pWidget)) >= 0;
}

// The width the widget needs for its text at its height, 0 when it fits.
int NeededWidth(QWidget* pWidget)
{
    if (auto* pLabel = qobject_cast<QLabel*>(pWidget)) {
        if (pLabel->text().isEmpty() || !pLabel->pixmap().isNull())
            return 0;
        const QSize hint = pLabel->sizeHint();
        if (!pLabel->wordWrap()) {
            if (hint.width() <= pLabel->width())
                return 0;
            // Room for two lines or more: wrap first.
            if (pLabel->height() >= 2 * pLabel->fontMetrics().lineSpacing()) {
                // Wrapping stays switched on, and the second call then takes the wrapped path, so
                // this recurses once at most. With a line spacing of 16 a label 40 high qualifies,
                // since 2 * 16 = 32.
                pLabel->setWordWrap(true);
                return NeededWidth(pLabel);
            }
            return hint.width();
        }
        if (pLabel->heightForWidth(pLabel->width()) <= pLabel->height())
            return 0;
        // Widen until the wrapped text fits the height (or it is one line).
        const int nMax = std::max(pLabel->width(), pLabel->fontMetrics().horizontalAdvance(pLabel->text()) + 8);
        // Tries widths in steps of 8: a label 100 wide whose text measures 150 tries 108, 116 and
        // so on to 156, then settles for nMax, 158.
        for (int w = pLabel->width() + 8; w < nMax; w += 8)
            if (pLabel->heightForWidth(w) <= pLabel->height())
                return w;
        return nMax;
    }
    if (auto* pButton = qobject_cast<QPushButton*>(pWidget)) {
        const int w = PushButtonWidth(pButton);
        return pButton->text().isEmpty() || w <= pButton->width() ? 0 : w;
    }
    if (qobject_cast<QCheckBox*>(pWidget) || qobject_cast<QRadioButton*>(pWidget)) {
        auto* pButton = static_cast<QAbstractButton*>(pWidget);
        // The size hint counts the indicator beside the text as well.
        const int w = pButton->sizeHint().width();
        return pButton->text().isEmpty() || w <= pButton->width() ? 0 : w;
    }
    return 0;
}

// Grows the parents without a layout to hold the child, up to the window.
void GrowParents(QWidget* pWidget)
{
    for (QWidget* pChild = pWidget; !pChild->isWindow();) {
        QWidget* pParent = pChild->parentWidget();
        if (!pParent)
            return;
        // right() is the last pixel inside, hence the + 1: a child at 200 with width 120 ends at
        // 319 and asks for 326.
        const int nRight = pChild->geometry().right() + 1 + kMargin;
        if (pParent->isWindow()) {
            if (pParent->layout() == nullptr && nRight > pParent->width()) {
                // A window of fixed width would not follow a plain resize, so the fixed width
                // itself is raised.
                if (pParent->minimumWidth() == pParent->maximumWidth())
                    pParent->setFixedWidth(nRight);
                else
                    pParent->resize(nRight, pParent->height());
            }
            return;
        }
        if (PlacedByLayout(pChild) || pParent->layout())
            return;
        if (nRight > pParent->width())
            pParent->resize(nRight, pParent->height());
        pChild = pParent;
    }
}

void Widen(QWidget* pWidget, int nWidth)
{
    // Kept from before the resize because the neighbours are compared with it: when a control at
    // 10 grows from 100 to 130, one at 120 on its row moves to 150.
    const QRect old = pWidget->geometry();
    const int nDelta = nWidth - old.width();
    if (nDelta <= 0)
        return;
    // The controls right of it on its row move along.
    if (QWidget* pParent = pWidget->parentWidget()) {
        for (QWidget* pSibling : pParent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (pSibling == pWidget || pSibling->isWindow() || PlacedByLayout(pSibling))
                continue;
            const QRect r = pSibling->geometry();
            if (r.left() > old.right() && r.top() <= old.bottom() && r.bottom() >= old.top())
                pSibling->move(r.left() + nDelta, r.top());
        }
    }
    pWidget->resize(nWidth, old.height());
    GrowParents(pWidget);
    // Neighbours that moved may now pass the parent's right edge, so it grows for them too.
    if (QWidget* pParent = pWidget->parentWidget())
        for (QWidget* pSibling : pParent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (pSibling != pWidget && !pSibling->isWindow())
                GrowParents(pSibling);
}

class CDialogTextFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show && pObject->isWidgetType()) {
            auto* pWidget = static_cast<QWidget*>(pObject);
            if (pWidget->isWindow() && qobject_cast<QDialog*>(pWidget))
                FitDialogTexts(pWidget);
        }
        return false;
    }
};

CDialogTextFitter* g_pFitter = nullptr;

// g_pFitter is still null when this initialiser runs, so a function that looks later is handed
// over, not the answer itself.
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("dialog text fitter", [] { return IsDialogTextFitterInstalled(); });

} // namespace

void FitDialogTexts(QWidget* pWindow)
{
    if (!pWindow)
        return;
    for (QWidget* pWidget : pWindow->findChildren<QWidget*>()) {
        if (pWidget->isWindow() || PlacedByLayout(pWidget))
            continue;
        if (const int w = NeededWidth(pWidget))
            Widen(pWidget, w);
    }
}

void InstallDialogTextFitter()
{
    // Without an application object nothing is stored, so a later call can still install the
    // filter.
    if (g_pFitter || !qApp)
        return;
    g_pFitter = new CDialogTextFitter(qApp);
    qApp->installEventFilter(g_pFitter);
}

bool IsDialogTextFitterInstalled()
{
    return g_pFitter != nullptr;
}
