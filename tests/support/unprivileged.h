#pragma once

// Runs part of a test as a user without privileges. Tests run as root, and
// root reads every folder, so a folder of mode 0000 stops only another user:
// as root the work runs in a child process as uid and gid 65534 and sends
// its result back through a pipe; as anyone else it runs here.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr uid_t kUnprivilegedId = 65534;

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Runs fn without privileges and gives its result in out. False when no
// unprivileged user can be had (the caller skips).
inline bool RunUnprivileged(const std::function<QByteArray()>& fn, QByteArray& out)
{
    if (!RunningAsRoot()) {
        out = fn();
        return true;
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0 ||
            ::geteuid() == 0)
            ::_exit(77);
        const QByteArray result = fn();
        for (qsizetype done = 0; done < result.size();) {
            const ssize_t n = ::write(fds[1], result.constData() + done, size_t(result.size() - done));
            if (n <= 0)
                ::_exit(1);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    out.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program and arguments that run a command without privileges.
inline QStringList UnprivilegedCommand(const QStringList& command)
{
    if (!RunningAsRoot())
        return command;
    return QStringList{"setpriv", QString("--reuid=%1").arg(kUnprivilegedId), QString("--regid=%1").arg(kUnprivilegedId),
                       "--clear-groups"} +
           command;
}

// Whether the unprivileged user can list dir (a temporary folder below a
// private one cannot be reached, and the test then skips).
inline bool UnprivilegedCanReach(const QByteArray& dir)
{
    QByteArray answer;
    return RunUnprivileged([&dir] { return QByteArray(::access(dir.constData(), R_OK | X_OK) == 0 ? "yes" : "no"); },
                           answer) &&
           answer == "yes";
}
