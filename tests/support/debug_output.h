// Debugger output caught in the test process: OutputDebugString raises an
// exception for a debugger, and a vectored handler takes its text.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The lines written since the test last cleared them.
inline std::vector<std::string>& DebugLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Add with AddVectoredExceptionHandler(1, CatchDebugOutput); remove when done.
inline LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2)
    DebugLines().emplace_back(reinterpret_cast<const char*>(record.ExceptionInformation[1]));
  return EXCEPTION_CONTINUE_SEARCH;
}
