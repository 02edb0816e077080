#pragma once

// Recording stand-ins for the main frame and a compare window of a view.

#include "compare/compare_line_index.h"
#include "core/main_frame_services.h"
#include "core/ui/dlg_output_window.h"
#include "document/ui/view_frame_services.h"
#include "document/ui/vorlindel_view.h"
#include "editor/edit_bin.h"
#include "editor/edit_text.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FakeFrame : public CViewFrameServices {
public:
    void ActivateDocumentByPath(const QString& path, int flags) override { activations.push_back({path, flags}); }
    void SetActiveEdit(CEditBase* pEdit, CEditText* pText) override
    {
        edit = pEdit;
        text = pText;
    }
    CEditText* GetActiveEditView() override { return text; }
    // The frame's key for the one caption whose own key text names no key.
    QKeySequence GetCommandKey(int nID) const override
    {
        return nID == 33010 ? QKeySequence(Qt::CTRL | Qt::Key_Right) : QKeySequence();
    }
    void SetStatusFormat(uint32_t flags, const QString& bom) override
    {
        format = flags;
        this->bom = bom;
        formatShown = true;
    }
    void ClearStatusFormat() override { formatShown = false; }
    void ClearStatusEncoding() override { encodingCleared = true; }
    void SetStatusPosition(int64_t row, int64_t pos) override
    {
        this->row = row;
        this->pos = pos;
    }
    void SetStatusInsertMode(int overwrite) override { this->overwrite = overwrite; }
    void SetStatusSize(int64_t n) override
    {
        size = n;
        ++sizeCalls;
    }
    void SetStatusText(const QString& t) override { text0 = t; }
    void SetMainWindowText(const QString& t) override { mainText = t; }
    void ShowHexInputBar(int nMode, const QString&) override { hexBar.push_back(nMode); }
    void UpdateChildMaximized() override {}
    void RefreshFindDialogs() override {}
    bool FocusVisibleFindPanel() override
    {
        ++panelFocus;
        return panelVisible;
    }
    CViewCompareFrame* GetActiveCompareFrame() override { return activeCompare; }
    void ShowFindPanel(int nPanel) override { panelsShown.push_back(nPanel); }
    void CloseDocumentsByPath(const QStringList& paths) override { closed.push_back(paths); }
    QStringList GetDocumentPaths() override { return openPaths; }
    void ChangeEncodingOfAllDocuments() override { ++changeAll; }
    QPrinter* GetPrinter() override { return printer; }
    QStringList GetFileGroupNames() const override { return groups; }
    int RunViewCommand(CVorlindelView* pView, int nID) override
    {
        viewCommands.push_back({pView, nID});
        return 1;
    }

    int Count(int flag) const
    {
        int n = 0;
        for (const auto& a : activations)
            n += a.second == flag;
        return n;
    }

    std::vector<std::pair<QString, int>> activations;
    CEditBase* edit = nullptr;
    CEditText* text = nullptr;
    uint32_t format = 0;
    QString bom, text0, mainText;
    bool formatShown = false, encodingCleared = false, panelVisible = true;
    int64_t row = -1, pos = -1, size = -1;
    int overwrite = -1, sizeCalls = 0, panelFocus = 0;
    std::vector<int> hexBar;
    std::vector<int> panelsShown;
    std::vector<QStringList> closed;
    QStringList openPaths;
    int changeAll = 0;
    CViewCompareFrame* activeCompare = nullptr;
    QPrinter* printer = nullptr;
    QStringList groups;
    std::vector<std::pair<CVorlindelView*, int>> viewCommands;
};

// The main frame's output windows: one for both, its showings counted.
class FakeMainFrame : public CMainFrameServices {
public:
    int OpenFileAtLine(const QString&, int64_t) override { return 0; }
    CDlgOutputWindow* GetOutputWindow(int) override { return &output; }
    void ShowOutputPane(int) override { ++shown; }
    QFont* GetEditorFont() override { return nullptr; }
    CDlgOutputWindow output;
    int shown = 0;
};

// Runs action on the popup menu as soon as one shows (then closes it if
// the action left it open). The poll gives up after 5 s of event loop, so
// that no test hangs in a menu's loop; the caller deletes it when no menu
// came.
inline QPointer<QTimer> WhenPopupShown(std::function<void(QMenu*)> action)
{
    auto* poll = new QTimer;
    poll->setInterval(2);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, action, ticks] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) {
            if (++*ticks > 2500)
                poll->deleteLater();
            return;
        }
        poll->stop();
        poll->deleteLater();
        action(menu);
        if (QApplication::activePopupWidget() == menu)
            menu->close();
    });
    poll->start();
    return poll;
}

// A compare window. Alone it records what a view asks of it. With Run it
// holds two real panes over two source views (the same view may be both)
// and a real alignment, as the compare window's run does: both sources leave
// hex mode and word wrap, both panes are attached, put in compare mode, laid
// out and given their side of the alignment (1 left, 0 right). Recompare
// runs that again; closing removes the window from both sources and
// destroys the panes, as the compare window's close does.
class FakeCompare : public CViewCompareFrame {
public:
    struct Scroll {
        CVorlindelView* view;
        int horz;
        int64_t column;
        int vert;
        int row;
        bool operator==(const Scroll&) const = default;
    };

    explicit FakeCompare(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    ~FakeCompare() override
    {
        Detach();
        index.Clear();
    }

    // Makes the panes on the first run (sized like a small window).
    void Run(CVorlindelView* left, CVorlindelView* right)
    {
        sources[0] = left;
        sources[1] = right;
        for (auto& pane : panes) {
            if (!pane) {
                pane = std::make_unique<CVorlindelView>(nullptr);
                pane->resize(300, 120);
            }
        }
        for (CVorlindelView* source : sources)
            source->LeaveHexAndWordWrap();
        for (int side = 0; side < 2; ++side) {
            panes[side]->AttachToSourceView(sources[side], this);
            panes[side]->GetTextEdit()->m_nEditFlags |= EF_COMPARE_MODE;
            panes[side]->GetHexEdit()->m_nEditFlags |= EF_COMPARE_MODE;
            panes[side]->LayoutEditor();
            panes[side]->GetTextEdit()->SetCompareAlignment(&index, side == 0 ? 1 : 0);
        }
        ++runs;
    }
    CVorlindelView* Left() const { return panes[0].get(); }
    CVorlindelView* Right() const { return panes[1].get(); }
    void DestroyPanes()
    {
        if (active == Left() || active == Right())
            active = nullptr;
        for (auto& pane : panes)
            pane.reset();
    }

    // What the window does when it closes.
    void Detach()
    {
        for (CVorlindelView* source : sources) {
            if (source)
                source->RemoveCompareFrame(this);
        }
        for (auto& pane : panes) {
            if (pane)
                pane->GetTextEdit()->ResetCodeBlocks();
        }
        DestroyPanes();
        sources[0] = sources[1] = nullptr;
    }

    void CloseFrame() override
    {
        log->push_back("close " + name);
        Detach();
    }
    void Recompare(CVorlindelView*) override
    {
        log->push_back("recompare " + name);
        if (Left())
            Run(sources[0], sources[1]);
    }
    void SyncScroll(CVorlindelView* view, int horz, int64_t column, int vert, int row) override
    {
        scrolls.push_back({view, horz, column, vert, row});
    }
    void SetActiveCmpView(CVorlindelView* view) override
    {
        active = view;
        activations.push_back(view);
    }
    CVorlindelView* GetActiveCmpView() override { return active; }
    void UpdateFindPanels() override {}
    void ShowFrame(int bShow) override { log->push_back((bShow ? "show " : "hide ") + name); }
    void ShowFindPanel(int bReplace) override { log->push_back("panel " + std::to_string(bReplace) + " " + name); }
    CDlgOutputWindow* GetOutputWindow() override { return output; }
    int ShowOutputWindow() override
    {
        log->push_back("show output " + name);
        return 1;
    }

    std::vector<std::string>* log;
    std::string name;
    CCmpLineIndex index;
    CVorlindelView* sources[2] = {nullptr, nullptr};
    std::unique_ptr<CVorlindelView> panes[2];
    CVorlindelView* active = nullptr;
    std::vector<CVorlindelView*> activations;
    std::vector<Scroll> scrolls;
    CDlgOutputWindow* output = nullptr;
    int runs = 0;
};
