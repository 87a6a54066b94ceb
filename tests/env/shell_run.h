// tests/env/shell_run.h — the batch commands of `kav` (describe, secure, restore) run as a
// shell user runs them, beside whole headless runs of the environment that make the same
// files through its screens: standard input from a text, standard output and error kept.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kav_run.h"

namespace kav::test {

struct ShellResult {
    int exitCode = -1;
    std::string output, errors;
};

struct ShellRun : KavRun {
    // kav with `arguments` (each quoted), `input` on its standard input.
    ShellResult shell(const std::vector<std::string>& arguments, const std::string& input = "") {
        std::ofstream(work / "stdin", std::ios::binary | std::ios::trunc) << input;
        std::string command = "'" + kav.string() + "'";
        for (const std::string& argument : arguments)
            command += " " + quoted(argument);
        command += " < '" + (work / "stdin").string() + "' > '" + (work / "stdout").string() +
                   "' 2> '" + (work / "stderr").string() + "'";
        int status = std::system(command.c_str());
        ShellResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = bytes(work / "stdout");
        result.errors = bytes(work / "stderr");
        return result;
    }
    // A command line of the test's own tools (mtools, dosfstools); its exit code.
    static int tool(const std::string& command) {
        int status =
            std::system(("PATH=/usr/sbin:/sbin:$PATH MTOOLS_SKIP_CHECK=1 " + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static bool haveImageTools() { return tool("command -v mkfs.fat mcopy >/dev/null 2>&1") == 0; }
    static std::string quoted(const std::string& text) {
        std::string result = "'";
        for (char c : text)
            result += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return result + "'";
    }
    static std::string bytes(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    void write(const std::filesystem::path& path, const std::string& contents) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }
    std::string picture(const std::string& name) const { return (pictures / name).string(); }
};

// The keys that end a run of the environment: Exit, then Yes.
constexpr const char* kQuitKeys = "click 560 430\nwait 5 ticks\nkey Enter\nwait 5 ticks\nkey Y\n";

} // namespace kav::test
