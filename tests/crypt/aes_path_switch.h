#pragma once
// The cipher's test programs run twice: as they are (the processor's AES
// instructions where it has them) and with CV_AES_TABLES=1 (the table code).

#include "crypt/aes_cipher.h"

#include <cstdlib>

inline bool AesTablesChosen()
{
    const char* pValue = std::getenv("CV_AES_TABLES");
    return pValue && pValue[0] == '1';
}

inline const bool g_bAesTablesChosen = [] {
    AesUseTablesOnly(AesTablesChosen());
    return AesTablesChosen();
}();
