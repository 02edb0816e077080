#pragma once

// The line tools' test fixture: a text window with a host that toggles word
// wrap, the frame's two output windows, and helpers to run an operation or
// make the dialog.

#include "search/ui/dlg_fr_advanced_operation.h"

#include "core/buffered_writer.h"
#include "core/main_frame_services.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "editor/edit_flags.h"
#include "editor/edit_host.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/window_messages.h"
#include "search/line_tools.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/text_window_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/sandbox_home.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <string>
#include <thread>

namespace linetools {

using namespace textwindow;

using Dlg = CDlgFRAdvancedOperation;

// A host that turns word wrap off and on as the view's command does.
class WrapHost : public CEditWindowHost {
public:
    // Not owned, and used without a null check in SendViewMessage, so it must be set before the
    // host is attached.
    CEditText* win = nullptr;
    // Turning wrap off and on again leaves EF_WORD_WRAP as it was, so this count is what shows
    // that it happened.
    int nWrapCommands = 0;
    void InvalidateRect(int, int, int, int) override {}
    int HasFocus() override { return 0; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t) override
    {
        if (nMessage == WM_COMMAND && wParam == CMD_EDIT_WORD_WRAP) {
            ++nWrapCommands;
            win->m_nEditFlags ^= EF_WORD_WRAP;
        }
        return 0;
    }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
};

// The frame's output windows.
class FrameOutputs : public CMainFrameServices {
public:
    CDlgOutputWindow out1, out2;
    // -1 means that no pane was shown; 0 would be a valid set of flags.
    int nShown = -1;
    int OpenFileAtLine(const QString&, int64_t) override { return 0; }
    CDlgOutputWindow* GetOutputWindow(int nFlags) override { return (nFlags & FR_OUTPUT_WINDOW_2) ? &out2 : &out1; }
    void ShowOutputPane(int nFlags) override { nShown = nFlags; }
    QFont* GetEditorFont() override { return nullptr; }
};

inline QStringList Lines(const CDlgOutputWindow& out)
{
    QStringList lines;
    for (int i = 0; i < out.GetLineCount(); ++i)
        lines << out.GetLine(i);
    return lines;
}

// Passing nFlags replaces the default, so a caller that adds a flag must repeat
// LINE_KEY_CASE_SENSITIVE to keep it.
inline struLineKeyOptions Options(int nKind, uint32_t nFlags = LINE_KEY_CASE_SENSITIVE, int nColumn = 0)
{
    struLineKeyOptions opt;
    opt.m_nLineKeyKind = nKind;
    opt.m_nKeyFlags = nFlags;
    opt.m_nColumnIndex = nColumn;
    return opt;
}

class LineTools : public TextWindowTest {
protected:
    LineTools()
    {
        UseSandboxHome(m_dir.path());
        host.win = &w;
        w.SetHost(&host);
        SetMainFrameServices(&frame);
        // These options are globals and outlive a test, so they go back to 0 before each one.
        g_nLineToolOutput = 0;
        g_bExportDataOnly = 0;
        g_bLineKeyDigest = 0;
    }
    ~LineTools() override
    {
        // The global pointers are cleared while the members still exist. The window belongs to the
        // base class and is destroyed after host, so it must let go of the host here.
        SetMainFrameServices(nullptr);
        Dlg::SetExportPathChooser({});
        Dlg::SetPatternBuilder({});
        g_regularParser.SetTextEditor(nullptr);
        g_regularParser.Reset();
        FreeLineToolHistories();
        ClearWriteFaults();
        SetCancelRequested(0);
        w.SetHost(nullptr);
    }

    void LoadUtf8(const std::string& text, int nLineEnd = LINE_END_UNIX) { LoadBytes(text, ENCODING_UTF8, nLineEnd); }

    int Run(int nOperation, const struLineKeyOptions& opt, int nOrder = LINE_SORT_ASCENDING)
    {
        struLineToolJob job;
        job.m_pEdit = &w;
        job.m_opt = opt;
        job.m_nSortOrder = nOrder;
        job.m_strPath = QStringLiteral("/docs/a.txt");
        job.m_pOutput = &frame.out1;
        // Reads m_strExport when the operation asks for a path, so a test sets it before calling
        // Run.
        job.m_fnChooseExportPath = [this] { return m_strExport; };
        if (opt.m_nLineKeyKind == LINE_KEY_PATTERN)
            g_regularParser.SetTextEditor(&w);
        return RunLineToolJob(nullptr, nOperation, job);
    }
    void Pattern(const QString& strPattern, const QString& strTarget)
    {
        // The parser is shared, so the previous pattern and target are dropped before the new ones
        // are parsed.
        g_regularParser.Reset();
        g_regularParser.ParseRegularExpression(strPattern);
        g_regularParser.ParseReplaceString(strTarget);
    }

    std::unique_ptr<Dlg> MakeDialog(bool bExtract = false)
    {
        auto p = std::make_unique<Dlg>(nullptr, [this] { return &w; }, [] { return QStringLiteral("/docs/a.txt"); });
        // The mode is chosen before OnInitDialog, so it is already set when the dialog is
        // initialised.
        if (bExtract)
            p->SetExtractMode();
        p->OnInitDialog();
        return p;
    }
    template <class T>
    static T* Get(const Dlg& d, int nId)
    {
        // Gives null when the control is of another type. Click uses the result directly, so its
        // id must belong to a button.
        return qobject_cast<T*>(d.Control(nId));
    }
    static void Click(const Dlg& d, int nId) { Get<QAbstractButton>(d, nId)->click(); }

    // Lines of nUnits bytes each (line end included), "%08d" numbers
    // counting down, so every operation has work to do.
    static std::string Numbered(int64_t nLines, int nUnits)
    {
        std::string s;
        s.reserve(size_t(nLines * nUnits));
        char num[32];
        for (int64_t i = 0; i < nLines; ++i) {
            std::snprintf(num, sizeof num, "%08lld", static_cast<long long>(nLines - i));
            std::string line(num);
            // Pads with x up to the line end: Numbered(3, 12) starts with "00000003xxx". nUnits
            // should be at least 9, since a smaller value cuts off the last digits.
            line.resize(size_t(nUnits - 1), 'x');
            s += line + "\n";
        }
        return s;
    }

    QTemporaryDir m_dir;
    WrapHost host;
    FrameOutputs frame;
    QString m_strExport;
};

} // namespace linetools
