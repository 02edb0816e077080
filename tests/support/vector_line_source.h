#pragma once

// A text held as lines in memory, read the way the pattern engine reads a
// text window. Every line read moves the line buffer (the old one is freed),
// so a reader that keeps a pointer across a read trips the address sanitizer.
// Bytes are the UTF-8 form of the text.

#include "editor/doc_line_source.h"
#include "platform/code_page.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class CVectorLineSource : public CDocLineSource {
public:
    explicit CVectorLineSource(std::vector<std::u16string> lines) : m_lines(std::move(lines)) {}

    // Splits after every LF; the rest (possibly empty) is the last line.
    static std::vector<std::u16string> SplitLines(const std::u16string& text)
    {
        std::vector<std::u16string> lines;
        size_t nStart = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'\n') {
                lines.push_back(text.substr(nStart, i + 1 - nStart));
                nStart = i + 1;
            }
        }
        lines.push_back(text.substr(nStart));
        return lines;
    }

    int64_t GetDocLineCount() const override { return int64_t(m_lines.size()); }

    int64_t GetDocLineByIndexCRLF(int64_t nLine) override
    {
        ++m_nReads;
        const std::u16string empty;
        const std::u16string& s = (nLine >= 0 && nLine < GetDocLineCount()) ? m_lines[size_t(nLine)] : empty;
        auto p = std::make_unique<char16_t[]>(s.size() + 1);
        std::copy(s.begin(), s.end(), p.get());
        p[s.size()] = 0;
        m_buffer = std::move(p);
        return int64_t(s.size());
    }

    int64_t GetDocLineByIndex(int64_t nLine) override
    {
        return LengthWithoutLineEnd(m_buffer.get(), GetDocLineByIndexCRLF(nLine));
    }

    int64_t GetTextBetween(char* pBytes, char16_t* pText, int64_t nCapacity, int64_t nBeginLine,
                           int64_t nBeginColumn, int64_t nEndLine, int64_t nEndColumn) override
    {
        const std::u16string text = Between(nBeginLine, nBeginColumn, nEndLine, nEndColumn);
        const QByteArray bytes = WideToUtf8(QStringView(text.data(), qsizetype(text.size())));
        if (!pText)
            return bytes.size();
        const int64_t nUnits = std::min<int64_t>(int64_t(text.size()), nCapacity - 1);
        std::memcpy(pBytes, bytes.constData(), size_t(std::min<int64_t>(bytes.size(), nCapacity)));
        std::copy(text.begin(), text.begin() + nUnits, pText);
        pText[nUnits] = 0;
        return nUnits;
    }

    const char16_t* GetLineBuffer() const override { return m_buffer.get(); }

    // Offset of a position in the whole text (lines with their ends).
    int64_t Offset(int64_t nLine, int64_t nColumn) const
    {
        int64_t nOffset = 0;
        for (int64_t i = 0; i < nLine && i < GetDocLineCount(); ++i)
            nOffset += int64_t(m_lines[size_t(i)].size());
        return nOffset + nColumn;
    }

    std::u16string Between(int64_t nBeginLine, int64_t nBeginColumn, int64_t nEndLine, int64_t nEndColumn) const
    {
        std::u16string all;
        for (const std::u16string& s : m_lines)
            all += s;
        const int64_t b = std::clamp<int64_t>(Offset(nBeginLine, nBeginColumn), 0, int64_t(all.size()));
        const int64_t e = std::clamp<int64_t>(Offset(nEndLine, nEndColumn), b, int64_t(all.size()));
        return all.substr(size_t(b), size_t(e - b));
    }

    std::u16string Text() const
    {
        std::u16string all;
        for (const std::u16string& s : m_lines)
            all += s;
        return all;
    }

    int64_t ReadCount() const { return m_nReads; }

private:
    std::vector<std::u16string> m_lines;
    std::unique_ptr<char16_t[]> m_buffer = std::make_unique<char16_t[]>(1);
    int64_t m_nReads = 0;
};
