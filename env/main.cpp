// env/main.cpp — kavenv: the environment program, started by the launcher.
#include "env/startup.h"
#include "pc/power.h"

int main() {
    if (!pc::startProgram())
        return kav::runWithoutLauncher();
    kav::startEnvironment();
}
