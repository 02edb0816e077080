/*
 * Shows message boxes through Qt for callers that pass MB_ flags and expect an ID answer. The
 * installed handler moves each request to the GUI thread, where a presenter set by a test answers
 * it, or else ShowQtMessageBox builds a real box. Requests that cannot be put to the user get a
 * fallback answer instead.
 */
#include "platform/ui/qt_message_box.h"

#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "platform/ui/gui_thread.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace {

std::mutex g_presenterMutex;
NoDestructor<MessageBoxHandler> g_presenterStorage;
MessageBoxHandler& g_presenter = *g_presenterStorage;

// Returns a copy, so the lock is released before the presenter runs: a box may stay open for long,
// and a presenter may itself replace the stored one.
MessageBoxHandler Presenter()
{
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    return g_presenter;
}

}  // namespace

int ShowQtMessageBox(const QString& text, const QString& caption, unsigned type)
{
    QMessageBox box(QApplication::activeWindow());
    // A name's bytes that are not UTF-8 show as replacement marks: drawn as
    // nothing, "bad\xFF.txt" would read as "bad.txt", another file.
    box.setWindowTitle(DisplayPath(caption));
    box.setTextFormat(Qt::PlainText);  // paths and names are never markup
    box.setText(DisplayPath(text));
    // The icon bits form one field holding a single value, so they are compared as a whole rather
    // than tested as separate flags.
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QList<QMessageBox::StandardButton> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {QMessageBox::Ok, QMessageBox::Cancel};
        break;
    case MB_YESNO:
        buttons = {QMessageBox::Yes, QMessageBox::No};
        break;
    case MB_YESNOCANCEL:
        buttons = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        break;
    default:
        buttons = {QMessageBox::Ok};
        break;
    }
    QMessageBox::StandardButtons set;
    for (auto b : buttons)
        set |= b;
    box.setStandardButtons(set);
    // The default-button field becomes an index into the list above: 0x100 gives 1, which is No
    // for MB_YESNO. An index past the end, such as 2 with a lone OK button, falls back to the
    // first button.
    const qsizetype def = (type & MB_DEFMASK) >> 8;
    box.setDefaultButton(buttons.value(def < buttons.size() ? def : 0));
    // Closing the box picks the answer that changes nothing.
    const int safe = DefaultMessageBoxAnswer(type);
    box.setEscapeButton(safe == IDOK ? QMessageBox::Ok : safe == IDNO ? QMessageBox::No : QMessageBox::Cancel);
    box.exec();
    // A box that ended without a clicked button yields no standard button and takes the default
    // branch, the same answer as closing it.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return safe;
    }
}

void SetQtMessageBoxPresenterForTests(MessageBoxHandler presenter)
{
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

void InstallQtMessageBoxHandler()
{
    SetMessageBoxHandler([](const QString& text, const QString& caption, unsigned type) {
        // Without widgets there is nobody to ask.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return FallbackMessageBox(text, caption, type);
        // Capturing by reference works because the call blocks until the box is answered. The
        // presenter is looked up per request, so one set after installation takes effect, and an
        // empty one brings back the real box.
        return RunOnGuiThread(
            [&]() {
                if (MessageBoxHandler p = Presenter())
                    return p(text, caption, type);
                return ShowQtMessageBox(text, caption, type);
            },
            DefaultMessageBoxAnswer(type));
    });
}
