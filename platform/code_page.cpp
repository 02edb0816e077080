#include "platform/code_page.h"

int GetAnsiCodePage() { return 1252; }
void ResetAnsiCodePageForTests() {}
bool IsCodePageSupported(int) { return true; }
int CvMultiByteToWideChar(int, const char*, int, char16_t*, int) { return 0; }
int CvWideCharToMultiByte(int, const char16_t*, int, char*, int, bool*) { return 0; }
QString AnsiToWide(const char* s, qsizetype n, int) { return QString::fromLatin1(s, n); }
QByteArray WideToAnsi(QStringView s, int) { return s.toLatin1(); }
QString Utf8ToWide(const char* s, qsizetype n) { return QString::fromUtf8(s, n); }
QByteArray WideToUtf8(QStringView s) { return s.toUtf8(); }
bool IsDBCSLeadByte(int, unsigned char) { return false; }
