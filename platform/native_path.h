#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names on Linux are bytes; the program carries paths as QString.
// These map a path read from a folder to a QString and back without loss:
// valid UTF-8 decodes as usual, and each byte that is not part of valid
// UTF-8 becomes the lone low surrogate U+DC00 + byte (U+DC80..U+DCFF), which
// goes back to that byte. Two different names so never become one string,
// and a name that is valid UTF-8 maps exactly as QFile::encodeName and
// decodeName map it (Qt takes the 8-bit encoding as UTF-8 here), except
// that a leading EF BB BF stays U+FEFF (decodeName drops it).
QString PathFromNative(QByteArrayView bytes);
QByteArray PathToNative(QStringView path);

// The text as shown to the user: each escaped byte becomes U+FFFD. Any text
// may pass through (a status line holding a path); nothing else changes.
QString DisplayPath(QStringView text);

// Whether the path holds a byte that is not UTF-8 (an escaped one): such a
// name cannot be handed on to what takes names as UTF-8 text.
bool HoldsEscapedBytes(QStringView path);
