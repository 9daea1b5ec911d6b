#include "refusal.h"

#include <cstdarg>
#include <cstdio>

namespace picture {
namespace {

thread_local char Reason[200];

}  // namespace

void Refuse(const char* format, ...) {
  if (Reason[0] != '\0') return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(Reason, sizeof Reason, format, arguments);
  va_end(arguments);
}

const char* LastRefusal() { return Reason; }

void ClearRefusal() { Reason[0] = '\0'; }

}  // namespace picture
