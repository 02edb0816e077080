#include "editor/edit_bin.h"

#include "core/global_component.h"

int g_nHexBytesPerLine = 16;

CEditBin::CEditBin()
{
    m_nEditFlags = EF_HEX_WINDOW;
    ComputeAreaWidths();
    m_bIBeamCursor = 1;
}

CEditBin::~CEditBin() = default;

void CEditBin::ComputeAreaWidths()
{
    m_nHexAreaWidth = g_nHexBytesPerLine * 3 * g_nDigitWidth;
    m_nCharAreaX = (3 * g_nHexBytesPerLine + 1) * g_nDigitWidth;
}

int CEditBin::LoadText()
{
    m_nMaxRowWidth = (4 * g_nHexBytesPerLine + 24) * g_nDigitWidth;
    ComputeAreaWidths();
    m_nEditFlags |= EF_LOADED;
    if (CGlobalComponent::GetConfigValue(QStringLiteral("EDIT_HEX_LINE_NUM_IN_HEX")) == QLatin1String("Y"))
        m_nEditFlags |= EF_HEX_ROW_NUMBERS_IN_HEX;
    else
        m_nEditFlags &= ~EF_HEX_ROW_NUMBERS_IN_HEX;
    return 1;
}
