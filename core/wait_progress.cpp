/*
 * Settles the order between a question about stopping and the job it would stop. A question can
 * open only before the job passes its point of no return, and the job passes it only while no
 * question is open and no cancel is requested. Both decisions are made under m_gateMutex, so
 * neither can slip in between the other's test and store. Each BeginStopQuestion that answers true
 * needs an EndStopQuestion, or the waiting job never wakes.
 */
#include "core/wait_progress.h"

#include "platform/app_services.h"

#include <utility>

namespace {

std::mutex g_gateHookMutex;
std::function<void(bool)> g_gateHook;

void CallGateHook(bool bWaiting)
{
    // The hook is called on a copy, outside the mutex, so it may itself replace the hook without a
    // deadlock.
    std::function<void(bool)> hook;
    {
        std::lock_guard lock(g_gateHookMutex);
        hook = g_gateHook;
    }
    if (hook)
        hook(bWaiting);
}

} // namespace

bool CWaitingProgress::BeginStopQuestion()
{
    std::lock_guard lock(m_gateMutex);
    if (m_bPastNoReturn.load())
        return false;
    m_bQuestionOpen.store(true);
    return true;
}

void CWaitingProgress::EndStopQuestion()
{
    {
        std::lock_guard lock(m_gateMutex);
        m_bQuestionOpen.store(false);
    }
    m_gateAnswered.notify_all();
}

bool CWaitingProgress::WaitForStopAnswer()
{
    // Checked at every hit of a long job: no lock while nothing is asked.
    if (m_bQuestionOpen.load()) {
        CallGateHook(true);
        std::unique_lock lock(m_gateMutex);
        m_gateAnswered.wait(lock, [this] { return !m_bQuestionOpen.load(); });
    }
    return IsCancelRequested() != 0;
}

bool CWaitingProgress::PassPointOfNoReturn()
{
    CallGateHook(false);
    std::unique_lock lock(m_gateMutex);
    if (m_bQuestionOpen.load()) {
        // The gate is unlocked for the hook, so that the hook may call EndStopQuestion; the wait
        // tests the flag again afterwards.
        lock.unlock();
        CallGateHook(true);
        lock.lock();
        m_gateAnswered.wait(lock, [this] { return !m_bQuestionOpen.load(); });
    }
    if (IsCancelRequested())
        return false;
    m_bPastNoReturn.store(true);
    return true;
}

void CWaitingProgress::SetStopGateHookForTests(std::function<void(bool)> hook)
{
    std::lock_guard lock(g_gateHookMutex);
    g_gateHook = std::move(hook);
}
