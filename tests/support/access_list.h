#pragma once

// Files with a POSIX access list and a user attribute, as tests of the
// commands that replace a user's file build them (as root), and a child's
// way to drop one of its capabilities.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>

namespace access_list {

// A POSIX access list as the kernel stores it in system.posix_acl_access:
// version 2, then (tag, permissions, id) in the kernel's order.
enum : uint16_t { ACL_USER_OBJ_ = 1, ACL_USER_ = 2, ACL_GROUP_OBJ_ = 4, ACL_GROUP_ = 8, ACL_MASK_ = 16, ACL_OTHER_ = 32 };
struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
};
inline QByteArray AccessList(std::initializer_list<AclEntry> entries)
{
    QByteArray out;
    auto put = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return out;
}

inline QByteArray Attribute(const QString& path, const char* name)
{
    char buf[4096];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, buf, sizeof buf);
    return n < 0 ? QByteArray("(none)") : QByteArray(buf, int(n));
}

inline bool SetAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

constexpr uint32_t NO_ID = 0xFFFFFFFF;

// user::rw- user:1234:r-- group::--- mask::r-- other::---
inline QByteArray ReadableBy1234()
{
    return AccessList({{ACL_USER_OBJ_, 6, NO_ID},
                       {ACL_USER_, 4, 1234},
                       {ACL_GROUP_OBJ_, 0, NO_ID},
                       {ACL_MASK_, 4, NO_ID},
                       {ACL_OTHER_, 0, NO_ID}});
}

// setfacl -m u:nobody:rw on a file of mode 0640.
inline QByteArray GrantsNobody()
{
    return AccessList({{ACL_USER_OBJ_, 6, NO_ID},
                       {ACL_USER_, 6, 65534},
                       {ACL_GROUP_OBJ_, 4, NO_ID},
                       {ACL_MASK_, 6, NO_ID},
                       {ACL_OTHER_, 0, NO_ID}});
}

// Makes folder (mode 0777) and in it file holding text, owned by owner and
// group, of mode 0640 with the access list and "user.origin" = "lab-7";
// its path, or empty when a step failed.
inline QString MakeListedFile(const QString& folder, const QString& file, const QByteArray& text, uid_t owner,
                              gid_t group, const QByteArray& list)
{
    const QString path = folder + '/' + file;
    const QByteArray name = QFile::encodeName(path);
    QFile f(path);
    const bool ok = QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0
                    && f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush()
                    && ::chown(name.constData(), owner, group) == 0 && ::chmod(name.constData(), 0640) == 0
                    && SetAttribute(path, "system.posix_acl_access", list)
                    && SetAttribute(path, "user.origin", "lab-7");
    return ok ? path : QString();
}

// Whether a file at probe keeps a user attribute and an access list.
inline bool KeepsAttributes(const QString& probe)
{
    QFile f(probe);
    return f.open(QIODevice::WriteOnly) && SetAttribute(probe, "user.origin", "x")
           && SetAttribute(probe, "system.posix_acl_access", ReadableBy1234());
}

// Drops cap (CAP_CHOWN: root in a service or a container that may not give
// files away) from the calling thread's effective set; for a forked child.
inline bool DropCapability(int cap)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Takes cap back into the effective set from the permitted one, after
// DropCapability in the same thread.
inline bool RaiseCapability(int cap)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[cap / 32].effective |= data[cap / 32].permitted & (1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace access_list
