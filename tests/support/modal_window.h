#pragma once

// Scripting modal windows from a test: run an action once the window shows,
// and fail instead of hanging when a broken test leaves one open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

// Runs action on the active modal window as soon as it is visible (and,
// with wanted, is the one wanted: a waiting dialog may come first).
inline void WhenShown(std::function<void(QWidget*)> action, std::function<bool(QWidget*)> wanted = {})
{
    auto* poll = new QTimer;
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, [poll, action, wanted] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || (wanted && !wanted(w)))
            return;
        poll->stop();
        poll->deleteLater();
        action(w);
    });
    poll->start();
}

// Sets watchdog up to report failure and close every modal window that has
// stayed open a whole interval: a window seen at two ticks in a row, 5 s
// apart once started. A window a test opens and answers, or a slow test,
// passes whenever the ticks fall. busy: a window that is still at work (a
// job's progress while the job runs), judged only from the tick after it
// was last seen busy, however long the work takes on a loaded machine.
inline void CloseModalWindowsOnTimeout(QTimer& watchdog, std::string failure,
                                       std::function<bool(QWidget*)> busy = {})
{
    watchdog.setInterval(5000);
    auto seen = std::make_shared<QPointer<QWidget>>();
    QObject::connect(&watchdog, &QTimer::timeout, [failure, seen, busy] {
        QWidget* open = QApplication::activeModalWidget();
        if (open && busy && busy(open)) {
            *seen = nullptr;
            return;
        }
        if (!open || open != seen->data()) {
            *seen = open;
            return;
        }
        ADD_FAILURE() << failure;
        while (QWidget* w = QApplication::activeModalWidget())
            static_cast<QDialog*>(w)->done(-1);
        *seen = nullptr;
    });
}
