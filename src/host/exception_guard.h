// Guarded calls: body(argument) inside a structured-exception guard that
// follows the system's UnhandledExceptionFilter (exception_guard.cpp: GCC has
// no __try/__except, so each guard is a small thunk in assembly).
#pragma once
#include <windows.h>

// The top-level guard of SaverMain: caught tells whether the guard's handler
// ended the call (the result is then 0).
INT_PTR RunTopGuarded(INT_PTR (*body)(void*), void* argument, bool& caught);

// The guard of the saver window procedure: when its handler runs it ends the
// process with ExceptionExitCode, as SaverMain would have.
extern "C" INT_PTR WindowGuardedCall(INT_PTR (*body)(void*), void* argument);
