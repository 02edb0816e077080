// The context-menu object of the Kubrix library: it offers "Corvantis" for
// any selection of files and hands the selection to the editor through a
// hand-off file in the editor's data folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using KHRESULT = int32_t;
constexpr KHRESULT K_S_OK = 0;
constexpr KHRESULT K_S_FALSE = 1;
constexpr KHRESULT K_E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr KHRESULT K_E_FAIL = static_cast<int32_t>(0x80004005u);

constexpr unsigned CMF_DEFAULTONLY = 0x1;

// Request types of GetCommandString.
constexpr unsigned GCS_VERBA = 0x0;
constexpr unsigned GCS_HELPTEXTA = 0x1;
constexpr unsigned GCS_VALIDATEA = 0x2;
constexpr unsigned GCS_VERBW = 0x4;
constexpr unsigned GCS_HELPTEXTW = 0x5;
constexpr unsigned GCS_VALIDATEW = 0x6;

// The menu a file manager hands over: items in order.
struct CKubrixMenuItem {
    unsigned nCommandId = 0;
    std::string szText;
    std::string szPicture;  // icon name shown next to the text
};
struct CKubrixMenu {
    std::vector<CKubrixMenuItem> items;
};

// The invocation record: a string verb, or a command offset.
struct CKubrixInvoke {
    std::optional<std::string> verb;
    unsigned nOffset = 0;
};

// Starts the program with the argument vector; returns false when it could
// not be started.
using KubrixLauncher = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
// Shows a message to the user (text, caption).
using KubrixNotifier = std::function<void(const std::string& text, const std::string& caption)>;

class CKubrixExt {
public:
    CKubrixExt();
    ~CKubrixExt();
    CKubrixExt(const CKubrixExt&) = delete;
    CKubrixExt& operator=(const CKubrixExt&) = delete;

    // selection: the selected paths as the file manager gives them.
    KHRESULT Initialize(const std::vector<std::string>& selection);
    KHRESULT QueryContextMenu(CKubrixMenu& menu, unsigned indexMenu, unsigned idCmdFirst, unsigned idCmdLast,
                              unsigned flags);
    KHRESULT InvokeCommand(const CKubrixInvoke& ci);
    // buffer holds cch chars for the ANSI request, cch char16_t otherwise.
    KHRESULT GetCommandString(size_t idCmd, unsigned type, unsigned* reserved, void* buffer, unsigned cch);
    // Writes one new hand-off file with the paths; 1 when written, else 0.
    int WriteHandOffFile(const std::vector<std::string>& paths);

    const std::vector<std::string>& Paths() const { return m_paths; }
    // The name of the last hand-off file written.
    const std::string& HandOffFile() const { return m_szHandOffFile; }

    void SetLauncher(KubrixLauncher launcher) { m_launcher = std::move(launcher); }
    void SetNotifier(KubrixNotifier notifier) { m_notifier = std::move(notifier); }

private:
    void Notify(const std::string& text, const std::string& caption);

    std::string m_szPicture;
    std::vector<std::string> m_paths;
    std::string m_szDataDir;
    std::string m_szHandOffFile;
    std::string m_szCommandLine;
    KubrixLauncher m_launcher;
    KubrixNotifier m_notifier;
};

// The folder this library was loaded from (no trailing slash).
std::string KubrixModuleDir();
// The full path of this library.
std::string KubrixModulePath();
// Lets tests put the editor somewhere else; empty restores the library's folder.
void KubrixSetProgramDirForTesting(const std::string& dir);
