// The option line that `kav view` sends, the choice of viewer, and the program paths the
// launcher accepts.
#include <gtest/gtest.h>

#include "launcher/preset_video_mode.h"
#include "launcher/view_command.h"
#include "launcher/viewer_programs.h"

using namespace kav::launcher;

namespace {

// Each expected line is compared whole, so the lower-cased name, the order of the switches and the
// spaces at both ends all count. Colour mode 1 gives /twopass and 2 gives /greyscale, while the
// defaults give /onepass.
TEST(ViewRequest, OptionLinesAsTheEnvironmentBuildsThem) {
    ViewOptions photo;
    photo.mode = 9;
    photo.colourMode = 1;
    photo.centre = photo.aspect = true;
    EXPECT_EQ(buildViewerRequest("PHOTO.GIF", photo),
              " photo.gif / /R 9 /twopass /centre /aspect /dither ");

    ViewOptions grey;
    grey.mode = 11;
    grey.colourMode = 2;
    grey.dither = false;
    grey.centre = grey.aspect = true;
    EXPECT_EQ(buildViewerRequest("SCAN.TIF", grey),
              " scan.tif / /R 11 /greyscale /centre /aspect /nodither ");

    ViewOptions fresh; // defaults: the environment's fresh settings
    EXPECT_EQ(buildViewerRequest("A.TIF", fresh),
              " a.tif / /R 4 /onepass /centre /aspect /dither ");

    // Centre and aspect just drop out of the line when off, whereas dither off is spelled out as
    // /nodither, as the grey case shows.
    ViewOptions plain;
    plain.centre = plain.aspect = false;
    EXPECT_EQ(buildViewerRequest("A.TIF", plain), " a.tif / /R 4 /onepass /dither ");

    ViewOptions thumb;
    thumb.thumb = true;
    thumb.mode = 22; // a thumbnail run always has the same options
    // Mode 22 comes out as /R 4, and the centre, aspect and dither defaults vanish. The two spaces
    // before /thumb are part of the expected text.
    EXPECT_EQ(buildViewerRequest("PIC.SEC", thumb), " pic.sec / /R 4 /greyscale  /thumb ");
}

// Case does not matter in the first argument. For SEC the second argument decides, and an empty
// result means that no viewer takes the file.
TEST(ViewRequest, ExtensionsChooseTheirViewer) {
    EXPECT_EQ(viewerRoleFor("TIF", ""), "tif");
    EXPECT_EQ(viewerRoleFor("eps", ""), "tif");
    EXPECT_EQ(viewerRoleFor("JIF", ""), "jpeg");
    EXPECT_EQ(viewerRoleFor("jpg", ""), "jpeg");
    EXPECT_EQ(viewerRoleFor("GIF", ""), "gif");
    EXPECT_EQ(viewerRoleFor("PCC", ""), "pcx");
    EXPECT_EQ(viewerRoleFor("SEC", "GIF"), "gif");
    EXPECT_EQ(viewerRoleFor("SEC", "EPS"), "tif");
    EXPECT_EQ(viewerRoleFor("SEC", "XYZ"), "");
    EXPECT_EQ(viewerRoleFor("BMP", ""), "");
}

// The number is the home drive counted from A as 0, so 2 is C: and 3 is D:. The string is the home
// directory without drive or leading backslash; empty means the root, and a trailing backslash
// changes nothing.
TEST(ViewRequest, OnlyTheHomeDirectorysProgramFilesResolve) {
    std::vector<ViewerProgram> viewers = {{"tif", "TIF.EXE", "/bin/tif"},
                                          {"pcx", "PCX.EXE", "/bin/pcx"}};
    const ViewerProgram* tif = resolveViewerProgramPath(viewers, "C:\\TIF.EXE", 2, "");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(tif->executable, "/bin/tif");
    EXPECT_NE(resolveViewerProgramPath(viewers, "c:\\pcx.exe", 2, ""), nullptr);
    EXPECT_NE(resolveViewerProgramPath(viewers, "D:\\KAV\\TIF.EXE", 3, "KAV"), nullptr);
    EXPECT_NE(resolveViewerProgramPath(viewers, "D:\\KAV\\TIF.EXE", 3, "KAV\\"), nullptr);
    // From here on each path breaks one condition: a program not in the list, a directory that is
    // not the home, another drive, a trailing space, which is not trimmed, and an empty path.
    EXPECT_EQ(resolveViewerProgramPath(viewers, "C:\\GIF.EXE", 2, ""), nullptr);
    EXPECT_EQ(resolveViewerProgramPath(viewers, "C:\\KAV\\TIF.EXE", 2, ""), nullptr);
    EXPECT_EQ(resolveViewerProgramPath(viewers, "D:\\TIF.EXE", 2, ""), nullptr);
    EXPECT_EQ(resolveViewerProgramPath(viewers, "C:\\TIF.EXE ", 2, ""), nullptr);
    EXPECT_EQ(resolveViewerProgramPath(viewers, "", 2, ""), nullptr);
}

// Zero means that the mode has no VESA number. One fixed offset cannot replace the table: 8 to 13
// add 0xF8, 15 and 16 add 0xF7, and those from 17 to 31 add 0xFC, for example 17 + 0xFC = 0x10D.
TEST(ViewRequest, ModeNumbersAndTheirVesaModes) {
    const std::pair<uint16_t, uint16_t> table[] = {
        {1, 0},      {4, 0},      {7, 0},      {8, 0x100},  {9, 0x101},  {10, 0x102}, {11, 0x103},
        {12, 0x104}, {13, 0x105}, {14, 0},     {15, 0x106}, {16, 0x107}, {17, 0x10D}, {18, 0x10E},
        {19, 0x10F}, {20, 0x110}, {22, 0x112}, {25, 0x115}, {28, 0x118}, {31, 0x11B}, {32, 0}};
    for (auto [mode, vesa] : table)
        EXPECT_EQ(vesaModeFor(mode), vesa) << mode;
}

} // namespace
