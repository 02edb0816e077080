#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Clipboard formats of the editor windows. Text goes as UTF-16 with a
// terminating zero unit (CF_UNICODETEXT) or as bytes of the ANSI code page
// with a zero byte (CF_TEXT); the hex window's blocks go under
// CF_BINARY_CLIPBOARD, whose type name is g_nBinaryClipboardFormat.
constexpr uint32_t CF_TEXT = 1;
constexpr uint32_t CF_UNICODETEXT = 13;
constexpr uint32_t CF_BINARY_CLIPBOARD = 0xC000;

// The line end of text the program puts on the clipboard: LF, as other
// programs here expect. A paste takes CR LF, CR and LF alike.
inline constexpr const char16_t* CLIPBOARD_LINE_END = u"\n";

// Copy modes of CEditBase::CopyToClipboard.
constexpr int COPY_SELECTION = 1;
constexpr int COPY_DIFFERENT_LINES = 2;
constexpr int COPY_IDENTICAL_LINES = 3;

// The system clipboard as the editor windows use it. The window library
// (editor/ui) installs the one over QClipboard; tests may install their own.
// Without one nothing is copied and nothing can be pasted.
class CEditClipboard {
public:
    virtual ~CEditClipboard() = default;
    // Makes one block of one format the clipboard's whole content.
    virtual void SetData(uint32_t nFormat, const char* pData, int64_t nSize) = 0;
    // Makes a text the clipboard's whole content (as CF_UNICODETEXT). A
    // clipboard that keeps Qt's text takes the string itself, not a copy.
    virtual void SetText(QString strText);
    virtual int IsFormatAvailable(uint32_t nFormat) = 0;
    // The block offered under the format; false when it is not offered or
    // cannot be obtained.
    virtual bool GetData(uint32_t nFormat, QByteArray* pData) = 0;
};

void SetEditClipboard(CEditClipboard* pClipboard);
CEditClipboard* GetEditClipboard();

// "Fail to allocate memory!" in an error box, for a copy or paste that
// cannot hold its text.
void ShowFailToAllocateMemory();
