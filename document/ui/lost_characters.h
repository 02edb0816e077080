#pragma once

// The questions asked before text the encoding cannot hold becomes "?".

#include <cstdint>

class CEditText;

// Before the text is converted to nFormat: when the encoding cannot hold
// some of its characters, says how many and the first line, and asks. True
// to go on (nothing lost, or Yes); false leaves the text as it is.
bool ConfirmFormatKeepsCharacters(CEditText* pText, uint32_t nFormat);

// Before a save: when edits put in characters as "?" because the document's
// encoding cannot hold them, says how many and the first line, and asks.
// True to save (none, or Yes).
bool ConfirmSaveOfLostCharacters(CEditText* pText);
