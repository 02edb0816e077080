/*
 * Puts the compare dialog and compare windows behind the CCompareLauncher interface. Once
 * InstallCompareLauncher has run, SelectFiles collects the user's choice and CreateCompareWindow
 * wraps a new frame in a handle that passes calls on.
 */
#include "app/ui/cmp_launcher.h"

#include "compare/ui/cmp_frame.h"
#include "compare/ui/dlg_cmp_selection.h"
#include "platform/no_destructor.h"

#include <QApplication>

namespace {

// A compare window as the main frame drives it; it lives and goes with
// the window.
class CCmpWindowHandle : public QObject, public CCompareWindow {
public:
    // The frame is the QObject parent and deletes the handle with itself, so nobody else may
    // delete it or use it after the window has gone.
    explicit CCmpWindowHandle(CCmpFrame* pFrame) : QObject(pFrame), m_pFrame(pFrame) {}

    void SetCompareFlags(int nFlags) override { m_pFrame->SetCompareFlags(nFlags); }
    void StartCompare(CVorlindelView* pFirstView, CVorlindelView* pSecondView) override
    {
        m_pFrame->StartCompare(pFirstView, pSecondView);
    }
    void ShowCompareWindow() override { m_pFrame->ShowCompareWindow(); }

private:
    CCmpFrame* m_pFrame;
};

NoDestructor<CCmpLauncher> g_cmpLauncherStorage;
CCmpLauncher& g_cmpLauncher = *g_cmpLauncherStorage;

} // namespace

int CCmpLauncher::SelectFiles(const QStringList* pCandidates, struCmpSelection& selection)
{
    CDlgCmpSelection dlg(QApplication::activeWindow());
    dlg.SetFileList(pCandidates);
    // On any other answer the selection stays untouched.
    if (dlg.DoModal() != 1)
        return 0;
    dlg.GetFirstFile(selection.strFirstFile);
    dlg.GetSecondFile(selection.strSecondFile);
    selection.nCompareFlags = dlg.GetCompareFlags();
    return 1;
}

CCompareWindow* CCmpLauncher::CreateCompareWindow()
{
    auto* pFrame = new CCmpFrame;
    // No handle owns or follows the frame yet, so a failed one is freed by hand.
    if (!pFrame->LoadFrame()) {
        delete pFrame;
        return nullptr;
    }
    return new CCmpWindowHandle(pFrame);
}

void InstallCompareLauncher() { SetCompareLauncher(&g_cmpLauncher); }
