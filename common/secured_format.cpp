// common/secured_format.cpp — the block cipher of secured files and the key draw.
#include "common/secured_format.h"

#include <algorithm>
#include <cstring>

#include "common/retrace_wait.h"
#include "pc/dos/dos.h"

namespace secured {

// Enciphers and deciphers one block in place, and draws the key bytes. Enciphering reverses the
// block, rotates its bytes, exchanges the password bytes, substitutes through T, then adds a key
// byte and substitutes again; deciphering runs the inverse steps from last to first. Nothing is
// kept between blocks, so both directions must be given the same length, flags and key for a block
// to come back. The key draw stands apart: it turns clock readings into masked bytes.
constexpr std::array<uint8_t, 256> T = {
    0xCE, 0x24, 0xA0, 0xC4, 0x84, 0x13, 0x1C, 0xEB, 0xE8, 0xDB, 0xB7, 0x52, 0xA9, 0x6B, 0xFD, 0x7F,
    0x40, 0x23, 0x93, 0x96, 0xC1, 0xD8, 0xEE, 0xB2, 0xF3, 0x12, 0xC7, 0x58, 0xBA, 0x0F, 0xCA, 0xDA,
    0x85, 0x54, 0xEA, 0x75, 0x05, 0xF5, 0x51, 0xA7, 0xA4, 0xD0, 0xCB, 0x66, 0xA3, 0x44, 0x9A, 0xE5,
    0x38, 0x8F, 0x4C, 0xC2, 0xE9, 0xF0, 0x2E, 0x91, 0x57, 0xCC, 0x04, 0x35, 0xB8, 0x8A, 0x6F, 0xDE,
    0x06, 0xED, 0x97, 0x0E, 0x7B, 0x41, 0x8E, 0x76, 0xEF, 0x2C, 0x99, 0xF8, 0x50, 0xF2, 0x17, 0x94,
    0x90, 0x9C, 0xAE, 0xB6, 0x48, 0xCD, 0xBC, 0x9B, 0x0C, 0x10, 0xF7, 0x64, 0x4F, 0x36, 0xB4, 0xD2,
    0xDD, 0x2B, 0x18, 0x5D, 0x1D, 0x47, 0xAA, 0xD3, 0x5C, 0x29, 0x61, 0x19, 0x4A, 0x21, 0x83, 0xE7,
    0x03, 0xBB, 0x69, 0xDF, 0x3B, 0x28, 0x2A, 0x53, 0xF9, 0xE2, 0x32, 0x95, 0x5B, 0xD1, 0x34, 0xE4,
    0x5F, 0x89, 0x3F, 0x8D, 0x3D, 0x81, 0x46, 0x59, 0x39, 0xE0, 0xFA, 0xAB, 0x9D, 0x1B, 0x08, 0xEC,
    0x43, 0xAD, 0xC8, 0x26, 0x2F, 0xC3, 0x49, 0xB5, 0x25, 0x8C, 0xAC, 0x6E, 0x68, 0xDC, 0x71, 0x0B,
    0xAF, 0x70, 0x15, 0x02, 0x98, 0xFC, 0xBF, 0xB3, 0x56, 0x9F, 0x37, 0x2D, 0x11, 0xD4, 0x5E, 0x7E,
    0x63, 0xA1, 0x07, 0x3A, 0x7C, 0x72, 0x79, 0x6D, 0x77, 0xD6, 0x20, 0xFF, 0x9E, 0x3C, 0x6A, 0x78,
    0x7D, 0x0D, 0x33, 0xD5, 0xB0, 0xFB, 0x00, 0x4B, 0x42, 0x31, 0x3E, 0x1A, 0xCF, 0x6C, 0x27, 0x16,
    0x60, 0x4E, 0xB1, 0x65, 0x09, 0xA5, 0x8B, 0xC5, 0xC9, 0xE1, 0x5A, 0x73, 0xF6, 0x86, 0x45, 0xA6,
    0xE3, 0x0A, 0x88, 0xB9, 0x01, 0x74, 0x62, 0x14, 0xC0, 0xA8, 0xA2, 0x22, 0x87, 0x1F, 0xD9, 0xF4,
    0x55, 0x67, 0x1E, 0x80, 0xFE, 0xF1, 0xD7, 0x30, 0x7A, 0xE6, 0x92, 0xBE, 0x82, 0xBD, 0x4D, 0xC6,
};

namespace {

// Needs a table in which no value repeats: a repeated value would overwrite one entry and leave
// another at 0, and U would no longer undo T.
constexpr std::array<uint8_t, 256> inverseOf(const std::array<uint8_t, 256>& table) {
    std::array<uint8_t, 256> inverse{};
    for (int x = 0; x < 256; ++x)
        inverse[table[x]] = uint8_t(x);
    return inverse;
}

} // namespace

constexpr std::array<uint8_t, 256> U = inverseOf(T);
constexpr std::array<uint16_t, 10> S = {1806, 3410, 1688, 1966, 1269, 166, 3532, 1405, 707, 1617};
constexpr std::array<uint8_t, 5> M = {19, 16, 10, 13, 12};

namespace {

// A block of 19 bytes ends at position 18, so amounts can be read from the block only from length
// 20 on.
constexpr uint8_t kHighestMarked = 19;
constexpr uint16_t kMixChunk = 128;
constexpr uint8_t kFixedRotation = 5;

// Key-byte transformation: complement or a fixed mask per position.
constexpr uint8_t kKeyMasks[keyBytes] = {0xFF, 0x5A, 0xFF, 0xA7, 0x3C, 0xFF};

// Only the low three bits of `r` count: amounts 3 and 11 rotate alike.
uint8_t rotateRight(uint8_t x, unsigned r) {
    r &= 7;
    return r == 0 ? x : uint8_t((x >> r) | (x << (8 - r)));
}

uint8_t rotateLeft(uint8_t x, unsigned r) {
    r &= 7;
    return r == 0 ? x : uint8_t((x << r) | (x >> (8 - r)));
}

bool isMarked(uint16_t position) {
    return std::find(M.begin(), M.end(), position) != M.end();
}

bool usesFixedAmounts(uint16_t length, bool shortBlock) {
    return shortBlock || length <= kHighestMarked;
}

// The number of bytes that take part in key mixing: all of a block of at most 128 bytes,
// else the whole 128-byte chunks.
uint16_t mixedLength(uint16_t length) {
    // Of 300 bytes, 256 are mixed with the key; the last 44 get the first substitution only.
    return length <= kMixChunk ? length : uint16_t(length - length % kMixChunk);
}

void exchangePasswordBytes(uint8_t* block, uint16_t length) {
    if (length != securedBlockSize)
        return;
    // In both directions the block is reversed here, so the stream's first ten bytes lie at 4086
    // to 4095. No position occurs in two pairs, so the same swaps undo themselves, and no marked
    // position is among them.
    for (int j = 0; j < 10; ++j)
        std::swap(block[securedBlockSize - passwordFieldSize + j], block[S[j]]);
}

void rotateAll(uint8_t* block, uint16_t length, const uint8_t amounts[5], bool right) {
    for (uint16_t i = 0; i < length; ++i) {
        // The marked bytes turn by a fixed 5, so that decipherBlock can restore them, and the
        // amounts they hold, before it knows any amount.
        const unsigned r = isMarked(i) ? kFixedRotation : amounts[i % 5];
        block[i] = right ? rotateRight(block[i], r) : rotateLeft(block[i], r);
    }
}

} // namespace

void encipherBlock(uint8_t* block, uint16_t length, bool firstBlock, bool shortBlock,
                   const uint8_t* key) {
    std::reverse(block, block + length);

    // Read before rotateAll, which changes the marked bytes as well.
    uint8_t amounts[5];
    for (int j = 0; j < 5; ++j)
        amounts[j] = usesFixedAmounts(length, shortBlock) ? kFixedRotation : block[M[j]] & 0x0F;
    rotateAll(block, length, amounts, true);

    if (firstBlock)
        exchangePasswordBytes(block, length);

    for (uint16_t i = 0; i < length; ++i)
        block[i] = T[block[i]];

    const uint16_t mixed = mixedLength(length);
    for (uint16_t i = 0; i < mixed; ++i) {
        // One key byte serves a whole 128-byte chunk; position 640 opens chunk 5 and comes back to
        // key[0].
        const uint8_t k = key[(i / kMixChunk) % cipherKeyBytes];
        // The sum wraps at 256: 250 + 10 looks up T[4], and decipherBlock's 4 - 10 wraps back to
        // 250.
        block[i] = T[uint8_t(block[i] + k)];
    }
}

void decipherBlock(uint8_t* block, uint16_t length, bool firstBlock, bool shortBlock,
                   const uint8_t* key) {
    // The keyed layer went on last, so it comes off first, over the same mixed length.
    const uint16_t mixed = mixedLength(length);
    for (uint16_t i = 0; i < mixed; ++i) {
        const uint8_t k = key[(i / kMixChunk) % cipherKeyBytes];
        block[i] = uint8_t(U[block[i]] - k);
    }

    for (uint16_t i = 0; i < length; ++i)
        block[i] = U[block[i]];

    uint8_t amounts[5];
    // The marked bytes are still rotated right by 5, so each is turned back for the reading: 0x61
    // was stored as 0x0B, which gives 0x61 again and the amount 1.
    for (int j = 0; j < 5; ++j)
        amounts[j] = usesFixedAmounts(length, shortBlock)
                         ? kFixedRotation
                         : rotateLeft(block[M[j]], kFixedRotation) & 0x0F;

    if (firstBlock)
        exchangePasswordBytes(block, length);

    rotateAll(block, length, amounts, false);
    std::reverse(block, block + length);
}

uint8_t transformKeyByte(int position, uint8_t drawn) {
    // An exclusive or undoes itself, so a second call with the same position gives the drawn value
    // back: 0x82 at position 0 becomes 0x7D, and 0x7D becomes 0x82.
    return uint8_t(drawn ^ kKeyMasks[position]);
}

namespace {

constexpr int kPauseRetraces = 20;

uint8_t drawValue() {
    uint8_t hour, minute, second, hundredths;
    do {
        pc::dos::getTime(hour, minute, second, hundredths);
    } while (hundredths == 0);
    // With hundredths from 1 to 99 the result runs from 7 to 252 and fits a byte; 50 gives 130.
    return uint8_t(5 + (250 * hundredths) / 100);
}

} // namespace

uint16_t sourceStreamOffset(const SecuredFileHeader& header) {
    // The format field has no terminating NUL, hence the three-byte compares. A PCX source with
    // the flag starts at 10 + 768 = 778; a GIF starts at 10 whatever its flag says.
    const bool pcx =
        std::memcmp(header.format, "PCX", 3) == 0 || std::memcmp(header.format, "PCC", 3) == 0;
    return uint16_t(passwordFieldSize + (pcx && header.paletteFlag == 1 ? paletteCopySize : 0));
}

void drawKey(uint8_t key[keyBytes]) {
    for (int i = 0; i < keyBytes; ++i) {
        key[i] = transformKeyByte(i, drawValue());
        if (i < 3)
            kav::waitRetraceStarts(kPauseRetraces);
    }
}

} // namespace secured
