// tests/pc/fat_image_fixture.h — FAT disk images made at test time by mkfs.fat and
// filled with mcopy, and the tools that check them: mdir, mtype and fsck.fat -n.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dos_fixture.h"

// The formats of every standard floppy size (mkfs.fat picks a hard-disk layout for the
// three smallest unless told) and a FAT16 partition.
struct ImageFormat {
    const char* name;
    uint32_t kilobytes;
    const char* options;
};
inline const ImageFormat kImageFormats[] = {
    {"160K", 160, "-F 12 -s 1 -r 64 -M 0xFE -g 1/8"},
    {"180K", 180, "-F 12 -s 1 -r 64 -M 0xFC -g 1/9"},
    {"320K", 320, "-F 12 -s 2 -r 112 -M 0xFF -g 2/8"},
    {"360K", 360, ""},
    {"720K", 720, ""},
    {"1.2M", 1200, ""},
    {"1.44M", 1440, ""},
    {"2.88M", 2880, ""},
    {"FAT16 16M", 16384, "-F 16"},
};

class FatImageTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        if (run("command -v mkfs.fat mcopy mdir mtype fsck.fat").empty())
            GTEST_SKIP() << "dosfstools and mtools are not installed";
        folder = makeFolder();
    }

    // Runs a shell command with the system tools on the path; its standard output, and
    // its exit status in `status`.
    static std::string run(const std::string& command, int* status = nullptr) {
        std::string full = "PATH=/usr/sbin:/sbin:$PATH MTOOLS_SKIP_CHECK=1 " + command;
        FILE* pipe = popen(full.c_str(), "r");
        std::string output;
        char buffer[4096];
        size_t got = 0;
        while (pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        int result = pipe ? pclose(pipe) : -1;
        if (status)
            *status = result;
        return output;
    }
    static std::string quoted(const std::string& text) { return "'" + text + "'"; }

    std::string makeImage(const ImageFormat& format, const std::string& name = "disk.img") {
        std::string image = folder + "/" + name;
        std::filesystem::remove(image);
        int status = 0;
        run(std::string("mkfs.fat ") + format.options + " -C " + quoted(image) + " " +
                std::to_string(format.kilobytes) + " >/dev/null 2>&1",
            &status);
        EXPECT_EQ(status, 0) << "mkfs.fat " << format.name;
        return image;
    }
    // Copies host bytes into the image as `target` ("::/SUB/NAME.EXT"), making folders.
    void copyIn(const std::string& image, const std::string& target, const std::string& bytes) {
        std::string source = folder + "/copy-in";
        writeFile(source, bytes);
        int status = 0;
        run("mcopy -o -i " + quoted(image) + " " + quoted(source) + " " + quoted(target), &status);
        EXPECT_EQ(status, 0) << "mcopy " << target;
    }
    void makeFolderIn(const std::string& image, const std::string& target) {
        int status = 0;
        run("mmd -i " + quoted(image) + " " + quoted(target), &status);
        EXPECT_EQ(status, 0) << "mmd " << target;
    }
    std::string typeOut(const std::string& image, const std::string& source) {
        return run("mtype -i " + quoted(image) + " " + quoted(source) + " 2>/dev/null");
    }
    // "" when fsck.fat -n finds nothing to repair, else its report.
    std::string fsckProblems(const std::string& image) {
        int status = 0;
        std::string report = run("fsck.fat -n " + quoted(image) + " 2>&1", &status);
        return status == 0 ? std::string() : report;
    }
    // mdir's listing of a directory: "NAME.EXT size" (or "NAME <DIR>") in upper case, one
    // a line in mdir's order, without "." and "..".
    std::vector<std::string> mdirListing(const std::string& image, const std::string& directory) {
        std::string output = run("mdir -a -i " + quoted(image) + " " + quoted(directory));
        std::vector<std::string> lines;
        size_t start = 0;
        bool inside = false;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            std::string line = output.substr(start, end - start);
            start = end == std::string::npos ? output.size() : end + 1;
            if (line.rfind("Directory for", 0) == 0) {
                inside = true;
                continue;
            }
            if (!inside || line.size() < 13 || line[0] == ' ')
                continue;
            auto trimmed = [](std::string text) {
                text.erase(text.find_last_not_of(' ') + 1);
                for (char& c : text)
                    c = char(toupper(uint8_t(c)));
                return text;
            };
            std::string base = trimmed(line.substr(0, 8)), extension = trimmed(line.substr(9, 3));
            if (base == "." || base == "..")
                continue;
            size_t field = line.find_first_not_of(' ', 12);
            if (field == std::string::npos)
                continue;
            std::string size = line.substr(field, line.find(' ', field) - field);
            lines.push_back(base + (extension.empty() ? "" : "." + extension) + " " + size);
        }
        return lines;
    }
    // The same through find first / find next.
    std::vector<std::string> dosListing(const std::string& pattern) {
        std::vector<std::string> lines;
        for (uint16_t error = pc::dos::findFirst(pattern.c_str(), 0x16); error == 0;
             error = pc::dos::findNext()) {
            std::string name = dta.name;
            if (name == "." || name == "..")
                continue;
            bool directory = dta.attributes & 0x10;
            lines.push_back(name + " " + (directory ? "<DIR>" : std::to_string(dta.size)));
        }
        return lines;
    }

    std::string folder;
};
