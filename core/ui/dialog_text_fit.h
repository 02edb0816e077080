#pragma once

class QWidget;

// The dialogs place their controls at fixed positions, sized for English
// in the font of their first platform. Before a dialog window is shown, every
// label, check box, radio button and push button placed that way (not by a
// layout) is made to hold its text: a label that has room for more lines
// wraps, anything else widens, pushing the controls to its right on the same
// row along, and the window grows to hold them.
void FitDialogTexts(QWidget* pWindow);
// Fits every dialog window the application shows (an application-wide event
// filter); installed at start-up.
void InstallDialogTextFitter();
bool IsDialogTextFitterInstalled();
