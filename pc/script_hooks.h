// pc/script_hooks.h — where a front end's input script reaches the running program.
//
// The machine keeps the script's steps (InputState) and, in a headless run, hands each poll
// to the front end's delivery; a program says when it begins its final wait for input. The
// front end (launcher/front_end/) installs both hooks in the process of every program it is
// linked into. Without them a poll delivers nothing and a wait is only a wait.
#pragma once

namespace pc::script {

struct Hooks {
    // Takes the script's steps that are due. False once the script has run out and the
    // program has waited past the grace period: the run then ends with exit code 1.
    bool (*deliver)() = nullptr;
    // A program begins its wait for a key or click.
    void (*waitingForInput)() = nullptr;
};

void installHooks(const Hooks& hooks);

// Called by poll() in a headless run: the front end's delivery (true without a front end).
bool deliver();

// A program begins its wait for a key or click (the viewer's final wait): the front end
// takes the shot that `kav view --png` left pending and ends the wait with Esc.
void waitingForInput();

} // namespace pc::script
