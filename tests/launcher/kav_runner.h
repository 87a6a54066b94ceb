// tests/launcher/kav_runner.h — runs build/bin/kav as a person would from a shell, with the
// stand-in program's plan, and reads back what the run left: exit code, standard error,
// the stand-in's record, the chain log and the ParentBlock written with --block-out.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kavtest {

namespace fs = std::filesystem;

inline std::string binary(const std::string& name) {
    return std::string(KAV_BIN_DIR) + "/" + name;
}

inline std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct KavResult {
    int exitCode = -1;
    std::string errors; // standard error
    std::string output; // standard output
};

// A folder per test: c/ is drive C:, plan/ the stand-in's folder, out/ the output folder.
class KavFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // One folder per test and process: other checkouts may run the same tests at once.
        root = fs::temp_directory_path() / (std::string("kav_") + test->test_suite_name() + "_" +
                                            test->name() + "_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "c");
        fs::create_directories(root / "plan");
        std::ofstream(root / "script.txt") << "# nothing to type\n";
    }
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(root);
    }

    void plan(const std::string& text) { std::ofstream(root / "plan" / "plan") << text; }
    std::vector<std::string> record() const { return readLines(root / "plan" / "record"); }
    std::vector<std::string> chainLog() const { return readLines(root / "out" / "chain.log"); }
    std::string block() const { return readFile(root / "block.out"); }

    // kav with the given arguments, the stand-in's folder in its environment.
    KavResult run(const std::vector<std::string>& arguments, const std::string& prefix = "") {
        std::string command =
            prefix + "KAV_STAND_IN=" + quote((root / "plan").string()) + " " + quote(binary("kav"));
        for (const std::string& argument : arguments)
            command += " " + quote(argument);
        command += " >" + quote((root / "stdout").string()) + " 2>" +
                   quote((root / "stderr").string()) + " </dev/null";
        int status = std::system(command.c_str());
        KavResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.errors = readFile(root / "stderr");
        result.output = readFile(root / "stdout");
        return result;
    }

    // A headless chain run with the stand-in as kavenv and as every viewer.
    KavResult runChain(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--headless",
                                              "--script",
                                              (root / "script.txt").string(),
                                              "--out",
                                              (root / "out").string(),
                                              "--block-out",
                                              (root / "block.out").string()};
        for (const char* role : {"kavenv", "tif", "gif", "jpeg", "pcx"})
            arguments.push_back(std::string("--program=") + role + "=" + binary("kav_stand_in"));
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back((root / "c").string());
        return run(arguments);
    }

    fs::path root;
};

} // namespace kavtest
