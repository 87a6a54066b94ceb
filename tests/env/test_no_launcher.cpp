// kavenv started from a shell, without the launcher's machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the real program through a shell with KAV_MACHINE_FD removed and empty input, then checks
// its exit code and captured standard output.
TEST(NoLauncher, ShellStartGivesFatalCode21OnTheTerminal) {
    std::string command = "env -u KAV_MACHINE_FD " KAVENV_PATH " < /dev/null";
    FILE* program = popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string output;
    char buffer[256];
    while (size_t got = fread(buffer, 1, sizeof buffer, program))
        output.append(buffer, got);
    // pclose returns a wait status, so a normal exit must be confirmed before the code is
    // extracted.
    int status = pclose(program);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 166);
    EXPECT_NE(output.find("This program uses KAV.EXE and cannot be run alone\r\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Press any key"), std::string::npos);
}

} // namespace
