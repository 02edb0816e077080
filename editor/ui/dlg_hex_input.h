#pragma once

#include "editor/edit_host.h"

#include <QFrame>

class QLineEdit;

// The popup that shows the first hex digit of a byte typed in a hex window
// until the second one comes. The main frame makes one, hidden, and shows
// and hides it through ShowBar. A frameless tool window above the others,
// shown without taking the focus from the hex window; the user never types
// into it.
class CDlgHexInput : public QFrame, public CHexInputBar {
    Q_OBJECT
public:
    explicit CDlgHexInput(QWidget* pParent = nullptr);
    ~CDlgHexInput() override;

    // Mode with bit 0x1 or 0x4 (callers pass 5): shows the text; else (0)
    // empties the popup and hides it.
    void ShowBar(int nMode, const QString& strText);
    void SetHexText(const QString& strText);

    // CHexInputBar
    int GetHexText(char16_t* pBuffer) override;
    int IsVisible() override;
    void MoveTo(const QRect& rcScreen) override;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QLineEdit* m_pEdit;
};
