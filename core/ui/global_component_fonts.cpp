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
    auto measure = [&] {
        for (int unit = 0; unit < CHAR_WIDTH_COUNT; ++unit)
            widths[unit] = std::clamp(metrics.horizontalAdvance(QChar(static_cast<char16_t>(unit))), 0, 1000);
    };
    // Fallback fonts load only for the units their coverage names, but a
    // loaded one also answers for units outside it (a control character in
    // a Type 1 font, say). So a unit's width depends on what was measured
    // before it: the first pass loads every fallback the units need, the
    // second measures with them all in place, as any later measurement
    // does.
    measure();
    measure();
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
