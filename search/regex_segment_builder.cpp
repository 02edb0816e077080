/*
 * Turns choices made one at a time into the text of a single pattern segment. Include, Exclude and
 * AddString grow m_strClassList and m_strAlternatives; BuildSegmentText wraps whichever of these,
 * or the constant, m_nKind selects, then adds occurrence and anchors. Typed text passes through
 * EscapeRegexLiteral on its way, except a character range, which goes in as typed. Refusals come
 * back as RegexSegmentError codes, and the stored texts change only after the checks have passed.
 */
#include "search/regex_segment_builder.h"

#include <iterator>

namespace {

// TYPE_ANY, TYPE_LIST and TYPE_RANGE are indexes into the table below, so its order and those
// constants have to change together.
struct CharacterType {
    const char* pszText;
    const char* pszItem;  // null: made from the edit box
};

// Backslash sequences stand as written: the pattern language reads them.
const CharacterType g_aTypes[CRegexSegmentBuilder::TYPE_COUNT] = {
    {"Any Characters Except CR/LF", "|!\\r\\n"},
    {"Any Characters Including CR/LF", ""},
    {"Lower Case Characters [a-z]", "a-z"},
    {"Upper Case Characters [A-Z]", "A-Z"},
    {"Number [0-9]", "0-9"},
    {"Carriage Return [\\r]", "\\r"},
    {"Line Feed [\\n]", "\\n"},
    {"Carriage Return and Line Feed [\\r\\n]", "\\r\\n"},
    {"Tab [\\t]", "\\t"},
    {"Blank [ ]", " "},
    {"Tab and Blank [\\t ]", "\\t "},
    {"ASCII Characters [\\u00-\\u7F]", "\\u00-\\u7F"},
    {"Extended ASCII Characters [\\u80-\\uFF]", "\\u80-\\uFF"},
    {"Double Bytes Characters [\\u100-\\uFFFF]", "\\u100-\\uFFFF"},
    {"Character List, For example, ABC, 123 or !@#...", nullptr},
    {"Character Range, For example, 0-9, \\u30-\\u39 or \\48-\\57 matches number.", nullptr},
};

} // namespace

// Each character is escaped once: a replacement inserts a backslash and the character itself (or a
// t for the tab), and no later table row looks for these. For example, a\b* becomes a\\b\*.
int EscapeRegexLiteral(QString& strText)
{
    static const struct {
        char16_t ch;
        const char16_t* psz;
    } aEscapes[] = {
        {u'{', u"\\{"}, {u'}', u"\\}"}, {u'[', u"\\["}, {u']', u"\\]"}, {u'(', u"\\("}, {u')', u"\\)"},
        {u'\t', u"\\t"}, {u'?', u"\\?"}, {u'*', u"\\*"}, {u'+', u"\\+"}, {u'^', u"\\^"}, {u'$', u"\\$"},
        {u'|', u"\\|"}, {u'-', u"\\-"}, {u'!', u"\\!"}, {u'@', u"\\@"}, {u'&', u"\\&"}, {u'%', u"\\%"},
    };
    strText.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    for (const auto& e : aEscapes)
        strText.replace(QChar(e.ch), QString::fromUtf16(e.psz));
    return 1;
}

QString RegexSegmentErrorText(RegexSegmentError error)
{
    switch (error) {
    case RegexSegmentError::EmptyList:
        return QStringLiteral("Character list can't be empty.");
    case RegexSegmentError::EmptyRange:
        return QStringLiteral("Character range can't be empty.");
    case RegexSegmentError::InvalidRange:
        return QStringLiteral("Character range is invalid.");
    case RegexSegmentError::EmptyString:
        return QStringLiteral("String can't be empty.");
    case RegexSegmentError::None:
        break;
    }
    return QString();
}

QString CRegexSegmentBuilder::CharacterTypeText(int nType)
{
    if (nType < 0 || nType >= TYPE_COUNT)
        return QString();
    return QString::fromLatin1(g_aTypes[nType].pszText);
}

// strItem is cleared first, so it is empty after an error; a type number outside the table also
// leaves it empty but returns None.
RegexSegmentError CRegexSegmentBuilder::GetCharacterTypeItem(int nType, const QString& strEdit, QString& strItem)
{
    strItem.clear();
    if (nType == TYPE_LIST) {
        if (strEdit.isEmpty())
            return RegexSegmentError::EmptyList;
        strItem = strEdit;
        EscapeRegexLiteral(strItem);
    } else if (nType == TYPE_RANGE) {
        if (strEdit.isEmpty())
            return RegexSegmentError::EmptyRange;
        // indexOf gives -1 without a dash and 0 with a leading one, and both are refused; 0-9
        // gives 1 and passes.
        if (strEdit.indexOf(u'-') <= 0)
            return RegexSegmentError::InvalidRange;
        strItem = strEdit;
    } else if (nType >= 0 && nType < TYPE_COUNT) {
        strItem = QString::fromLatin1(g_aTypes[nType].pszItem);
    }
    return RegexSegmentError::None;
}

RegexSegmentError CRegexSegmentBuilder::Include(int nType, const QString& strEdit)
{
    QString strItem;
    const RegexSegmentError error = GetCharacterTypeItem(nType, strEdit, strItem);
    if (error != RegexSegmentError::None)
        return error;
    // TYPE_ANY contributes empty text, so the flag has to ask for the separator as well: any
    // character followed by digits gives |0-9.
    if (!m_strClassList.isEmpty() || m_nAnyCharacter)
        m_strClassList += u'|';
    m_strClassList += strItem;
    if (nType == TYPE_ANY)
        m_nAnyCharacter = 1;
    return RegexSegmentError::None;
}

RegexSegmentError CRegexSegmentBuilder::Exclude(int nType, const QString& strEdit)
{
    QString strItem;
    const RegexSegmentError error = GetCharacterTypeItem(nType, strEdit, strItem);
    if (error != RegexSegmentError::None)
        return error;
    // Neither the type nor an empty class is tested here; CanExclude holds that test. Excluding a
    // tab from a-z gives a-z|!\t.
    m_strClassList += QStringLiteral("|!") + strItem;
    return RegexSegmentError::None;
}

void CRegexSegmentBuilder::CleanCharacters()
{
    m_strClassList.clear();
    m_nAnyCharacter = 0;
}

RegexSegmentError CRegexSegmentBuilder::AddString(const QString& strText)
{
    if (strText.isEmpty())
        return RegexSegmentError::EmptyString;
    QString strEscaped = strText;
    EscapeRegexLiteral(strEscaped);
    // ab and then c|d give ab|c\|d: only the separator added here stays unescaped.
    if (!m_strAlternatives.isEmpty())
        m_strAlternatives += u'|';
    m_strAlternatives += strEscaped;
    return RegexSegmentError::None;
}

QString CRegexSegmentBuilder::ClassListShown() const
{
    return m_strClassList.isEmpty() && m_nAnyCharacter ? QStringLiteral("|") : m_strClassList;
}

QString CRegexSegmentBuilder::BuildSegmentText() const
{
    QString strText;
    if (m_nKind == KIND_CONSTANT) {
        if (m_strConstant.isEmpty())
            return QString();
        strText = m_strConstant;
        EscapeRegexLiteral(strText);
        // Braces drop the case distinction, and the ? stands for once: a+b becomes {a\+b}?.
        if (!m_bCaseSensitive)
            strText = u'{' + strText + QStringLiteral("}?");
    } else {
        if (m_nKind == KIND_CHARACTERS) {
            if (m_strClassList.isEmpty() && !m_nAnyCharacter)
                return QString();
            strText = u'[' + m_strClassList + u']';
            // Any character but CR and LF: the occurrence suffix alone says it.
            if (strText == QStringLiteral("[|!\\r\\n]"))
                strText.clear();
        } else {
            if (m_strAlternatives.isEmpty())
                return QString();
            strText = m_bCaseSensitive ? u'(' + m_strAlternatives + u')' : u'{' + m_strAlternatives + u'}';
        }
        // Indexed by the OCCURS_ values; a number outside them adds no suffix.
        static const char16_t aSuffix[] = {u'*', u'?', u'+'};
        if (m_nOccurrence >= 0 && m_nOccurrence < int(std::size(aSuffix)))
            strText += QChar(aSuffix[m_nOccurrence]);
    }
    // The anchors go outside the brackets and the suffix, as in ^[0-9]+$.
    if (m_bLineBegin)
        strText.prepend(u'^');
    if (m_bLineEnd)
        strText += u'$';
    return strText;
}
