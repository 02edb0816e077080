#pragma once

// Incremental tag matchers shared by the programming-language and web-page
// scans.

struct struEncodedMarker;

// One tag in the document's encoding, matched a byte at a time. A tag of
// length 0 never matches.
class CTagMatch {
public:
    void Set(const struEncodedMarker& marker);
    void Set(const char* pBytes, int nLength);
    // Advances on b; true when the tag completes at b (the match restarts).
    bool Step(unsigned char b);
    void Reset() { m_nMatched = 0; }

private:
    const char* m_pBytes = nullptr;
    int m_nLength = 0;
    int m_nMatched = 0;
};

// A string's delimiter and its two escape sequences.
class CStringTags {
public:
    void Set(const struEncodedMarker& delimiter, const struEncodedMarker& escapeA, const struEncodedMarker& escapeB);
    // One byte inside or outside the string: a completed escape hides the
    // delimiter; a completed delimiter opens or closes the string.
    void Step(unsigned char b, bool& bOpen);
    void Reset()
    {
        m_delimiter.Reset();
        ResetEscapes();
    }
    void ResetEscapes()
    {
        m_escapeA.Reset();
        m_escapeB.Reset();
    }

private:
    CTagMatch m_delimiter, m_escapeA, m_escapeB;
};
