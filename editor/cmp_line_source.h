#pragma once

#include <cstdint>
#include <string>

// The lines a comparison reads from one side: the text window of a compare
// pane, or any list of lines in an encoding. The signatures are the text
// window's own (GetViewLineCount, BytesToWide, WideToBytes), so CEditText
// can take this on as a further base without new conversion code.
class CCmpLineSource {
public:
    virtual ~CCmpLineSource() = default;

    // Lines of the text (one per document line: word wrap is off).
    virtual int64_t GetViewLineCount() const = 0;

    // The raw bytes of line nLine in the text's encoding, its line end
    // included when it has one, replace the contents of strBytes. Returns
    // the byte count; 0 with strBytes empty for a line at or past the end
    // or one that cannot be read.
    virtual int64_t GetViewLineBytes(int64_t nLine, std::string& strBytes) = 0;

    // A comparison holds the text from its first read to its last (the
    // documents are not edited meanwhile, and only the comparing thread
    // reads them): while held, a source may keep what it looked up for one
    // line and use it for the lines after.
    virtual void HoldText(int bHold) { (void)bHold; }

    // The text's encoding conversions, as CEditBase declares them.
    virtual int BytesToWide(uint32_t nCodePage, uint32_t nFlags, const char* pBytes, int nCount,
                            char16_t* pOut, int nOutSize) = 0;
    virtual int WideToBytes(uint32_t nCodePage, uint32_t nFlags, const char16_t* pText, int nCount,
                            char* pOut, int nOutSize, const char* pDefaultChar, int* pUsedDefault,
                            int bConvertLineEnds) = 0;
};
