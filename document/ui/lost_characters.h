#pragma once

// The questions asked before text the encoding cannot hold becomes "?".

#include <QString>

#include <cstdint>
#include <functional>

class CEditText;

// What the user chose before a conversion that may lose characters.
enum class LostCharactersAnswer {
    GoOn,      // nothing is lost, or Yes
    KeepText,  // No: the text stays as it is, another encoding may be chosen
    Stopped,   // Stop while the characters were counted: nothing done
};

// Before the text is converted to nFormat: when the encoding cannot hold
// some of its characters, says how many and the first line, and asks. The
// count runs through fnRunJob (the view's long-job runner) with Stop.
LostCharactersAnswer ConfirmFormatKeepsCharacters(
    CEditText* pText, uint32_t nFormat,
    const std::function<int(const QString&, int64_t, const std::function<void()>&)>& fnRunJob = {});

// Before a save: when edits put in characters as "?" because the document's
// encoding cannot hold them, says how many and the first line, and asks.
// True to save (none, or Yes).
bool ConfirmSaveOfLostCharacters(CEditText* pText);
