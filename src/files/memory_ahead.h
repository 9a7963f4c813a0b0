// Memory taken ahead: the first touch of every 4 KB page of a fresh buffer
// is a page fault, and a buffer of megabytes that is about to be written
// whole (the events of a MIDI file, the bytes of a file being encoded)
// takes thousands of them one after the other. FillAhead has the kernel
// back such a buffer at once, on a few threads (MADV_POPULATE_WRITE, which
// changes no content: what is there stays, what is new reads as zero), so
// that its writer finds the pages there. Only the whole pages inside the
// range are filled; a range smaller than kFillAheadMinimum is left alone,
// since threads cost more than its faults. Where the kernel or the system
// cannot do it (no such advice, no thread), nothing happens and the writer
// takes its faults itself.
#pragma once

#include <cstddef>

namespace kvar {

constexpr size_t kFillAheadMinimum = size_t(1) << 20;

// Fills the pages of [begin, begin + bytes) on up to threads threads; the
// call returns when they are done.
void FillAhead(void* begin, size_t bytes, int threads = 4);

}  // namespace kvar
