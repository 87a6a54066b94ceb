// env/info/probe_common.h — what the probes share among themselves: the scope that ends a
// probe (file closed, modes cleared, whichever way it ends), the texts of the rows, the
// unpacked-size table, the TIFF compression table and the GIF rows that plain and secured
// GIF files both show.
#pragma once
#include <cstdint>

namespace kav::probe {

// Opened at the top of every probe. Clears headerFacts (all but isJif, which the caller
// chose) when the probe starts, and at its end closes the file and clears the three modes.
struct ProbeScope {
    ProbeScope();
    ~ProbeScope();
    ProbeScope(const ProbeScope&) = delete;
    ProbeScope& operator=(const ProbeScope&) = delete;
};

// "Not a " and the format name in the Version row.
void drawNotA(const char* formatName);
void drawEncryption(const char* text);

// Products of header values saturate at the largest 32-bit value instead of wrapping.
uint32_t product(uint32_t a, uint32_t b);
// The unpacked-size table for PCX and TIFF pictures (0 for the combinations it lacks).
uint32_t unpackedSize(uint8_t planes, uint8_t bits, uint16_t width, uint16_t height);

// The TIFF compression value's display code (1 to 12) and the text of a display code
// (nullptr for a code no compression value gives).
uint8_t tiffCompressionCode(uint32_t compression);
const char* tiffCompressionText(uint8_t code);

// GIF: height, width, the interlace text, bits per plane and planes from headerFacts, and
// the unpacked size by the GIF rule.
void drawGifImageRows();
uint32_t gifUnpackedSize();

// TIFF: the Version row by tiffByteOrder, the text of a compression code, the photometric
// text of its class at the second position of the colours row, the colour text of a class.
void drawTiffVersion();
void drawTiffCompression(uint8_t code);
void drawTiffPhotometric(uint8_t photometricClass);
const char* tiffColourText(uint8_t colourClass);

// The probe of the TIFF data whose header is already in the probe buffer (plain files and
// the previews of EPS files, with embeddedTiffOffset).
void probeTiffData();

} // namespace kav::probe
