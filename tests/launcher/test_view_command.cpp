// `kav view PICTURE` with the stand-in as the viewer: the option line, the preset screen,
// the --png shot at the final wait, the viewer's exit code.
#include <fstream>

#include "launcher/front_end/render.h"
#include "tests/launcher/kav_runner.h"

using namespace kavtest;

namespace {

class ViewCommandTest : public KavFixture {
  protected:
    KavResult view(std::vector<std::string> arguments, const std::string& picture) {
        std::vector<std::string> all = {"view", "--headless",
                                        "--program=tif=" + binary("kav_stand_in"),
                                        "--program=gif=" + binary("kav_stand_in")};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back((root / "c" / picture).string());
        return run(all);
    }
    void picture(const std::string& name, const std::string& bytes = "II*\0") {
        std::ofstream(root / "c" / name, std::ios::binary) << bytes;
    }
};

TEST_F(ViewCommandTest, TheViewerGetsTheOptionLineOnThePresetScreen) {
    picture("photo.tif");
    // 7 is none of the codes kav ends with by itself in these tests, so finding it again shows
    // that it was passed on from the viewer.
    plan("1 exit 7\n");
    KavResult result = view({"--mode", "9", "--twopass", "--no-aspect"}, "photo.tif");
    EXPECT_EQ(result.exitCode, 7) << result.errors; // the viewer's exit code
    std::vector<std::string> runs = record();
    ASSERT_EQ(runs.size(), 1u);
    // Compared with the fresh settings in the long name test below, --twopass has put /twopass in
    // the place of /onepass and --no-aspect has dropped /aspect.
    EXPECT_EQ(runs[0], "run=1 tail=\" photo.tif / /R 9 /twopass /centre /dither \" dir=C:\\ "
                       "mode=3 vesa=101 block=none"); // VESA mode 101h over the last BIOS mode
}

TEST_F(ViewCommandTest, ThePngIsTakenAtTheFinalWaitWhichItThenEnds) {
    picture("photo.tif");
    plan("1 finalwait\n1 exit 0\n");
    fs::create_directories(root / "out");
    KavResult result =
        view({"--mode", "4", "--png", (root / "out" / "shot.png").string()}, "photo.tif");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> runs = record();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], "key=11B"); // the wait ended with Esc
    pc::Image image;
    ASSERT_TRUE(pc::readPng((root / "out" / "shot.png").string(), image));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    // The text file belongs to text modes only; this shot was taken in a graphics mode.
    EXPECT_FALSE(fs::exists(root / "out" / "shot.txt"));
}

TEST_F(ViewCommandTest, InATextModeThePngHasItsTextBesideIt) {
    picture("photo.tif");
    // The steps are played in order: text mode 3 is set before the final wait, so it is what the
    // shot finds on the screen.
    plan("1 mode 3\n1 finalwait\n1 exit 10\n");
    KavResult result = view({"--png", (root / "shot.png").string()}, "photo.tif");
    EXPECT_EQ(result.exitCode, 10) << result.errors;
    EXPECT_TRUE(fs::exists(root / "shot.png"));
    EXPECT_TRUE(fs::exists(root / "shot.txt"));
}

TEST_F(ViewCommandTest, AThumbnailRunGetsTheThumbnailOptionsOverA640x480Screen) {
    picture("scan.tif");
    plan("1 exit 0\n");
    KavResult result =
        view({"--thumb", "--mode", "22", "--png", (root / "thumb.png").string()}, "scan.tif");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> runs = record();
    ASSERT_EQ(runs.size(), 1u);
    // The mode 22 asked for does not reach the viewer: a thumbnail run has /R 4 and BIOS mode 12h,
    // which is 640 by 480, with no VESA mode set.
    EXPECT_EQ(runs[0], "run=1 tail=\" scan.tif / /R 4 /greyscale  /thumb \" dir=C:\\ mode=12 "
                       "vesa=0 block=none");
    // The run did not wait, so the screen is saved as it ended.
    pc::Image image;
    ASSERT_TRUE(pc::readPng((root / "thumb.png").string(), image));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
}

TEST_F(ViewCommandTest, APictureWithALongNameIsSentByItsDosName) {
    picture("Holiday Picture.tif");
    plan("1 exit 0\n");
    KavResult result = view({}, "Holiday Picture.tif");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> runs = record();
    ASSERT_EQ(runs.size(), 1u);
    // The environment's fresh settings: centred and fitted.
    EXPECT_NE(runs[0].find("tail=\" holida~1.tif / /R 4 /onepass /centre /aspect /dither \""),
              std::string::npos)
        << runs[0];
}

TEST_F(ViewCommandTest, ASecuredPictureGoesToTheViewerOfItsFormat) {
    // The extension .sec does not tell the format, but the bytes name GIF after the first two.
    // With --viewers gif only that viewer is there to take the picture, so one recorded run shows
    // that it was matched.
    picture("locked.sec", std::string("\x01\x02GIF", 5) + std::string(20, '\0'));
    plan("1 exit 0\n");
    KavResult result = view({"--viewers", "gif"}, "locked.sec");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    ASSERT_EQ(record().size(), 1u);
    EXPECT_NE(record()[0].find("tail=\" locked.sec / "), std::string::npos);
}

TEST_F(ViewCommandTest, NoViewerOrAModeTheBiosLacksEndsWithTwo) {
    picture("photo.bmp");
    picture("photo.tif");
    KavResult noViewer = view({}, "photo.bmp");
    EXPECT_EQ(noViewer.exitCode, 2);
    EXPECT_NE(noViewer.errors.find("no installed viewer for PHOTO.BMP"), std::string::npos)
        << noViewer.errors;
    KavResult noMode = view({"--vesa", "none", "--mode", "9"}, "photo.tif");
    EXPECT_EQ(noMode.exitCode, 2);
    EXPECT_NE(noMode.errors.find("mode 9 cannot be set"), std::string::npos) << noMode.errors;
    // Checked after both runs: exit code 2 is kav's own, given before a viewer was started in
    // either case.
    EXPECT_TRUE(record().empty());
}

} // namespace
