// The fault guard of the WebAssembly build. WebAssembly has no processor
// signals: a stray access or a division by zero traps, and the trap ends the
// call into the module with a RuntimeError in JavaScript. The page's worker
// catches it, reports "Read failed: " and its text, and starts a fresh module.
#include "app/FaultTranslator.h"

void InstallFaultTranslatorForThread() {}

bool RunFaultGuarded(const std::function<void()>& work, std::string*)
{
    work();
    return true;
}
