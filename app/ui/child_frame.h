#pragma once

#include <QMdiSubWindow>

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

private:
    CVorlindelDoc* m_pDocument;
    CVorlindelView* m_pView;
};
