// launcher/front_end/script.h — headless input scripts: the reader (the launcher parses a
// script file into the machine's script slots) and the delivery (the steps taken at the
// running program's polls, through the machine's script hooks of pc/script_hooks.h).
//
//   key Enter | key Alt+X | type "text" | hold Alt | release Alt | move X Y
//   press left | release left | click X Y | dblclick X Y | wait N ticks|ms|s|frames
//   shot NAME | disk A FOLDER | disk A empty      (# starts a comment)
#pragma once
#include <string>

namespace pc::script {

enum StepKind : uint8_t {
    StepKey = 1,
    StepType,
    StepHold,
    StepRelease,
    StepMove,
    StepPress,
    StepReleaseButton,
    StepClick,
    StepDoubleClick,
    StepWait,
    StepShot,
    StepDisk,
};

// Parses `path` into the machine's script slots. On failure returns false with a
// one-line message ("script.txt:3: unknown key 'Foo'").
bool load(const std::string& path, std::string& error);

// The delivery hook: takes the steps that are due. Returns false once the script has run
// out and the program has waited past the grace period (the run then ends with an error).
bool takeDueSteps();

// Writes a screenshot NAME.png (and NAME.txt in text modes) into the output folder.
void shot(const std::string& name);

// The waiting hook: a program begins its wait for a key or click (the viewer's final wait).
// Takes the shot that `kav view --png` left pending in InputState::shotOnWait and ends the
// wait with Esc (also without a shot when InputState::endWaitWithEsc is set).
void takeShotOnWait();

} // namespace pc::script
