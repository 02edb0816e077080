#pragma once

// Opens every file the committed group lists, in order (0-based index; an
// index naming no group does nothing): each through the main frame's open,
// which asks before re-opening an open file (an answer "to all" holds for
// this group only) and reports a file it cannot open. A line with a
// position tag switches its document to text or hex mode as tagged and
// goes to the line; the last document opened is activated at the end.
void OpenFileGroup(int nIndex);
