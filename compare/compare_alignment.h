#pragma once

// Lets the editor windows read compare alignments (CCmpLineIndex) through
// editor/compare_alignment.h. The start-up calls it once; calling it again
// does nothing more.
void InstallCmpAlignmentReader();
