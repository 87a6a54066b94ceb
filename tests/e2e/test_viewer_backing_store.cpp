// The two-pass colour path through `kav view` without XMS and EMS: the picture's rows go to
// temporary files in the picture's folder, which are gone after the run, a file of the same
// name pattern that is not the viewer's stays untouched, and a drive that fills up ends the
// run with its message and no temporary file left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/view_folder.h"
#include "tests/viewer/tiff_writer.h"

namespace {

using namespace tiff_test;
namespace fs = std::filesystem;

class ViewerBackingStore : public e2e_test::ViewFolder {
  protected:
    void SetUp() override {
        ViewFolder::SetUp();
        if (HasFatalFailure())
            return;
        const Picture p = makePicture(160, 120, 8, 3, 2, 5);
        const Bytes file = p.file(1, 120).build();
        writeFile("pic.tif", file);
        pictureBytes = file.size();
    }

    int view(const std::string& options) {
        return runView("--xms 0 --ems 0 --mode 9 --twopass " + options + " --png shot.png pic.tif");
    }
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            for (char& c : name)
                c = char(std::toupper(uint8_t(c)));
            if (name.size() == 10 && name.rfind("JPG", 0) == 0 && name.substr(6) == ".TMP")
                names.push_back(name);
        }
        return names;
    }
    std::string firstScreenLine() const {
        std::ifstream in(folder / "shot.txt");
        std::string line;
        std::getline(in, line);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }

    size_t pictureBytes = 0;
};

TEST_F(ViewerBackingStore, TemporaryFilesGoAndOthersStay) {
    std::ofstream(folder / "JPG001.TMP") << "not the viewer's";
    EXPECT_EQ(view(""), 0);
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{"JPG001.TMP"});
    std::ifstream in(folder / "JPG001.TMP");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not the viewer's");
}

TEST_F(ViewerBackingStore, AFullDriveEndsTheRunWithoutLeavingTemporaryFiles) {
    EXPECT_EQ(view("--quota C=" + std::to_string(pictureBytes + 20000)), 10);
    EXPECT_EQ(firstScreenLine(), "write failed on temporary file --- out of disk space?");
    EXPECT_TRUE(temporaryFiles().empty());
}

} // namespace
