#pragma once

// Scripting modal windows from a test: run an action once the window shows,
// and fail instead of hanging when a broken test leaves one open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

// Runs action on the active modal window as soon as it is visible.
inline void WhenShown(std::function<void(QWidget*)> action)
{
    auto* poll = new QTimer;
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action(w);
    });
    poll->start();
}

// Sets watchdog up to report failure and close every modal window still open
// when it fires, every 5 s after being started. A slow test without one open
// passes.
inline void CloseModalWindowsOnTimeout(QTimer& watchdog, std::string failure)
{
    watchdog.setInterval(5000);
    QObject::connect(&watchdog, &QTimer::timeout, [failure] {
        if (QApplication::activeModalWidget())
            ADD_FAILURE() << failure;
        while (QWidget* w = QApplication::activeModalWidget())
            static_cast<QDialog*>(w)->done(-1);
    });
}
