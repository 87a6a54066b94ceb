// pc/script_hooks.cpp — the front end's script hooks of this process.
#include "pc/script_hooks.h"

namespace pc::script {

namespace {

// Plain data, set before main() runs by the front end's installer (a static initializer).
constinit Hooks installed{};

} // namespace

void installHooks(const Hooks& hooks) {
    installed = hooks;
}

bool deliver() {
    return installed.deliver ? installed.deliver() : true;
}

void waitingForInput() {
    if (installed.waitingForInput)
        installed.waitingForInput();
}

} // namespace pc::script
