/*
 * Checks how processor faults become readable text and how guarded work survives them. The first
 * tests translate fault codes and addresses directly, without raising anything. The guard tests
 * then run work that ends normally, raises a signal or reads an invalid address, and look at the
 * result and at the text handed back. A guard writes its text when its own work faults, which is
 * why normal work leaves the text alone and a nested fault stays with the inner guard.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "app/FaultTranslator.h"

namespace {

struct FaultCase {
    uint32_t code;
    const char* name;
};
class FaultNames : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultNames, NameThenAddress)
{
    FaultInformation info;
    info.instructionAddress = 0x401a2c;
    EXPECT_EQ(TranslateProcessorFault(GetParam().code, info), std::string(GetParam().name) + " at address 0x00401a2c");
}

// The last case has a code without a name, which is printed in decimal: 0x12345678 is 305419896.
// Addresses in contrast are printed as eight lower-case hex digits, so 0x401a2c becomes
// 0x00401a2c.
INSTANTIATE_TEST_SUITE_P(
    Codes, FaultNames,
    testing::Values(FaultCase{0x80000001, "Guard page violation exception"},
                    FaultCase{0x80000002, "Datatype misalignment exception"},
                    FaultCase{0xC000001D, "Illegal instruction exception"},
                    FaultCase{0xC000008E, "Floating point divide by zero exception"},
                    FaultCase{0xC0000094, "Integer divide by zero exception"},
                    FaultCase{0xC00000FD, "Stack overflow exception"},
                    FaultCase{0x12345678, "Unknown exception (code 305419896)"}));

TEST(FaultText, AccessViolationNamesTheAccessAndTheAddress)
{
    FaultInformation read;
    read.instructionAddress = 0x00401000;
    EXPECT_EQ(TranslateProcessorFault(kFaultAccessViolation, read),
              "Access violation exception; read of 0x00000000 at address 0x00401000");
    FaultInformation write = read;
    write.accessKind = 1;
    write.accessedAddress = 0xdeadbeef;
    EXPECT_EQ(TranslateProcessorFault(kFaultAccessViolation, write),
              "Access violation exception; write to 0xdeadbeef at address 0x00401000");
}

TEST(FaultGuard, WorkThatEndsNormallyReportsSuccess)
{
    int ran = 0;
    std::string text = "untouched";
    EXPECT_TRUE(RunFaultGuarded([&] { ++ran; }, &text));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(text, "untouched");
}

struct SignalCase {
    int signal;
    const char* prefix;
};
class FaultGuardSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(FaultGuardSignals, AFaultInsideBecomesItsText)
{
    std::string text;
    bool after = false;
    EXPECT_FALSE(RunFaultGuarded(
        [&] {
            std::raise(GetParam().signal);
            // Never reached: the guard abandons the work at the raise instead of returning into
            // it.
            after = true;
        },
        &text));
    EXPECT_FALSE(after);
    EXPECT_EQ(text.rfind(GetParam().prefix, 0), 0u) << text;
    EXPECT_NE(text.find(" at address 0x"), std::string::npos) << text;
    // The guard is usable again afterwards.
    EXPECT_TRUE(RunFaultGuarded([] {}, &text));
}

INSTANTIATE_TEST_SUITE_P(Signals, FaultGuardSignals,
                         testing::Values(SignalCase{SIGSEGV, "Access violation exception; "},
                                         SignalCase{SIGFPE, "Integer divide by zero exception"},
                                         SignalCase{SIGILL, "Illegal instruction exception"},
                                         SignalCase{SIGBUS, "In page error exception"}));

TEST(FaultGuard, ARealInvalidReadIsCaught)
{
    std::string text;
    // Volatile on both the pointer and the int keeps the compiler from dropping or foreseeing the
    // read. Address 16 appears in the text as 0x00000010.
    volatile int* volatile nowhere = reinterpret_cast<int*>(16);
    int value = 0;
    EXPECT_FALSE(RunFaultGuarded([&] { value = *nowhere; }, &text));
    EXPECT_EQ(text.rfind("Access violation exception; read of 0x00000010 at address 0x", 0), 0u) << text;
    (void)value;
}

TEST(FaultGuard, NestedGuardsReportToTheInnermost)
{
    std::string outerText, innerText;
    bool innerResult = true;
    // The inner guard deals with the fault, so the outer work ends normally: the outer call
    // returns true and its text stays empty.
    EXPECT_TRUE(RunFaultGuarded([&] { innerResult = RunFaultGuarded([] { std::raise(SIGFPE); }, &innerText); },
                                &outerText));
    EXPECT_FALSE(innerResult);
    EXPECT_TRUE(outerText.empty());
    EXPECT_FALSE(innerText.empty());
}

}  // namespace
