// `kav view` on pictures the viewers refuse: the viewer's message from its text screen goes
// to standard error as one line and kav exits with the viewer's code, headless, with --png
// and for a thumbnail, which needs no display.
#include <fstream>

#include "tests/launcher/kav_runner.h"

using namespace kavtest;

namespace {

class ViewMessages : public KavFixture {};

TEST_F(ViewMessages, TheViewersMessageAndExitCodeInEveryHeadlessForm) {
    // A TIFF whose only directory entry is cut off, and files that only look like pictures.
    const std::string brokenTiff("II*\0\x08\0\0\0\x01\0\x00\x01\x03\0\x01\0\0\0\x10\0\0\0\0\0\0\0",
                                 26);
    std::ofstream(root / "c" / "broken.tif", std::ios::binary) << brokenTiff;
    std::ofstream(root / "c" / "text.gif") << "not a picture\n";
    std::ofstream(root / "c" / "text.pcx") << "not a picture\n";
    std::ofstream(root / "c" / "text.jpg") << "not a picture\n";
    const struct {
        std::string picture;
        std::string message;
    } pictures[] = {
        {"broken.tif", "Header corrupt, aborting..."},
        {"text.gif", "File is not a GIF picture."},
        {"text.pcx", "File is not a PCX picture."},
        {"text.jpg", "Header corrupt, aborting..."},
    };
    const std::vector<std::vector<std::string>> forms = {
        {"--headless"}, {"--png", (root / "screen.png").string()}, {"--thumb"}};
    for (const auto& picture : pictures) {
        for (const auto& form : forms) {
            std::vector<std::string> arguments = {"view"};
            arguments.insert(arguments.end(), form.begin(), form.end());
            const std::string path = (root / "c" / picture.picture).string();
            arguments.push_back(path);
            // No display: none of these needs a window.
            KavResult result = run(arguments, "DISPLAY= ");
            EXPECT_EQ(result.exitCode, 10) << picture.picture << " " << form[0];
            EXPECT_EQ(result.errors, "kav: " + path + ": " + picture.message + "\n")
                << picture.picture << " " << form[0];
        }
    }
    // The thumbnail runs wrote nothing beside the pictures.
    EXPECT_FALSE(fs::exists(root / "c" / "broken.tft"));
    EXPECT_FALSE(fs::exists(root / "c" / "text.gft"));
}

} // namespace
