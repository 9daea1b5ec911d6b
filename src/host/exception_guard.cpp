#include "exception_guard.h"

#include "password.h"
#include "saver_host.h"

extern "C" INT_PTR GuardedCall(INT_PTR (*body)(void*), void* argument);

// Guards for structured exceptions. GCC has no __try/__except, so a guarded
// region is a call through a small thunk whose frame carries the guard's
// exception handler. The handler asks the system's UnhandledExceptionFilter
// and follows its verdict: continue execution, keep searching (a debugger
// takes over), or run the guard's handler.
//
// The top-level guard around the modes unwinds back into GuardedCall, which
// returns to RunTopGuarded with GuardCaughtException set. Messages that the
// platform delivers through a callback (window creation and destruction,
// messages sent from other threads) do not let an exception out: the
// callback boundary swallows it. So the saver window procedure has its own
// guard, whose handler ends the process just as SaverMain would have.

namespace {
bool GuardCaughtException = false;

LONG AskSystemFilter(EXCEPTION_RECORD* record, CONTEXT* context) {
  EXCEPTION_POINTERS pointers = {record, context};
  return UnhandledExceptionFilter(&pointers);
}

[[noreturn]] void EndAfterException() {
  SetScreenSaverRunning(FALSE);
  ExitProcess(static_cast<UINT>(ExceptionExitCode));
}
}  // namespace

extern "C" EXCEPTION_DISPOSITION NTAPI TopGuardHandler(EXCEPTION_RECORD* record, void* frame,
                                                       CONTEXT* context, void* dispatch);
extern "C" EXCEPTION_DISPOSITION NTAPI WindowGuardHandler(EXCEPTION_RECORD* record, void* frame,
                                                          CONTEXT* context, void* dispatch);

extern "C" EXCEPTION_DISPOSITION NTAPI WindowGuardHandler(EXCEPTION_RECORD* record, void*, CONTEXT* context,
                                                          void*) {
  if (record->ExceptionFlags & EXCEPTION_UNWIND) return ExceptionContinueSearch;
  const LONG verdict = AskSystemFilter(record, context);
  if (verdict == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
  if (verdict != EXCEPTION_EXECUTE_HANDLER) return ExceptionContinueSearch;
  EndAfterException();
}

#if defined(__x86_64__)

// Table-based exceptions: each thunk names its handler in its unwind data.
// An unwind into GuardedCall resumes at GuardedCallLanding.
extern "C" char GuardedCallLanding[];
#define PELLMAR_GUARD_THUNK(name, handler, landing) \
  "    .text\n"                                     \
  "    .p2align 4\n"                                \
  "    .globl " #name "\n"                          \
  "    .def " #name "; .scl 2; .type 32; .endef\n"  \
  "    .seh_proc " #name "\n"                       \
  #name ":\n"                                       \
  "    .seh_handler " #handler ", @except\n"        \
  "    subq $40, %rsp\n"                            \
  "    .seh_stackalloc 40\n"                        \
  "    .seh_endprologue\n"                          \
  "    movq %rcx, %rax\n"                           \
  "    movq %rdx, %rcx\n"                           \
  "    callq *%rax\n"                               \
  landing                                           \
  "    nop\n"                                       \
  "    addq $40, %rsp\n"                            \
  "    ret\n"                                       \
  "    .seh_endproc\n"
asm(PELLMAR_GUARD_THUNK(GuardedCall, TopGuardHandler, ".globl GuardedCallLanding\nGuardedCallLanding:\n"));
asm(PELLMAR_GUARD_THUNK(WindowGuardedCall, WindowGuardHandler, ""));

extern "C" EXCEPTION_DISPOSITION NTAPI TopGuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                       void* dispatch) {
  if (record->ExceptionFlags & EXCEPTION_UNWIND) return ExceptionContinueSearch;
  const LONG verdict = AskSystemFilter(record, context);
  if (verdict == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
  if (verdict != EXCEPTION_EXECUTE_HANDLER) return ExceptionContinueSearch;
  GuardCaughtException = true;
  auto* dispatcher = static_cast<DISPATCHER_CONTEXT*>(dispatch);
  RtlUnwindEx(frame, GuardedCallLanding, record, nullptr, dispatcher->ContextRecord, dispatcher->HistoryTable);
  return ExceptionContinueSearch;  // not reached
}

#else

// Frame-based exceptions: a thunk links a registration record into the
// thread's handler list for the duration of the call.
namespace {
struct GuardRegistration {
  EXCEPTION_REGISTRATION_RECORD link;  // first: the handler receives its address
  void* resume[5];                     // __builtin_setjmp buffer
};

NT_TIB* ThreadInformation() {
  NT_TIB* information;
  asm volatile("movl %%fs:0x18, %0" : "=r"(information));
  return information;
}

// Runs and unlinks the handlers of the frames above `frame`. RtlUnwind may
// return with ebx, esi and edi changed, so the call is made here with them
// declared clobbered.
void UnwindFramesAbove(void* frame, EXCEPTION_RECORD* record) {
  asm volatile(
      "pushl $0\n\t"
      "pushl %1\n\t"
      "pushl $0\n\t"
      "pushl %0\n\t"
      "call _RtlUnwind@16"
      : "+a"(frame), "+c"(record)
      :
      : "edx", "ebx", "esi", "edi", "memory", "cc");
}

INT_PTR CallWithHandler(PEXCEPTION_ROUTINE handler, INT_PTR (*body)(void*), void* argument) {
  GuardRegistration registration;
  registration.link.Handler = handler;
  registration.link.Next = ThreadInformation()->ExceptionList;
  if (__builtin_setjmp(registration.resume)) {
    ThreadInformation()->ExceptionList = registration.link.Next;
    return 0;
  }
  ThreadInformation()->ExceptionList = &registration.link;
  const INT_PTR result = body(argument);
  ThreadInformation()->ExceptionList = registration.link.Next;
  return result;
}
}  // namespace

extern "C" EXCEPTION_DISPOSITION NTAPI TopGuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                       void*) {
  if (record->ExceptionFlags & EXCEPTION_UNWIND) return ExceptionContinueSearch;
  const LONG verdict = AskSystemFilter(record, context);
  if (verdict == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
  if (verdict != EXCEPTION_EXECUTE_HANDLER) return ExceptionContinueSearch;
  GuardCaughtException = true;
  UnwindFramesAbove(frame, record);
  __builtin_longjmp(static_cast<GuardRegistration*>(frame)->resume, 1);
}

extern "C" INT_PTR GuardedCall(INT_PTR (*body)(void*), void* argument) {
  return CallWithHandler(TopGuardHandler, body, argument);
}

extern "C" INT_PTR WindowGuardedCall(INT_PTR (*body)(void*), void* argument) {
  return CallWithHandler(WindowGuardHandler, body, argument);
}

#endif

INT_PTR RunTopGuarded(INT_PTR (*body)(void*), void* argument, bool& caught) {
  GuardCaughtException = false;
  const INT_PTR result = GuardedCall(body, argument);
  caught = GuardCaughtException;
  return result;
}
