// launcher/front_end/install_script_hooks.cpp — puts the script's delivery and the shot at a
// program's final wait into the machine's script hooks (pc/script_hooks.h) of every program
// this file is linked into, before main() runs.
//
// The steps are taken inside each program's own process (kavenv, the viewers), at its polls,
// so each of them needs the front end's delivery; the machine and the programs' code know
// only the hooks. launcher/CMakeLists.txt links this file into every program of a run and the
// test programs link it too, so scripts reach them all as they did when the delivery lived in
// the machine.
#include "launcher/front_end/script.h"
#include "pc/script_hooks.h"

namespace {

[[maybe_unused]] const bool installed = [] {
    pc::script::installHooks({&pc::script::takeDueSteps, &pc::script::takeShotOnWait});
    return true;
}();

} // namespace
