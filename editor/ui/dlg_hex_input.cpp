/*
 * Builds a small read-only popup whose single line edit fills the whole frame. ShowBar changes the
 * text and the visibility together, and GetHexText reads back from the edit itself, so no second
 * copy of the digit is kept.
 */
#include "editor/ui/dlg_hex_input.h"

#include "core/ui/global_component_fonts.h"
#include "editor/ui/editor_font.h"

#include <QLineEdit>
#include <QResizeEvent>

CDlgHexInput::CDlgHexInput(QWidget* pParent)
    : QFrame(pParent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("150"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The pointer says the popup can be moved.
    setCursor(Qt::SizeAllCursor);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("1053"));
    m_pEdit->setReadOnly(true);
    m_pEdit->setFocusPolicy(Qt::NoFocus);
    // A line edit brings an I-beam cursor of its own, which would cover the frame's.
    m_pEdit->setCursor(Qt::SizeAllCursor);
    if (GetEditorFont())
        CGlobalComponentFonts::SetFontRecursive(this, *GetEditorFont());
    resize(95, 36);
    m_pEdit->setGeometry(rect());
}

CDlgHexInput::~CDlgHexInput() = default;

void CDlgHexInput::resizeEvent(QResizeEvent* pEvent)
{
    QFrame::resizeEvent(pEvent);
    m_pEdit->setGeometry(rect());
}

void CDlgHexInput::ShowBar(int nMode, const QString& strText)
{
    if (nMode & 5) {
        SetHexText(strText);
        show();
    } else {
        // The old digit has to go as well, or GetHexText would still return it from the hidden
        // popup.
        SetHexText(QString());
        hide();
    }
}

void CDlgHexInput::SetHexText(const QString& strText) { m_pEdit->setText(strText); }

int CDlgHexInput::GetHexText(char16_t* pBuffer)
{
    // One UTF-16 unit at most, so pBuffer needs room for two: "A7" gives 'A', 0 and returns 1.
    const QString strText = m_pEdit->text().left(1);
    if (!strText.isEmpty())
        pBuffer[0] = strText.at(0).unicode();
    pBuffer[strText.size()] = 0;
    return int(strText.size());
}

int CDlgHexInput::IsVisible() { return isVisible() ? 1 : 0; }

// A tool window is a top-level window: its geometry is on the screen.
void CDlgHexInput::MoveTo(const QRect& rcScreen) { setGeometry(rcScreen); }
