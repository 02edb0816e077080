#pragma once

// A Stop answered late, through the real waiting-progress dialog: the
// worker holds at its point of no return until the stop question is up,
// the question is answered Yes once the worker waits for the answer, and
// Cancel is clicked once the worker stands at the point and the dialog is
// up. Start() before each command, Stop() after it; the hooks go with the
// driver.

#include "core/ui/dlg_waiting_progress.h"
#include "core/wait_progress.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class LateStopDriver {
public:
    LateStopDriver()
    {
        CWaitingProgress::SetStopGateHookForTests([this](bool bWaits) {
            if (bWaits) {
                m_bWaiting = true;
                return;
            }
            m_bAtPoint = true;
            std::unique_lock lock(m_mutex);
            m_asked.wait_for(lock, std::chrono::minutes(2), [this] { return m_bAsked; });
        });
        SetMessageBoxHandler([this](const QString& strText, const QString&, unsigned) {
            questions << strText;
            {
                std::lock_guard lock(m_mutex);
                m_bAsked = true;
            }
            m_asked.notify_all();
            EXPECT_TRUE(QTest::qWaitFor([this] { return m_bWaiting.load(); }, 60000));
            return IDYES;
        });
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* pDialog = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget());
            if (m_bClicked || !m_bAtPoint.load() || !pDialog || !pDialog->isVisible())
                return;
            m_bClicked = true;
            pDialog->findChild<QPushButton*>("cancelButton")->click();
        });
    }
    ~LateStopDriver()
    {
        CWaitingProgress::SetStopGateHookForTests({});
        SetMessageBoxHandler({});
    }

    void Start()
    {
        questions.clear();
        {
            std::lock_guard lock(m_mutex);
            m_bAsked = false;
        }
        m_bAtPoint = false;
        m_bWaiting = false;
        m_bClicked = false;
        m_poll.start();
    }
    void Stop() { m_poll.stop(); }

    bool Clicked() const { return m_bClicked; }
    // Whether the worker waited for the answer.
    bool WorkerWaited() const { return m_bWaiting.load(); }

    QStringList questions;

private:
    std::mutex m_mutex;
    std::condition_variable m_asked;
    bool m_bAsked = false;
    std::atomic<bool> m_bAtPoint{false};
    std::atomic<bool> m_bWaiting{false};
    bool m_bClicked = false;
    QTimer m_poll;
};
