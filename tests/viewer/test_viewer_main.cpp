// One run of the viewer: the "Can't open : " screen, the end signal, the thumbnail run's
// quiet end, and the exit codes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <tuple>

#include "pc/bios/bios.h"
#include "tests/viewer/viewer_machine.h"
#include "viewer/errors.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace {

using namespace viewer;

// These outlive a single test, since the recording functions are plain functions with nowhere else
// to store what they see. Each test therefore zeroes the counters it checks before its run.
int decodeCalls = 0;
FileKind decodedKind = FileKind::Plain;
int thumbnailCalls = 0;
uint16_t divisorWhileDecoding = 0;

void recordDecode(FileKind kind) {
    ++decodeCalls;
    decodedKind = kind;
    divisorWhileDecoding = pc::machine().clock.pitDivisor;
}
void recordThumbnail() {
    ++thumbnailCalls;
}

const PictureFormat kRecordingFormat = {'t', {"TIF"}, recordDecode, recordThumbnail};

class ViewerRun : public viewer_test::ViewerMachine {
  protected:
    int run(const std::string& tail) {
        startMachine(pc::MachineOptions{}, tail);
        decodeCalls = thumbnailCalls = 0;
        return runToEnd([] { runViewer(kRecordingFormat); });
    }
};

TEST_F(ViewerRun, MissingFileShowsCantOpenAndExitsTen) {
    startMachine(pc::MachineOptions{}, " nothere.tif / /R 4 ");
    // Starting in a graphics mode gives the later check for mode 3 its meaning: the run itself
    // must have switched to text.
    pc::bios::setVideoMode(0x12);
    // The key goes in before the run because runToEnd keeps control until the viewer has exited.
    queueKey();
    decodeCalls = 0;
    EXPECT_EQ(runToEnd([] { runViewer(kRecordingFormat); }), 10);
    EXPECT_EQ(decodeCalls, 0);
    EXPECT_EQ(pc::bios::getVideoMode(), 3);
    EXPECT_EQ(screenRow(2), "Can't open : nothere.tif");
    EXPECT_EQ(screenAttribute(2, 0), 7);
    // "Can't open : " is 13 characters long, so column 13 holds the first letter of the file name.
    // Message and name must share attribute 7, light grey on black.
    EXPECT_EQ(screenAttribute(2, 13), 7);
}

TEST_F(ViewerRun, ShownPictureSoundsTheSignalWaitsAndExitsZero) {
    startMachine(pc::MachineOptions{}, " pic.tif / /R 9 /onepass ");
    // A little-endian TIFF signature is enough here, as the recording decoder never reads the
    // picture.
    writeHostFile("pic.tif", {'I', 'I', 42, 0});
    pc::bios::setVideoMode(0x13);
    // The speaker's log: "time_ms divisor on|off" for every change.
    pc::machine().input.headless = 1;
    std::snprintf(pc::machine().input.outDir, sizeof pc::machine().input.outDir, "%s",
                  folder.c_str());
    queueKey();
    decodeCalls = thumbnailCalls = 0;
    EXPECT_EQ(runToEnd([] { runViewer(kRecordingFormat); }), 0);
    EXPECT_EQ(decodeCalls, 1);
    EXPECT_EQ(decodedKind, FileKind::Plain);
    EXPECT_EQ(thumbnailCalls, 0);
    EXPECT_EQ(settings.modeNumber, 9);
    EXPECT_EQ(settings.twoPassQuantize, 0);
    EXPECT_EQ(pc::bios::getVideoMode(), 3);

    std::ifstream log(folder / "speaker.log");
    std::vector<std::tuple<uint64_t, unsigned, std::string>> changes;
    uint64_t at;
    unsigned divisor;
    std::string state;
    // A missing log ends this loop at once, leaving no changes, and the size check below then
    // fails.
    while (log >> at >> divisor >> state)
        changes.emplace_back(at, divisor, state);
    // This has to be an ASSERT, because the lines after it index all three entries.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(std::get<1>(changes[0]), 810u);
    EXPECT_EQ(std::get<2>(changes[0]), "on");
    // A smaller divisor gives a higher pitch: the PC timer's 1193182 Hz makes about 1473 Hz from
    // 810 and 2340 Hz from 510. The second tone follows with no "off" between.
    EXPECT_EQ(std::get<1>(changes[1]), 510u);
    EXPECT_EQ(std::get<2>(changes[1]), "on");
    EXPECT_EQ(std::get<2>(changes[2]), "off");
    for (int i = 1; i < 3; ++i) { // each tone lasts up to one tick of 55 ms
        // The subtraction is unsigned, so times running backwards would wrap to a huge length and
        // fail the upper limit.
        const uint64_t length = std::get<0>(changes[i]) - std::get<0>(changes[i - 1]);
        EXPECT_GT(length, 0u);
        EXPECT_LE(length, 55u);
    }
}

TEST_F(ViewerRun, ThumbnailRunIsQuietAndLeavesTheScreen) {
    startMachine(pc::MachineOptions{}, " pic.tif / /R 4 /greyscale  /thumb ");
    writeHostFile("pic.tif", {'I', 'I', 42, 0});
    pc::bios::setVideoMode(0x12);
    const uint16_t divisorBefore = pc::machine().clock.pitDivisor;
    decodeCalls = thumbnailCalls = 0;
    // No key is queued for this run, unlike the others, so it must end without one.
    EXPECT_EQ(runToEnd([] { runViewer(kRecordingFormat); }), 0);
    EXPECT_EQ(decodeCalls, 1);
    EXPECT_EQ(thumbnailCalls, 1);
    EXPECT_EQ(pc::machine().clock.pitDivisor, divisorBefore);
    EXPECT_EQ(pc::bios::getVideoMode(), 0x12);
}

TEST_F(ViewerRun, SecuredFileKindReachesTheDecoder) {
    startMachine(pc::MachineOptions{}, " pic.sec / /R 4 ");
    std::vector<uint8_t> gif(40, 0);
    std::memcpy(gif.data(), "VZGIF", 5);
    writeHostFile("pic.sec", gif);
    queueKey();
    decodeCalls = 0;
    EXPECT_EQ(runToEnd([] { runViewer(kRecordingFormat); }), 0);
    EXPECT_EQ(decodeCalls, 1);
    // The count of one above proves that this kind was recorded by this run and not left over from
    // an earlier test.
    EXPECT_EQ(decodedKind, FileKind::Secured);
}

} // namespace
