// Why a decode gave no picture. A decoder that refuses a file (a header whose
// claim its data cannot meet, a work guard, the per-picture cap, data that
// ends early) records one short reason with the rule and its numbers, for
// example "png: 100000 x 100000 needs 30000000000 bytes, over the 1 GiB cap".
// The libraries' entry points read it when a decode gives no picture and
// write it to the trace's slides topic. The reason belongs to the calling
// thread; the first one recorded since the last ClearRefusal wins, so the
// rule that stopped the decode is named rather than a later consequence.
// Portable: no Win32, so the native sanitizer build and the fuzzers reach it.
#pragma once

namespace picture {

// Records a reason (printf-style; cut at 199 characters) unless one is
// already recorded on this thread.
void Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reason recorded on this thread since the last ClearRefusal, or "" when
// there is none.
const char* LastRefusal();

// Forgets the reason; an entry point calls it before each decode.
void ClearRefusal();

}  // namespace picture
