#pragma once

#include <QMdiSubWindow>

#include <functional>

class CVorlindelDoc;
class CVorlindelView;

// The frame of one document in the main frame's tabs: it holds the view and
// owns the document, which goes after the view when the frame closes.
class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit CChildFrame(CVorlindelDoc* pDoc, QWidget* pParent = nullptr);
    ~CChildFrame() override;

    CVorlindelDoc* GetDocument() const { return m_pDocument; }
    // Shows the new frame: maximised when ALWAYS_MAXIMIZE_WINDOW is exactly
    // "Y", else normally, storing "N" for the key.
    void ShowNew();
    CVorlindelView* GetView() const { return m_pView; }
    // Told first when the frame goes, while document and view still exist.
    void SetClosingHandler(std::function<void(CChildFrame*)> handler) { m_onClosing = std::move(handler); }
    // Set once the main frame has forgotten the document: lookups skip it.
    bool IsClosing() const { return m_bClosing; }
    void SetClosing() { m_bClosing = true; }

protected:
    // Closing the frame closes the document, asking to save it first.
    void closeEvent(QCloseEvent* pEvent) override;

private:
    std::function<void(CChildFrame*)> m_onClosing;
    bool m_bClosing = false;
    CVorlindelDoc* m_pDocument;
    CVorlindelView* m_pView;
};
