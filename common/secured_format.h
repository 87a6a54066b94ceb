// common/secured_format.h — the secured picture file: its 27-byte header, the information
// records for GIF and TIFF sources, the block cipher over 4096-byte blocks and the key.
//
// The tables and the key-byte transformation are fixed: every secured file ever written
// depends on them, so they never change.
#pragma once
#include <array>
#include <cstdint>

namespace secured {

constexpr uint16_t securedBlockSize = 4096;
constexpr uint16_t securedHeaderSize = 27;
constexpr uint16_t passwordFieldSize = 10;
constexpr uint16_t paletteCopySize = 768; // PCX and PCC with the palette flag
constexpr int keyBytes = 6;               // stored in the header; the cipher uses the first five
constexpr int cipherKeyBytes = 5;

#pragma pack(push, 1)
struct GifInfoRecord {
    uint8_t gifVersionFlag; // 1 = GIF89a, 0 = GIF87a
    uint8_t gifScreenFlags;
    uint8_t gifImageFlags;
    uint16_t width;
    uint16_t height;
};
static_assert(sizeof(GifInfoRecord) == 7);

struct TiffInfoRecord {
    uint8_t tiffByteOrder; // 1 Intel
    uint8_t tiffPhotometricClass;
    uint8_t tiffCompressionCode;
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerSample;
    uint8_t samplesPerPixel;
    uint8_t tiffColourClass;
    uint32_t unpackedSize;
};
static_assert(sizeof(TiffInfoRecord) == 14);

struct SecuredFileHeader {
    char signature[2];   // "VZ"
    char format[3];      // "GIF", "TIF", "PCX", "PCC", "JPG", "JIF" (and "EPS" when reading)
    uint8_t paletteFlag; // PCX/PCC: 1 when the first block carries the 768-byte palette
    uint8_t constant;    // always 1
    uint8_t key[keyBytes];
    union {
        GifInfoRecord gif;
        TiffInfoRecord tiff;
        uint8_t bytes[14];
    } info;
};
static_assert(sizeof(SecuredFileHeader) == securedHeaderSize);
#pragma pack(pop)

// The fixed tables: T substitutes, U undoes it (U[T[x]] = x), S holds the ten block
// offsets the first block's password bytes are exchanged with, M the five marked
// positions whose bytes give the rotation amounts.
extern const std::array<uint8_t, 256> T;
extern const std::array<uint8_t, 256> U;
extern const std::array<uint16_t, 10> S;
extern const std::array<uint8_t, 5> M;

// Transform one block in place. `firstBlock` selects the exchange of the password bytes,
// `shortBlock` the fixed rotation amount 5. `key` points to K0..K4.
//
// The format only ever has 4096-byte blocks except the last (short) one; a block given
// here that is too short for a step's positions skips that step's data dependence:
// the exchange needs a full 4096-byte block, and a block no longer than the highest
// marked position uses the fixed amounts, so no position outside the block is touched.
void encipherBlock(uint8_t* block, uint16_t length, bool firstBlock, bool shortBlock,
                   const uint8_t* key);
void decipherBlock(uint8_t* block, uint16_t length, bool firstBlock, bool shortBlock,
                   const uint8_t* key);

// Where the source file's first byte lies in the plain stream: after the password field
// and, for PCX and PCC with the palette flag, after the copy of the source's palette.
uint16_t sourceStreamOffset(const SecuredFileHeader& header);

// The per-position transformation a drawn value goes through before it is stored.
uint8_t transformKeyByte(int position, uint8_t drawn);

// Draws six key bytes from the DOS clock's hundredths (5 + 250 h / 100, h read again
// while 0), with a pause of 20 vertical retraces after each of the first three draws,
// and stores their transformed values in `key`.
void drawKey(uint8_t key[keyBytes]);

} // namespace secured
