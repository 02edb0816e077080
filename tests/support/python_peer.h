#pragma once

// Runs a peer script for the remote tests with Debian's /usr/bin/python3
// (another python3 may come first on PATH) in its own process group. The
// script prints "PORT <n>" once it listens; it should end when its standard
// input closes, so a test that dies leaves no server behind. Stop and Kill
// signal the group by its id and reap the process.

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
#include <thread>
#include <vector>

// Runs a tool that ends by itself (openssl) and gives its standard output;
// false when it cannot run or fails.
inline bool RunTool(const QStringList& argv, QByteArray* pOutput = nullptr)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<QByteArray> args;
    for (const QString& a : argv)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> pointers;
    for (QByteArray& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray output;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    if (pOutput)
        *pOutput = output;
    return true;
}

// Runs a tool that ends by itself and writes its standard output to
// outputPath (when given); 0 when it ran and succeeded, else 1.
inline int RunProgram(const QStringList& argv, const QString& outputPath = {})
{
    QByteArray output;
    if (!RunTool(argv, &output))
        return 1;
    if (!outputPath.isEmpty()) {
        QFile f(outputPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(output) != output.size())
            return 1;
    }
    return 0;
}

class PythonPeer {
public:
    PythonPeer() = default;
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;
    ~PythonPeer() { Kill(); }

    // Starts the script; its standard error goes to stderrPath. True once it
    // printed its port; otherwise false with Error() (its standard error
    // included) and nothing left running.
    bool Start(const QString& script, const QStringList& args, const QString& stderrPath, int timeoutMs = 30000)
    {
        Kill();
        m_error.clear();
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return Fail(QStringLiteral("pipe failed"));
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return Fail(QStringLiteral("pipe failed"));
        }
        const QByteArray errPath = QFile::encodeName(stderrPath);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigset_t defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        std::vector<QByteArray> argv{QByteArrayLiteral("/usr/bin/python3"), QFile::encodeName(script)};
        for (const QString& a : args)
            argv.push_back(a.toUtf8());
        std::vector<char*> pointers;
        for (QByteArray& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, "/usr/bin/python3", &actions, &attr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(in[0]);
        ::close(out[1]);
        if (spawned != 0) {
            m_pid = -1;
            ::close(in[1]);
            ::close(out[0]);
            return Fail(QStringLiteral("cannot start /usr/bin/python3"));
        }
        m_stdin = in[1];
        m_stdout = out[0];

        QByteArray line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!line.contains('\n')) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now());
            pollfd p{m_stdout, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char c;
            if (::read(m_stdout, &c, 1) != 1)
                break;
            line += c;
        }
        if (line.startsWith("PORT ")) {
            m_port = line.mid(5).trimmed().toInt();
            if (m_port > 0)
                return true;
        }
        Kill();
        QFile err(stderrPath);
        err.open(QIODevice::ReadOnly);
        return Fail(QStringLiteral("the peer did not start: ") + QString::fromUtf8(line + err.readAll()));
    }

    // Ends the peer by closing its input; kills its group when it has not
    // ended within a few seconds.
    void Stop()
    {
        CloseInput();
        for (int i = 0; i < 100 && m_pid > 0; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Kill();
    }

    // SIGKILL to the peer's process group (as a crash would end it).
    void Kill()
    {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        CloseInput();
    }

    bool Running() const { return m_pid > 0; }
    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    QString Error() const { return m_error; }

private:
    bool Fail(const QString& text)
    {
        m_error = text;
        return false;
    }

    void CloseInput()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_stdout >= 0)
            ::close(m_stdout);
        m_stdin = -1;
        m_stdout = -1;
    }

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_port = 0;
    QString m_error;
};
