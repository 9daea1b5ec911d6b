// The soak command's eyes inside Wine:
//   soak_probe.exe SECONDS INTERVAL_MS
// waits for the full-screen saver window, then, until the saver ends or
// SECONDS have passed, prints one line per INTERVAL_MS with the saver
// process's Windows-side memory counters and the live counts of the objects
// its owners hold (win/live_objects.h: the system's handle and GDI counters
// read 0 under Wine), and passes on the saver's debugger output (its trace
// lines) as it comes, counting the slides it reports:
//   sample <ms> slides <n> private <bytes> pagefile <bytes> workingset <bytes> handles <n> gdi <n> modules <n>
//   trace <ms> <text>
//   end <ms> <reason>
// The debugger output is read the way a debug-output monitor reads it: the
// shared buffer "DBWIN_BUFFER" and its two events.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "win/live_objects.h"

namespace {

struct DebugBuffer {
  DWORD processId;
  char text[4096 - sizeof(DWORD)];
};

struct Monitor {
  HANDLE bufferReady = nullptr;
  HANDLE dataReady = nullptr;
  HANDLE mapping = nullptr;
  const DebugBuffer* buffer = nullptr;

  bool Open() {
    bufferReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
    dataReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DebugBuffer), "DBWIN_BUFFER");
    if (!bufferReady || !dataReady || !mapping) return false;
    buffer = static_cast<const DebugBuffer*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DebugBuffer)));
    if (!buffer) return false;
    SetEvent(bufferReady);
    return true;
  }
};

void PrintTraceLine(DWORD ms, const char* text, unsigned& slides) {
  char line[sizeof(DebugBuffer::text) + 1];
  lstrcpynA(line, text, sizeof line);
  const size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
  if (std::strstr(line, ": slides: ") != nullptr) ++slides;
  std::printf("trace %lu %s\n", ms, line);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: soak_probe SECONDS INTERVAL_MS\n");
    return 2;
  }
  const DWORD limitMs = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10) * 1000);
  const DWORD intervalMs = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  Monitor monitor;
  if (!monitor.Open()) {
    std::printf("end 0 no debug-output buffer\n");
    return 1;
  }
  const DWORD start = GetTickCount();
  HWND saver = nullptr;
  while (!(saver = FindWindowA("WindowsScreenSaverClass", "Screen Saver"))) {
    if (GetTickCount() - start > 60000) {
      std::printf("end %lu no saver window\n", GetTickCount() - start);
      return 1;
    }
    Sleep(100);
  }
  DWORD processId = 0;
  GetWindowThreadProcessId(saver, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, processId);
  if (!process) {
    std::printf("end %lu cannot open the saver process\n", GetTickCount() - start);
    return 1;
  }

  unsigned slides = 0;
  DWORD nextSample = GetTickCount();
  std::unique_ptr<win::OtherProcessLiveObjects> live;  // there once the saver has counted something
  for (;;) {
    const DWORD now = GetTickCount();
    if (now - start >= limitMs) {
      std::printf("end %lu time is up\n", now - start);
      return 0;
    }
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      std::printf("end %lu saver exited with code %lu\n", now - start, code);
      return 0;
    }
    if (static_cast<LONG>(now - nextSample) >= 0) {
      PROCESS_MEMORY_COUNTERS_EX counters = {};
      counters.cb = sizeof counters;
      GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
      if (!live || !live->valid()) live = std::make_unique<win::OtherProcessLiveObjects>(processId);
      const win::LiveSnapshot counts = live->Read();
      std::printf("sample %lu slides %u private %llu pagefile %llu workingset %llu handles %ld gdi %ld modules %ld\n",
                  now - start, slides, static_cast<unsigned long long>(counters.PrivateUsage),
                  static_cast<unsigned long long>(counters.PagefileUsage),
                  static_cast<unsigned long long>(counters.WorkingSetSize), static_cast<long>(counts.Handles()),
                  static_cast<long>(counts.Gdi()), static_cast<long>(counts[win::LiveKind::Module]));
      nextSample += intervalMs;
    }
    const DWORD wait = intervalMs < 200 ? intervalMs : 200;
    if (WaitForSingleObject(monitor.dataReady, wait) == WAIT_OBJECT_0) {
      if (monitor.buffer->processId == processId) PrintTraceLine(GetTickCount() - start, monitor.buffer->text, slides);
      SetEvent(monitor.bufferReady);
    }
  }
}
