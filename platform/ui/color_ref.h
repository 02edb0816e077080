#pragma once

#include <QColor>

#include <cstdint>

// Colours are stored and passed as COLORREF values, 0x00BBGGRR (red in the
// low byte): 65535 is yellow, 16711680 blue. This is the one conversion.
inline QColor ColorFromColorRef(uint32_t cr)
{
    return QColor(int(cr & 0xFF), int((cr >> 8) & 0xFF), int((cr >> 16) & 0xFF));
}

inline uint32_t ColorRefFromColor(const QColor& color)
{
    return uint32_t(color.red()) | (uint32_t(color.green()) << 8) | (uint32_t(color.blue()) << 16);
}
