// env/main.cpp — kavenv: the environment program, started by the launcher.
#include "env/startup.h"
#include "pc/dos/process.h"

int main() {
    if (!pc::startProgram())
        return kav::runWithoutLauncher();
    kav::startEnvironment();
}
