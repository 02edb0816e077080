// The engine's script operations: parsing a script into nodes, expanding
// parameters and running the nodes, FND: blocks as Replace All through the
// script target.

#include "search/regular_parser.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "core/search_flags.h"
#include "core/window_messages.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/installation_points.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <new>
#include <utility>
#include <vector>

namespace {

// The function-local static is built on the first call, so the registration below and a setter
// called from another source's static initializer both find it ready, whatever the initialization
// order.
ScriptRemoveDuplicates& RemoveDuplicatesHook()
{
    static NoDestructor<ScriptRemoveDuplicates> s_hook;
    return *s_hook;
}

// Registered during static initialization. The lambda reads the hook when it is called, so a hook
// set later still counts as installed.
[[maybe_unused]] const bool s_bRemoveDuplicatesPoint =
    RegisterInstallationPoint("script REM_DUP hook", [] { return bool(RemoveDuplicatesHook()); });

bool IsBlank(char16_t ch) { return ch == u' ' || ch == u'\t'; }

// A prefix test, not a word test: "settle" starts with "set". A text shorter than the keyword
// mismatches at its NUL, so nothing behind the end is read.
bool StartsWith(const char16_t* p, const char16_t* pszKeyword)
{
    while (*pszKeyword)
        if (*p++ != *pszKeyword++)
            return false;
    return true;
}

const char16_t* LineEnd(const char16_t* p)
{
    while (*p && *p != u'\n')
        ++p;
    return p;
}

// On the last line this gives the terminating NUL, not a position behind it; loops over lines stop
// there.
const char16_t* NextLine(const char16_t* p)
{
    p = LineEnd(p);
    return *p ? p + 1 : p;
}

const char16_t* TextEnd(const char16_t* p)
{
    while (*p)
        ++p;
    return p;
}

// The line's text without its line end (a CR before the LF included).
QString LineText(const char16_t* pFirst, const char16_t* pEnd)
{
    // The length test comes first because an empty line at the start of the text has no unit
    // before pEnd to look at.
    if (pEnd > pFirst && pEnd[-1] == u'\r')
        --pEnd;
    return QString::fromUtf16(pFirst, qsizetype(pEnd - pFirst));
}

QString TrimBlanks(QStringView text)
{
    qsizetype nFirst = 0, nEnd = text.size();
    while (nFirst < nEnd && IsBlank(text[nFirst].unicode()))
        ++nFirst;
    while (nEnd > nFirst && IsBlank(text[nEnd - 1].unicode()))
        --nEnd;
    return text.mid(nFirst, nEnd - nFirst).toString();
}

// The first unescaped occurrence of the operator outside %{...} references;
// -1 when none.
qsizetype FindOperator(const QString& strText, QChar op)
{
    // In "%{a+b}-1" a search for '-' gives 6, while one for '+' gives -1 because its only '+' is
    // inside the reference. The "%{" test precedes the operator test, so looking for '%' does not
    // stop at the start of a reference. Inside one, a backslash skips the next unit and an escaped
    // } does not close it.
    const qsizetype n = strText.size();
    int nDepth = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = strText[i];
        if (ch == u'%' && i + 1 < n && strText[i + 1] == u'{') {
            ++nDepth;
            ++i;
        } else if (nDepth > 0 && ch == u'\\') {
            ++i;
        } else if (nDepth > 0 && ch == u'}') {
            --nDepth;
        } else if (nDepth == 0 && ch == op) {
            return i;
        }
    }
    return -1;
}

// A signed 32-bit decimal: leading blanks and a sign, up to the first other
// character; no digits give 0; out of range is clamped.
int32_t ReadInteger(const QString& strText)
{
    qsizetype i = 0;
    const qsizetype n = strText.size();
    while (i < n && (IsBlank(strText[i].unicode()) || strText[i] == u'\r' || strText[i] == u'\n'))
        ++i;
    bool bNegative = false;
    if (i < n && (strText[i] == u'-' || strText[i] == u'+'))
        bNegative = strText[i++] == u'-';
    // Capping at 2147483648 after each digit keeps the 64-bit value from overflowing however long
    // the number is. The cap is one above INT_MAX so that "-2147483648" is still read exactly;
    // without the sign the final clamp makes it 2147483647.
    int64_t nValue = 0;
    for (; i < n && strText[i] >= u'0' && strText[i] <= u'9'; ++i)
        nValue = std::min<int64_t>(nValue * 10 + (strText[i].unicode() - u'0'), int64_t(INT_MAX) + 1);
    if (bNegative)
        nValue = -nValue;
    return int32_t(std::clamp<int64_t>(nValue, INT_MIN, INT_MAX));
}

// The variable a name parameter gives: x, %x and %{x} all name x.
QString VariableName(const QString& strParameter)
{
    // The name is taken literally, without expansion: "%{%{x}}" names "%{x}". A missing } is
    // tolerated, so "%{x" also names x.
    if (strParameter.startsWith(u"%{")) {
        QString strName = strParameter.mid(2);
        if (strName.endsWith(u'}'))
            strName.chop(1);
        return strName;
    }
    return strParameter.startsWith(u'%') ? strParameter.mid(1) : strParameter;
}

// How deep the %{ references of a parameter nest, read as the expansion
// reads them.
int ReferenceDepth(const QString& strText)
{
    // "%{a%{b}}" gives 2. The branches and their order must match those of ExpandUntilClose, or
    // the depth checked at parse time would differ from the depth reached at run time.
    int nDepth = 0, nMost = 0;
    const qsizetype n = strText.size();
    for (qsizetype i = 0; i < n;) {
        const QChar ch = strText[i];
        if (ch == u'\\' && i + 1 < n) {
            i += 2;
        } else if (ch == u'%' && i + 1 < n && strText[i + 1] == u'{') {
            nMost = std::max(nMost, ++nDepth);
            i += 2;
        } else if (ch == u'%' && i + 2 < n) {
            i += 3;
        } else if (ch == u'}') {
            // A } with no open reference ends the expansion, so what follows it does not count.
            if (nDepth == 0)
                break;
            --nDepth;
            ++i;
        } else {
            ++i;
        }
    }
    return nMost;
}

void ScriptError(const QString& strText) { ShowMessageBox(strText, MB_OK | MB_ICONERROR); }

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// Pairs the word that opens a command line with the node kind it makes. calc is listed with the
// add kind and gets its real kind from the operator ParseCommand finds.
struct struCommandWord {
    const char16_t* pszWord;
    int32_t nKind;
};
// In the order lines are compared with them: the first prefix wins.
const struCommandWord kCommandWords[] = {
    {u"set", SCRIPT_SET},
    {u"REM_DUP", SCRIPT_REMOVE_DUPLICATES},
    {u"calc", SCRIPT_CALC_ADD},
    {u"replace", SCRIPT_REPLACE},
    {u"increase", SCRIPT_INCREASE},
    {u"uppercase", SCRIPT_UPPERCASE},
    {u"lowercase", SCRIPT_LOWERCASE},
    {u"ifequal", SCRIPT_IF_EQUAL},
    {u"ifnequal", SCRIPT_IF_NOT_EQUAL},
    {u"lfill", SCRIPT_LEFT_FILL},
    {u"rfill", SCRIPT_RIGHT_FILL},
};

} // namespace

void SetScriptRemoveDuplicates(ScriptRemoveDuplicates hook) { RemoveDuplicatesHook() = std::move(hook); }

const char16_t* FindAtLineStart(const char16_t* pFrom, const char16_t* pszKeyword)
{
    // The pointer returned is at the keyword, behind any blanks; a caller that needs the start of
    // the line has to step back itself.
    for (const char16_t* pLine = pFrom; *pLine; pLine = NextLine(pLine)) {
        const char16_t* p = pLine;
        while (IsBlank(*p))
            ++p;
        if (StartsWith(p, pszKeyword))
            return p;
    }
    return nullptr;
}

// The pool hands out raw memory, so the node is constructed in place and its strings need the
// explicit destructor call in FreeScript. Null when the pool has no memory.
struScriptNode* CRegularParser::NewScriptNode(int32_t nKind)
{
    void* pMemory = GetRegularPool().Malloc(sizeof(struScriptNode));
    if (!pMemory)
        return nullptr;
    auto* pNode = new (pMemory) struScriptNode;
    pNode->nKind = nKind;
    return pNode;
}

void CRegularParser::FreeScript(struScriptNode* pFirst)
{
    // Siblings in a loop: a long script is a long list.
    while (pFirst) {
        // The link is read before the node is destroyed. The recursion below goes only into
        // children, whose depth ParseScript limits to SCRIPT_MAX_NESTING.
        struScriptNode* pNext = pFirst->pNext;
        FreeScript(pFirst->pChild);
        pFirst->~struScriptNode();
        GetRegularPool().Free(pFirst);
        pFirst = pNext;
    }
}

int CRegularParser::ParseLineAt(const char16_t* p)
{
    if (!m_pLineCursor || p < m_pLineCursor) {
        m_pLineCursor = m_pParseBase;
        m_nLineCursor = m_nParseBaseLine;
    }
    for (; m_pLineCursor < p; ++m_pLineCursor)
        if (*m_pLineCursor == u'\n')
            ++m_nLineCursor;
    return m_nLineCursor;
}

void CRegularParser::RefuseScript(const QString& strMessage)
{
    // Only the first refusal shows a message. The calls still unwinding may refuse again without a
    // second box.
    if (m_bScriptRefused)
        return;
    m_bScriptRefused = 1;
    ScriptError(strMessage);
}

// One call reads one list: the top level, an if body or the commands of a block. Nested calls
// share the depth and the refused flag, so a refusal deep inside also ends the loops above it.
struScriptNode* CRegularParser::ParseScript(const char16_t*& p)
{
    // Only the outermost call may set up the shared state. A nested one would lose the line
    // numbering and block depth its caller has prepared.
    const bool bTop = m_nParseDepth == 0;
    if (bTop) {
        m_bScriptRefused = 0;
        m_nBlockDepth = 0;
        m_pParseBase = p;
        m_nParseBaseLine = 1;
        m_pLineCursor = nullptr;
    }
    ++m_nParseDepth;
    struScriptNode* pFirst = nullptr;
    struScriptNode* pLast = nullptr;
    const char16_t* pLastLine = p;
    // Keeps script order by linking at the tail. A null node, from a refused command or an empty
    // pool, is dropped.
    auto append = [&](struScriptNode* pNode) {
        if (!pNode)
            return;
        (pLast ? pLast->pNext : pFirst) = pNode;
        pLast = pNode;
    };
    while (*p && !m_bScriptRefused) {
        while (IsBlank(*p) || *p == u'\r' || *p == u'\n')
            ++p;
        if (!*p)
            break;
        if (*p == u'#') {
            p = NextLine(p);
            continue;
        }
        // An if without its body takes the lines from here to its end line,
        // whatever the first of them is (a FND: block, or end for none).
        if (pLast && (pLast->nKind == SCRIPT_IF_EQUAL || pLast->nKind == SCRIPT_IF_NOT_EQUAL) &&
            !(pLast->nFlags & SCRIPT_HAS_BODY)) {
            // The top list has depth 1, so 1000 levels fit below it and the list at depth 1001 may
            // not open another. Testing before the recursion bounds the stack here and later in
            // ExecuteScript and FreeScript.
            if (m_nParseDepth > SCRIPT_MAX_NESTING) {
                RefuseScript(CvFormat(Tr("Nesting deeper than %d levels at line %d"),
                                      {SCRIPT_MAX_NESTING, ParseLineAt(pLastLine)}));
                break;
            }
            // Marked before the body is read, and needed even for an empty one: with "end" as the
            // next line pChild stays null, and without the flag the if would take the following
            // lines as its body again.
            pLast->nFlags |= SCRIPT_HAS_BODY;
            // The nested call moves the shared p behind the body's end line, so this loop goes on
            // with the first line after it.
            pLast->pChild = ParseScript(p);
            continue;
        }
        if (StartsWith(p, u"FND:")) {
            if (m_nParseDepth > SCRIPT_MAX_NESTING) {
                RefuseScript(CvFormat(Tr("Nesting deeper than %d levels at line %d"),
                                      {SCRIPT_MAX_NESTING, ParseLineAt(p)}));
                break;
            }
            const char16_t* pFind = p;
            struScriptNode* pBlock = ParseFindBlock(p);
            if (!pBlock) {
                // Nothing of the script runs, what came before included.
                RefuseScript(CvFormat(Tr("FND: and REP: don't match at line %d"), {ParseLineAt(pFind)}));
                p = TextEnd(p);
                break;
            }
            append(pBlock);
            continue;
        }
        // Tested before ParseCommand, which would refuse it as an unknown command. Being a prefix
        // test it also accepts "endif". At the top level it ends the script, and the lines behind
        // it are not parsed.
        if (StartsWith(p, u"end")) {
            p = NextLine(p);
            break;
        }
        const char16_t* pEnd = LineEnd(p);
        pLastLine = p;
        // ParseCommand receives only the text of the line, so the number for its message has to be
        // set beforehand.
        m_nCommandLine = ParseLineAt(p);
        struScriptNode* pCommand = ParseCommand(LineText(p, pEnd));
        if (pCommand) {
            // All three texts are checked, since each may be expanded when the command runs.
            for (const QString& strText : pCommand->strText)
                if (ReferenceDepth(strText) > SCRIPT_MAX_NESTING)
                    RefuseScript(CvFormat(Tr("Nesting deeper than %d levels at line %d"),
                                          {SCRIPT_MAX_NESTING, m_nCommandLine}));
        }
        append(pCommand);
        p = *pEnd ? pEnd + 1 : pEnd;
    }
    --m_nParseDepth;
    // Nested calls return their partial lists, which hang from nodes of this one, so a single
    // FreeScript from the top releases everything.
    if (bTop && m_bScriptRefused) {
        // Nothing of a refused script runs.
        FreeScript(pFirst);
        pFirst = nullptr;
        p = TextEnd(p);
    }
    return pFirst;
}

struScriptNode* CRegularParser::ParseFindBlock(const char16_t*& p)
{
    const char16_t* pFindEnd = LineEnd(p);
    const char16_t* pCommands = *pFindEnd ? pFindEnd + 1 : pFindEnd;
    // The first REP: line closes the block, so its command text cannot contain another. A FND:
    // inside a block therefore finds no REP: and refuses the script.
    const char16_t* pReplace = FindAtLineStart(pCommands, u"REP:");
    if (!pReplace)
        return nullptr;
    // Goes back over the blanks before REP: so that they stay out of the command text.
    const char16_t* pReplaceLine = pReplace;
    while (pReplaceLine > pCommands && pReplaceLine[-1] != u'\n')
        --pReplaceLine;
    struScriptNode* pNode = NewScriptNode(SCRIPT_FIND_BLOCK);
    const char16_t* pReplaceEnd = LineEnd(pReplace);
    if (pNode) {
        // p must be exactly at "FND:", whose four units are skipped. Blanks after the colon belong
        // to the pattern, and likewise to the replacement below.
        pNode->strText[0] = LineText(p + 4, pFindEnd);
        pNode->strText[1] = LineText(pReplace + 4, pReplaceEnd);
        // Checked now, so that a block that cannot run stops the script
        // before anything has changed.
        const int bHexMode = m_bHexMode;
        // In hex mode literal text compiles to segments that read nothing, so the trial compile
        // runs in text mode and the caller's mode is put back afterwards.
        m_bHexMode = 0;
        // ParseRegularExpression appends to existing segments, hence the Reset before it. The
        // second Reset removes what the trial compiled.
        Reset();
        const bool bPattern = ParseRegularExpression(pNode->strText[0]) && !IsPatternUnclosed();
        // The replacement is tried only after a good pattern, so the message names the part that
        // failed first.
        const bool bReplace = bPattern && ParseReplaceString(pNode->strText[1]);
        Reset();
        m_bHexMode = bHexMode;
        if (!bPattern)
            RefuseScript(CvFormat(Tr("Invalid pattern: \"%s\" at line %d"), {pNode->strText[0], ParseLineAt(p)}));
        else if (!bReplace)
            RefuseScript(CvFormat(Tr("Invalid replacement: \"%s\" at line %d"),
                                  {pNode->strText[1], ParseLineAt(pReplace)}));
        // The command lines alone, as a text of their own, whose lines
        // are numbered on from the FND: line.
        const std::u16string commands(pCommands, pReplaceLine);
        // The NUL behind this copy is what stops the nested ParseScript in front of REP:. The
        // nodes hold strings of their own, so the copy may go when this function returns.
        const char16_t* pCommand = commands.c_str();
        const int nCommandsLine = m_bScriptRefused ? 0 : ParseLineAt(pCommands);
        const char16_t* pBase = m_pParseBase;
        const int nBaseLine = m_nParseBaseLine;
        const char16_t* pCursor = m_pLineCursor;
        const int nCursorLine = m_nLineCursor;
        m_pParseBase = pCommand;
        m_nParseBaseLine = nCommandsLine;
        // A null cursor makes ParseLineAt start from the new base; the old one points into another
        // text and cannot be compared with p. All four values are restored after the nested parse.
        m_pLineCursor = nullptr;
        // Stays raised through if bodies nested in the block, so ParseCommand refuses REM_DUP at
        // any depth inside it.
        ++m_nBlockDepth;
        if (!m_bScriptRefused)
            pNode->pChild = ParseScript(pCommand);
        --m_nBlockDepth;
        m_pParseBase = pBase;
        m_nParseBaseLine = nBaseLine;
        m_pLineCursor = pCursor;
        m_nLineCursor = nCursorLine;
    }
    p = *pReplaceEnd ? pReplaceEnd + 1 : pReplaceEnd;
    return pNode;
}

struScriptNode* CRegularParser::ParseCommand(const QString& strLine)
{
    // ParseScript passes lines without leading blanks; this serves direct callers.
    qsizetype nStart = 0;
    while (nStart < strLine.size() && IsBlank(strLine[nStart].unicode()))
        ++nStart;
    const QString strText = strLine.mid(nStart);
    const char16_t* pText = reinterpret_cast<const char16_t*>(strText.utf16());
    int32_t nKind = SCRIPT_NOTHING;
    qsizetype nWord = 0;
    for (const struCommandWord& word : kCommandWords) {
        if (StartsWith(pText, word.pszWord)) {
            nKind = word.nKind;
            nWord = qsizetype(std::char_traits<char16_t>::length(word.pszWord));
            break;
        }
    }
    // Run per match, a duplicate removal would change the text Replace All
    // is walking.
    if (nKind == SCRIPT_REMOVE_DUPLICATES && m_nBlockDepth > 0)
        nKind = SCRIPT_NOTHING;
    if (nKind == SCRIPT_NOTHING) {
        RefuseScript(CvFormat(Tr("Invalid command: \"%s\" at line %d"), {strText, m_nCommandLine}));
        return nullptr;
    }

    struScriptNode* pNode = NewScriptNode(nKind);
    if (!pNode)
        return nullptr;
    const QString strRest = strText.mid(nWord);
    switch (nKind) {
    case SCRIPT_SET: {
        // Splits at the first '=' only: "set x = a=b" stores "a=b" in x. Without an '=' the texts
        // stay empty and the command does nothing when run.
        const qsizetype nEqual = strRest.indexOf(u'=');
        if (nEqual >= 0) {
            pNode->strText[0] = TrimBlanks(QStringView(strRest).left(nEqual));
            pNode->strText[1] = TrimBlanks(QStringView(strRest).mid(nEqual + 1));
        }
        return pNode;
    }
    case SCRIPT_CALC_ADD: {
        const qsizetype nEqual = strRest.indexOf(u'=');
        // Until an operator is found the node has no command kind, so a calc line without '=' or
        // operator is accepted but does nothing when run.
        pNode->nKind = SCRIPT_NOTHING;
        if (nEqual < 0)
            return pNode;
        const QString strSum = strRest.mid(nEqual + 1);
        // The preference of the operators, not their position, decides.
        const char16_t kOperators[] = u"+-*/%";
        // The operators stand in the order of the kinds 60 to 64, so the index gives the kind. A
        // line does one operation: "calc n = 2*3+4" splits at '+' into "2*3" and "4", ReadInteger
        // stops at the '*', and n becomes 6.
        for (int i = 0; i < 5; ++i) {
            const qsizetype nAt = FindOperator(strSum, QChar(kOperators[i]));
            if (nAt < 0)
                continue;
            pNode->nKind = SCRIPT_CALC_ADD + i;
            pNode->strText[0] = TrimBlanks(QStringView(strRest).left(nEqual));
            pNode->strText[1] = TrimBlanks(QStringView(strSum).left(nAt));
            pNode->strText[2] = TrimBlanks(QStringView(strSum).mid(nAt + 1));
            break;
        }
        return pNode;
    }
    case SCRIPT_REMOVE_DUPLICATES:
        pNode->strText[0] = strRest;
        return pNode;
    default:
        break;
    }
    // The rest of the word, then up to three parameters.
    qsizetype i = nWord;
    const qsizetype n = strText.size();
    while (i < n && !IsBlank(strText[i].unicode()))
        ++i;
    // A quoted "" uses up a position and leaves its text empty, which ifequal can compare against.
    // Anything after the third parameter is ignored.
    for (int nParameter = 0; nParameter < 3; ++nParameter) {
        while (i < n && IsBlank(strText[i].unicode()))
            ++i;
        if (i >= n)
            break;
        QString& strParameter = pNode->strText[nParameter];
        // An unquoted parameter ends at the next blank and keeps its backslashes for the later
        // expansion.
        if (strText[i] != u'"') {
            const qsizetype nFirst = i;
            while (i < n && !IsBlank(strText[i].unicode()))
                ++i;
            strParameter = strText.mid(nFirst, i - nFirst);
            continue;
        }
        // Escapes are resolved here, before any expansion, so a backslash meant for the expansion
        // must be doubled: "\\%" is stored as \% and then expands to a plain %. A missing closing
        // quote takes the rest of the line.
        for (++i; i < n && strText[i] != u'"'; ++i) {
            if (strText[i] != u'\\') {
                strParameter += strText[i];
                continue;
            }
            if (++i >= n)
                break;
            const char16_t ch = strText[i].unicode();
            // Any other escaped unit stands for itself, which is how a quote or a backslash gets
            // into the text.
            strParameter += ch == u'r' || ch == u'R'   ? QChar(u'\r')
                            : ch == u'n' || ch == u'N' ? QChar(u'\n')
                            : ch == u't' || ch == u'T' ? QChar(u'\t')
                                                       : QChar(ch);
        }
        if (i < n)
            ++i;
    }
    return pNode;
}

// With "01" holding 7, "%{a%{01}}" gathers "a", then "01" in a second text. The first } turns that
// into 7 and appends it, giving "a7"; the second } replaces this with the value of "a7". A name
// without an entry gives an empty text.
QString CRegularParser::ExpandUntilClose(const QString& strText, qsizetype& nIndex, bool& bClosed)
{
    // One text per open %{, innermost last: however deep the references
    // nest, the stack does not grow.
    std::vector<QString> gathered(1);
    const qsizetype n = strText.size();
    while (nIndex < n) {
        const QChar ch = strText[nIndex];
        if (ch == u'\\' && nIndex + 1 < n) {
            gathered.back() += strText[nIndex + 1];
            nIndex += 2;
        } else if (ch == u'%' && nIndex + 1 < n && strText[nIndex + 1] == u'{') {
            nIndex += 2;
            gathered.emplace_back();
        } else if (ch == u'%' && nIndex + 2 < n) {
            // The short form takes exactly two units, so "%100" is the value of "10" followed by
            // 0; segment 100 needs %{100}.
            gathered.back() += GetValue(strText.mid(nIndex + 1, 2));
            nIndex += 3;
        } else if (ch == u'}') {
            ++nIndex;
            QString strValue = GetValue(gathered.back());
            // No %{ is open here, so all text gathered so far is the name, and its value is the
            // result. nIndex is left behind the }, and the text after it stays unread.
            if (gathered.size() == 1) {
                bClosed = true;
                return strValue;
            }
            gathered.pop_back();
            gathered.back() += strValue;
        } else {
            gathered.back() += ch;
            ++nIndex;
        }
    }
    // Unclosed references stay as written.
    QString strText0 = std::move(gathered.front());
    // "x%{ab" comes back unchanged. References already closed inside an unclosed one keep their
    // values.
    for (size_t i = 1; i < gathered.size(); ++i)
        strText0 += QStringLiteral("%{") + gathered[i];
    bClosed = false;
    return strText0;
}

QString& CRegularParser::ExpandParameter(QString& strOut, const QString& strParameter, qsizetype& nIndex)
{
    bool bClosed = false;
    strOut = ExpandUntilClose(strParameter, nIndex, bClosed);
    return strOut;
}

QString CRegularParser::Expand(const QString& strText)
{
    QString strOut;
    qsizetype nIndex = 0;
    // The reference returned is to the local strOut, but the return type is a value, so it is
    // copied before the local goes.
    return ExpandParameter(strOut, strText, nIndex);
}

// If bodies run through here as well, so a cancel inside one also ends the lists around it before
// their next node.
void CRegularParser::ExecuteScript(const struScriptNode* pFirst, int nScope)
{
    // A stopped Replace All ends the script.
    for (const struScriptNode* pNode = pFirst; pNode && !IsCancelRequested(); pNode = pNode->pNext) {
        if (pNode->nKind == SCRIPT_FIND_BLOCK)
            RunFindBlock(pNode, nScope);
        else
            RunCommand(pNode, nScope);
    }
}

void CRegularParser::RunFindBlock(const struScriptNode* pNode, int nScope)
{
    // A block searches the text window, whatever the last panel search was.
    const int bHexMode = m_bHexMode;
    m_bHexMode = 0;
    Reset();
    // The parse refused a block that fails here; one that fails all the
    // same (made by hand) must not replace with what compiled of it.
    if (!ParseRegularExpression(pNode->strText[0]) || IsPatternUnclosed() || !ParseReplaceString(pNode->strText[1])) {
        Reset();
        m_bHexMode = bHexMode;
        return;
    }
    // Set only while the message is being handled, so the target must have finished with the
    // commands when SendMessage returns.
    m_pCurrentBlock = pNode->pChild;
    // The mask lets only the scope bit of nScope through; the other search options are the same
    // for all blocks.
    const int nFlags = (nScope & FR_ALL_OPEN_FILES) | FR_MATCH_CASE | FR_WHOLE_WORD | FR_REGULAR_EXPRESSION |
                       FR_REPLACE_ALL | FR_FROM_SCRIPT;
    SendMessage(m_pScriptTarget, WM_REPLACE_ALL, uint64_t(nFlags), 0);
    m_pCurrentBlock = nullptr;
    // Drops the entries "01" to "1000", so commands after the block cannot read its last match.
    // Variables under other names stay and carry results out of the block.
    Reset();
    m_bHexMode = bHexMode;
}

void CRegularParser::RunCommand(const struScriptNode* pNode, int nScope)
{
    const QString& strFirst = pNode->strText[0];
    const QString& strSecond = pNode->strText[1];
    const QString& strThird = pNode->strText[2];
    // Tests the texts as written, before expansion: a reference to an empty variable counts as
    // given, a quoted "" does not.
    const bool bAll = !strFirst.isEmpty() && !strSecond.isEmpty() && !strThird.isEmpty();
    switch (pNode->nKind) {
    case SCRIPT_SET:
        // The name is used as written here and in calc, not passed through VariableName as the
        // commands below do.
        if (!strFirst.isEmpty() && !strSecond.isEmpty())
            SetValue(strFirst, Expand(strSecond));
        break;
    case SCRIPT_CALC_ADD:
    case SCRIPT_CALC_SUBTRACT:
    case SCRIPT_CALC_MULTIPLY:
    case SCRIPT_CALC_DIVIDE:
    case SCRIPT_CALC_REMAINDER: {
        if (!bAll)
            break;
        // In 64 bits the product of two 32-bit operands cannot overflow. The narrowing happens
        // once at the end: 2147483647 + 1 is stored as -2147483648.
        const int64_t nLeft = ReadInteger(Expand(strSecond));
        const int64_t nRight = ReadInteger(Expand(strThird));
        int64_t nResult = 0;
        switch (pNode->nKind) {
        case SCRIPT_CALC_ADD:
            nResult = nLeft + nRight;
            break;
        case SCRIPT_CALC_SUBTRACT:
            nResult = nLeft - nRight;
            break;
        case SCRIPT_CALC_MULTIPLY:
            nResult = nLeft * nRight;
            break;
        case SCRIPT_CALC_DIVIDE:
        case SCRIPT_CALC_REMAINDER:
            // A zero or negative divisor leaves the variable unchanged.
            if (nRight <= 0)
                return;
            nResult = pNode->nKind == SCRIPT_CALC_DIVIDE ? nLeft / nRight : nLeft % nRight;
            break;
        }
        // Wraps around in 32 bits.
        SetValue(strFirst, QString::number(int32_t(uint32_t(uint64_t(nResult)))));
        break;
    }
    case SCRIPT_REPLACE: {
        if (!bAll) {
            ScriptError(CvFormat(Tr("Parameter for \"replace\" is invalid: %s"), {strFirst}));
            break;
        }
        const QString strName = VariableName(strFirst);
        const QString strOld = Expand(strSecond);
        QString strValue = GetValue(strName);
        // QString::replace with an empty search text would insert the new text around each unit.
        // The value is still stored below, which creates a variable that did not exist.
        if (!strOld.isEmpty())
            strValue.replace(strOld, Expand(strThird));
        SetValue(strName, strValue);
        break;
    }
    case SCRIPT_UPPERCASE:
    case SCRIPT_LOWERCASE: {
        if (strFirst.isEmpty())
            break;
        const QString strName = VariableName(strFirst);
        QString strValue = GetValue(strName);
        // Unit by unit, as the engine's { } lists compare.
        for (QChar& ch : strValue)
            ch = pNode->nKind == SCRIPT_UPPERCASE ? ch.toUpper() : ch.toLower();
        SetValue(strName, strValue);
        break;
    }
    case SCRIPT_IF_EQUAL:
    case SCRIPT_IF_NOT_EQUAL:
        // The outer comparison flips the test for ifnequal: different texts give false == false,
        // so the body runs. It compares text, not numbers, so "1" and "01" differ.
        if ((Expand(strFirst) == Expand(strSecond)) == (pNode->nKind == SCRIPT_IF_EQUAL))
            ExecuteScript(pNode->pChild, nScope);
        break;
    case SCRIPT_LEFT_FILL:
    case SCRIPT_RIGHT_FILL: {
        if (!bAll)
            break;
        const int32_t nWidth = ReadInteger(Expand(strSecond));
        const QString strFill = Expand(strThird);
        if (strFill.isEmpty())
            break;
        const QString strName = VariableName(strFirst);
        QString strValue = GetValue(strName);
        // Width counts UTF-16 units and only the first unit of the fill text is used: lfill of "7"
        // to width 3 with "0" adds 3 - 1 = 2 units and gives "007". A smaller or negative width
        // leaves the value as it is.
        if (strValue.size() < nWidth) {
            // No cap: the width is the user's; one that cannot be had
            // changes nothing.
            try {
                const QString strPad(nWidth - strValue.size(), strFill[0]);
                strValue = pNode->nKind == SCRIPT_LEFT_FILL ? strPad + strValue : strValue + strPad;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        SetValue(strName, strValue);
        break;
    }
    case SCRIPT_REMOVE_DUPLICATES: {
        // The options are searched for anywhere in the rest of the line, in any case and order,
        // and are not expanded.
        const QString strOptions = strFirst.toUpper();
        if (const ScriptRemoveDuplicates& hook = RemoveDuplicatesHook())
            hook(strOptions.contains(u"CASESENSITIVE") ? 1 : 0, strOptions.contains(u"NUMBER") ? 1 : 0);
        break;
    }
    default:
        // increase and the lines of no command do nothing.
        break;
    }
}

int RunScriptFile(const QString& strPath, int nScope, CMessageTarget* pTarget)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString strText = QString::fromUtf8(bytes);
    // CR LF pairs go first; otherwise each would become two line feeds and the line numbers in the
    // messages would be too high.
    strText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    strText.replace(u'\r', u'\n');
    CRegularParser& engine = g_regularParser;
    engine.SetScriptTarget(pTarget);
    // Clears the segments and their numbered values only, so variables set by an earlier script
    // are still visible to this one.
    engine.Reset();
    // p points into strText, which must stay unchanged until the parse is over.
    const char16_t* p = reinterpret_cast<const char16_t*>(strText.utf16());
    struScriptNode* pScript = engine.ParseScript(p);
    const bool bRefused = engine.IsScriptRefused() != 0;
    // A refused script gives a null list, for which running and freeing do nothing, so no separate
    // path is needed.
    engine.ExecuteScript(pScript, nScope);
    engine.FreeScript(pScript);
    engine.Reset();
    return bRefused || IsCancelRequested() ? -1 : 1;
}
