#include "platform/file_lease.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct Entry {
    FileLease::BreakFn onBreak;
    bool bBreaking = false;
};

std::mutex g_mutex;
std::condition_variable g_done;
std::map<int, Entry> g_entries;
std::once_flag g_started;
int g_pipe[2] = {-1, -1};
bool g_bReady = false;
// A forked child has no lease thread: it takes no leases.
pid_t g_startedIn = 0;
// The lease thread, which the signals are sent to: any other thread may sit
// in a call that runs no handler until it returns (the one that opened the
// file for writing, say).
pid_t g_watcher = 0;

int LeaseSignal()
{
    return SIGRTMIN + 5;
}

// Only hands the descriptor on: the work is done on the lease thread.
void OnLeaseSignal(int, siginfo_t* info, void*)
{
    const int saved = errno;
    const int fd = info->si_fd;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &fd, sizeof fd);
    errno = saved;
}

void HandleBreak(int fd)
{
    FileLease::BreakFn onBreak;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_entries.find(fd);
        // A late signal for a descriptor let go of, or one reused for a
        // file whose lease nobody is breaking.
        if (it == g_entries.end() || it->second.bBreaking || ::fcntl(fd, F_GETLEASE) == F_RDLCK)
            return;
        it->second.bBreaking = true;
        onBreak = it->second.onBreak;
    }
    const bool bEnded = onBreak && onBreak(fd);
    // The writer goes on once the lease is gone: by then fd is free for a
    // new lease.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!bEnded)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    g_entries.erase(fd);
    g_done.notify_all();
}

// Signals sent to this thread stay blocked here and are read from a
// signalfd, so no handler has to run on it; one that went to the process
// reaches it through the handler and the pipe.
void Watch(std::promise<pid_t>* pTid)
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, LeaseSignal());
    ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    const int sfd = ::signalfd(-1, &mask, SFD_CLOEXEC);
    pTid->set_value(sfd >= 0 ? ::gettid() : 0);
    for (;;) {
        struct pollfd fds[2] = {{g_pipe[0], POLLIN, 0}, {sfd, POLLIN, 0}};
        if (::poll(fds, sfd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents & POLLIN) {
            struct signalfd_siginfo info;
            if (::read(sfd, &info, sizeof info) == ssize_t(sizeof info))
                HandleBreak(info.ssi_fd);
        }
        if (fds[0].revents & POLLIN) {
            int fd = -1;
            if (::read(g_pipe[0], &fd, sizeof fd) == ssize_t(sizeof fd))
                HandleBreak(fd);
        }
    }
}

void Start()
{
    if (::pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    // A burst of breaks must never stall the handler.
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa = {};
    sa.sa_sigaction = OnLeaseSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(LeaseSignal(), &sa, nullptr) != 0)
        return;
    std::promise<pid_t> tid;
    std::future<pid_t> started = tid.get_future();
    std::thread(Watch, &tid).detach();
    g_watcher = started.get();
    g_startedIn = ::getpid();
    g_bReady = true;
}

}  // namespace

namespace FileLease {

bool Hold(int fd, BreakFn onBreak)
{
    std::call_once(g_started, Start);
    if (!g_bReady || fd < 0 || ::getpid() != g_startedIn)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_entries.count(fd))
        return false;
    // The signal carries the descriptor, so the thread knows whose lease
    // is wanted.
    if (::fcntl(fd, F_SETSIG, LeaseSignal()) != 0)
        return false;
    g_entries[fd] = Entry{std::move(onBreak)};
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        const int saved = errno;
        g_entries.erase(fd);
        errno = saved;
        return false;
    }
    // Taking the lease made the process the owner; a break before this
    // line reaches the handler on whichever thread, and the pipe all the same.
    if (g_watcher) {
        const struct f_owner_ex owner = {F_OWNER_TID, g_watcher};
        ::fcntl(fd, F_SETOWN_EX, &owner);
    }
    return true;
}

void Release(int fd)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_done.wait(lock, [fd] {
        auto it = g_entries.find(fd);
        return it == g_entries.end() || !it->second.bBreaking;
    });
    auto it = g_entries.find(fd);
    if (it == g_entries.end())
        return;
    // A forked child shares the parent's open file, and with it the lease.
    if (::getpid() == g_startedIn)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    g_entries.erase(it);
}

}  // namespace FileLease
