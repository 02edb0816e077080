#pragma once

// Recording stand-ins for the main frame and a compare window of a view.

#include "document/ui/view_frame_services.h"
#include "document/ui/vorlindel_view.h"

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
    CViewCompareFrame* GetActiveCompareFrame() override { return nullptr; }
    void ShowFindPanel(int nPanel) override { panelsShown.push_back(nPanel); }
    void CloseDocumentsByPath(const QStringList& paths) override { closed.push_back(paths); }
    QStringList GetDocumentPaths() override { return openPaths; }
    void ChangeEncodingOfAllDocuments() override { ++changeAll; }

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
};

class FakeCompare : public CViewCompareFrame {
public:
    explicit FakeCompare(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void CloseFrame() override { log->push_back("close " + name); }
    void Recompare(CVorlindelView*) override { log->push_back("recompare " + name); }
    void SyncScroll(CVorlindelView*, int, int64_t, int, int) override {}
    void SetActiveCmpView(CVorlindelView*) override {}
    CVorlindelView* GetActiveCmpView() override { return nullptr; }
    void UpdateFindPanels() override {}
    void ShowFrame(int) override {}
    void ShowFindPanel(int bReplace) override { log->push_back("panel " + std::to_string(bReplace) + " " + name); }
    std::vector<std::string>* log;
    std::string name;
};
