// Optional diagnostic trace to the debugger output (OutputDebugString): why a
// full-screen saver closed, and each slide change. Off by default; switched on
// per topic by the environment variable PELLMAR_TRACE (for example
// "close,slides") or, when that is not set, by the string value "Trace" under
// HKEY_CURRENT_USER\Software\Pellmar\Pellmar Slide Show. The switch is read
// once per process; while a topic is off its trace lines cost one test of a
// flag and write nothing. There is no log file: a debugger or a debug-output
// monitor shows the lines.
#pragma once
#include <windows.h>

enum class TraceTopic : unsigned { Close = 1, Slides = 2 };

// True when the topic is switched on (reads the switch on first use).
bool TraceEnabled(TraceTopic topic);

// Writes one line "Pellmar Slide Show: <topic>: <text>" when the topic is on.
// printf-style formatting; longer lines are cut at 255 characters.
void TraceLine(TraceTopic topic, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes "no picture: <path>: <reason>" on the slides topic, with the reason
// the decoders recorded on this thread (picture/refusal.h), or "no reason
// recorded". The libraries' entry points call it when a decode gives no picture.
void TraceNoPicture(const char* path);

// Which topics a switch text names: "close", "slides", "all", separated by
// commas, blanks or semicolons, any case; unknown words are ignored.
unsigned ParseTraceTopics(const char* text);

// Forgets the switch read so far, so that the next use reads it again (tests).
void ResetTraceSwitch();
