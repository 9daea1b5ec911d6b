#include "trace.h"

#include "picture/refusal.h"
#include "win/scoped_handles.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned NotReadYet = ~0u;
unsigned EnabledTopics = NotReadYet;

constexpr char EnvironmentSwitch[] = "PELLMAR_TRACE";
constexpr char TraceKeyName[] = "Software\\Pellmar\\Pellmar Slide Show";
constexpr char RegistryValue[] = "Trace";

const char* TopicName(TraceTopic topic) { return topic == TraceTopic::Close ? "close" : "slides"; }

unsigned ReadTraceSwitch() {
  char text[128] = {};
  const DWORD length = GetEnvironmentVariableA(EnvironmentSwitch, text, sizeof text);
  if (length > 0 && length < sizeof text) return ParseTraceTopics(text);
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, TraceKeyName, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return 0;
  const win::RegistryKey key(opened);
  const LONG status = RegQueryValueExA(key.get(), RegistryValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return 0;
  text[sizeof text - 1] = '\0';
  return ParseTraceTopics(text);
}

}  // namespace

unsigned ParseTraceTopics(const char* text) {
  struct Word {
    const char* name;
    unsigned topics;
  };
  static constexpr Word Words[] = {
      {"close", static_cast<unsigned>(TraceTopic::Close)},
      {"slides", static_cast<unsigned>(TraceTopic::Slides)},
      {"all", static_cast<unsigned>(TraceTopic::Close) | static_cast<unsigned>(TraceTopic::Slides)},
  };
  const auto isSeparator = [](char c) { return c == ',' || c == ';' || c == ' ' || c == '\t'; };
  unsigned topics = 0;
  const char* at = text;
  while (*at != '\0') {
    while (*at != '\0' && isSeparator(*at)) ++at;
    const char* start = at;
    while (*at != '\0' && !isSeparator(*at)) ++at;
    const size_t length = static_cast<size_t>(at - start);
    for (const Word& word : Words)
      if (length == std::strlen(word.name) && _strnicmp(start, word.name, length) == 0) topics |= word.topics;
  }
  return topics;
}

bool TraceEnabled(TraceTopic topic) {
  if (EnabledTopics == NotReadYet) EnabledTopics = ReadTraceSwitch();
  return (EnabledTopics & static_cast<unsigned>(topic)) != 0;
}

void TraceLine(TraceTopic topic, const char* format, ...) {
  if (!TraceEnabled(topic)) return;
  char line[256];
  int used = std::snprintf(line, sizeof line, "Pellmar Slide Show: %s: ", TopicName(topic));
  if (used < 0) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line + used, sizeof line - used - 1, format, arguments);
  va_end(arguments);
  const size_t end = std::strlen(line);
  line[end] = '\n';
  line[end + 1] = '\0';
  OutputDebugStringA(line);
}

void TraceNoPicture(const char* path) {
  if (!TraceEnabled(TraceTopic::Slides)) return;
  const char* reason = picture::LastRefusal();
  TraceLine(TraceTopic::Slides, "no picture: %s: %s", path != nullptr ? path : "", *reason ? reason : "no reason recorded");
}

void ResetTraceSwitch() { EnabledTopics = NotReadYet; }
