// Feeds arbitrary bytes, read in the ANSI code page as the program's XML
// files are, to the XML reader, and checks what it builds.
#include "core/xml_parser.h"

#include "platform/code_page.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Names the writer can put into a tag unchanged: the reader accepts odd
// names (quotes, "<", ">" and line ends inside a tag) that do not survive
// being written, so the round trip is only checked for plain ones.
bool IsPlainName(const char16_t* s)
{
    if (!s || !*s)
        return false;
    for (; *s; ++s)
        if (*s <= u' ' || *s == u'<' || *s == u'>' || *s == u'"' || *s == u'\'' || *s == u'&' ||
            *s == u'/' || *s == u'=' || *s == u'!' || *s == u'?')
            return false;
    return true;
}

bool HasPlainNames(const struXMLElement* e)
{
    for (; e; e = e->m_pNextSibling) {
        if (!IsPlainName(e->m_pszName))
            return false;
        for (const struXMLAttribute* a = e->m_pFirstAttribute; a; a = a->m_pNext)
            if (!IsPlainName(a->m_pszName))
                return false;
        if (!HasPlainNames(e->m_pFirstChild))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool pinned = [] {
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
        return true;
    }();
    (void)pinned;

    const QString text = AnsiToWide(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    struXMLElement* root = CXMLParser::Parse(text);
    if (!root)
        return 0;
    const QString written = CXMLParser::Serialize(root, 0);

    // A copy writes exactly as the original does.
    struXMLElement* copy = CXMLParser::CopyElement(root);
    if (!copy || CXMLParser::Serialize(copy, 0) != written)
        std::abort();
    CXMLParser::DeleteElement(copy);

    // With plain names, the written text reads back to a tree that writes
    // the same text.
    if (HasPlainNames(root)) {
        struXMLElement* back = CXMLParser::Parse(written);
        if (!back || CXMLParser::Serialize(back, 0) != written)
            std::abort();
        CXMLParser::DeleteElement(back);
    }
    CXMLParser::DeleteElement(root);
    return 0;
}
