// tests/e2e/view_folder.h — a fresh folder per test for runs of `kav view` in it, as a
// person runs it from a shell: the pictures written there, the exit code read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e_test {

class ViewFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kav-view-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // `kav view` with `arguments` in the folder, its output discarded; the exit code. The
    // picture is at the top left at its own size unless the arguments say --centre, --aspect.
    int runView(const std::string& arguments) const {
        const std::string command = "cd '" + folder.string() +
                                    "' && '" KAV_BIN_DIR "/kav' view "
                                    "--no-centre --no-aspect " +
                                    arguments + " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder;
};

} // namespace e2e_test
