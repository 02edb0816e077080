#pragma once

#include <cstdint>

// What the ANSI code page makes of byte pairs, measured once per code page
// so that the scans look a pair up instead of converting it.
struct struAnsiPairTable {
    int m_nCodePage;
    // Units of the pair (lead, trail) for lead and trail 0x80-0xFF, read as
    // one or two UTF-16 units; a second unit of 0 is none.
    char16_t m_aUnits[128 * 128][2];
    // CTextAdapter::IsAnsiPair for the two-byte UTF-8 forms C0-C3 80-BF.
    uint8_t m_abAnsiPair[4][64];

    const char16_t* Units(unsigned char lead, unsigned char trail) const
    {
        return m_aUnits[((lead & 0x7F) << 7) | (trail & 0x7F)];
    }
};

// The table of a code page, built on first use and kept for the process.
const struAnsiPairTable& GetAnsiPairTable(int nCodePage);
