#include "editor/ui/key_state_queries.h"

#include "editor/edit_base.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace {

// Key symbols and the lock bit of the X11 and xkb modifier state.
constexpr quint32 KEYSYM_SHIFT_R = 0xFFE2;
constexpr quint32 MODIFIER_LOCK = 0x2;

bool s_bLeftShiftDown = false;
bool s_bCapsLockOn = false;

bool IsLeftShiftDown() { return s_bLeftShiftDown; }
bool IsCapsLockOn() { return s_bCapsLockOn; }

class CKeyStateTracker final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        switch (pEvent->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            Track(static_cast<const QKeyEvent*>(pEvent));
            break;
        case QEvent::ApplicationDeactivate:
            // A release while another program has the keyboard never comes.
            s_bLeftShiftDown = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    static void Track(const QKeyEvent* pEvent)
    {
        const bool bPress = pEvent->type() == QEvent::KeyPress;
        if (pEvent->key() == Qt::Key_Shift && !pEvent->isAutoRepeat() &&
            pEvent->nativeVirtualKey() != KEYSYM_SHIFT_R)
            s_bLeftShiftDown = bPress;
        // Only events from the platform carry its modifier state; the state
        // of a key's own event is the one before that key, and pressing Caps
        // Lock turns the lock over.
        if (pEvent->nativeScanCode() == 0)
            return;
        const bool bLock = (pEvent->nativeModifiers() & MODIFIER_LOCK) != 0;
        s_bCapsLockOn = bPress && pEvent->key() == Qt::Key_CapsLock ? !bLock : bLock;
    }
};

} // namespace

void InstallKeyStateQueries()
{
    static CKeyStateTracker* s_pTracker = nullptr;
    if (!s_pTracker && QCoreApplication::instance()) {
        s_pTracker = new CKeyStateTracker(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(s_pTracker);
    }
    CEditBase::SetShiftKeyQuery(&IsLeftShiftDown);
    CEditBase::SetCapsLockQuery(&IsCapsLockOn);
}
