#pragma once

// The new text of the commands that rewrite a selection line by line or unit
// by unit: Remove Leading and Trailing (spaces, or tabs and spaces) and the
// letter-case family. It is made from the selected bytes a piece at a time,
// so that what is held besides the new text itself is about one piece,
// whatever the selection's size, and it stays out of the text until the
// caller places it as one version.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDynamicBuffer;
class CEditText;

class CLineRewrite {
public:
    enum class Kind { Upper, Lower, Capitalize, Invert, Leading, Trailing };
    // ShortRead: the buffer could not hand over every byte (said by the
    // buffer). Unreadable: some of the file's bytes could not be read and
    // came as zeros (said by the buffer's read-failure report).
    enum class Result { Done, Stopped, NoMemory, CannotConvert, ShortRead, Unreadable };

    // bTabs: a TAB is white besides the blank (Leading and Trailing). The
    // window gives the encoding, the line break and the conversions.
    CLineRewrite(CEditText& window, Kind nKind, bool bTabs = false);
    ~CLineRewrite();
    CLineRewrite(const CLineRewrite&) = delete;
    CLineRewrite& operator=(const CLineRewrite&) = delete;

    // Reads [nFrom, nTo) of the window's buffer in pieces (each ends on a
    // character boundary and splits neither a CR LF pair nor a surrogate
    // pair) and writes their new text. After each piece it reports the bytes
    // done to the job's dialog and, with bCanStop, looks for Stop.
    // Characters the encoding cannot hold are noted with the window. A read
    // that falls short or meets bytes the file no longer holds fails the
    // whole build: nothing of it may go in. May throw std::bad_alloc.
    Result Build(int64_t nFrom, int64_t nTo, bool bCanStop);
    // The new text's length in bytes.
    int64_t Size() const { return m_nSize; }
    // Inserts the new text at nOffset in nVersion; its memory becomes the
    // buffer's pieces, nothing is copied. False when the buffer cannot take
    // it (said by the buffer); what went in then goes with the version.
    bool Place(CDynamicBuffer& buffer, int nVersion, int64_t nOffset);

    // The letter-case change of a whole text at once, the unit before it
    // taken as a blank.
    static void ChangeCase(Kind nKind, char16_t* pText, int64_t nUnits);

    // Tests: pieces of nPieceBytes, the new text in blocks of at most
    // nBlockBytes (0: the usual sizes); the pieces read since.
    static void SetSizesForTests(int64_t nPieceBytes, int64_t nBlockBytes);
    static int64_t PiecesForTests();

private:
    struct Block {
        char* pData;
        int64_t nCapacity;
        int64_t nUsed;
    };

    bool IsCaseKind() const { return m_nKind != Kind::Leading && m_nKind != Kind::Trailing; }
    // The largest cut in [1, nLimit] of the n bytes held; 0 when there is none.
    size_t CutPoint(const char* p, size_t n, size_t nLimit);
    bool StartsCharacter(const char* p, size_t n, size_t k) const;
    // A double-byte page: the largest character boundary in [1, nLimit],
    // walked from the piece's start as the conversion steps (0: none).
    size_t DoubleByteCut(const char* p, size_t n, size_t nLimit);
    // Which byte pairs the conversion takes as one character, from the
    // conversion itself; false when it cannot be had.
    bool LearnPairs();
    // Whether the bytes, changed as bytes, give what their units changed and
    // converted back would give.
    bool BytesStandForUnits(const char* p, size_t n) const;
    Result RewritePiece(char* p, size_t n, bool bLast);
    // The case change of n units (or ASCII-keeping bytes) from pIn to pOut
    // (which may be pIn), the look-behind going on from bAfterLetter.
    template <class T>
    static void ChangeCaseOf(Kind nKind, const T* pIn, T* pOut, size_t n, bool& bAfterLetter);
    // The piece without its white runs, line ends made the document's, into
    // pOut (room for twice its units); the units written.
    template <class T>
    size_t RemoveWhite(const T* p, size_t n, T* pOut, const std::basic_string<T>& strBreak, bool bLast);
    // The end of a line: its trailing white run goes (Trailing), from the
    // piece's output first, then from the text written before.
    void EndLine(size_t& nOut);
    bool Append(const char* p, int64_t n);
    // Room at the new text's end: up to nWant bytes at *ppRoom, kept with
    // Commit; 0 when no block can be had.
    int64_t Room(int64_t nWant, char** ppRoom);
    void Commit(int64_t n);
    void Truncate(int64_t nBytes);
    void FreeBlocks();

    CEditText& m_window;
    const Kind m_nKind;
    const bool m_bTabs;
    int m_nEncoding = 0;
    bool m_bUtf16 = false;
    bool m_bLittleEndian = false;
    bool m_bUtf8 = false;
    bool m_bSingleBytePage = false;
    bool m_bEveryByteKeeps = false;
    bool m_abByteKeeps[256] = {};
    // A page whose characters are one or two bytes (932, 936, 949, 950):
    // m_pairs[first * 256 + second] is 1 when the conversion takes the two
    // bytes as one character; learned when a piece first needs it (state 0
    // unknown, 1 learned, -1 not to be had).
    bool m_bDoubleBytePage = false;
    int m_nPairsState = 0;
    std::vector<uint8_t> m_pairs;
    std::u16string m_strBreak;
    std::string m_strByteBreak;

    // What the lines so far leave for the next piece.
    bool m_bAfterLetter = false;
    bool m_bInLeadingRun = true;
    bool m_bLineHasBody = false;
    int64_t m_nPendingWhite = 0;

    // Room of its own for each stage of a piece, kept from piece to piece
    // and never cleared: a piece fills what it uses.
    template <class T>
    class Scratch {
    public:
        // At least n elements, the first nKeep of them kept.
        T* Get(size_t n, size_t nKeep = 0)
        {
            if (n > m_nSize) {
                std::unique_ptr<T[]> grown(new T[n]);
                if (nKeep > 0)
                    std::copy(m_p.get(), m_p.get() + nKeep, grown.get());
                m_p = std::move(grown);
                m_nSize = n;
            }
            return m_p.get();
        }

    private:
        std::unique_ptr<T[]> m_p;
        size_t m_nSize = 0;
    };
    Scratch<char> m_bytesIn;
    Scratch<char16_t> m_units;
    Scratch<char16_t> m_unitsOut;
    Scratch<char> m_bytesOut;

    std::vector<Block> m_blocks;
    int64_t m_nSize = 0;
    int64_t m_nInputLeft = 0;
    int64_t m_nPieceBytes = 0;
    int64_t m_nBlockBytes = 0;
};
