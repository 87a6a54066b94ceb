// tests/env/kav_run.h — whole runs of the launcher `kav` headless for kavenv's tests: a
// folder per test (pictures/ as drive C:, out/ for the screenshots), the run with an input
// script, screenshots read back as the environment's colour indices and the ParentBlock
// written with --block-out.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "env/screen/drawing.h"
#include "launcher/front_end/render.h"

namespace kav::test {

// The index of the environment colour that `rgb` shows, or -1 for none.
inline int paletteIndex(const uint8_t* rgb) {
    for (int i = 0; i < 16; ++i) {
        bool same = true;
        for (int c = 0; c < 3; ++c)
            same &= rgb[c] == uint8_t((palette[i][c] << 2) | (palette[i][c] >> 4));
        if (same)
            return i;
    }
    return -1;
}

struct KavRun : ::testing::Test {
    std::filesystem::path bin = std::filesystem::path(KAVENV_PATH).parent_path();
    std::filesystem::path kav = bin / "kav";
    std::filesystem::path work, pictures, out;

    void SetUp() override {
        if (!std::filesystem::exists(kav))
            GTEST_SKIP() << "the launcher is not built";
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        work = std::filesystem::temp_directory_path() /
               (std::string("kav-run-") + test->test_suite_name() + "-" + test->name() + "-" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(work);
        pictures = work / "pictures";
        out = work / "out";
        std::filesystem::create_directories(pictures);
        std::filesystem::create_directories(out);
    }
    // A failed test's folder stays for a look, and every folder with KAV_KEEP_TEST_OUTPUT.
    void TearDown() override {
        if (!work.empty() && !HasFailure() && !std::getenv("KAV_KEEP_TEST_OUTPUT"))
            std::filesystem::remove_all(work);
    }

    // kav headless with `script`, `arguments` before the pictures folder and `environment`
    // (assignments) before the command; the output goes to kav.log. Returns the exit code.
    int runKav(const std::string& script, const std::string& arguments,
               const std::string& environment = "") {
        std::ofstream(work / "script.txt") << script;
        const std::string command = environment + kav.string() + " --headless --script " +
                                    (work / "script.txt").string() + " --out " + out.string() +
                                    " " + arguments + " " + pictures.string() + " > " +
                                    (work / "kav.log").string() + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pc::Image screenshot(const std::string& name) {
        pc::Image image;
        EXPECT_TRUE(pc::readPng((out / (name + ".png")).string(), image)) << name;
        return image;
    }

    // The screenshot as colour indices, 255 where a pixel shows none of the 16 colours (all
    // 255 for a picture that is not 640x480).
    std::vector<uint8_t> indexShot(const std::string& name) {
        const pc::Image image = screenshot(name);
        std::vector<uint8_t> indices(640 * 480, 255);
        if (image.width != 640 || image.height != 480)
            return indices;
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = uint8_t(paletteIndex(&image.rgb[i * 3]));
        return indices;
    }

    static std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }
};

} // namespace kav::test
