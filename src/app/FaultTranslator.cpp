/*
 * Lets a thread survive a processor fault inside a piece of work by jumping out of the signal
 * handler back to where the work was started. RunFaultGuarded prepares the thread, records a jump
 * point in t_activeGuard and runs the work. On a fault, FaultHandler finds that point, has the
 * signal turned into a code and a text in t_faultText, and jumps; RunFaultGuarded then returns
 * false with the text. Guard, text and alternate stack belong to each thread, while the handlers
 * and the saved previous actions are shared by the process.
 */
#include "app/FaultTranslator.h"

#include <cinttypes>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <ucontext.h>

namespace {

// Access violations are left out because their text needs the address; nullptr makes the caller
// print the bare code.
const char* FaultName(uint32_t code)
{
    switch (code) {
    case kFaultGuardPage: return "Guard page violation exception";
    case kFaultMisalignment: return "Datatype misalignment exception";
    case kFaultBreakpoint: return "Breakpoint exception";
    case kFaultSingleStep: return "Single step exception";
    case kFaultInPageError: return "In page error exception";
    case kFaultInvalidHandle: return "Invalid handle exception";
    case kFaultIllegalInstruction: return "Illegal instruction exception";
    case kFaultNoncontinuable: return "Noncontinuable exception";
    case kFaultInvalidDisposition: return "Invalid disposition exception";
    case kFaultArrayBounds: return "Array bounds exceeded exception";
    case kFaultFloatDenormal: return "Floating point denormal operand exception";
    case kFaultFloatDivideByZero: return "Floating point divide by zero exception";
    case kFaultFloatInexact: return "Floating point inexact result exception";
    case kFaultFloatInvalid: return "Floating point invalid operation exception";
    case kFaultFloatOverflow: return "Floating point overflow exception";
    case kFaultFloatStackCheck: return "Floating point stack check exception";
    case kFaultFloatUnderflow: return "Floating point underflow exception";
    case kFaultIntegerDivideByZero: return "Integer divide by zero exception";
    case kFaultIntegerOverflow: return "Integer overflow exception";
    case kFaultPrivilegedInstruction: return "Privileged instruction exception";
    case kFaultStackOverflow: return "Stack overflow exception";
    default: return nullptr;
    }
}

// Per-thread guard state. The handler only jumps when a guard is active on
// the faulting thread.
thread_local sigjmp_buf* t_activeGuard = nullptr;
// Outside the guarded stack, so the text outlives the jump, and of fixed size, so the handler need
// not allocate.
thread_local char t_faultText[1024];

// The position of a signal here is also its slot in g_previous.
constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// What was installed before (the default, or a sanitizer's reporter): a
// fault outside any guard goes there.
struct sigaction g_previous[4];

int SignalSlot(int sig)
{
    for (int i = 0; i < 4; ++i)
        if (kGuardedSignals[i] == sig)
            return i;
    return 0;
}

// Fills in only the details that apply: the access fields stay at their defaults except for an
// access violation. Off x86-64 the instruction address stays 0, a write is reported as a read and
// a stack overflow as an access violation.
uint32_t CodeForSignal(int sig, const siginfo_t* info, const ucontext_t* context, FaultInformation* fault)
{
#if defined(__x86_64__)
    fault->instructionAddress = uintptr_t(context->uc_mcontext.gregs[REG_RIP]);
    const uintptr_t stackPointer = uintptr_t(context->uc_mcontext.gregs[REG_RSP]);
    // Bit 1 of the page-fault error code tells a write from a read.
    const bool write = (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
    const uintptr_t stackPointer = 0;
    const bool write = false;
#endif
    switch (sig) {
    case SIGSEGV: {
        // With the stack pointer at 0x20000, an unmapped touch at 0x1FFF8 is 8 bytes below and
        // counts as stack overflow; one at 0x10000 is exactly 65536 below and is an access
        // violation.
        const uintptr_t address = uintptr_t(info->si_addr);
        // A touch just below the stack pointer is the stack running into its guard page.
        if (info->si_code == SEGV_MAPERR && stackPointer != 0 && address < stackPointer &&
            stackPointer - address < 65536)
            return kFaultStackOverflow;
        fault->accessKind = write ? 1 : 0;
        fault->accessedAddress = address;
        return kFaultAccessViolation;
    }
    case SIGBUS: return info->si_code == BUS_ADRALN ? kFaultMisalignment : kFaultInPageError;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTOVF: return kFaultIntegerOverflow;
        case FPE_FLTDIV: return kFaultFloatDivideByZero;
        case FPE_FLTOVF: return kFaultFloatOverflow;
        case FPE_FLTUND: return kFaultFloatUnderflow;
        case FPE_FLTRES: return kFaultFloatInexact;
        case FPE_FLTINV: return kFaultFloatInvalid;
        case FPE_FLTSUB: return kFaultArrayBounds;
        // Integer division by zero (FPE_INTDIV) arrives here together with any code not listed.
        default: return kFaultIntegerDivideByZero;
        }
    case SIGILL:
        return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? kFaultPrivilegedInstruction
                                                                          : kFaultIllegalInstruction;
    default: return 0;
    }
}

void FaultHandler(int sig, siginfo_t* info, void* context)
{
    sigjmp_buf* guard = t_activeGuard;
    if (!guard) {
        // Not inside a guard: hand the signal to what was there before.
        sigaction(sig, &g_previous[SignalSlot(sig)], nullptr);
        // The signal is blocked while its handler runs, so the raised one is delivered after the
        // return, to the action just restored.
        if (info->si_code <= 0)
            std::raise(sig);  // sent by a process; returning would lose it
        return;              // a real fault happens again and goes there
    }
    FaultInformation fault;
    const uint32_t code = CodeForSignal(sig, info, static_cast<const ucontext_t*>(context), &fault);
    TranslateProcessorFault(code, fault, t_faultText, sizeof t_faultText);
    // The jump point is used once; RunFaultGuarded reinstates the outer guard after landing.
    t_activeGuard = nullptr;
    siglongjmp(*guard, 1);
}

// The alternate stack of one thread, released when the thread ends.
struct AlternateStack {
    void* memory = nullptr;
    ~AlternateStack()
    {
        if (!memory)
            return;
        // Disabled before the memory is freed, or a later signal on this thread would run on
        // released memory.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local AlternateStack t_alternateStack;

void InstallHandlers()
{
    struct sigaction action{};
    action.sa_sigaction = FaultHandler;
    // SA_ONSTACK is what lets the handler run after a stack overflow, when the normal stack has no
    // room; SA_SIGINFO supplies the cause and the registers.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 4; ++i)
        sigaction(kGuardedSignals[i], &action, &g_previous[i]);
}

}  // namespace

// Reading address 0x10 from code at 0x401000 gives "Access violation exception; read of 0x00000010
// at address 0x00401000". The longest name, a write with a 16-digit address, takes 55 characters
// and fits the 64-byte buffer.
const char* TranslateProcessorFault(uint32_t code, const FaultInformation& info, char* out, size_t outSize)
{
    char name[64];
    if (code == kFaultAccessViolation)
        std::snprintf(name, sizeof name, "Access violation exception; %s 0x%08" PRIxPTR,
                      info.accessKind == 0 ? "read of" : "write to", info.accessedAddress);
    else if (const char* known = FaultName(code))
        std::snprintf(name, sizeof name, "%s", known);
    else
        std::snprintf(name, sizeof name, "Unknown exception (code %lu)", (unsigned long)code);
    std::snprintf(out, outSize < 1024 ? outSize : 1024, "%s at address 0x%08" PRIxPTR, name,
                  info.instructionAddress);
    return out;
}

std::string TranslateProcessorFault(uint32_t code, const FaultInformation& info)
{
    char text[1024];
    return TranslateProcessorFault(code, info, text, sizeof text);
}

void InstallFaultTranslatorForThread()
{
    static std::once_flag handlersInstalled;
    std::call_once(handlersInstalled, InstallHandlers);
    // Repeated calls on a thread end here. If the stack cannot be set up below, the thread simply
    // goes on without one and the next call tries again.
    if (t_alternateStack.memory)
        return;
    // Large enough for the handler and for the sanitizers' own handlers.
    const size_t size = 256 * 1024;
    void* memory = std::malloc(size);
    if (!memory)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    // Handed over only once the system accepted the stack, so the destructor never disables one
    // that was not installed.
    t_alternateStack.memory = memory;
}

bool RunFaultGuarded(const std::function<void()>& work, std::string* faultText)
{
    InstallFaultTranslatorForThread();
    sigjmp_buf guard;
    // Guards nest: a fault in inner work returns to the inner call, and the outer guard is active
    // again afterwards. The value is not changed after sigsetjmp, so it is still valid after the
    // jump.
    sigjmp_buf* const outer = t_activeGuard;
    // Returns 0 when set and 1 when the handler jumps here. The second argument saves the signal
    // mask; without it the fault's signal would stay blocked after the jump.
    if (sigsetjmp(guard, 1) != 0) {
        t_activeGuard = outer;
        if (faultText)
            *faultText = t_faultText;
        return false;
    }
    t_activeGuard = &guard;
    try {
        work();
    } catch (...) {
        // An exception leaves this frame too, and the jump buffer dies with it, so the guard must
        // not stay active.
        t_activeGuard = outer;
        throw;
    }
    t_activeGuard = outer;
    return true;
}
