#include "app/ui/child_frame.h"

#include "core/global_component.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "platform/native_path.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>

CChildFrame::CChildFrame(CVorlindelDoc* pDoc, QWidget* pParent) : QMdiSubWindow(pParent), m_pDocument(pDoc)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_pView = new CVorlindelView(pDoc);
    setWidget(m_pView);
    // A name's bytes that are not UTF-8 show as replacement marks.
    setWindowTitle(pDoc ? DisplayPath(pDoc->GetTitle()) : QString());
    // The tabs' keys are the main frame's accelerators: the system menu's
    // own Close keys (Ctrl+F4, Ctrl+W) would make them ambiguous.
    if (QMenu* pMenu = systemMenu())
        for (QAction* pAction : pMenu->actions())
            pAction->setShortcuts({});
}

CChildFrame::~CChildFrame()
{
    if (m_onClosing)
        m_onClosing(this);
    // The view releases the document's buffer and files first.
    delete m_pView;
    m_pView = nullptr;
    delete m_pDocument;
    m_pDocument = nullptr;
}

void CChildFrame::closeEvent(QCloseEvent* pEvent)
{
    // The document decides: it may keep itself open (Cancel, a failed save)
    // and otherwise takes the frame down itself.
    if (m_pDocument && !m_bClosing) {
        pEvent->ignore();
        m_pDocument->OnCloseDocument();
        return;
    }
    QMdiSubWindow::closeEvent(pEvent);
}

void CChildFrame::ShowNew()
{
    const QString strKey = QStringLiteral("ALWAYS_MAXIMIZE_WINDOW");
    if (CGlobalComponent::GetConfigValue(strKey) == QLatin1String("Y")) {
        showMaximized();
        return;
    }
    CGlobalComponent::SetConfigValue(strKey, QStringLiteral("N"));
    show();
}
