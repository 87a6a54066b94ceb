// Viewer launch: the program for a file, the command tail and program path, and the
// video mode preset for every mode number.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/browser/scroll_box.h"
#include "env/buttons.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env/startup.h"
#include "env/viewing/viewer_launch.h"
#include "env_machine.h"
#include "label_check.h"
#include "pc/bios/mouse.h"
#include "pc/bios/vesa.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/hardware/vga.h"

namespace kav {
namespace {

// A display field as the list shows a file: base name padded, extension in the last three.
std::string field(const std::string& base, const std::string& extension) {
    // Twelve columns: the base starts at 0 and the extension takes 9 to 11, so "photo" and "gif"
    // give "photo    gif". A base of at most eight characters leaves column 8 blank; a longer one
    // would run into the extension.
    std::string text(12, ' ');
    text.replace(0, base.size(), base);
    text.replace(9, 3, extension);
    return text;
}

// Reads up to the first zero byte, so bytes left over beyond that end do not show here and need a
// check of their own.
std::string tail() {
    return reinterpret_cast<const char*>(block::bytes(pb::viewerCommandTail));
}
std::string programPath() {
    return reinterpret_cast<const char*>(block::bytes(pb::viewerProgramPath));
}

struct ViewerLaunch : test::EnvMachine {
    std::filesystem::path folder;
    // The process id and test name in the folder's name keep parallel runs apart. The folder is
    // created before it is mounted as drive 2, which is C:, and that drive is then made current so
    // bare file names are found in it.
    void SetUp() override {
        EnvMachine::SetUp();
        folder = std::filesystem::temp_directory_path() /
                 ("kav-launch-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        std::string error;
        ASSERT_TRUE(pc::dos::mountFolder(2, folder.string(), error)) << error;
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(2, lastDrive);
        // All four programs start out present; a test that needs one missing clears its flag
        // afterwards.
        block::hasJpegViewer = block::hasGifViewer = block::hasTifViewer = block::hasPcxViewer = 1;
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        EnvMachine::TearDown();
    }
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // programFor reads them. Writing a name again replaces the earlier content.
    void securedFile(const std::string& name, const std::string& header) {
        std::ofstream(folder / name, std::ios::binary) << header;
    }
};

TEST_F(ViewerLaunch, EachExtensionGoesToItsProgram) {
    const struct {
        const char* extension;
        ViewerProgram program;
    } cases[] = {
        {"jpg", ViewerProgram::Jpeg}, {"jif", ViewerProgram::Jpeg}, {"gif", ViewerProgram::Gif},
        {"tif", ViewerProgram::Tif},  {"eps", ViewerProgram::Tif},  {"pcx", ViewerProgram::Pcx},
        {"pcc", ViewerProgram::Pcx},  {"bmp", ViewerProgram::None}, {"   ", ViewerProgram::None}};
    for (const auto& entry : cases)
        EXPECT_EQ(programFor(field("photo", entry.extension).c_str()), entry.program)
            << entry.extension;
    EXPECT_STREQ(viewerProgramName(ViewerProgram::Tif), "tif.exe");
    EXPECT_STREQ(viewerProgramName(ViewerProgram::Jpeg), "jpeg.exe");
}

TEST_F(ViewerLaunch, AMissingProgramServesNothing) {
    // One flag covers both extensions of the TIF program, so eps and tif lose their viewer
    // together while gif keeps its own.
    block::hasTifViewer = 0;
    EXPECT_EQ(programFor(field("scan", "eps").c_str()), ViewerProgram::None);
    EXPECT_EQ(programFor(field("scan", "tif").c_str()), ViewerProgram::None);
    EXPECT_EQ(programFor(field("scan", "gif").c_str()), ViewerProgram::Gif);
}

TEST_F(ViewerLaunch, SecuredFilesGoToTheProgramTheirHeaderNames) {
    const struct {
        const char* letters;
        ViewerProgram program;
    } cases[] = {
        {"GIF", ViewerProgram::Gif}, {"JPG", ViewerProgram::Jpeg}, {"JIF", ViewerProgram::Jpeg},
        {"TIF", ViewerProgram::Tif}, {"EPS", ViewerProgram::Tif},  {"PCX", ViewerProgram::Pcx},
        {"PCC", ViewerProgram::Pcx}, {"gif", ViewerProgram::None}, {"BMP", ViewerProgram::None}};
    for (const auto& entry : cases) {
        // Two leading bytes, three format letters and 22 filler bytes make 27 in all. The letters
        // are compared with their case: "GIF" finds a program and "gif" does not.
        securedFile("secret.sec", std::string("VZ") + entry.letters + std::string(22, '\1'));
        EXPECT_EQ(programFor(field("secret", "sec").c_str()), entry.program) << entry.letters;
    }
    // Three bytes end inside the format letters, so no format can be read. The "absent" name below
    // has no file at all, and both cases must give None rather than an error.
    securedFile("short.sec", "VZG");
    EXPECT_EQ(programFor(field("short", "sec").c_str()), ViewerProgram::None);
    EXPECT_EQ(programFor(field("absent", "sec").c_str()), ViewerProgram::None);
    // The program of the header's format must be there too.
    securedFile("secret.sec", "VZGIF" + std::string(22, '\1'));
    // The header still names GIF, so only the cleared flag can turn the answer into None.
    block::hasGifViewer = 0;
    EXPECT_EQ(programFor(field("secret", "sec").c_str()), ViewerProgram::None);
}

TEST_F(ViewerLaunch, NormalViewTailNamesModeColourModeAndDither) {
    // Colour mode 0 gives /onepass, 1 gives /twopass and 2 gives /greyscale; the dither flag
    // chooses between /dither and /nodither.
    const struct {
        uint16_t mode;
        uint8_t colourMode, dither;
        const char* expected;
    } cases[] = {
        {9, 1, 1, " photo.gif / /R 9 /twopass /centre /aspect /dither "},
        {11, 2, 0, " photo.gif / /R 11 /greyscale /centre /aspect /nodither "},
        {4, 0, 1, " photo.gif / /R 4 /onepass /centre /aspect /dither "},
    };
    for (const auto& entry : cases) {
        block::viewerMode = entry.mode;
        block::colourMode = entry.colourMode;
        block::ditherOn = entry.dither;
        // Filling the area with a nonzero byte first means that any zero found after the text was
        // written by buildViewerRequest and is not left from an earlier state.
        std::memset(block::bytes(pb::viewerCommandTail), 'x', pb::viewerCommandTailSize);
        buildViewerRequest(field("photo", "gif").c_str(), ViewerProgram::Gif, false);
        EXPECT_EQ(tail(), entry.expected);
        // The rest of the area is zero.
        const uint8_t* area = block::bytes(pb::viewerCommandTail);
        for (size_t i = std::strlen(entry.expected); i < size_t(pb::viewerCommandTailSize); ++i)
            ASSERT_EQ(area[i], 0) << i;
    }
}

TEST_F(ViewerLaunch, ThumbnailTailAndSecuredName) {
    // A thumbnail request asks for mode 4 in greyscale. The file keeps its own sec extension
    // although the GIF program is to show it, and the two blanks before /thumb are part of the
    // expected text.
    buildViewerRequest(field("vault", "sec").c_str(), ViewerProgram::Gif, true);
    EXPECT_EQ(tail(), " vault.sec / /R 4 /greyscale  /thumb ");
    // The padding between base and extension must drop out: "ab" is followed by seven blanks in
    // the field but directly by ".gif" in the tail.
    buildViewerRequest(field("ab", "gif").c_str(), ViewerProgram::Gif, false);
    EXPECT_EQ(tail().substr(0, 10), " ab.gif / ");
}

TEST_F(ViewerLaunch, ProgramPathFromTheHomeDriveAndDirectory) {
    const struct {
        uint8_t drive;
        const char* directory;
        const char* expected;
    } cases[] = {
        {2, "KAV", "C:\\KAV\\gif.exe"},
        {2, "", "C:\\gif.exe"},
        {0, "PROGS\\VIEW\\", "A:\\PROGS\\VIEW\\gif.exe"},
    };
    // Drive 0 is A and 2 is C. A backslash is added only where the directory lacks one: "KAV"
    // gains it, "PROGS\VIEW\" does not get a second, and an empty directory leaves just the
    // root's.
    for (const auto& entry : cases) {
        block::bytes(pb::homeDrive)[0] = entry.drive;
        std::memset(block::bytes(pb::homeDirectory), 0, pb::homeDirectorySize);
        std::strcpy(reinterpret_cast<char*>(block::bytes(pb::homeDirectory)), entry.directory);
        buildViewerRequest(field("photo", "gif").c_str(), ViewerProgram::Gif, false);
        EXPECT_EQ(programPath(), entry.expected);
    }
    // A home directory that fills its field without an end still gives a path that ends.
    std::memset(block::bytes(pb::homeDirectory), 'D', pb::homeDirectorySize);
    buildViewerRequest(field("photo", "tif").c_str(), ViewerProgram::Tif, false);
    std::string path = programPath();
    // Strictly less than the field size leaves room for the closing zero. The last eight
    // characters, the backslash and "tif.exe", must survive whole however long the directory is.
    EXPECT_LT(path.size(), size_t(pb::viewerProgramPathSize));
    EXPECT_EQ(path.substr(path.size() - 8), "\\tif.exe");
}

struct Preset : test::EnvMachine {
    pc::VideoState& vga() { return pc::machine().vga; }
    // Covers 256 KB, four planes of 64 KB. The nonzero pattern lets videoCleared prove that the
    // preset itself did the clearing.
    void fillVideoMemory() { std::memset(pc::machine().video, 0xAA, 0x40000); }
    bool videoCleared() {
        for (uint32_t i = 0; i < 0x40000; ++i)
            if (pc::machine().video[i] != 0)
                return false;
        return true;
    }
    // presetVideoMode takes no arguments: the viewer mode and the VESA mode number reach it
    // through the block, so both are set on each call and nothing carries over from the previous
    // one.
    bool preset(uint16_t mode, uint16_t vesa = 0) {
        block::viewerMode = mode;
        block::vesaMode = vesa;
        return presetVideoMode();
    }
};

TEST_F(Preset, PlainModesAreBiosModes) {
    // Entry 0 is a filler, so the viewer mode can index the table directly.
    const uint8_t expected[5] = {0, 0x0D, 0x0E, 0x10, 0x12};
    for (uint16_t mode = 1; mode <= 4; ++mode) {
        // Starting from text mode 3 each time makes the preset responsible for the mode found
        // afterwards.
        pc::bios::setVideoMode(0x03);
        EXPECT_TRUE(preset(mode));
        EXPECT_EQ(pc::bios::getVideoMode(), expected[mode]);
        EXPECT_EQ(vga().vesaMode, 0);
    }
}

TEST_F(Preset, Modes5And6AreMode13Unchained) {
    for (uint16_t mode : {5, 6}) {
        pc::bios::setVideoMode(0x13);
        // The value mode 13h leaves in the maximum scan line register is the reference. Mode 5
        // must keep it, while mode 6 clears the low five bits so each row is drawn once, giving
        // 400 rows instead of 200: a usual 0x41 becomes 0x40.
        uint8_t doubled = vga().crtc[0x09];
        fillVideoMemory();
        ASSERT_TRUE(preset(mode));
        EXPECT_EQ(pc::bios::getVideoMode(), 0x13);
        EXPECT_EQ(vga().sequencer[0x04] & 0x0C, 0x04); // chain-4 off, odd/even off
        EXPECT_EQ(vga().graphics[0x05] & 0x10, 0);
        EXPECT_EQ(vga().graphics[0x06] & 0x02, 0);
        // All four planes are enabled for writing; with chain-4 off, a clear through a narrower
        // mask would leave old pixels in the other planes.
        EXPECT_EQ(vga().sequencer[0x02], 0x0F);
        // Doubleword addressing goes off and byte addressing on, so that the display scans the
        // planes in the unchained layout.
        EXPECT_EQ(vga().crtc[0x14] & 0x40, 0);
        EXPECT_EQ(vga().crtc[0x17] & 0x40, 0x40);
        EXPECT_EQ(vga().crtc[0x09], mode == 6 ? (doubled & ~0x1F) : doubled);
        EXPECT_TRUE(videoCleared());
    }
}

TEST_F(Preset, Mode7Is360x480) {
    fillVideoMemory();
    ASSERT_TRUE(preset(7));
    EXPECT_EQ(pc::bios::getVideoMode(), 0x13);
    EXPECT_EQ(vga().sequencer[0x04], 0x06);
    EXPECT_EQ(vga().sequencer[0x00], 0x03);
    EXPECT_EQ(vga().miscOutput, 0xE7);
    const uint8_t crtc[][2] = {{0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E},
                               {0x05, 0x8A}, {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA},
                               {0x11, 0xAC}, {0x12, 0xDF}, {0x13, 0x2D}, {0x14, 0x00}, {0x15, 0xE7},
                               {0x16, 0x06}, {0x17, 0xE3}};
    for (const auto& entry : crtc)
        EXPECT_EQ(vga().crtc[entry[0]], entry[1]) << int(entry[0]);
    EXPECT_TRUE(videoCleared());
}

TEST_F(Preset, VesaModesAreSetThroughTheVesaBios) {
    EXPECT_TRUE(preset(9, 0x101));
    EXPECT_EQ(vga().vesaMode, 0x101);
    EXPECT_TRUE(preset(22, 0x112));
    EXPECT_EQ(vga().vesaMode, 0x112);
}

TEST_F(Preset, VesaModesAreRefusedWhenTheBiosCannotServeThem) {
    // A mode the BIOS does not offer has no mode information.
    vga().vesaModes[0] = 0x101;
    // A zero ends the mode list, leaving 0x101 as the only mode offered; the tables are placed
    // again after the change.
    vga().vesaModes[1] = 0;
    pc::vesa::placeBiosTables();
    EXPECT_FALSE(preset(11, 0x103));
    EXPECT_NE(vga().vesaMode, 0x103);
    // A window granularity beyond the window size.
    vga().vesaGranularityKb = 128;
    // Mode 0x101 is still in the list, so the granularity is what makes the preset refuse it.
    EXPECT_FALSE(preset(9, 0x101));
    EXPECT_NE(vga().vesaMode, 0x101);
}

} // namespace
} // namespace kav

namespace kav {
namespace {

// viewSelected on a list in memory, for the paths that come back to the main screen.
struct ViewSelected : ViewerLaunch {
    // Stays empty unless the answerBox callback ran, so tests also use it to tell whether a box
    // was waiting for a key.
    std::vector<uint8_t> boxShot;
    void SetUp() override {
        ViewerLaunch::SetUp();
        // The picture has to exist before loadList reads the folder.
        std::ofstream(folder / "PHOTO.GIF") << "GIF89a";
        resetScrollBoxModule();
        initMouse();
        hookTimerTick();
        drawMainScreen();
        loadList();
        block::listHasFocus = 0;
        block::focusNumber = focus::View;
        redrawMainScreen();
        // Polling after the move brings the new position into the environment's state; a later
        // test expects 600 and 20 as the saved mouse position.
        pc::mouse::moveTo(600, 20);
        pollMouse();
    }
    // Entries count from 1, so 0 can mean not found. Callers assert that the result lies above
    // lastDirIndex, which a 0 fails too.
    uint16_t indexOf(const char* displayStart) {
        for (uint16_t index = 1; index <= browserList.entryCount; ++index)
            if (std::strncmp(browserEntry(index).displayName, displayStart,
                             std::strlen(displayStart)) == 0)
                return index;
        return 0;
    }
    // Call this before the code under test: the box has to be photographed and answered while that
    // call is still running.
    void answerBox() {
        test::atTick(3, [this] {
            boxShot = test::screen();
            test::pushKey(keys::Enter);
        });
    }
};

TEST_F(ViewSelected, TheSelectedEntrysRequest) {
    block::listSelectedIndex = indexOf("photo    gif");
    ASSERT_GT(block::listSelectedIndex, browserList.lastDirIndex);
    EXPECT_EQ(programFor(browserEntry(block::listSelectedIndex)), ViewerProgram::Gif);
    block::bytes(pb::homeDrive)[0] = 2;
    // This form takes the file from the selected list entry and works out the program itself; the
    // argument asks for a thumbnail.
    buildViewerRequest(true);
    EXPECT_EQ(tail(), " photo.gif / /R 4 /greyscale  /thumb ");
    EXPECT_EQ(programPath(), "C:\\gif.exe");
}

TEST_F(ViewSelected, ADirectoryEntryDoesNothing) {
    block::listSelectedIndex = 1; // the first drive
    // The pointer is hidden before both screenshots so that it cannot cause a difference between
    // them.
    hideCursor();
    auto before = test::screen();
    // The marker survives only if no request was built for the directory entry.
    std::memset(block::bytes(pb::viewerCommandTail), 'x', 4);
    viewSelected();
    hideCursor();
    EXPECT_EQ(test::screen(), before);
    EXPECT_EQ(block::bytes(pb::viewerCommandTail)[0], 'x');
}

TEST_F(ViewSelected, AFileWhoseProgramIsMissingGivesTheLaunchBox) {
    block::hasGifViewer = 0;
    block::listSelectedIndex = indexOf("photo    gif");
    ASSERT_GT(block::listSelectedIndex, browserList.lastDirIndex);
    // Focus starts on another button, so finding it on View afterwards shows that viewSelected
    // moved it there.
    block::focusNumber = focus::Exit;
    answerBox();
    viewSelected();
    ASSERT_FALSE(boxShot.empty());
    EXPECT_TRUE(test::textAt(boxShot, "Shell to child failed", 233, 217, 4));
    EXPECT_TRUE(test::textAt(boxShot, "Access to child program denied", 193, 230, 4));
    EXPECT_EQ(block::focusNumber, focus::View);
    EXPECT_EQ(block::savedMouseX, 600);
    EXPECT_EQ(block::savedMouseY, 20);
    EXPECT_TRUE(mousePresent());
    EXPECT_TRUE(mouseHookInstalled());
    // The tail is left empty when no program serves the file.
    EXPECT_EQ(block::bytes(pb::viewerCommandTail)[0], 0);
}

TEST_F(ViewSelected, FromTheListTheFocusStaysAndAFailedVesaPresetSaysNothing) {
    block::listSelectedIndex = indexOf("photo    gif");
    ASSERT_GT(block::listSelectedIndex, browserList.lastDirIndex);
    block::listHasFocus = 1;
    block::focusNumber = 0;
    block::viewerMode = 9;
    block::vesaMode = 0x101;
    pc::machine().vga.vesaGranularityKb = 128; // the preset refuses the mode
    // A box waiting for a key would let the callback run and fill boxShot, so an empty one shows
    // that the refused preset returned without a message.
    answerBox();
    viewFromListEntry();
    EXPECT_TRUE(boxShot.empty());
    // The refused VESA mode leaves the environment in its own 640x480 mode 0x12, with no VESA mode
    // set.
    EXPECT_EQ(pc::bios::getVideoMode(), 0x12);
    EXPECT_EQ(pc::machine().vga.vesaMode, 0);
    EXPECT_EQ(block::focusNumber, 0);
    EXPECT_EQ(block::viewFromList, 0);
    // The main screen is back.
    auto shot = test::screen();
    EXPECT_TRUE(test::labelShown(shot, focus::View - 1, 0, 0));
}

} // namespace
} // namespace kav
