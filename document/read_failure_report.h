#pragma once

#include <QString>

class CVorlindelDoc;

// Reports to the user that a document's file could no longer be read (another
// program cut or changed the file it reads in place). The buffer meets the
// failure while something reads it, often while painting, and records it
// without a word; this report comes once per buffer, after the event in hand,
// on the UI thread, and says what the document can still show and save.

// Installs the buffer's read-failure hook (start-up).
void InstallBufferReadFailureReport();
// The message for a document whose buffer failed to read; empty when it
// did not fail.
QString ReadFailureMessage(const CVorlindelDoc& doc);
