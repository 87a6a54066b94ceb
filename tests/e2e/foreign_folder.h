// tests/e2e/foreign_folder.h — pictures written by other programs at test time: a fresh
// folder with the sources every writer starts from (a colourful 123x45 picture, odd in
// width, and its netpbm forms), the writers' commands run there, `kav view` on the result,
// and the check that a mode-31 screen shows exactly the pixels of an independent decode.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "launcher/front_end/render.h"

namespace foreign_test {

using Bytes = std::vector<uint8_t>;

inline const char* const kPillow = "/usr/bin/python3 -c \"from PIL import Image";

inline int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The requirement of a writer command: its program, or Pillow for a Python line.
inline bool installed(const std::string& command) {
    if (command.rfind(kPillow, 0) == 0)
        return shell("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
    const std::string program = command.substr(0, command.find(' '));
    return shell("command -v " + program + " >/dev/null 2>&1") == 0;
}

inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A decoded picture: width x height red, green, blue triples.
struct Decoded {
    uint32_t width = 0, height = 0;
    Bytes rgb;
};

class ForeignFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        if (shell("command -v convert >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ImageMagick is not installed";
        char pattern[] = "/tmp/kav-foreign-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_EQ(run("convert -seed 7 -size 123x45 plasma:fractal -depth 8 photo.png"), 0);
        ASSERT_EQ(run("convert photo.png photo.ppm && convert photo.png -type Grayscale photo.pgm"
                      " && convert photo.png -monochrome photo.pbm"),
                  0);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    int run(const std::string& command) const {
        return shell("cd '" + folder.string() + "' && (" + command + ") >/dev/null 2>&1");
    }

    // Runs `kav view` on `name` (at the top left, at its own size, unless the options say
    // otherwise); returns the exit code, the screen in `image`.
    int view(const std::string& name, const std::string& options, pc::Image& image) const {
        const std::string shot = (folder / "screen.png").string();
        std::filesystem::remove(shot);
        std::filesystem::remove(folder / "screen.txt");
        const int code = run("'" KAV_BIN_DIR "/kav' view --no-centre --no-aspect " + options +
                             " --png '" + shot + "' " + name);
        EXPECT_TRUE(pc::readPng(shot, image)) << name;
        return code;
    }

    std::string screenText() const {
        std::ifstream in(folder / "screen.txt");
        std::string first;
        std::getline(in, first);
        return first;
    }

    // The screen of mode 31 shows `picture` from its top left corner, as far as the screen
    // reaches, and black elsewhere; each component within `tolerance` of the picture's.
    static void expectShown(const pc::Image& image, const Decoded& picture, int tolerance = 0) {
        ASSERT_EQ(image.width, 1280);
        ASSERT_EQ(image.height, 1024);
        int wrong = 0;
        for (uint32_t y = 0; y < 1024; ++y)
            for (uint32_t x = 0; x < 1280; ++x) {
                const uint8_t* got = &image.rgb[(size_t(y) * 1280 + x) * 3];
                const bool inside = x < picture.width && y < picture.height;
                const uint8_t* want = &picture.rgb[(size_t(y) * picture.width + x) * 3];
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(got[c]) - int(inside ? want[c] : 0)) > tolerance) {
                        if (++wrong <= 3)
                            ADD_FAILURE() << "pixel " << x << ", " << y;
                        break;
                    }
            }
        EXPECT_EQ(wrong, 0);
    }

    std::filesystem::path folder;
};

} // namespace foreign_test
