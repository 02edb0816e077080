#pragma once

#include "editor/edit_clipboard.h"

// The editor windows' clipboard over QClipboard: text as Qt's text (UTF-16
// given and taken with a terminating zero unit; CF_TEXT through the ANSI
// code page), the hex window's blocks under the private MIME type
// g_nBinaryClipboardFormat.
class CQtEditClipboard : public CEditClipboard {
public:
    void SetData(uint32_t nFormat, const char* pData, int64_t nSize) override;
    void SetText(QString strText) override;
    int IsFormatAvailable(uint32_t nFormat) override;
    bool GetData(uint32_t nFormat, QByteArray* pData) override;
};

// Installs the Qt clipboard unless another one is installed. Start-up and
// the window hosts call it, so every window on screen has a clipboard.
void InstallQtEditClipboard();
