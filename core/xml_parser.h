#pragma once

#include <QString>

#include <cstdint>

class CMemoryPool;

// The XML unit's pool: every node and node string comes from it.
extern CMemoryPool& g_poolXML;

struct struXMLAttribute;

// One element. Strings are NUL-terminated UTF-16 from g_poolXML.
struct struXMLElement {
    char16_t* m_pszName;
    char16_t* m_pszText;         // entities decoded; null when never set
    int32_t m_nTextCapacity;     // units reserved for the text (count + 5)
    struXMLElement* m_pFirstChild;
    struXMLElement* m_pNextSibling;
    struXMLAttribute* m_pFirstAttribute;
};

struct struXMLAttribute {
    char16_t* m_pszName;
    char16_t* m_pszValue;        // entities decoded
    int32_t m_nValueCapacity;    // units reserved for the value (count + 5)
    struXMLAttribute* m_pNext;
};

// The program's own small XML form: ANSI code page, TAB indentation, CR LF,
// elements, double-quoted attributes, five entities; comments and
// processing instructions are skipped when reading. Static members only.
class CXMLParser {
public:
    virtual ~CXMLParser() = default;

    // The root of the file, or null. A file that does not parse is reported
    // and copied to INVALID.XML in the data folder (mode 0600).
    static struXMLElement* LoadFile(const QString& path);
    // The root element of the text, or null for null text or a parse error.
    static struXMLElement* Parse(const char16_t* text);
    static struXMLElement* Parse(const QString& text);

    // Serialises root at depth 0 and writes it with WriteAnsiFile.
    static int SaveFile(const QString& path, const struXMLElement* root);
    // The element and its subtree at depth (CR LF and depth TABs before
    // every element but the root). "" for null.
    static QString Serialize(const struXMLElement* element, int depth);
    // Converts to the ANSI code page; when that gives more than 10 bytes,
    // replaces the file atomically, retrying a busy target every 100 ms for
    // a few seconds. 1 when written or nothing was to be written, 0 when
    // the file could not be written.
    static int WriteAnsiFile(const QString& path, const QString& text);

    static struXMLElement* NewElement();
    static struXMLAttribute* NewAttribute();
    static struXMLElement* CreateElement(const char16_t* name);
    static struXMLAttribute* CreateAttribute(const char16_t* name, const char16_t* value);

    // Copy at most count units (fewer at a NUL). -1 for null arguments, 1.
    static int SetElementName(struXMLElement* element, const char16_t* text, int count);
    static int SetAttributeName(struXMLAttribute* attribute, const char16_t* text, int count);
    // Copy at most count units and decode the five entities once.
    static int SetElementText(struXMLElement* element, const char16_t* text, int count);
    static int SetAttributeValue(struXMLAttribute* attribute, const char16_t* text, int count);

    // Links child after parent's last child. 1.
    static int AppendChild(struXMLElement* parent, struXMLElement* child);
    // Links attribute after the last one and clears its next link. -1 for a
    // null element, else 1.
    static int AppendAttribute(struXMLElement* element, struXMLAttribute* attribute);

    static struXMLAttribute* FindAttribute(const struXMLElement* element, const char16_t* name);
    // The node's own value string (valid while the node lives), or null.
    static const char16_t* FindAttributeValue(const struXMLElement* element,
                                              const char16_t* name);
    // A copy of the value, "" when there is no such attribute.
    static QString GetAttribute(const struXMLElement* element, const char16_t* name);

    // Forms for QString callers.
    static struXMLElement* CreateElement(const QString& name)
    {
        return CreateElement(U16(name));
    }
    static struXMLAttribute* CreateAttribute(const QString& name, const QString& value)
    {
        return CreateAttribute(U16(name), U16(value));
    }
    static int SetElementText(struXMLElement* element, const QString& text)
    {
        return SetElementText(element, U16(text), static_cast<int>(text.size()));
    }
    static QString GetAttribute(const struXMLElement* element, const QString& name)
    {
        return GetAttribute(element, U16(name));
    }
    static const char16_t* U16(const QString& s)
    {
        return reinterpret_cast<const char16_t*>(s.utf16());
    }

    // Unlinks and deletes the first child whose attribute name equals value.
    // 1 when one was deleted, else 0.
    static int DeleteChildByAttribute(struXMLElement* parent, const char16_t* attributeName,
                                      const char16_t* value);
    // Frees the element, its attributes and all descendants (not its next
    // sibling). 1, also for null.
    static int DeleteElement(struXMLElement* element);
    // Deep copy of the element and of all its following siblings; texts
    // and values copied as they are. Null for null.
    static struXMLElement* CopyElement(const struXMLElement* element);
    static struXMLAttribute* CopyAttributes(const struXMLAttribute* first);
};
