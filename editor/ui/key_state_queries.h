#pragma once

// Installs the editor windows' two key-state queries (CEditBase): whether
// the left Shift key is held, and whether Caps Lock is on. Both follow the
// key events the application receives: the left and right Shift keys are
// told apart by their key symbols (a key without one counts as the left),
// and Caps Lock is read from the lock bit of the platform's modifier state.
// UI thread; start-up calls it once, before any window exists.
void InstallKeyStateQueries();
