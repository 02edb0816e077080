#pragma once

// For windows driven by a worker thread: counts widget events sent from a
// thread other than the UI thread, and records the message boxes asked with
// the thread they were asked on.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>

// Counts events that reach a widget from a thread other than the GUI
// thread: a setter that touched a control from the worker shows up here.
inline std::atomic<int> g_nForeignWidgetEvents{0};

class ThreadGuard : public QObject {
protected:
    bool eventFilter(QObject* pObject, QEvent*) override
    {
        if (pObject->isWidgetType() && QThread::currentThread() != qApp->thread())
            ++g_nForeignWidgetEvents;
        return false;
    }
};

struct Question {
    QString strText;
    QString strCaption;
    unsigned nType;
    bool bGuiThread;
};
inline std::vector<Question> g_questions;
// Answers the next question; IDCANCEL when unset.
inline std::function<int()> g_fnAnswer;
