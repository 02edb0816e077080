#include "shellext/kubrix_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <strings.h>

#include "platform/data_dir.h"

namespace {

constexpr KHRESULT kAccessDenied = static_cast<int32_t>(0x80070005u);
const char kEntryName[] = "/kio/servicemenus/Corvantis.desktop";

std::atomic<long> g_lockCount{0};
std::atomic<bool> g_perUser{false};
std::mutex g_rootLock;
std::string g_systemRoot;

KHRESULT FromErrno(int err)
{
    return err == EACCES || err == EPERM ? kAccessDenied : static_cast<int32_t>(0x80070000u | (err & 0xFFFF));
}

// Creates the folder and its missing parents; existing ones are fine.
bool MakeFolders(const std::string& path, mode_t mode)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    if (errno != ENOENT)
        return false;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), mode))
        return false;
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

// One argument of an Exec line: quoted, with the characters the quoting
// rules reserve escaped, then escaped again as a string value.
std::optional<std::string> ExecArgument(const std::string& arg)
{
    std::string quoted = "\"";
    for (char c : arg) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

bool WriteFileAtomically(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = ::fchmod(fd, 0644) == 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    const int err = errno;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        const int renameErr = ok ? errno : err;
        ::unlink(tmp.c_str());
        errno = renameErr;
        return false;
    }
    return true;
}

}  // namespace

long CKubrixModule::Lock()
{
    return ++g_lockCount;
}

long CKubrixModule::Unlock()
{
    return --g_lockCount;
}

long CKubrixModule::GetLockCount()
{
    return g_lockCount.load();
}

bool CKubrixModule::PerUser()
{
    return g_perUser.load();
}

void CKubrixModule::SetPerUser(bool perUser)
{
    g_perUser = perUser;
}

void KubrixSetSystemRootForTesting(const std::string& root)
{
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_systemRoot = root;
}

std::string KubrixEntryPath(bool perUser)
{
    if (perUser) {
        const std::string base = cv_data_dir::DataHome();
        return base.empty() ? std::string() : cv_data_dir::TidyPath(base) + kEntryName;
    }
    std::lock_guard<std::mutex> lock(g_rootLock);
    return g_systemRoot + "/usr/share" + kEntryName;
}

std::string KubrixEntryText(const std::string& modulePath)
{
    const size_t slash = modulePath.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : modulePath.substr(0, slash);
    const std::optional<std::string> exec = ExecArgument(dir + "/kubrix-open");
    if (!exec)
        return {};
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "MimeType=all/allfiles;\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "Actions=Corvantis;\n"
           "X-Kubrix-Class={EE15E9DD-F916-4743-B090-67F8138654D8}\n"
           "\n"
           "[Desktop Action Corvantis]\n"
           "Name=Corvantis\n"
           "Icon=text-x-generic\n"
           "Exec=" + *exec + " %F\n";
}

KHRESULT CKubrixModule::RegisterServer(bool)
{
    const std::string path = KubrixEntryPath(PerUser());
    const std::string text = KubrixEntryText(KubrixModulePath());
    if (path.empty() || text.empty())
        return K_E_FAIL;
    // An old entry is removed before the new one is written.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return FromErrno(errno);
    const size_t slash = path.rfind('/');
    if (!MakeFolders(path.substr(0, slash), 0755))
        return FromErrno(errno);
    if (!WriteFileAtomically(path, text))
        return FromErrno(errno);
    return K_S_OK;
}

KHRESULT CKubrixModule::UnregisterServer(bool)
{
    const std::string path = KubrixEntryPath(PerUser());
    if (path.empty())
        return K_E_FAIL;
    // The folders stay: other programs' entries live there too.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return FromErrno(errno);
    return K_S_OK;
}

extern "C" {

KHRESULT DllCanUnloadNow()
{
    return CKubrixModule::GetLockCount() == 0 ? K_S_OK : K_S_FALSE;
}

KHRESULT DllRegisterServer()
{
    return CKubrixModule::RegisterServer(true);
}

KHRESULT DllUnregisterServer()
{
    return CKubrixModule::UnregisterServer(true);
}

KHRESULT DllInstall(int install, const char* cmdLine)
{
    if (cmdLine && ::strcasecmp(cmdLine, "user") == 0)
        CKubrixModule::SetPerUser(true);
    if (!install)
        return CKubrixModule::UnregisterServer(true);
    const KHRESULT hr = CKubrixModule::RegisterServer(true);
    if (hr != K_S_OK)
        CKubrixModule::UnregisterServer(true);
    return hr;
}

}  // extern "C"
