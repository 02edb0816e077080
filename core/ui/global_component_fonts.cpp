#include "core/ui/global_component_fonts.h"

#include "core/global_component.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

void CGlobalComponentFonts::GetCharWidths(const QFont& font, int* widths)
{
    if (!widths || CGlobalComponent::LoadCharWidths(widths))
        return;
    // Each UTF-16 unit is measured on its own, as the rows are drawn: no
    // kerning, no shaping across units.
    QFont measured(font);
    measured.setKerning(false);
    const QFontMetrics metrics(measured);
    for (int unit = 0; unit < CHAR_WIDTH_COUNT; ++unit)
        widths[unit] = std::clamp(metrics.horizontalAdvance(QChar(static_cast<char16_t>(unit))), 0,
                                  1000);
    CGlobalComponent::SaveCharWidths(widths);
}

void CGlobalComponentFonts::SetFontRecursive(QWidget* window, const QFont& font)
{
    if (!window)
        return;
    window->setFont(font);
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        SetFontRecursive(child, font);
}
