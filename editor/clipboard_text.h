#pragma once

#include <cstddef>
#include <cstdint>

// Turns a text's bytes, handed over in runs in their order, into the
// clipboard's UTF-16 form in one pass: decoded by the document's encoding
// (UTF-8, UTF-16 LE or BE), NUL units as blanks, and every CR LF, lone CR
// and lone LF as LF, the line end of text on this system's clipboard. A character or unit cut between two runs is
// completed by the next, so the result does not depend on where the runs
// end.
class CClipboardTextWriter {
public:
    // pOut has room for nCapacity units.
    CClipboardTextWriter(int nEncoding, char16_t* pOut, int64_t nCapacity);

    // The encodings this writer decodes.
    static bool Handles(int nEncoding);
    // The most units a text of nBytes bytes can give.
    static int64_t MaxUnits(int nEncoding, int64_t nBytes);

    // False once the text needs more than the capacity (nothing more is
    // written then).
    bool Add(const char* pBytes, int64_t nCount);
    // The end of the text: a character or unit left cut becomes what the
    // whole-text decoders make of it. False when the text did not fit.
    bool Finish();
    int64_t Length() const { return m_pOut - m_pBegin; }

private:
    void AddSlice(const unsigned char* p, size_t n);
    // Decodes from s as far as a character cut by n (all of it when
    // bFinal); returns the bytes used.
    size_t Decode(const unsigned char* s, size_t n, bool bFinal);
    size_t DecodeUtf8(const unsigned char* s, size_t n, bool bFinal);
    size_t DecodeUtf16(const unsigned char* s, size_t n, bool bFinal);

    int m_nEncoding;
    char16_t* m_pBegin;
    char16_t* m_pOut;
    char16_t* m_pEnd;
    char16_t* m_pPrefaulted;  // mapped for writing up to here
    bool m_bAfterCR = false;  // a CR went out as LF: a LF right after it is that pair's
    bool m_bOverflow = false;
    unsigned char m_aCarry[4] = {};  // the start of a character cut at a run's end
    int m_nCarry = 0;
};
