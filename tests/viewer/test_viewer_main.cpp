// One run of the viewer: the "Can't open : " screen, the end signal, the thumbnail run's
// quiet end, and the exit codes.
#include <cstring>

#include "pc/bios.h"
#include "tests/viewer/viewer_machine.h"
#include "viewer/errors.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace {

using namespace viewer;

int decodeCalls = 0;
FileKind decodedKind = FileKind::Tiff;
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

const PictureFormat kRecordingFormat = {recordDecode, recordThumbnail};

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
    pc::bios::setVideoMode(0x12);
    queueKey();
    decodeCalls = 0;
    EXPECT_EQ(runToEnd([] { runViewer(kRecordingFormat); }), 10);
    EXPECT_EQ(decodeCalls, 0);
    EXPECT_EQ(pc::bios::getVideoMode(), 3);
    EXPECT_EQ(screenRow(2), "Can't open : nothere.tif");
    EXPECT_EQ(screenAttribute(2, 0), 7);
    EXPECT_EQ(screenAttribute(2, 13), 7);
}

TEST_F(ViewerRun, ShownPictureSoundsTheSignalWaitsAndExitsZero) {
    startMachine(pc::MachineOptions{}, " pic.tif / /R 9 /onepass ");
    writeHostFile("pic.tif", {'I', 'I', 42, 0});
    pc::bios::setVideoMode(0x13);
    queueKey();
    decodeCalls = thumbnailCalls = 0;
    EXPECT_EQ(runToEnd([] { runViewer(kRecordingFormat); }), 0);
    EXPECT_EQ(decodeCalls, 1);
    EXPECT_EQ(decodedKind, FileKind::Tiff);
    EXPECT_EQ(thumbnailCalls, 0);
    EXPECT_EQ(settings.modeNumber, 9);
    EXPECT_EQ(settings.twoPassQuantize, 0);
    EXPECT_EQ(pc::machine().clock.pitDivisor, 510); // the second tone sounded last
    EXPECT_EQ(pc::machine().clock.port61 & 3, 0);   // and the speaker is off again
    EXPECT_EQ(pc::bios::getVideoMode(), 3);
}

TEST_F(ViewerRun, ThumbnailRunIsQuietAndLeavesTheScreen) {
    startMachine(pc::MachineOptions{}, " pic.tif / /R 4 /greyscale  /thumb ");
    writeHostFile("pic.tif", {'I', 'I', 42, 0});
    pc::bios::setVideoMode(0x12);
    const uint16_t divisorBefore = pc::machine().clock.pitDivisor;
    decodeCalls = thumbnailCalls = 0;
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
    EXPECT_EQ(decodedKind, FileKind::SecuredTiff);
}

} // namespace
