#pragma once

// Runs a Python server script for a test in its own process group, with
// Debian's /usr/bin/python3. The script prints the port it listens on as
// its first line and ends when its stdin closes, so a test that dies takes
// its peer with it. Stopped or killed by process id, never by name.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Runs argv[0] (searched on PATH) with stdout and stderr to outputPath (or
// /dev/null) and waits for it; its exit status, or -1 when it cannot start.
inline int RunProgram(const QStringList& argv, const QString& outputPath = {})
{
    std::vector<QByteArray> args;
    for (const QString& a : argv)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> ptrs;
    for (QByteArray& a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    const QByteArray out = outputPath.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(outputPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PythonPeer {
public:
    PythonPeer() = default;
    ~PythonPeer() { Stop(); }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    // Starts the script with args; its stderr goes to stderrPath. False with
    // error when it cannot start or prints no port within waitMs.
    bool Start(const QString& script, const QStringList& args, const QString& stderrPath, QString& error,
               int waitMs = 30000)
    {
        Stop();
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            error = QStringLiteral("pipe failed");
            return false;
        }
        std::vector<QByteArray> argv{"/usr/bin/python3", QFile::encodeName(script)};
        for (const QString& a : args)
            argv.push_back(QFile::encodeName(a));
        std::vector<char*> ptrs;
        for (QByteArray& a : argv)
            ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
        const QByteArray errPath = QFile::encodeName(stderrPath);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // The test's own sockets stay out of the peer: a copy would keep a
        // connection open that the test closed.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const int rc = posix_spawn(&m_pid, ptrs[0], &actions, &attr, ptrs.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        if (rc != 0) {
            m_pid = -1;
            error = QStringLiteral("cannot start /usr/bin/python3");
            Stop();
            return false;
        }
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_stdout, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                error = QStringLiteral("the peer printed no port in time");
                break;
            }
            char buf[64];
            const ssize_t n = read(m_stdout, buf, sizeof buf);
            if (n <= 0) {
                error = QStringLiteral("the peer ended before listening");
                break;
            }
            line.append(buf, n);
        }
        m_port = line.find('\n') == std::string::npos ? 0 : std::atoi(line.c_str());
        if (m_port <= 0) {
            QFile err(stderrPath);
            if (err.open(QIODevice::ReadOnly))
                error += QStringLiteral(": ") + QString::fromUtf8(err.readAll().right(2000));
            Stop();
            return false;
        }
        return true;
    }

    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0; }

    // Asks the peer to end (stdin closed, SIGTERM to its group) and waits at
    // most graceMs before killing it.
    void Stop(int graceMs = 5000)
    {
        CloseFds();
        if (m_pid <= 0)
            return;
        kill(-m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Kill();
    }

    // Kills the peer's group at once (a server that dies mid-transfer).
    void Kill()
    {
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        CloseFds();
    }

private:
    void CloseFds()
    {
        if (m_stdin >= 0)
            close(m_stdin);
        if (m_stdout >= 0)
            close(m_stdout);
        m_stdin = m_stdout = -1;
    }

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_port = 0;
};
