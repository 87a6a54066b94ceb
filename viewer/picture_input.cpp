// viewer/picture_input.cpp — plain and secured reading of the picture file.
#include "viewer/picture_input.h"

#include <algorithm>
#include <cstring>

#include "common/secured_format.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"

namespace viewer {

uint16_t pictureHandle = 0;
uint16_t securedInput = 0;
uint16_t shortReadMode = shortReadAbort;

namespace {

constexpr uint16_t kBlock = secured::securedBlockSize;
constexpr uint16_t kWindowBytes = 2 * kBlock;
constexpr uint16_t kNoBlock = 255; // matches no block the first read asks for (block 0)
constexpr uint8_t kFromStart = 0;
constexpr uint8_t kFromCurrent = 1;
constexpr uint8_t kFromEnd = 2;

uint8_t key[secured::cipherKeyBytes];
uint16_t workSegment = 0;   // one enciphered block as read
uint16_t plainSegment = 0;  // the deciphered block
uint16_t windowSegment = 0; // block k at 0, block k + 1 at 4096
uint16_t cachedBlock = kNoBlock;
uint16_t currentBlockLength = kBlock;
uint32_t plainStreamLength = 0; // bytes of the enciphered stream (password field included)
uint16_t sourceOffset = 0;      // where the picture's byte 0 lies in the plain stream
bool hasPaletteCopy = false;    // PCX: the palette's copy follows the password field
uint32_t blocksDeciphered = 0;

uint8_t* work() {
    return pc::real(workSegment, 0);
}
uint8_t* plain() {
    return pc::real(plainSegment, 0);
}
uint8_t* window() {
    return pc::real(windowSegment, 0);
}

uint32_t seekPicture(uint8_t origin, int32_t offset) {
    uint32_t position = 0;
    if (uint16_t error = pc::dos::seek(pictureHandle, origin, offset, position)) {
        messageNumber = error;
        errorExit("Can't move file pointer Error Code %");
    }
    return position;
}

// Loads block j of the secured stream (the file position stands at its start) into the
// plain block. In reuse mode a block that the window already holds is not deciphered.
void loadBlock(uint16_t j, bool reuse) {
    currentBlockLength = kBlock;
    uint16_t done = 0;
    if (uint16_t error = pc::dos::read(pictureHandle, work(), kBlock, done)) {
        messageNumber = error;
        errorExit("File read error %");
    }
    bool shortBlock = false;
    if (j == 0) {
        if (reuse && cachedBlock == 0)
            return;
    } else {
        if (done == 0)
            return; // past the stream: the plain block keeps its contents
        if (reuse && j == cachedBlock)
            return;
        if (done < kBlock) {
            shortBlock = true;
            currentBlockLength = done;
        }
    }
    secured::decipherBlock(work(), currentBlockLength, j == 0, shortBlock, key);
    std::memcpy(plain(), work(), currentBlockLength);
    ++blocksDeciphered;
}

// Puts `count` plain-stream bytes from window position `o` of block k (the bytes of block
// k, then those of block k + 1) into the destination. The caller made sure they all lie
// inside the stream.
void readSecured(uint16_t k, uint32_t o, uint16_t count, uint8_t* destination) {
    seekPicture(kFromStart, int32_t(secured::securedHeaderSize + uint32_t(kBlock) * k));
    loadBlock(k, true);
    if (k != cachedBlock)
        std::memcpy(window(), plain(), currentBlockLength);
    cachedBlock = k;

    if (o + count >= currentBlockLength) {
        loadBlock(uint16_t(k + 1), false);
        std::memcpy(window() + kBlock, plain(), currentBlockLength);
        if (o + count > kWindowBytes) {
            // The read starts in the last bytes of block k + 1's range and needs block
            // k + 2: slide the window on by one block (the file stands at k + 2).
            std::memmove(window(), window() + kBlock, kBlock);
            cachedBlock = uint16_t(k + 1);
            o -= kBlock;
            loadBlock(uint16_t(k + 2), false);
            std::memcpy(window() + kBlock, plain(), currentBlockLength);
        }
    }
    std::memcpy(destination, window() + o, count);
}

uint16_t shortRead(uint16_t done) {
    if (shortReadMode == shortReadMarker)
        return 0xFFFF;
    if (shortReadMode == shortReadCount)
        return done;
    errorExit("File access error aborting.");
}

} // namespace

void initPictureInput() {
    securedInput = 0;
    shortReadMode = shortReadAbort;
    workSegment = plainSegment = windowSegment = 0;
    cachedBlock = kNoBlock;
    currentBlockLength = kBlock;
    plainStreamLength = 0;
    sourceOffset = secured::passwordFieldSize;
    hasPaletteCopy = false;
    blocksDeciphered = 0;
}

void openSecuredPicture(const char* const formats[], int formatCount) {
    secured::SecuredFileHeader header{};
    uint16_t done = 0;
    if (pc::dos::read(pictureHandle, &header, secured::securedHeaderSize, done) != 0) {
        messageNumber = 2;
        errorExit("Error reading SEC data");
    }
    bool readable = false;
    for (int i = 0; i < formatCount && formats[i] != nullptr; ++i)
        readable = readable || std::memcmp(header.format, formats[i], 3) == 0;
    if (std::memcmp(header.signature, "VZ", 2) != 0 || !readable)
        return;
    sourceOffset = secured::sourceStreamOffset(header);
    hasPaletteCopy = sourceOffset != secured::passwordFieldSize;
    std::memcpy(key, header.key, secured::cipherKeyBytes);
    securedInput = 1;
    workSegment = allocateDosBlock(kBlock);
    plainSegment = allocateDosBlock(kBlock);
    windowSegment = allocateDosBlock(kWindowBytes);
    cachedBlock = kNoBlock;
    const uint32_t fileSize = seekPicture(kFromEnd, 0);
    plainStreamLength =
        fileSize > secured::securedHeaderSize ? fileSize - secured::securedHeaderSize : 0;
    seekPicture(kFromStart, 0);
}

uint16_t readPictureBytes(uint16_t count, void* destination) {
    if (securedInput == 0) {
        uint16_t done = 0;
        if (pc::dos::read(pictureHandle, destination, count, done) != 0)
            errorExit("File access error aborting.");
        return done < count ? shortRead(done) : done;
    }

    if (windowSegment == 0) // the buffers went with release_all: nothing to read into
        errorExit("File access error aborting.");
    const uint32_t position = seekPicture(kFromCurrent, 0);
    const uint64_t start = uint64_t(position) + sourceOffset;
    const uint16_t available = start >= plainStreamLength
                                   ? 0
                                   : uint16_t(std::min<uint64_t>(count, plainStreamLength - start));
    if (available > 0)
        readSecured(uint16_t(position / kBlock), position % kBlock + sourceOffset, available,
                    static_cast<uint8_t*>(destination));
    seekPicture(kFromStart, int32_t(position + available));
    return available < count ? shortRead(available) : count;
}

void releaseSecuredBuffers() {
    for (uint16_t* segment : {&workSegment, &plainSegment, &windowSegment}) {
        if (*segment != 0) {
            freeDosBlock(*segment);
            *segment = 0;
        }
    }
    cachedBlock = kNoBlock;
}

bool readPaletteCopy(uint8_t palette[secured::paletteCopySize]) {
    if (securedInput == 0 || !hasPaletteCopy || windowSegment == 0)
        return false;
    if (plainStreamLength < uint32_t(sourceOffset)) // a cut file: no whole copy to read
        return false;
    const uint32_t position = seekPicture(kFromCurrent, 0);
    readSecured(0, secured::passwordFieldSize, secured::paletteCopySize, palette);
    seekPicture(kFromStart, int32_t(position));
    return true;
}

uint32_t pictureSize() {
    const uint32_t position = seekPicture(kFromCurrent, 0);
    const uint32_t fileSize = seekPicture(kFromEnd, 0);
    seekPicture(kFromStart, int32_t(position));
    if (securedInput == 0)
        return fileSize;
    return plainStreamLength > sourceOffset ? plainStreamLength - sourceOffset : 0;
}

uint32_t decipheredBlockCount() {
    return blocksDeciphered;
}

} // namespace viewer
