/*
 * Parses XML text into linked trees of elements and attributes, lets callers build, search, copy
 * and delete such trees, and writes them back as text or as a file in the ANSI code page. Nodes
 * and strings are allocated from g_poolXML, so they must be released through DeleteElement or the
 * pool, not with delete. Parse fills the nodes through the same setters that callers use, which
 * decode entities on the way in; SerializeTo escapes them again on the way out. Strings inside a
 * tree are therefore plain text, and the copy functions go around the setters so as not to decode
 * twice.
 */
#include "core/xml_parser.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
NoDestructor<CMemoryPool> g_poolXMLStorage;
}  // namespace
// Defined after the storage it refers to, because objects within one source file are initialized
// in the order of their definitions.
CMemoryPool& g_poolXML = *g_poolXMLStorage;

namespace {

// Size of the two stacks in Parse. Only elements waiting for their end tag take a slot, so an
// empty tag such as <a/> may still stand inside the 50th open element.
constexpr int kMaxOpenElements = 50;
// A file another writer holds is tried again every 100 ms, 3 s in all.
constexpr int kWriteAttempts = 30;

int Length(const char16_t* s)
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

bool Equal(const char16_t* a, const char16_t* b)
{
    // Two null strings are equal; a null and an empty string are not.
    if (!a || !b)
        return a == b;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// A pool copy of at most count units of text (fewer at a NUL), with room
// for `reserve` more units and the terminator.
char16_t* CopyString(const char16_t* text, int count, int reserve, int* copied)
{
    if (count < 0)
        count = 0;
    int n = 0;
    while (n < count && text[n])
        ++n;
    // The size follows count, not the n units really copied, so the capacities that the setters
    // work out from count hold even when a NUL ends the text early.
    auto* s = static_cast<char16_t*>(
        g_poolXML.Malloc(sizeof(char16_t) * (static_cast<uint64_t>(count) + reserve + 1)));
    if (!s)
        return nullptr;
    std::memcpy(s, text, sizeof(char16_t) * n);
    s[n] = 0;
    if (copied)
        *copied = n;
    return s;
}

// Decodes the five entities in place, in one pass: what a decoded entity
// yields is never looked at again.
void DecodeEntities(char16_t* s)
{
    struct Entity {
        const char16_t* text;
        int length;
        char16_t ch;
    };
    static const Entity kEntities[] = {
        {u"&amp;", 5, u'&'}, {u"&gt;", 4, u'>'}, {u"&lt;", 4, u'<'},
        {u"&quot;", 6, u'"'}, {u"&apos;", 6, u'\''},
    };
    // Writing in place works because an entity of four to six units shrinks to one, so w never
    // overtakes r. "&amp;lt;" becomes "&lt;" and stays so, as r has already moved past the
    // "&amp;".
    char16_t* r = s;
    char16_t* w = s;
    while (*r) {
        if (*r == u'&') {
            bool decoded = false;
            for (const Entity& e : kEntities) {
                int i = 0;
                while (i < e.length && r[i] == e.text[i])
                    ++i;
                if (i == e.length) {
                    *w++ = e.ch;
                    r += e.length;
                    decoded = true;
                    break;
                }
            }
            // The unit at r is a new one after a decoded entity and may itself start the next. An
            // "&" that starts none of the five is copied as it is.
            if (decoded)
                continue;
        }
        *w++ = *r++;
    }
    *w = 0;
}

void AppendEscaped(QString& out, const char16_t* s)
{
    if (!s)
        return;
    for (; *s; ++s) {
        switch (*s) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\'': out += QStringLiteral("&apos;"); break;
        default: out += QChar(*s); break;
        }
    }
}

// Frees the given attribute and the ones after it, so a caller with a single attribute must pass
// one that is not linked to others.
void FreeAttributes(struXMLAttribute* a)
{
    while (a) {
        struXMLAttribute* next = a->m_pNext;
        g_poolXML.Free(a->m_pszName);
        g_poolXML.Free(a->m_pszValue);
        g_poolXML.Free(a);
        a = next;
    }
}

// Frees a list of siblings with all their descendants.
void FreeSiblings(struXMLElement* e)
{
    while (e) {
        // The link is read first because DeleteElement releases e. It recurses back into this
        // function for the children, so stack use grows with the depth of the tree, not with the
        // number of siblings.
        struXMLElement* next = e->m_pNextSibling;
        e->m_pNextSibling = nullptr;
        CXMLParser::DeleteElement(e);
        e = next;
    }
}

int Find(const char16_t* text, int n, int from, const char16_t* what)
{
    const int m = Length(what);
    // The bound i + m <= n keeps the comparison inside the text; a match must lie wholly before n.
    for (int i = from; i + m <= n; ++i)
        if (std::memcmp(text + i, what, sizeof(char16_t) * m) == 0)
            return i;
    return -1;
}

// The first ">" after start at which an even number of double quotes has
// been passed, or -1.
int FindTagEnd(const char16_t* text, int n, int start)
{
    // Single quotes do not count. In <a b="x>y"> the ">" at index 7 lies inside the quotes, so the
    // result is 10.
    bool inQuotes = false;
    for (int i = start; i < n; ++i) {
        if (text[i] == u'"')
            inQuotes = !inQuotes;
        else if (text[i] == u'>' && !inQuotes)
            return i;
    }
    return -1;
}

int FindChar(const char16_t* text, int from, int to, char16_t c)
{
    for (int i = from; i < to; ++i)
        if (text[i] == c)
            return i;
    return -1;
}

// Attributes in text[from, to): blank- or TAB-separated names, each taking
// the next double-quoted value. False when a value is not closed inside.
bool ParseAttributes(struXMLElement* element, const char16_t* text, int from, int to)
{
    int p = from;
    for (;;) {
        while (p < to && (text[p] == u' ' || text[p] == u'\t'))
            ++p;
        if (p >= to)
            return true;
        const int nameStart = p;
        while (p < to && text[p] != u' ' && text[p] != u'\t' && text[p] != u'=' &&
               text[p] != u'"')
            ++p;
        // The search for the opening quote passes over blanks and the equals sign, so both id="7"
        // and the form id = "7" that SerializeTo writes give the name "id" and the value "7". A
        // name with no quoted value after it fails the whole tag.
        const int open = FindChar(text, p + 1, to, u'"');
        if (open < 0)
            return false;
        const int close = FindChar(text, open + 1, to, u'"');
        if (close < 0)
            return false;
        struXMLAttribute* a = CXMLParser::NewAttribute();
        if (!a)
            return false;
        if (CXMLParser::SetAttributeName(a, text + nameStart, p - nameStart) < 0 ||
            CXMLParser::SetAttributeValue(a, text + open + 1, close - open - 1) < 0 ||
            !a->m_pszName || !a->m_pszValue) {
            // The attribute is not linked to the element yet, so it has to be freed here; those
            // appended before it are freed with the element by the caller.
            FreeAttributes(a);
            return false;
        }
        CXMLParser::AppendAttribute(element, a);
        p = close + 1;
    }
}

// The depth sets the indentation, and above 0 it also puts a line break before the element. Names
// are written as they are; only values and text are escaped.
void SerializeTo(QString& out, const struXMLElement* e, int depth)
{
    if (depth > 0)
        out += QStringLiteral("\r\n");
    out += QString(depth, u'\t');
    out += u'<';
    if (e->m_pszName)
        out += QStringView(e->m_pszName);
    for (const struXMLAttribute* a = e->m_pFirstAttribute; a; a = a->m_pNext) {
        out += u' ';
        if (a->m_pszName)
            out += QStringView(a->m_pszName);
        out += QStringLiteral(" = \"");
        AppendEscaped(out, a->m_pszValue);
        out += u'"';
    }
    // Null and empty text are treated alike: with no children either, the element is written as an
    // empty tag.
    const bool hasText = e->m_pszText && e->m_pszText[0];
    if (!e->m_pFirstChild && !hasText) {
        out += QStringLiteral("/>");
        return;
    }
    out += u'>';
    // Text is written only for an element without children. The blanks that Parse stored between
    // child tags are thus dropped and replaced by fresh indentation.
    if (!e->m_pFirstChild)
        AppendEscaped(out, e->m_pszText);
    for (const struXMLElement* c = e->m_pFirstChild; c; c = c->m_pNextSibling)
        SerializeTo(out, c, depth + 1);
    if (e->m_pFirstChild) {
        out += QStringLiteral("\r\n");
        out += QString(depth, u'\t');
    }
    out += QStringLiteral("</");
    if (e->m_pszName)
        out += QStringView(e->m_pszName);
    out += u'>';
}

// Copies one element with its attributes and its whole child list.
struXMLElement* CopyOne(const struXMLElement* src);

// Null stands for failure as well as for an empty list, so CopyOne calls this only when there is a
// first child and can then take null as failure.
struXMLElement* CopyList(const struXMLElement* first)
{
    struXMLElement* head = nullptr;
    struXMLElement* tail = nullptr;
    for (const struXMLElement* s = first; s; s = s->m_pNextSibling) {
        struXMLElement* c = CopyOne(s);
        if (!c) {
            FreeSiblings(head);
            return nullptr;
        }
        if (tail)
            tail->m_pNextSibling = c;
        else
            head = c;
        // The copy is linked before the next one is made, so on failure FreeSiblings(head)
        // releases all the earlier copies.
        tail = c;
    }
    return head;
}

struXMLElement* CopyOne(const struXMLElement* src)
{
    struXMLElement* e = CXMLParser::NewElement();
    if (!e)
        return nullptr;
    bool ok = true;
    if (src->m_pszName) {
        e->m_pszName = CopyString(src->m_pszName, Length(src->m_pszName), 0, nullptr);
        ok = e->m_pszName != nullptr;
    }
    if (ok && src->m_pszText) {
        // The text is already decoded: copy it as it is.
        const int n = Length(src->m_pszText);
        e->m_pszText = CopyString(src->m_pszText, n, 5, nullptr);
        // Matches the reserve of 5 passed to CopyString; the terminator is not counted in the
        // capacity.
        e->m_nTextCapacity = n + 5;
        ok = e->m_pszText != nullptr;
    }
    if (ok && src->m_pFirstAttribute) {
        e->m_pFirstAttribute = CXMLParser::CopyAttributes(src->m_pFirstAttribute);
        ok = e->m_pFirstAttribute != nullptr;
    }
    if (ok && src->m_pFirstChild) {
        e->m_pFirstChild = CopyList(src->m_pFirstChild);
        ok = e->m_pFirstChild != nullptr;
    }
    // The new element was zeroed at the start, so DeleteElement finds either a finished part or
    // null in each field.
    if (!ok) {
        CXMLParser::DeleteElement(e);
        return nullptr;
    }
    return e;
}

// Stops other writers that lock the file, as this one does, for the time
// of the replacement. -1 when the file is held by someone else.
int LockTarget(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // -2 means there is no file yet, -3 that it could not be opened or locked for another reason,
    // such as a symbolic link, which O_NOFOLLOW refuses. WriteAnsiFile goes on without a lock in
    // both cases.
    if (fd < 0)
        return errno == ENOENT ? -2 : -3;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? -1 : -3;
}

} // namespace

// Returns the element zeroed, with null links and strings. The error paths rely on this when they
// hand a half-filled element to DeleteElement.
struXMLElement* CXMLParser::NewElement()
{
    auto* e = static_cast<struXMLElement*>(g_poolXML.Malloc(sizeof(struXMLElement)));
    if (e)
        std::memset(e, 0, sizeof *e);
    return e;
}

struXMLAttribute* CXMLParser::NewAttribute()
{
    auto* a = static_cast<struXMLAttribute*>(g_poolXML.Malloc(sizeof(struXMLAttribute)));
    if (a)
        std::memset(a, 0, sizeof *a);
    return a;
}

// Gives the element an empty text rather than none, so m_pszText is not null on success. A null
// name makes SetElementName fail, and the call then returns null.
struXMLElement* CXMLParser::CreateElement(const char16_t* name)
{
    struXMLElement* e = NewElement();
    if (!e)
        return nullptr;
    if (SetElementName(e, name, name ? Length(name) : 0) < 0 || !e->m_pszName ||
        SetElementText(e, u"", 0) < 0 || !e->m_pszText) {
        DeleteElement(e);
        return nullptr;
    }
    return e;
}

// A null name or value is refused; pass an empty string for an attribute without content.
struXMLAttribute* CXMLParser::CreateAttribute(const char16_t* name, const char16_t* value)
{
    struXMLAttribute* a = NewAttribute();
    if (!a)
        return nullptr;
    if (SetAttributeName(a, name, name ? Length(name) : 0) < 0 || !a->m_pszName ||
        SetAttributeValue(a, value, value ? Length(value) : 0) < 0 || !a->m_pszValue) {
        FreeAttributes(a);
        return nullptr;
    }
    return a;
}

// Returns 1, or -1 with the old name kept. The copy is made before the old name is freed, so text
// may point into that name. The name is stored without decoding entities.
int CXMLParser::SetElementName(struXMLElement* element, const char16_t* text, int count)
{
    if (!element || !text)
        return -1;
    char16_t* s = CopyString(text, count, 0, nullptr);
    if (!s)
        return -1;
    g_poolXML.Free(element->m_pszName);
    element->m_pszName = s;
    return 1;
}

int CXMLParser::SetAttributeName(struXMLAttribute* attribute, const char16_t* text, int count)
{
    if (!attribute || !text)
        return -1;
    char16_t* s = CopyString(text, count, 0, nullptr);
    if (!s)
        return -1;
    g_poolXML.Free(attribute->m_pszName);
    attribute->m_pszName = s;
    return 1;
}

// Expects text as it stands in a file: entities in it are decoded, so a literal "&lt;" has to be
// passed as "&amp;lt;". Returns -1 and keeps the old text when an argument is null or memory runs
// out.
int CXMLParser::SetElementText(struXMLElement* element, const char16_t* text, int count)
{
    if (!element || !text)
        return -1;
    char16_t* s = CopyString(text, count, 5, nullptr);
    if (!s)
        return -1;
    DecodeEntities(s);
    g_poolXML.Free(element->m_pszText);
    element->m_pszText = s;
    // Counted from the undecoded length, which can only be larger: "a&lt;b" with count 6 is stored
    // as "a<b" with a capacity of 11 units, in a block of 12 with the terminator.
    element->m_nTextCapacity = (count < 0 ? 0 : count) + 5;
    return 1;
}

int CXMLParser::SetAttributeValue(struXMLAttribute* attribute, const char16_t* text, int count)
{
    if (!attribute || !text)
        return -1;
    char16_t* s = CopyString(text, count, 5, nullptr);
    if (!s)
        return -1;
    // Decoded as in SetElementText, and again before the old value is freed, so that value may be
    // the source.
    DecodeEntities(s);
    g_poolXML.Free(attribute->m_pszValue);
    attribute->m_pszValue = s;
    attribute->m_nValueCapacity = (count < 0 ? 0 : count) + 5;
    return 1;
}

// Takes over the child, which must not be in another list. Its own sibling link is left alone, so
// a chain of siblings is appended whole. Each call walks the list to its end; Parse keeps its own
// tail pointers to avoid that.
int CXMLParser::AppendChild(struXMLElement* parent, struXMLElement* child)
{
    if (!parent || !child)
        return -1;
    if (!parent->m_pFirstChild) {
        parent->m_pFirstChild = child;
        return 1;
    }
    struXMLElement* last = parent->m_pFirstChild;
    while (last->m_pNextSibling)
        last = last->m_pNextSibling;
    last->m_pNextSibling = child;
    return 1;
}

int CXMLParser::AppendAttribute(struXMLElement* element, struXMLAttribute* attribute)
{
    if (!element || !attribute)
        return -1;
    // Unlike AppendChild this cuts the link, so just one attribute is added and ones chained
    // behind it are not taken along.
    attribute->m_pNext = nullptr;
    if (!element->m_pFirstAttribute) {
        element->m_pFirstAttribute = attribute;
        return 1;
    }
    struXMLAttribute* last = element->m_pFirstAttribute;
    while (last->m_pNext)
        last = last->m_pNext;
    last->m_pNext = attribute;
    return 1;
}

// Names are compared exactly, with case; if a name occurs twice, the first one is found.
struXMLAttribute* CXMLParser::FindAttribute(const struXMLElement* element, const char16_t* name)
{
    if (!element || !name)
        return nullptr;
    for (struXMLAttribute* a = element->m_pFirstAttribute; a; a = a->m_pNext)
        if (Equal(a->m_pszName, name))
            return a;
    return nullptr;
}

// The pointer leads into the tree and is valid until the value is set again or the element is
// deleted.
const char16_t* CXMLParser::FindAttributeValue(const struXMLElement* element,
                                               const char16_t* name)
{
    const struXMLAttribute* a = FindAttribute(element, name);
    return a ? a->m_pszValue : nullptr;
}

// A missing attribute and an empty value both give an empty string; FindAttributeValue tells them
// apart, as it returns null for the missing one.
QString CXMLParser::GetAttribute(const struXMLElement* element, const char16_t* name)
{
    const char16_t* v = FindAttributeValue(element, name);
    return v ? QStringView(v).toString() : QString();
}

// Looks at direct children only and removes the first match, so further children with the same
// value need further calls. Returns 1 when one was removed, otherwise 0.
int CXMLParser::DeleteChildByAttribute(struXMLElement* parent, const char16_t* attributeName,
                                       const char16_t* value)
{
    if (!parent || !value)
        return 0;
    struXMLElement* prev = nullptr;
    for (struXMLElement* c = parent->m_pFirstChild; c; prev = c, c = c->m_pNextSibling) {
        const char16_t* v = FindAttributeValue(c, attributeName);
        if (!v || !Equal(v, value))
            continue;
        if (prev)
            prev->m_pNextSibling = c->m_pNextSibling;
        else
            parent->m_pFirstChild = c->m_pNextSibling;
        // The child is out of the list before it is freed, so the parent keeps no pointer to
        // released memory.
        c->m_pNextSibling = nullptr;
        DeleteElement(c);
        return 1;
    }
    return 0;
}

// Frees the element with its attributes and descendants, but neither its siblings nor the link
// that leads to it. An element inside a tree must be unlinked first, as DeleteChildByAttribute
// does.
int CXMLParser::DeleteElement(struXMLElement* element)
{
    if (!element)
        return 1;
    FreeAttributes(element->m_pFirstAttribute);
    FreeSiblings(element->m_pFirstChild);
    g_poolXML.Free(element->m_pszName);
    g_poolXML.Free(element->m_pszText);
    g_poolXML.Free(element);
    return 1;
}

// Goes through CopyList, so the siblings after the element are copied too and hang on the returned
// copy.
struXMLElement* CXMLParser::CopyElement(const struXMLElement* element)
{
    return element ? CopyList(element) : nullptr;
}

struXMLAttribute* CXMLParser::CopyAttributes(const struXMLAttribute* first)
{
    struXMLAttribute* head = nullptr;
    struXMLAttribute* tail = nullptr;
    for (const struXMLAttribute* s = first; s; s = s->m_pNext) {
        struXMLAttribute* a = NewAttribute();
        if (!a) {
            FreeAttributes(head);
            return nullptr;
        }
        if (tail)
            tail->m_pNext = a;
        else
            head = a;
        // Linked before it is filled, so that FreeAttributes(head) also releases this one when a
        // string copy fails.
        tail = a;
        // Values are already decoded: copy them as they are.
        const char16_t* name = s->m_pszName ? s->m_pszName : u"";
        // A null name or value in the source becomes an empty string in the copy.
        const char16_t* value = s->m_pszValue ? s->m_pszValue : u"";
        const int n = Length(value);
        a->m_pszName = CopyString(name, Length(name), 0, nullptr);
        a->m_pszValue = CopyString(value, n, 5, nullptr);
        a->m_nValueCapacity = n + 5;
        if (!a->m_pszName || !a->m_pszValue) {
            FreeAttributes(head);
            return nullptr;
        }
    }
    return head;
}

struXMLElement* CXMLParser::Parse(const QString& text)
{
    // utf16() gives a terminated string, and the parser measures it up to the first NUL, so
    // anything behind an embedded NUL is not read.
    return Parse(reinterpret_cast<const char16_t*>(text.utf16()));
}

struXMLElement* CXMLParser::Parse(const char16_t* text)
{
    if (!text)
        return nullptr;
    const int n = Length(text);
    // The elements whose end tag is still awaited, outermost first. An element joins its parent's
    // child list only once it is complete, so no open element is reachable from another.
    struXMLElement* open[kMaxOpenElements];
    // Last child of each open element, so appending does not walk the list.
    struXMLElement* lastChild[kMaxOpenElements];
    int depth = 0;
    // Needs depth of at least 1. Both the end tag branch and the empty tag branch check this
    // before the call.
    auto appendToTop = [&](struXMLElement* child) {
        struXMLElement*& last = lastChild[depth - 1];
        if (last)
            last->m_pNextSibling = child;
        else
            open[depth - 1]->m_pFirstChild = child;
        last = child;
    };
    struXMLElement* result = nullptr;

    auto fail = [&]() -> struXMLElement* {
        // Open elements are not linked to each other, so each is deleted by itself without freeing
        // anything twice. An already finished top-level element goes as well: a later error
        // discards the whole result.
        for (int i = 0; i < depth; ++i)
            DeleteElement(open[i]);
        DeleteElement(result);
        return nullptr;
    };

    int pos = 0;
    while (pos < n) {
        const char16_t c = text[pos];
        if (c == u'<' && pos + 1 < n && text[pos + 1] == u'?') {
            const int end = Find(text, n, pos + 2, u"?>");
            if (end < 0)
                return fail();
            pos = end + 2;
        } else if (c == u'<' && pos + 1 < n && text[pos + 1] == u'!') {
            const int end = Find(text, n, pos + 2, u"-->");
            if (end < 0)
                return fail();
            pos = end + 3;
        } else if (c == u'<' && pos + 1 < n && text[pos + 1] == u'/') {
            const int end = FindTagEnd(text, n, pos);
            if (end < 0 || depth == 0)
                return fail();
            struXMLElement* top = open[depth - 1];
            // The end tag must match the innermost open name exactly, unit for unit, so a blank
            // before the ">" in "</a >" is an error.
            const int nameLen = end - (pos + 2);
            if (Length(top->m_pszName) != nameLen ||
                std::memcmp(top->m_pszName, text + pos + 2, sizeof(char16_t) * nameLen) != 0)
                return fail();
            // Popped first, so that appendToTop sees the parent as the top of the stack.
            --depth;
            if (depth > 0) {
                appendToTop(top);
            } else {
                // A later top-level element replaces an earlier one.
                DeleteElement(result);
                result = top;
            }
            pos = end + 1;
        } else if (c == u'<') {
            int nameEnd = pos + 1;
            while (nameEnd < n && text[nameEnd] != u' ' && text[nameEnd] != u'>' &&
                   text[nameEnd] != u'/')
                ++nameEnd;
            if (nameEnd >= n)
                return fail();
            const int end = FindTagEnd(text, n, pos);
            if (end < 0)
                return fail();
            struXMLElement* e = NewElement();
            if (!e)
                return fail();
            if (SetElementName(e, text + pos + 1, nameEnd - pos - 1) < 0) {
                DeleteElement(e);
                return fail();
            }
            // For <a/> the name ends at index 2 and the tag at 3, so the slash at 2 marks it
            // empty. attrEnd then leaves the slash out, as ParseAttributes would take it for a
            // name.
            const bool empty = text[end - 1] == u'/' && end - 1 >= nameEnd;
            const int attrEnd = empty ? end - 1 : end;
            if (!ParseAttributes(e, text, nameEnd, attrEnd)) {
                DeleteElement(e);
                return fail();
            }
            if (empty) {
                // An empty tag at top level ends the parse at once: it becomes the root in place
                // of any earlier one, and the text after it is not looked at.
                if (depth == 0) {
                    DeleteElement(result);
                    return e;
                }
                appendToTop(e);
            } else {
                if (depth == kMaxOpenElements) {
                    DeleteElement(e);
                    return fail();
                }
                // Cleared because the slot may still hold the last child of an element closed
                // earlier at this depth.
                lastChild[depth] = nullptr;
                open[depth++] = e;
            }
            pos = end + 1;
        } else if (depth > 0) {
            int next = pos;
            while (next < n && text[next] != u'<')
                ++next;
            // Text that runs to the end of the input leaves its element without an end tag.
            if (next >= n)
                return fail();
            // Each run of text replaces the one before, so an element keeps its last run:
            // <a>x<b/>y</a> leaves "y" in a.
            if (SetElementText(open[depth - 1], text + pos, next - pos) < 0)
                return fail();
            pos = next;
        } else if (c == u'\r' || c == u'\n' || c == u'\t' || c == u' ') {
            ++pos;
        } else {
            return fail();
        }
    }
    if (depth != 0)
        return fail();
    // Still null when the input held nothing but blanks, comments or declarations; LoadFile then
    // reports the file as invalid.
    return result;
}

struXMLElement* CXMLParser::LoadFile(const QString& path)
{
    QByteArray data;
    // A file that cannot be read gives null without a message; the message box is for content that
    // does not parse.
    if (!ReadWholeFile(path, data))
        return nullptr;
    const QString text = AnsiToWide(data.constData(), data.size());
    struXMLElement* root = Parse(text);
    if (root)
        return root;
    ShowMessageBox(CvFormat(CGlobalComponent::TranslateText(
                                QStringLiteral("Invalid XML file \"%s\"!")),
                            {path}),
                   MB_ICONERROR);
    // The file may hold credentials: keep the copy private, in our folder.
    const QString copy = g_szDataDir + QStringLiteral("/INVALID.XML");
    if (ReplaceFileAtomically(copy, data, 0600))
        ::chmod(copy.toLocal8Bit().constData(), 0600);
    return nullptr;
}

QString CXMLParser::Serialize(const struXMLElement* element, int depth)
{
    QString out;
    // A null element gives an empty string.
    if (element)
        SerializeTo(out, element, depth);
    return out;
}

int CXMLParser::SaveFile(const QString& path, const struXMLElement* root)
{
    return WriteAnsiFile(path, Serialize(root, 0));
}

int CXMLParser::WriteAnsiFile(const QString& path, const QString& text)
{
    const QByteArray bytes = WideToAnsi(text);
    // Ten bytes or fewer are not written and the call still answers 1, so saving a null root
    // leaves the existing file untouched.
    if (bytes.size() <= 10)
        return 1;
    const QByteArray native = path.toLocal8Bit();
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        const int lock = LockTarget(native);
        // Only a lock held by another writer is worth waiting for. With the other results the
        // write is tried at once, and its outcome is the return value.
        if (lock == -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // Private by default: FTP_SERVER.XML holds the site list.
        const bool ok = ReplaceFileAtomically(path, bytes, 0600);
        // The lock is kept until the replacement is over; closing the descriptor releases it.
        if (lock >= 0)
            ::close(lock);
        return ok ? 1 : 0;
    }
    // The other writer held its lock through all the attempts; nothing was written.
    return 0;
}
