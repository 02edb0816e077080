#pragma once

#include <QString>

#include <cstdint>

// Escapes every character the pattern language gives a meaning, so the text
// matches itself: the backslash first (so the backslashes added later are
// not doubled), then { } [ ] ( ), a tab as "\t", and ? * + ^ $ | - ! @ & %.
// Returns 1.
int EscapeRegexLiteral(QString& strText);

// What composing a segment refuses; the message of each is
// RegexSegmentErrorText.
enum class RegexSegmentError { None, EmptyList, EmptyRange, InvalidRange, EmptyString };

// The message (untranslated) of an error; empty for None.
QString RegexSegmentErrorText(RegexSegmentError error);

// One segment of the pattern builder put together from plain choices: a
// constant string, a class of characters or one of several strings, with its
// occurrences, anchors and case. The segment dialog shows it.
class CRegexSegmentBuilder {
public:
    enum { KIND_CONSTANT, KIND_CHARACTERS, KIND_STRINGS };
    enum { OCCURS_ZERO_OR_MORE, OCCURS_ONCE, OCCURS_ONE_OR_MORE };
    enum {
        TYPE_ANY_EXCEPT_LINE_BREAK = 0,
        TYPE_ANY = 1,
        TYPE_LIST = 14,
        TYPE_RANGE = 15,
        TYPE_COUNT = 16,
    };

    // The text (untranslated) of a character type of the list.
    static QString CharacterTypeText(int nType);
    // The class item of a type; for the list and range types made from the
    // edit box's text, which they check.
    static RegexSegmentError GetCharacterTypeItem(int nType, const QString& strEdit, QString& strItem);

    // "&Include" and "E&xclude" of the class list; nothing changes on error.
    RegexSegmentError Include(int nType, const QString& strEdit);
    RegexSegmentError Exclude(int nType, const QString& strEdit);
    // Empties the class list and clears the any-character flag.
    void CleanCharacters();
    // Appends an alternative, escaped; nothing changes on error.
    RegexSegmentError AddString(const QString& strText);
    void CleanStrings() { m_strAlternatives.clear(); }

    // The segment text of the current choices; empty while they make none.
    QString BuildSegmentText() const;
    // What the class list's box shows: "|" for the any-character flag alone.
    QString ClassListShown() const;
    bool CanCleanCharacters() const { return !m_strClassList.isEmpty() || m_nAnyCharacter; }
    bool CanExclude(int nType) const
    {
        return CanCleanCharacters() && nType != TYPE_ANY_EXCEPT_LINE_BREAK && nType != TYPE_ANY;
    }

    int m_nKind = KIND_CONSTANT;
    QString m_strConstant;
    uint32_t m_nAnyCharacter = 0;
    QString m_strClassList;
    QString m_strAlternatives;
    int m_bCaseSensitive = 1;
    int m_nOccurrence = OCCURS_ZERO_OR_MORE;
    int m_bLineBegin = 0;
    int m_bLineEnd = 0;
};
