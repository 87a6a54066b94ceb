// env/batch/batch_main.cpp — kavbatch: the environment's probes, checks and writers run
// from the shell, started by the launcher.
#include <cstdio>

#include "env/batch/batch_commands.h"
#include "pc/power.h"

int main() {
    if (!pc::startProgram()) {
        std::fputs("kavbatch: this program is run by kav\n", stderr);
        return 2;
    }
    kav::batch::runBatchProgram();
}
