#include "shellext/kubrix_ext.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/data_dir.h"
#include "platform/hand_off_file.h"
#include "platform/no_destructor.h"
#include "shellext/kubrix_module.h"

extern char** environ;

namespace {

const char kItemText[] = "Corvantis";
const char kPicture[] = "text-x-generic";

std::mutex g_testDirLock;
NoDestructor<std::string> g_testProgramDirStorage;
std::string& g_testProgramDir = *g_testProgramDirStorage;

// The editor is started directly with an argument vector: no shell sees the
// path, and nothing waits for it.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args)
{
    if (::access(program.c_str(), X_OK) != 0)
        return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The editor inherits nothing but standard input, output and error: a
    // file manager's open descriptors are not the editor's business.
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    pid_t pid = 0;
    const bool spawned = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                         ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return false;
    // Reaped on a side thread so no zombie stays behind in the caller.
    // Without a thread to be had it stays until the caller ends: the
    // editor runs all the same, and the caller is never held up.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
    return true;
}

}  // namespace

std::string KubrixModulePath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&KubrixModulePath), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    if (!path.empty() && path[0] != '/') {
        char buf[PATH_MAX];
        if (!::realpath(path.c_str(), buf))
            return {};
        path = buf;
    }
    // A relative path would be taken from whatever folder is current.
    return !path.empty() && path[0] == '/' ? path : std::string();
}

std::string KubrixModuleDir()
{
    {
        std::lock_guard<std::mutex> lock(g_testDirLock);
        if (!g_testProgramDir.empty())
            return g_testProgramDir;
    }
    const std::string path = KubrixModulePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash);
}

void KubrixSetProgramDirForTesting(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_testDirLock);
    g_testProgramDir = dir;
}

CKubrixExt::CKubrixExt()
{
    CKubrixModule::Lock();
}

CKubrixExt::~CKubrixExt()
{
    CKubrixModule::Unlock();
}

void CKubrixExt::Notify(const std::string& text, const std::string& caption)
{
    if (m_notifier) {
        m_notifier(text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

KHRESULT CKubrixExt::Initialize(const std::vector<std::string>& selection)
{
    m_szPicture = kPicture;
    m_paths.clear();
    for (const std::string& path : selection) {
        if (!path.empty())
            m_paths.push_back(path);
    }
    return m_paths.empty() ? K_E_INVALIDARG : K_S_OK;
}

KHRESULT CKubrixExt::QueryContextMenu(CKubrixMenu& menu, unsigned indexMenu, unsigned idCmdFirst,
                                      unsigned idCmdLast, unsigned flags)
{
    // No room in the caller's command range means no item, not a clash.
    if ((flags & CMF_DEFAULTONLY) || idCmdLast < idCmdFirst)
        return 0;
    const size_t pos = indexMenu < menu.items.size() ? indexMenu : menu.items.size();
    menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(pos),
                      CKubrixMenuItem{idCmdFirst, kItemText, m_szPicture});
    return 1;
}

KHRESULT CKubrixExt::GetCommandString(size_t, unsigned type, unsigned*, void* buffer, unsigned cch)
{
    if (!(type & 0x1) && !(type & 0x4))
        return K_E_INVALIDARG;
    if (buffer && cch > 0) {
        const size_t n = std::min<size_t>(std::strlen(kItemText), cch - 1);
        if (type == GCS_HELPTEXTA) {
            char* out = static_cast<char*>(buffer);
            std::memcpy(out, kItemText, n);
            out[n] = '\0';
        } else {
            char16_t* out = static_cast<char16_t*>(buffer);
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<char16_t>(kItemText[i]);
            out[n] = u'\0';
        }
    }
    return K_S_OK;
}

int CKubrixExt::WriteHandOffFile(const std::vector<std::string>& paths)
{
    m_szHandOffFile.clear();
    m_szDataDir = cv_data_dir::CorvantisDataDir();
    if (m_szDataDir.empty()) {
        Notify("Cannot find the home folder.", "Error");
        return 0;
    }

    // Each path goes as its bytes, whatever they are: "?", line breaks and
    // bytes that are not UTF-8 reach the editor as given. Only a NUL, which
    // no file name holds, cannot be carried. A relative name is the folder's
    // this process started in, never the editor's: it goes absolute, as the
    // editor's own command line does.
    const std::string folder = cv_hand_off::CurrentFolder();
    std::vector<std::string> entries;
    for (const std::string& path : paths) {
        const std::string absolute =
            path.find('\0') == std::string::npos ? cv_hand_off::AbsolutePath(path, folder) : std::string();
        if (absolute.empty()) {
            Notify("Cannot hand over \"" + path + "\".", "Error");
            continue;
        }
        entries.push_back(absolute);
    }
    std::string contents;
    if (entries.empty() || !cv_hand_off::EncodeEntries(entries, contents))
        return 0;

    // Before the editor's first start there is no data folder: it is made
    // here as the editor makes it. Then the file is written under a private
    // name and linked to its final name, which fails when the name exists:
    // the editor never sees a half-written file, and no other writer's file
    // is touched.
    if (!cv_data_dir::MakeFolders(m_szDataDir) || !cv_hand_off::Write(m_szDataDir, contents, m_szHandOffFile)) {
        Notify("Cannot write a file in \"" + m_szDataDir + "\": " + std::strerror(errno), "Error");
        return 0;
    }
    return 1;
}

KHRESULT CKubrixExt::InvokeCommand(const CKubrixInvoke& ci)
{
    if (ci.verb && *ci.verb != kItemText)
        return K_E_INVALIDARG;
    if (m_paths.empty())
        return K_S_OK;
    WriteHandOffFile(m_paths);

    const std::string dir = KubrixModuleDir();
    if (dir.empty() || dir[0] != '/') {
        // Never a "Corvantis" relative to the folder the user is browsing.
        m_szCommandLine.clear();
        Notify("Fail to run Corvantis: the folder of the Kubrix library is unknown.", "Corvantis");
        return K_S_OK;
    }
    const std::string program = dir + "/Corvantis";
    m_szCommandLine = "\"" + program + "\" DUMMY";
    const bool started = m_launcher ? m_launcher(program, {"DUMMY"}) : SpawnDetached(program, {"DUMMY"});
    if (!started)
        Notify("Fail to run Corvantis: " + m_szCommandLine, "Corvantis");
    return K_S_OK;
}
