// Turning a processor fault inside picture code (an invalid memory access, a
// division by zero) into an ordinary failure with a readable text, so that a
// damaged file ends in an error box instead of ending the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Fault codes as the texts name them.
enum FaultCode : uint32_t {
    kFaultGuardPage = 0x80000001,
    kFaultMisalignment = 0x80000002,
    kFaultBreakpoint = 0x80000003,
    kFaultSingleStep = 0x80000004,
    kFaultAccessViolation = 0xC0000005,
    kFaultInPageError = 0xC0000006,
    kFaultInvalidHandle = 0xC0000008,
    kFaultIllegalInstruction = 0xC000001D,
    kFaultNoncontinuable = 0xC0000025,
    kFaultInvalidDisposition = 0xC0000026,
    kFaultArrayBounds = 0xC000008C,
    kFaultFloatDenormal = 0xC000008D,
    kFaultFloatDivideByZero = 0xC000008E,
    kFaultFloatInexact = 0xC000008F,
    kFaultFloatInvalid = 0xC0000090,
    kFaultFloatOverflow = 0xC0000091,
    kFaultFloatStackCheck = 0xC0000092,
    kFaultFloatUnderflow = 0xC0000093,
    kFaultIntegerDivideByZero = 0xC0000094,
    kFaultIntegerOverflow = 0xC0000095,
    kFaultPrivilegedInstruction = 0xC0000096,
    kFaultStackOverflow = 0xC00000FD,
};

struct FaultInformation {
    uintptr_t instructionAddress = 0;  // address of the faulting instruction
    uint32_t accessKind = 0;           // access violations: 0 read, otherwise write
    uintptr_t accessedAddress = 0;     // access violations: the address touched
};

// "%s at address 0x%08x" with the fault's name; at most 1023 characters.
// Writes into `out` (at least 1024 bytes) without allocating, so that it can
// run inside a signal handler; returns `out`.
const char* TranslateProcessorFault(uint32_t code, const FaultInformation& info, char* out, size_t outSize);
std::string TranslateProcessorFault(uint32_t code, const FaultInformation& info);

// Prepares the calling thread for the guard: the fault handlers (once per
// process) and an alternate signal stack for this thread, so that even a
// stack overflow can be reported. Suitable as g_installFaultTranslator.
void InstallFaultTranslatorForThread();

// Runs `work`. Returns true when it ran to its end; false when a processor
// fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) happened inside it, with the fault's
// text in *faultText. After a fault, objects that `work` had on its own stack
// are abandoned without their destructors running; what it reached through
// references stays valid for destruction. A fault outside any guard keeps
// the default behaviour (the program ends).
bool RunFaultGuarded(const std::function<void()>& work, std::string* faultText);
