/*
 * Holds the program-wide settings with their starting values and the small readers that turn
 * stored texts into numbers, folders and comparisons. ResetAppSettings is the one place where the
 * starting values of the options and fonts are written; it runs once while this file's variables
 * are initialised and can be called again later. The number readers skip leading blanks, stop at
 * the first character that does not fit and do not depend on the locale.
 */
#include "core/app_settings.h"

#include "platform/app_services.h"
#include "platform/no_destructor.h"

#include <QByteArray>

#include <cmath>
#include <limits>

#include <cstdint>

namespace {
// These must stay above the references bound to them, because variables of one file are
// initialised from top to bottom. Storage that is not destroyed at exit keeps the references
// usable for code that runs late.
NoDestructor<QString> g_szBackupDirStorage;
NoDestructor<std::array<QString, 2>> g_strFontFaceStorage;
NoDestructor<QString> g_nBinaryClipboardFormatStorage;
}  // namespace

int g_nTabSize;
int g_nIndentSize;
int g_nBackupOption;
QString& g_szBackupDir = *g_szBackupDirStorage;
int g_bEnableWordWrapByDefault;
int g_bMouseWheelOverHorizontalBar;
int g_bReplaceAllInQuickMode;
int g_nCmpMd5KeyLength;
int g_bCmpCompareMd5Values;
int64_t g_nCmpPrefetchingLineNumber;
int g_nCmpCapacityToPrefetchingLineNumber;
int g_bShowFullPathInDocumentTitle;
int g_nRetryTimesWhenUploadDownloadFailure;
int g_bDoubleClickTabToCloseFile;
int g_bAdjustInputEncodingInHexMode;
int64_t g_nSftpTimeOut;
int g_bKeepFocusOnFindPanel;

std::array<QString, 2>& g_strFontFace = *g_strFontFaceStorage;
int g_nFontWeight[2];
int g_bFontItalic[2];
int g_nFontHeight[2];
int g_nFontCharSet[2];

int g_nTheme = THEME_OFFICE2003;
int g_bPrinterFontMade = 0;
char* g_pScratchBuffer = nullptr;
int g_bLittleEndianHost = 0;
QString& g_nBinaryClipboardFormat = *g_nBinaryClipboardFormatStorage;

// The theme, the printer font flag, the scratch buffer, the byte order flag and the clipboard type
// are left alone; they are not options read back to a default here.
void ResetAppSettings()
{
    g_nTabSize = 4;
    g_nIndentSize = 4;
    g_nBackupOption = BACKUP_NO;
    g_szBackupDir.clear();
    g_bEnableWordWrapByDefault = 0;
    g_bMouseWheelOverHorizontalBar = 0;
    g_bReplaceAllInQuickMode = 0;
    g_nCmpMd5KeyLength = 32;
    g_bCmpCompareMd5Values = 0;
    g_nCmpPrefetchingLineNumber = 1000000;
    g_nCmpCapacityToPrefetchingLineNumber = 3;
    g_bShowFullPathInDocumentTitle = 1;
    g_nRetryTimesWhenUploadDownloadFailure = 3;
    g_bDoubleClickTabToCloseFile = 1;
    g_bAdjustInputEncodingInHexMode = 0;
    g_nSftpTimeOut = 60;
    g_bKeepFocusOnFindPanel = 0;
    for (int i = 0; i < 2; ++i) {
        g_strFontFace[i] = QStringLiteral("Courier New");
        g_nFontWeight[i] = 400;
        g_bFontItalic[i] = 0;
        g_nFontHeight[i] = -13;
        g_nFontCharSet[i] = 0;
    }
}

namespace {
// The values before start-up; set once here so that they are written down
// only in ResetAppSettings.
const bool s_bInitialised = (ResetAppSettings(), true);
}  // namespace

QString TrimFolder(const QString& strDir)
{
    qsizetype n = strDir.size();
    while (n > 0 && (strDir[n - 1] == u' ' || strDir[n - 1] == u'/'))
        --n;
    // Nothing but blanks and slashes was there. A text starting with a slash, such as "//", means
    // the root; "  " gives an empty text.
    if (n == 0 && strDir.startsWith(u'/'))
        return QStringLiteral("/");
    return strDir.left(n);
}

QString BackupFolder(const QString& strValue)
{
    // The length is judged before trimming, so 1049 characters fall back to the temporary folder
    // even when the last ones are blanks.
    const QString strDir = TrimFolder(strValue.isEmpty() || strValue.size() > 1048 ? g_szTempDir : strValue);
    // Blanks only name no folder: they count as empty.
    return strDir.isEmpty() ? TrimFolder(g_szTempDir) : strDir;
}

namespace {

bool IsBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\v' || u == u'\f';
}

// Gives the index of the first character that is not blank, or the size when there is none.
qsizetype SkipBlanks(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return i;
}

} // namespace

int64_t ReadWholeNumber(QStringView text)
{
    qsizetype i = SkipBlanks(text);
    bool bNegative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        bNegative = text[i] == u'-';
        ++i;
    }
    // Collected as a negative number, which holds the larger magnitude.
    int64_t n = 0;
    const int64_t nLowest = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int d = text[i].unicode() - u'0';
        // Tests before multiplying whether n * 10 - d would pass the lowest value; the division
        // rounds towards zero, which makes the bound exact. With n at -922337203685477580, the
        // digit 8 still fits and gives the lowest value itself, while 9 saturates. Once saturated,
        // n stays there and further digits are only skipped.
        if (n < (nLowest + d) / 10) {
            n = nLowest;
            continue;
        }
        n = n * 10 - d;
    }
    if (bNegative)
        return n;
    // The lowest value has no positive counterpart, so negating it would overflow; the largest
    // value stands in for it.
    return n == nLowest ? std::numeric_limits<int64_t>::max() : -n;
}

double ReadDecimalFraction(QStringView text, bool* pbNumber)
{
    if (pbNumber)
        *pbNumber = false;
    qsizetype i = SkipBlanks(text);
    const qsizetype nStart = i;
    // Moves i over a run of digits and returns how many there were.
    auto digits = [&] {
        const qsizetype from = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype nDigits = digits();
    if (i < text.size() && text[i] == u'.') {
        ++i;
        nDigits += digits();
    }
    // One digit on either side of the point is enough, so ".5" counts as a number, while "." or a
    // lone sign does not.
    if (nDigits == 0)
        return 0;
    if (pbNumber)
        *pbNumber = true;
    // The exponent is taken in only when it has digits: "2.5e3" is read whole, while "2.5e+" ends
    // before the "e" and gives 2.5.
    qsizetype nEnd = i;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (digits() > 0)
            nEnd = i;
    }
    bool bOk = false;
    const double d = text.mid(nStart, nEnd - nStart).toLatin1().toDouble(&bOk);
    // A number too large for a double fails the conversion but comes back infinite; that is kept,
    // so "1e999" does not turn into 0.
    return bOk || std::isinf(d) ? d : 0;
}

bool EqualsIgnoringAsciiCase(QStringView text, const char* pszAscii)
{
    qsizetype i = 0;
    for (; pszAscii[i]; ++i) {
        if (i >= text.size())
            return false;
        char16_t a = text[i].unicode();
        // Through unsigned char, so that a byte above 127 does not become a negative number and
        // then a wrong character.
        char16_t b = static_cast<unsigned char>(pszAscii[i]);
        if (a >= u'a' && a <= u'z')
            a = a - u'a' + u'A';
        if (b >= u'a' && b <= u'z')
            b = b - u'a' + u'A';
        if (a != b)
            return false;
    }
    // The loop ended with pszAscii; a text that still goes on is longer and not equal.
    return i == text.size();
}
