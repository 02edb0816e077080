#pragma once

#include <cstddef>

// Advice for large blocks of fresh memory that are about to be written
// from start to end. Only advice: where the system declines, nothing
// changes, and the memory's content is never touched.

// Large pages for the whole-page part of [p, p + n), where the system gives
// them on request.
void AdviseLargePages(void* p, size_t n);

// Maps the pages of [p, p + n) writable in one go instead of one fault per
// page on first write.
void PrefaultForWriting(void* p, size_t n);
