// Reading the picture: plain files with their short-read modes, and secured TIFF files
// deciphered block by block behind the same reads.
#include <cstring>
#include <random>

#include "common/secured_format.h"
#include "tests/viewer/secured_writer.h"
#include "tests/viewer/viewer_machine.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_input.h"

namespace {

using namespace viewer;

// Formats the reader is to decipher, passed together with their count. A secured file of a format
// outside the list leaves securedInput at 0.
const char* const kTiffOnly[] = {"TIF"};

const uint8_t kKey[5] = {0xC3, 0x19, 0x7E, 0x42, 0xA8};

// A plain stream: the 10-byte password field, then a TIFF file starting "II" 42.
std::vector<uint8_t> plainStream(size_t length) {
    // The length must be at least 18, as the password field and the header are copied in without a
    // check.
    std::vector<uint8_t> stream(length);
    // The fixed seed makes every run read the same bytes, and random content lets a read from a
    // wrong offset show up as a mismatch.
    std::mt19937 generator(42);
    for (uint8_t& b : stream)
        b = uint8_t(generator());
    // Copies exactly the ten characters, without the string's terminator.
    std::memcpy(stream.data(), "secret    ", 10);
    const uint8_t header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::memcpy(stream.data() + 10, header, 8);
    return stream;
}

// The secured file of a plain stream, made as the writer makes it.
std::vector<uint8_t> securedFile(const std::vector<uint8_t>& stream, const char* format) {
    std::vector<uint8_t> file = secured_test::securedFile(stream, format, kKey);
    file[12] = 0x77;
    return file;
}

// Lets each test write a file to the emulated machine, open it as pictureHandle and read it
// through the viewer's own calls. Positions given to readAt are logical ones, counted from the
// first picture byte: in these streams logical position p is stream byte p + 10, or p + 778 when a
// palette copy is present.
class PictureInput : public viewer_test::ViewerMachine {
  protected:
    void SetUp() override {
        ViewerMachine::SetUp();
        startViewerCore();
    }
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void open(const std::string& name) {
        ASSERT_EQ(pc::dos::open(name.c_str(), 0, pictureHandle), 0);
    }
    void openSecured(const std::vector<uint8_t>& stream) {
        writeHostFile("pic.sec", securedFile(stream, "TIF"));
        open("pic.sec");
        // Works on the handle opened just before, so the order of these two calls matters.
        openSecuredPicture(kTiffOnly, 1);
        ASSERT_EQ(securedInput, 1);
    }
    std::vector<uint8_t> readAt(uint32_t position, uint16_t count) {
        seekFile(pictureHandle, position);
        std::vector<uint8_t> bytes(count);
        // EXPECT is needed here because ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(readPictureBytes(count, bytes.data()), count);
        return bytes;
    }
    // The range isn't checked: from + count must not pass the end of bytes.
    static std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from,
                                      size_t count) {
        return {bytes.begin() + from, bytes.begin() + from + count};
    }
    uint32_t position() {
        uint32_t now = 0;
        // Method 1 with offset 0 moves nothing and reports the current DOS file position.
        pc::dos::seek(pictureHandle, 1, 0, now);
        return now;
    }
};

TEST_F(PictureInput, SecuredReadsReturnThePlainStream) {
    const auto stream = plainStream(4 * 4096 + 1500);
    openSecured(stream);
    struct Case {
        uint32_t position;
        uint16_t count;
    };
    // The ten bytes in front shift every read against the 4096-byte blocks. Position 4090 with
    // 4096 bytes covers stream bytes 4100 to 8195, so its last four come from block 2 although the
    // position itself is below 4096.
    const Case cases[] = {
        {0, 8},       // the TIFF header, plain-stream bytes 10 to 17
        {4090, 12},   // all from block 1
        {4080, 12},   // six from block 0, six from block 1
        {4086, 4096}, // the window ends exactly at its 8192nd byte
        {4090, 4096}, // needs block k + 2 as well
        {8191, 4096}, // the last position of block 1's range
        {3000, 4096}, // straddles into block 1
        {12000, 4096}, {4 * 4096 + 1500 - 10 - 300, 300}, // the end of the short block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(readAt(c.position, c.count), slice(stream, c.position + 10, c.count));
        // The DOS file position must end at the logical place after the read, not where the
        // enciphered blocks were fetched from.
        EXPECT_EQ(position(), c.position + c.count);
    }
    // Going back to the start after reading the last block must bring block 0 back.
    EXPECT_EQ(slice(readAt(0, 4), 0, 4), (std::vector<uint8_t>{'I', 'I', 42, 0}));
}

TEST_F(PictureInput, SequentialAndScatteredReadsAgree) {
    const auto stream = plainStream(6 * 4096 + 777);
    openSecured(stream);
    const uint32_t logicalLength = uint32_t(stream.size() - 10);
    seekFile(pictureHandle, 0);
    std::vector<uint8_t> whole;
    // There is no seek inside the loop, so each read depends on the position the previous one
    // left. The 25343 logical bytes take six full reads and a last one of 767.
    for (uint32_t at = 0; at < logicalLength;) {
        const uint16_t count = uint16_t(std::min<uint32_t>(4096, logicalLength - at));
        std::vector<uint8_t> bytes(count);
        ASSERT_EQ(readPictureBytes(count, bytes.data()), count);
        whole.insert(whole.end(), bytes.begin(), bytes.end());
        at += count;
    }
    EXPECT_EQ(whole, slice(stream, 10, logicalLength));

    std::mt19937 generator(9);
    for (int i = 0; i < 300; ++i) {
        const uint16_t count = uint16_t(1 + generator() % 4096);
        // The + 1 lets a read end exactly at the last byte of the picture.
        const uint32_t at = generator() % (logicalLength - count + 1);
        ASSERT_EQ(readAt(at, count), slice(stream, at + 10, count)) << at << " " << count;
    }
}

TEST_F(PictureInput, ReadsInOneBlockDecipherItOnce) {
    openSecured(plainStream(3 * 4096));
    readAt(0, 8);
    EXPECT_EQ(decipheredBlockCount(), 1u);
    readAt(100, 12);
    readAt(2000, 50);
    EXPECT_EQ(decipheredBlockCount(), 1u);
    // Stream bytes 4090 to 4101 are needed. The count rises by one only, so block 0 is kept and
    // not deciphered again.
    readAt(4080, 12); // reaches into block 1: deciphered for the window's second half
    EXPECT_EQ(decipheredBlockCount(), 2u);
}

// The stream fills two blocks exactly, so there is no short block at the end to stop at.
TEST_F(PictureInput, AStreamEndingOnABlockBoundary) {
    const auto stream = plainStream(2 * 4096);
    openSecured(stream);
    EXPECT_EQ(readAt(8192 - 10 - 100, 100), slice(stream, 8192 - 100, 100));
    EXPECT_EQ(readAt(0, 4096), slice(stream, 10, 4096));
}

TEST_F(PictureInput, SecuredReadsPastTheEndFollowTheShortReadModes) {
    const auto stream = plainStream(2 * 4096 + 100);
    openSecured(stream);
    const uint32_t logicalLength = uint32_t(stream.size() - 10);
    std::vector<uint8_t> bytes(64);

    shortReadMode = shortReadCount;
    seekFile(pictureHandle, logicalLength - 20);
    // Only 20 of the 64 bytes exist; this mode returns that number and leaves the position at the
    // end.
    EXPECT_EQ(readPictureBytes(64, bytes.data()), 20);
    EXPECT_EQ(slice(bytes, 0, 20), slice(stream, stream.size() - 20, 20));
    EXPECT_EQ(position(), logicalLength);

    shortReadMode = shortReadMarker;
    seekFile(pictureHandle, logicalLength + 500);
    EXPECT_EQ(readPictureBytes(64, bytes.data()), 0xFFFF);

    shortReadMode = shortReadAbort;
    seekFile(pictureHandle, logicalLength - 1);
    // The key must be queued before the run, because the error exit waits for one.
    queueKey();
    // One byte is left and two are wanted, so a single missing byte is enough to end the run, with
    // exit code 10.
    EXPECT_EQ(runToEnd([&] { readPictureBytes(2, bytes.data()); }), 10);
    EXPECT_EQ(screenRow(0), "File access error aborting.");
}

TEST_F(PictureInput, PlainFilesAndTheirShortReads) {
    std::vector<uint8_t> file(300);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i);
    writeHostFile("pic.tif", file);
    open("pic.tif");
    std::vector<uint8_t> bytes(100);
    EXPECT_EQ(readPictureBytes(100, bytes.data()), 100);
    EXPECT_EQ(bytes, slice(file, 0, 100));

    seekFile(pictureHandle, 250);
    shortReadMode = shortReadCount;
    EXPECT_EQ(readPictureBytes(100, bytes.data()), 50);
    EXPECT_EQ(slice(bytes, 0, 50), slice(file, 250, 50));
    shortReadMode = shortReadMarker;
    // No seek is needed: the previous short read already left the position at the end, 300.
    EXPECT_EQ(readPictureBytes(100, bytes.data()), 0xFFFF);
    shortReadMode = shortReadAbort;
    queueKey();
    EXPECT_EQ(runToEnd([&] { readPictureBytes(100, bytes.data()); }), 10);
    EXPECT_EQ(screenRow(0), "File access error aborting.");
}

TEST_F(PictureInput, OtherSecuredFormatsReadPlainAfterTheHeader) {
    const auto stream = plainStream(5000);
    const auto file = securedFile(stream, "GIF");
    writeHostFile("pic.sec", file);
    open("pic.sec");
    openSecuredPicture(kTiffOnly, 1);
    EXPECT_EQ(securedInput, 0);
    std::vector<uint8_t> bytes(8);
    EXPECT_EQ(readPictureBytes(8, bytes.data()), 8);
    // The bytes are compared with the file and not with the stream: opening leaves the position
    // behind the 27-byte header, and what follows is passed on undeciphered.
    EXPECT_EQ(bytes, slice(file, 27, 8));
}

TEST_F(PictureInput, ReleaseAllFreesTheThreeBuffers) {
    // Measured before opening, so the equality after release_all shows that everything the open
    // allocated was given back.
    const uint16_t before = largestFreeBlock();
    openSecured(plainStream(3 * 4096));
    EXPECT_EQ(dosBlockCount(), 3);
    EXPECT_LT(largestFreeBlock(), before);
    release_all();
    EXPECT_EQ(largestFreeBlock(), before);
    // A read after the buffers went ends the run instead of using freed memory.
    queueKey();
    EXPECT_EQ(runToEnd([] {
                  uint8_t bytes[4];
                  readPictureBytes(4, bytes);
              }),
              10);
    EXPECT_EQ(screenRow(0), "File access error aborting.");
}

// A secured PCX with the palette flag carries the palette's copy between the password
// field and the file: logical position 0 is the file's first byte, stream byte 778.
TEST_F(PictureInput, SecuredPcxWithThePaletteCopy) {
    const char* const pcxFormats[] = {"PCX", "PCC"};
    for (const char* format : {"PCX", "PCC"}) {
        SCOPED_TRACE(format);
        const auto stream = plainStream(3 * 4096 + 900);
        auto file = securedFile(stream, format);
        file[5] = 1; // paletteFlag
        writeHostFile("pic.sec", file);
        open("pic.sec");
        openSecuredPicture(pcxFormats, 2);
        ASSERT_EQ(securedInput, 1);
        const uint32_t sourceBytes = uint32_t(stream.size()) - 778;
        EXPECT_EQ(pictureSize(), sourceBytes);
        // Position 3318 is stream byte 4096, the first of block 1, and 3319 the one after it. The
        // last position reads the final 769 bytes, ending exactly at the end of the picture.
        for (const uint32_t at : {0u, 3318u, 3319u, 4096u, sourceBytes - 769})
            EXPECT_EQ(readAt(at, 769), slice(stream, at + 778, 769)) << at;
        std::vector<uint8_t> palette(768);
        EXPECT_TRUE(readPaletteCopy(palette.data()));
        EXPECT_EQ(palette, slice(stream, 10, 768));
        // The loop's last read ended at sourceBytes, so this is the position the copy's reader has
        // to restore.
        EXPECT_EQ(position(), sourceBytes); // reading the copy moved nothing
        pc::dos::close(pictureHandle);
        // The reader is initialised again, after its handle is closed, so the second format
        // doesn't start from the state of the first.
        initPictureInput();
    }
    // Without the flag the file follows the password field and there is no copy.
    const auto stream = plainStream(2 * 4096 + 5);
    writeHostFile("pic.sec", securedFile(stream, "PCX"));
    open("pic.sec");
    openSecuredPicture(pcxFormats, 2);
    EXPECT_EQ(readAt(0, 8), slice(stream, 10, 8));
    std::vector<uint8_t> palette(768);
    EXPECT_FALSE(readPaletteCopy(palette.data()));
    // Without the copy only the ten password bytes are taken off the size: 8197 stream bytes give
    // 8187.
    EXPECT_EQ(pictureSize(), stream.size() - 10);
}

} // namespace
