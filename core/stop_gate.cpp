/*
 * Lets a job wait while the user is asked whether to stop it, and settles whether the question or
 * the job's final step comes first. Both sides test and set their flags under the gate's mutex, so
 * a question cannot open once the job has passed. The cancel flag lives outside the gate and must
 * be raised before the question is closed.
 */
#include "core/stop_gate.h"

#include "platform/app_services.h"
#include "platform/no_destructor.h"

#include <utility>

namespace {

std::mutex g_gateHookMutex;
NoDestructor<std::function<void(bool)>> g_gateHookStorage;
std::function<void(bool)>& g_gateHook = *g_gateHookStorage;
thread_local CStopGate* t_pThreadGate = nullptr;

void CallGateHook(bool bWaiting)
{
    std::function<void(bool)> hook;
    {
        // Copied so that the hook runs without this mutex and may itself replace the hook.
        std::lock_guard lock(g_gateHookMutex);
        hook = g_gateHook;
    }
    if (hook)
        hook(bWaiting);
}

} // namespace

bool CStopGate::BeginStopQuestion()
{
    std::lock_guard lock(m_gateMutex);
    if (m_bPastNoReturn.load())
        return false;
    m_bQuestionOpen.store(true);
    return true;
}

void CStopGate::EndStopQuestion()
{
    {
        // Cleared under the mutex so that a waiter between its test and its sleep cannot miss the
        // wake-up.
        std::lock_guard lock(m_gateMutex);
        m_bQuestionOpen.store(false);
    }
    m_gateAnswered.notify_all();
}

bool CStopGate::WaitForStopAnswer()
{
    // Checked at every hit of a long job: no lock while nothing is asked.
    if (m_bQuestionOpen.load()) {
        CallGateHook(true);
        std::unique_lock lock(m_gateMutex);
        m_gateAnswered.wait(lock, [this] { return !m_bQuestionOpen.load(); });
    }
    return IsCancelRequested() != 0;
}

bool CStopGate::PassPointOfNoReturn()
{
    CallGateHook(false);
    std::unique_lock lock(m_gateMutex);
    if (m_bQuestionOpen.load()) {
        // Released for the hook, which could otherwise deadlock by opening or closing the
        // question; the wait then tests the flag again.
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

CStopGate::Pass CStopGate::TryPassPointOfNoReturn()
{
    CallGateHook(false);
    std::lock_guard lock(m_gateMutex);
    if (m_bQuestionOpen.load())
        return Pass::Asked;
    if (IsCancelRequested())
        return Pass::Stopped;
    m_bPastNoReturn.store(true);
    return Pass::Passed;
}

CStopGate* CStopGate::ForThisThread() { return t_pThreadGate; }

// Keeping the old pointer lets scopes nest; they must end on the same thread, in reverse order.
ScopedThreadStopGate::ScopedThreadStopGate(CStopGate* pGate) : m_pOld(t_pThreadGate) { t_pThreadGate = pGate; }

ScopedThreadStopGate::~ScopedThreadStopGate() { t_pThreadGate = m_pOld; }

void CStopGate::SetStopGateHookForTests(std::function<void(bool)> hook)
{
    std::lock_guard lock(g_gateHookMutex);
    g_gateHook = std::move(hook);
}
