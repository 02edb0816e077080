#pragma once

#include "editor/edit_host.h"

#include <QWidget>

#include <functional>

class CEditBase;

// The thin widget that shows one editor window: repaint requests become
// update regions, the paint event draws the rows through the window, and
// resizes, focus, keys and the mouse are fed to it. The window stays a
// plain object and never learns about Qt.
class CEditHostWidget : public QWidget, public CEditWindowHost {
    Q_OBJECT
public:
    explicit CEditHostWidget(CEditBase* pEdit, QWidget* pParent = nullptr);
    ~CEditHostWidget() override;

    CEditBase* GetEdit() const { return m_pEdit; }

    // Where the window's messages go: the view and its frame install
    // handlers. Without a view handler the host does the view's part of
    // WM_VIEW_UPDATE that concerns the window alone (caret and repaint).
    using MessageHandler = std::function<int64_t(uint32_t nMessage, uint64_t wParam, int64_t lParam)>;
    void SetViewMessageHandler(MessageHandler handler) { m_viewHandler = std::move(handler); }
    void SetFrameMessageHandler(MessageHandler handler) { m_frameHandler = std::move(handler); }

    // CEditWindowHost
    void InvalidateRect(int nLeft, int nTop, int nRight, int nBottom) override;
    int HasFocus() override;
    int IsControlDown() override;
    int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam) override;
    void PostViewMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam) override;
    int64_t SendFrameMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam) override;
    void UpdateCursor() override;
    void SetRedraw(int bRedraw) override;
    int PaintNow() override;
    QPoint ClientToScreen(QPoint pt) override;
    QRect GetScreenArea() override;
    void SetFocus() override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void keyReleaseEvent(QKeyEvent* pEvent) override;
    void inputMethodEvent(QInputMethodEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    bool focusNextPrevChild(bool bNext) override;

private:
    // Shift as the event's modifiers say: a press or release of Shift that
    // went elsewhere (another window had the focus) is caught up here.
    void SyncShift(Qt::KeyboardModifiers modifiers);

    CEditBase* m_pEdit;
    Qt::KeyboardModifiers m_modifiers;
    MessageHandler m_viewHandler;
    MessageHandler m_frameHandler;
};
