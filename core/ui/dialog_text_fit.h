#pragma once

#include <QLabel>
#include <QMouseEvent>

#include <functional>
#include <utility>

class QWidget;

// A check box or radio button draws its text on one line: where a long
// option text is meant to wrap, the button has no text and a wrapped label
// of this kind beside it carries it; a click on the label clicks the button.
class CClickLabel : public QLabel {
public:
    CClickLabel(QWidget* pParent, std::function<void()> onClick) : QLabel(pParent), m_onClick(std::move(onClick)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* pEvent) override
    {
        if (pEvent->button() == Qt::LeftButton && rect().contains(pEvent->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// The dialogs place their controls at fixed positions, sized for English
// in the font of their first platform. Before a dialog window is shown, every
// label, check box, radio button and push button placed that way (not by a
// layout) is made to hold its text: a label that has room for more lines
// wraps, anything else widens, pushing the controls to its right on the same
// row along, and the window grows to hold them.
void FitDialogTexts(QWidget* pWindow);
// Fits every dialog window the application shows (an application-wide event
// filter); installed at start-up.
void InstallDialogTextFitter();
bool IsDialogTextFitterInstalled();
