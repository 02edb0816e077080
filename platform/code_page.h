#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

constexpr int CP_ACP = 0;
constexpr int CP_UTF8 = 65001;

// The program's ANSI code page: the one the locale's language uses on the
// desktop (936, 950, 932, 949, 1250-1258, 874, else 1252), or the number in
// CORVANTIS_ANSI_CODEPAGE when that is set to a supported code page. Read
// once per process.
int GetAnsiCodePage();

// Rereads the environment and locale (tests change CORVANTIS_ANSI_CODEPAGE).
void ResetAnsiCodePageForTests();

// Whether text without a mark is read as UTF-8 when it is valid UTF-8: the
// locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8 and
// CORVANTIS_ANSI_CODEPAGE is not set (setting it keeps the ANSI code page).
// Read once per process; ResetAnsiCodePageForTests rereads it too.
bool IsUtf8Locale();

// Whether the n bytes are well-formed UTF-8. With bCutAllowed a valid start
// of a character cut by the end counts as well-formed (a prefix of a longer
// text).
bool IsWellFormedUtf8(const unsigned char* p, size_t n, bool bCutAllowed);

// True when the code page can be converted here (CP_ACP, CP_UTF8, 1252 and
// those iconv knows that read the ASCII letters, digits, space, TAB, CR
// and LF as themselves).
bool IsCodePageSupported(int codePage);

// Buffer converters with the usual rules: srcLen -1 means NUL-terminated and
// the NUL is converted and counted; dstCap 0 returns the number of units
// needed; a buffer too small returns 0 (nothing useful written). Returns the
// number of units written. An unsupported code page or a null source
// returns 0. Invalid input becomes U+FFFD, never taking a valid byte after
// it; characters the code page lacks become one '?' each (unless the page
// holds them decomposed, as 1258 does), and *usedDefaultChar is set then
// (always false for UTF-8).
int CvMultiByteToWideChar(int codePage, const char* src, int srcLen, char16_t* dst, int dstCap);
int CvWideCharToMultiByte(int codePage, const char16_t* src, int srcLen, char* dst, int dstCap,
                          bool* usedDefaultChar = nullptr);

// Convenience forms; n -1 means NUL-terminated (the NUL not included).
QString AnsiToWide(const char* s, qsizetype n, int codePage = CP_ACP);
QByteArray WideToAnsi(QStringView s, int codePage = CP_ACP);
QString Utf8ToWide(const char* s, qsizetype n);
QByteArray WideToUtf8(QStringView s);

// Whether every byte is a character of its own in the code page (CP_ACP:
// the ANSI page): false for UTF-8, the multi-byte pages and unsupported ones.
bool IsSingleByteCodePage(int codePage);
// True when b starts a two-byte character in the double-byte code pages
// (932, 936, 949, 950); false for every byte of other code pages.
bool IsDBCSLeadByte(int codePage, unsigned char b);
