#include "core/global_component.h"

#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstring>

namespace {

// Deeper folders than any path can name are left alone rather than risk
// the stack.
constexpr int kMaxFolderDepth = 2048;

// Deletes everything inside the open directory dirFd, never following a
// symbolic link: links are removed as links. Takes ownership of dirFd.
void DeleteContents(int dirFd, int depth)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    // Collect first: removing entries while reading the stream may skip some.
    QList<QByteArray> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.append(QByteArray(e->d_name));
    }
    const int fd = ::dirfd(dir);
    for (const QByteArray& name : names) {
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(fd, name.constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                if (depth < kMaxFolderDepth)
                    DeleteContents(sub, depth + 1);
                else
                    ::close(sub);
            }
            ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.constData(), 0);
        }
    }
    ::closedir(dir);
}

// One path component of an archive entry is acceptable when it is not
// empty, ".", or "..".
bool IsPlainComponent(const QByteArray& c)
{
    return !c.isEmpty() && c != "." && c != "..";
}

// Splits an entry name into components, refusing absolute names, drive
// prefixes and "..". Both separators count, since archives made on other
// systems may use a backslash. A trailing separator marks a folder.
bool SplitEntryName(const char* name, QList<QByteArray>& parts, bool& isFolder)
{
    if (!name || !*name)
        return false;
    QByteArray n(name);
    n.replace('\\', '/');
    if (n.startsWith('/'))
        return false;
    if (n.size() >= 2 && n[1] == ':')
        return false;
    isFolder = n.endsWith('/');
    parts.clear();
    for (const QByteArray& c : n.split('/')) {
        if (c.isEmpty() || c == ".")
            continue;
        if (!IsPlainComponent(c) || c.contains('\0'))
            return false;
        parts.append(c);
    }
    return !parts.isEmpty();
}

// Opens (creating when missing) the folder parts[0..count) below baseFd,
// refusing to pass through a symbolic link. Returns a descriptor or -1.
int OpenFolderChain(int baseFd, const QList<QByteArray>& parts, qsizetype count)
{
    int fd = ::dup(baseFd);
    for (qsizetype i = 0; fd >= 0 && i < count; ++i) {
        ::mkdirat(fd, parts[i].constData(), 0755);
        const int next = ::openat(fd, parts[i].constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

bool ExtractEntry(zip_t* archive, zip_uint64_t index, int folderFd,
                  const QList<QByteArray>& parts)
{
    const int parentFd = OpenFolderChain(folderFd, parts, parts.size() - 1);
    if (parentFd < 0)
        return false;
    ScopedFd parent(parentFd);
    zip_file_t* in = ::zip_fopen_index(archive, index, 0);
    if (!in)
        return false;
    // Never write through a name that exists: it may be a hard link to a
    // file outside the destination. The old name goes (a folder stays and
    // the entry is skipped) and the file is made anew.
    ::unlinkat(parent.get(), parts.last().constData(), 0);
    const int out = ::openat(parent.get(), parts.last().constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        ::zip_fclose(in);
        return false;
    }
    ScopedFd outFd(out);
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = ::zip_fread(in, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(outFd.get(), buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::zip_fclose(in);
    return outFd.close() && ok;
}

bool IsLinkEntry(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (::zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    return opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

QString CharWidthsPath()
{
    return g_szDataDir + QStringLiteral("/FONT_WIDTH.DATA");
}

} // namespace

int CGlobalComponent::DeleteDirectory(const QString& path)
{
    QByteArray native = PathToNative(path);
    // A trailing "/" makes open() resolve a final symbolic link despite
    // O_NOFOLLOW, so the link's target would be emptied.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    if (native.isEmpty())
        return 0;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DeleteContents(fd, 0);
    return ::rmdir(native.constData()) == 0 ? 1 : 0;
}

int CGlobalComponent::ShellUnzip(const QString& archivePath, const QString& destinationPath, int* pbOpened)
{
    if (pbOpened)
        *pbOpened = 0;
    const QByteArray zipName = PathToNative(archivePath);
    const QByteArray destName = PathToNative(destinationPath);
    const int destFd = ::open(destName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (destFd < 0)
        return 0;
    ScopedFd dest(destFd);
    int error = 0;
    zip_t* archive = ::zip_open(zipName.constData(), ZIP_RDONLY, &error);
    if (!archive)
        return 0;
    if (pbOpened)
        *pbOpened = 1;
    const zip_int64_t count = ::zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* name = ::zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        QList<QByteArray> parts;
        bool isFolder = false;
        if (!SplitEntryName(name, parts, isFolder) || IsLinkEntry(archive, index))
            continue;
        if (isFolder) {
            const int fd = OpenFolderChain(dest.get(), parts, parts.size());
            if (fd >= 0)
                ::close(fd);
        } else {
            ExtractEntry(archive, index, dest.get(), parts);
        }
    }
    ::zip_discard(archive);
    return count > 0 ? 1 : 0;
}

int CGlobalComponent::LoadCharWidths(int* widths)
{
    QByteArray data;
    if (!widths || !ReadWholeFile(CharWidthsPath(), data))
        return 0;
    const char* p = data.constData();
    const char* end = p + data.size();
    for (int i = 0; i < CHAR_WIDTH_COUNT; ++i) {
        const char* bar = static_cast<const char*>(std::memchr(p, '|', end - p));
        if (!bar)
            return 0;
        // Read like atoi: blanks, a sign, digits; anything else ends it.
        const char* q = p;
        while (q < bar && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n'))
            ++q;
        bool negative = false;
        if (q < bar && (*q == '+' || *q == '-'))
            negative = *q++ == '-';
        long long v = 0;
        while (q < bar && *q >= '0' && *q <= '9' && v <= 1000)
            v = v * 10 + (*q++ - '0');
        if (negative)
            v = -v;
        if (v < 0 || v > 1000)
            return 0;
        widths[i] = static_cast<int>(v);
        p = bar + 1;
    }
    return 1;
}

int CGlobalComponent::SaveCharWidths(const int* widths)
{
    if (!widths)
        return 0;
    QByteArray text;
    text.reserve(CHAR_WIDTH_COUNT * 4);
    for (int i = 0; i < CHAR_WIDTH_COUNT; ++i) {
        text += QByteArray::number(widths[i]);
        text += '|';
    }
    if (text.size() > 1000000)
        return 0;
    return ReplaceFileAtomically(CharWidthsPath(), text, 0644) ? 1 : 0;
}
