#pragma once

#include <QString>

#include <functional>

// Button and icon flags with the values the program's callers pass around.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_TYPEMASK = 0xF;

constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;

constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFMASK = 0xF00;

// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using MessageBoxHandler =
    std::function<int(const QString& text, const QString& caption, unsigned type)>;

// Shows a message box through the installed handler and returns the button
// pressed (IDOK, IDCANCEL, IDYES, IDNO). Safe to call from any thread; the
// handler decides where the box is shown.
int PlatformMessageBox(const QString& text, const QString& caption, unsigned type);

// Installs the handler; an empty handler restores the default (see below).
// Returns nothing; the previous handler is dropped.
void SetMessageBoxHandler(MessageBoxHandler h);

// What a box answers when nobody can be asked (no handler installed): the
// text goes to stderr and the answer that changes nothing is returned, so an
// unattended run never agrees to overwrite or delete anything:
//   MB_OK -> IDOK; MB_OKCANCEL -> IDCANCEL; MB_YESNO -> IDNO;
//   MB_YESNOCANCEL -> IDCANCEL.
int DefaultMessageBoxAnswer(unsigned type);

// The behaviour without a handler: prints "caption: text" to stderr and
// returns DefaultMessageBoxAnswer(type).
int FallbackMessageBox(const QString& text, const QString& caption, unsigned type);
