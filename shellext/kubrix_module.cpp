#include "shellext/kubrix_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "platform/data_dir.h"
#include "platform/no_destructor.h"

namespace {

constexpr KHRESULT kAccessDenied = static_cast<int32_t>(0x80070005u);

std::atomic<long> g_lockCount{0};
std::atomic<bool> g_perUser{false};
std::mutex g_lock;          // guards the two below
NoDestructor<std::string> g_systemRootStorage;
std::string& g_systemRoot = *g_systemRootStorage;
NoDestructor<std::string> g_lastErrorStorage;
std::string& g_lastError = *g_lastErrorStorage;

KHRESULT FromErrno(int err)
{
    return err == EACCES || err == EPERM ? kAccessDenied : static_cast<int32_t>(0x80070000u | (err & 0xFFFF));
}

// Records why registration failed and returns the error code.
KHRESULT Fail(const std::string& what, int err)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_lastError = what + ": " + std::strerror(err);
    return FromErrno(err);
}

const char* RelativePath(KubrixEntryKind kind)
{
    switch (kind) {
    case KubrixEntryKind::Gnome:
        return "/nautilus-python/extensions/Corvantis.py";
    case KubrixEntryKind::Nemo:
        return "/nemo/actions/Corvantis.nemo_action";
    case KubrixEntryKind::Kde:
        break;
    }
    return "/kio/servicemenus/Corvantis.desktop";
}

// Creates the folder and its missing parents with exactly the mode given
// (whatever the umask); existing ones are left as they are.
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
    if (::mkdir(path.c_str(), mode) != 0)
        return errno == EEXIST;
    return ::chmod(path.c_str(), mode) == 0;
}

bool HasControlCharacter(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A string value of a desktop or key file: backslashes doubled.
std::string KeyFileValue(const std::string& text)
{
    std::string value;
    for (char c : text) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

// The program as the first word of an Exec line: between the quotes, each
// character as escape writes it and "%" doubled (both kinds of line expand
// "%" codes), then as a key-file string value.
std::string ExecProgram(const std::string& program, char quote, std::string (*escape)(char))
{
    std::string quoted(1, quote);
    for (char c : program)
        quoted += c == '%' ? std::string("%%") : escape(c);
    return KeyFileValue(quoted + quote);
}

// Inside a desktop entry's double quotes, the characters the quoting rules
// reserve take a backslash.
std::string DesktopQuoted(char c)
{
    if (c == '"' || c == '`' || c == '$' || c == '\\')
        return std::string{'\\', c};
    return std::string(1, c);
}

// Nemo splits its Exec line as a shell would (without running one): inside
// single quotes only the quote needs care, as '\''.
std::string ShellSingleQuoted(char c)
{
    return c == '\'' ? std::string("'\\''") : std::string(1, c);
}

// A Python bytes literal holding exactly these bytes.
std::string PythonBytes(const std::string& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string literal = "b'";
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\' && c != '\'') {
            literal += c;
        } else {
            literal += "\\x";
            literal += kHex[u >> 4];
            literal += kHex[u & 0xF];
        }
    }
    return literal + "'";
}

// The entries' fixed lines; the Exec line follows.
const char kKdeEntry[] = R"([Desktop Entry]
Type=Service
Name=Corvantis
MimeType=all/allfiles;
X-KDE-ServiceTypes=KonqPopupMenu/Plugin
Actions=Corvantis;
X-Kubrix-Class={EE15E9DD-F916-4743-B090-67F8138654D8}

[Desktop Action Corvantis]
Name=Corvantis
Icon=text-x-generic
)";

const char kNemoEntry[] = R"([Nemo Action]
Name=Corvantis
Comment=Corvantis
Icon-Name=text-x-generic
Selection=notnone
Extensions=nodirs;
Quote=single
X-Kubrix-Class={EE15E9DD-F916-4743-B090-67F8138654D8}
)";

std::string GnomeText(const std::string& program)
{
    return "# The Corvantis entry of GNOME Files (nautilus-python), written by\n"
           "# kubrix-register. The selected files go to kubrix-open as an argument\n"
           "# list; no shell sees them.\n"
           "import os\n"
           "import subprocess\n"
           "import threading\n"
           "\n"
           "from gi.repository import GObject, Nautilus\n"
           "\n"
           "KUBRIX_OPEN = os.fsdecode(" + PythonBytes(program) + ")\n"
           "\n"
           "\n"
           "def _local_files(files):\n"
           "    paths = []\n"
           "    for f in files:\n"
           "        if f.is_directory():\n"
           "            continue\n"
           "        location = f.get_location()\n"
           "        path = location.get_path() if location is not None else None\n"
           "        if path:\n"
           "            paths.append(path)\n"
           "    return paths\n"
           "\n"
           "\n"
           "class CorvantisMenuProvider(GObject.GObject, Nautilus.MenuProvider):\n"
           "    def get_file_items(self, *args):\n"
           "        # Nautilus 43 and later pass (files), earlier ones (window, files).\n"
           "        paths = _local_files(args[-1])\n"
           "        if not paths:\n"
           "            return []\n"
           "        item = Nautilus.MenuItem(name='Corvantis::Open', label='Corvantis',\n"
           "                                 tip='Corvantis')\n"
           "        item.connect('activate', self._activate, paths)\n"
           "        return [item]\n"
           "\n"
           "    def _activate(self, item, paths):\n"
           "        child = subprocess.Popen([KUBRIX_OPEN] + paths, close_fds=True)\n"
           "        threading.Thread(target=child.wait, daemon=True).start()\n";
}

bool WriteFileAtomically(const std::string& path, const std::string& text, mode_t mode)
{
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = ::fchmod(fd, mode) == 0;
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

// Removes the entries that exist; the folders stay (other programs' entries
// live there too). Stops at the first failure.
KHRESULT RemoveEntries(bool perUser)
{
    for (KubrixEntryKind kind : kKubrixEntryKinds) {
        const std::string path = KubrixEntryPath(perUser, kind);
        if (path.empty())
            return Fail("Cannot find the home folder", ENOENT);
        // No such file, or a folder on its way that is not one: no entry.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
            return Fail("Cannot remove " + path, errno);
    }
    return K_S_OK;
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
    std::lock_guard<std::mutex> lock(g_lock);
    g_systemRoot = root;
}

std::string KubrixLastError()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lastError;
}

std::string KubrixEntryPath(bool perUser, KubrixEntryKind kind)
{
    if (perUser) {
        const std::string base = cv_data_dir::DataHome();
        return base.empty() ? std::string() : cv_data_dir::TidyPath(base) + RelativePath(kind);
    }
    // /usr/share belongs to the package manager.
    std::lock_guard<std::mutex> lock(g_lock);
    return g_systemRoot + "/usr/local/share" + RelativePath(kind);
}

unsigned KubrixEntryMode(bool perUser, KubrixEntryKind kind)
{
    // KDE refuses a service menu outside its system folders unless it is
    // executable.
    return perUser && kind == KubrixEntryKind::Kde ? 0755 : 0644;
}

std::string KubrixEntryText(const std::string& modulePath, KubrixEntryKind kind)
{
    const size_t slash = modulePath.rfind('/');
    if (slash == std::string::npos || modulePath[0] != '/')
        return {};
    const std::string program = modulePath.substr(0, slash) + "/kubrix-open";
    // A line break would end the line early; no entry is better than that.
    if (HasControlCharacter(program))
        return {};
    switch (kind) {
    case KubrixEntryKind::Gnome:
        return GnomeText(program);
    case KubrixEntryKind::Nemo:
        return kNemoEntry + ("Exec=" + ExecProgram(program, '\'', ShellSingleQuoted)) + " %F\n";
    case KubrixEntryKind::Kde:
        break;
    }
    return kKdeEntry + ("Exec=" + ExecProgram(program, '"', DesktopQuoted)) + " %F\n";
}

KHRESULT CKubrixModule::RegisterServer(bool)
{
    const bool perUser = PerUser();
    const std::string module = KubrixModulePath();
    // Old entries are removed before the new ones are written.
    const KHRESULT removed = RemoveEntries(perUser);
    if (removed != K_S_OK)
        return removed;
    for (KubrixEntryKind kind : kKubrixEntryKinds) {
        const std::string path = KubrixEntryPath(perUser, kind);
        const std::string text = KubrixEntryText(module, kind);
        if (text.empty())
            return Fail("Cannot write the folder \"" + module + "\" into a command line", EINVAL);
        const std::string folder = path.substr(0, path.rfind('/'));
        // The base-directory rules ask for private folders under the home.
        if (!MakeFolders(folder, perUser ? 0700 : 0755))
            return Fail("Cannot create " + folder, errno);
        if (!WriteFileAtomically(path, text, KubrixEntryMode(perUser, kind)))
            return Fail("Cannot write " + path, errno);
    }
    return K_S_OK;
}

KHRESULT CKubrixModule::UnregisterServer(bool)
{
    return RemoveEntries(PerUser());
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
    if (hr != K_S_OK) {
        // Undo what was written; the reason reported stays the first one.
        const std::string reason = KubrixLastError();
        CKubrixModule::UnregisterServer(true);
        std::lock_guard<std::mutex> lock(g_lock);
        g_lastError = reason;
    }
    return hr;
}

}  // extern "C"
