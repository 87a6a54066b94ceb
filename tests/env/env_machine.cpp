// tests/env/env_machine.cpp — timed actions for tests that meet a program while it waits.
#include "env_machine.h"

namespace kav::test {

namespace {

struct TickAction {
    int ticks;
    std::function<void()> action;
};
std::vector<TickAction> actions;
pc::Handler chained = nullptr;

void testTickHandler(pc::Regs& regs) {
    for (size_t i = 0; i < actions.size();) {
        if (--actions[i].ticks <= 0) {
            auto action = actions[i].action;
            // Erased before it runs, since an action may call atTick and grow the vector. `i` then
            // already names the next entry, so it is not advanced.
            actions.erase(actions.begin() + long(i));
            action();
        } else {
            ++i;
        }
    }
    if (chained)
        chained(regs);
}

} // namespace

void atTick(int ticks, std::function<void()> action) {
    // Hooked only once: chaining the handler to itself would recurse without end.
    if (pc::getVector(0x1C) != testTickHandler) {
        chained = pc::getVector(0x1C);
        pc::setVector(0x1C, testTickHandler);
    }
    actions.push_back({ticks, std::move(action)});
}

void clearTickActions() {
    actions.clear();
    // The vector itself stays hooked here; startMachine resets it after this call.
    chained = nullptr;
}

} // namespace kav::test
