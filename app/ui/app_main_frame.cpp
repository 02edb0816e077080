/*
 * Provides a plain main window: LoadFrame builds a tabbed document area and a status bar, while
 * the calls about files and output do nothing. Callers have to cope with a null output window and
 * with 0 from OpenFileAtLine.
 */
#include "app/ui/app_main_frame.h"

#include "app/ui/app_images.h"
#include "core/global_component.h"
#include "editor/ui/editor_font.h"
#include "platform/app_services.h"

#include <QMdiArea>
#include <QStatusBar>

CMainFrameStandIn::CMainFrameStandIn()
{
    setObjectName(QStringLiteral("MainFrame"));
}

int CMainFrameStandIn::LoadFrame()
{
    setWindowTitle(QStringLiteral("Corvantis"));
    setWindowIcon(AppIcon());
    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setViewMode(QMdiArea::TabbedView);
    m_pMdiArea->setTabsClosable(true);
    m_pMdiArea->setTabsMovable(true);
    setCentralWidget(m_pMdiArea);
    // The first call creates the bar, so the result can be dropped.
    statusBar();
    resize(800, 600);
    return 1;
}

void CMainFrameStandIn::LoadChildMaximized()
{
    // Only the maximised flag is kept; the rectangle is read because the call needs somewhere to
    // put it.
    int left = 0, top = 0, right = 0, bottom = 0;
    CGlobalComponent::LoadWindowPlacement(QStringLiteral("View"), m_bChildMaximized, left, top, right, bottom);
}

void CMainFrameStandIn::ShowHelpPrompt()
{
    statusBar()->showMessage(TranslateText(QStringLiteral("Press F1 for help")));
}

int CMainFrameStandIn::OpenFileAtLine(const QString& /*strPath*/, int64_t /*nLine*/)
{
    return 0;
}

CDlgOutputWindow* CMainFrameStandIn::GetOutputWindow(int /*nSearchFlags*/)
{
    return nullptr;
}

void CMainFrameStandIn::ShowOutputPane(int /*nSearchFlags*/) {}

QFont* CMainFrameStandIn::GetEditorFont()
{
    // The leading :: picks the free function; without it the method would call itself.
    return ::GetEditorFont();
}
