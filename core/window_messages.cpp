/*
 * Turns a message into a queued call on the application object that holds the target only through
 * its alive token, so a target destroyed before delivery is skipped.
 */
#include "core/window_messages.h"

#include <QCoreApplication>
#include <QMetaObject>

void PostMessage(CMessageTarget* pTarget, uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!pTarget || !pApp)
        return;
    std::shared_ptr<CMessageTarget*> alive = pTarget->AliveToken();
    QMetaObject::invokeMethod(
        pApp,
        [alive, nMsg, wParam, lParam] {
            if (CMessageTarget* p = *alive)
                p->WindowProc(nMsg, wParam, lParam);
        },
        Qt::QueuedConnection);
}
