// env/info/probe_tiff.cpp — probeTiff: the TIFF header, the entries of the first image
// file directory that give the facts (size, samples, photometric interpretation and
// compression), the defaults for missing entries and the TIFF rows.
#include "env/info/header_probes.h"
#include "env/info/info_rows.h"
#include "env/info/probe_common.h"
#include "env/info/probe_file.h"

namespace kav {

namespace {

// The enumeration is unscoped so that its values compare directly with the 16-bit tag read from an
// entry and serve as case labels.
enum Tag : uint16_t {
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    PhotometricInterpretation = 262,
    SamplesPerPixel = 277,
};

// The code reads an entry as the tag at byte 0, the type at 2, the element count at 4 and the
// value or its offset at 8.
constexpr uint16_t kEntrySize = 12;

// word and longWord choose their byte order through this test, so headerFacts.tiffByteOrder must
// be set before either is called.
bool motorola() {
    return headerFacts.tiffByteOrder == 2;
}

uint16_t word(const uint8_t* at) {
    return motorola() ? uint16_t(at[0] << 8 | at[1]) : uint16_t(at[0] | at[1] << 8);
}

// The top byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t longWord(const uint8_t* at) {
    return motorola() ? uint32_t(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3]
                      : uint32_t(at[3]) << 24 | at[2] << 16 | at[1] << 8 | at[0];
}

// Bytes of one element of an entry type; 0 for types whose values the probe does not use.
uint32_t elementSize(uint16_t type) {
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
        return 8;
    }
    return 0;
}

// Usable means that the value was stored; Unusable, that the type has no known size;
// NotThreeEights, that data outside the entry was not 8, 8, 8; Failed, that readAt reported
// failure.
enum class Value { Usable, NotThreeEights, Unusable, Failed };

// The value of an entry as the probe uses it (its low 16 bits). A value held outside the
// entry counts only as three 16-bit values that are all 8, which gives 8.
Value entryValue(const uint8_t* entry, uint16_t& value) {
    uint16_t type = word(entry + 2);
    uint32_t size = elementSize(type);
    if (size == 0)
        return Value::Unusable;
    // The product needs 64 bits: a count of 0x20000000 with 8-byte elements would wrap to 0 in 32
    // bits and pass for a value held in the entry.
    uint64_t bytes = uint64_t(longWord(entry + 4)) * size;
    const uint8_t* field = entry + 8;
    if (bytes <= 4) {
        // Short values stand at the start of the 4-byte field in both byte orders. A Motorola
        // SHORT of 8 is 00 08 00 00, so reading it as a long word would give 0x80000 instead of 8.
        value = size == 1 ? field[0] : size == 2 ? word(field) : uint16_t(longWord(field));
        return Value::Usable;
    }
    uint8_t samples[6];
    uint16_t done = 0;
    // Offsets count from the start of the TIFF data, so embeddedTiffOffset is added to get the
    // file position; the sum is made in 64 bits so that it cannot wrap.
    if (!probe::readAt(uint64_t(longWord(field)) + embeddedTiffOffset, samples, sizeof samples,
                       done))
        return Value::Failed;
    // The length is tested first, so samples that were not filled are never compared; a short read
    // ends as NotThreeEights.
    if (done == sizeof samples && word(samples) == 8 && word(samples + 2) == 8 &&
        word(samples + 4) == 8) {
        value = 8;
        return Value::Usable;
    }
    return Value::NotThreeEights;
}

} // namespace

namespace probe {

// The byte order must be known first: probeTiffData takes it from the file, showTiffRecord from
// the information record.
void drawTiffVersion() {
    drawRowText(infoRow::Version, "42");
    drawRowTextAt(kAfter42, infoRow::Version, motorola() ? "Motorola" : "Intel");
}

void drawTiffCompression(uint8_t code) {
    if (const char* text = tiffCompressionText(code))
        drawRowText(infoRow::Compression, text);
}

void drawTiffPhotometric(uint8_t photometricClass) {
    static const char* const texts[4] = {nullptr, "b/w", "col", "logic"};
    if (photometricClass >= 1 && photometricClass <= 3)
        drawRowTextAt(kAfterNotA, infoRow::Colours, texts[photometricClass]);
}

// Class 0 and classes above 4 give nullptr, on which the callers leave the Colours row undrawn.
const char* tiffColourText(uint8_t colourClass) {
    static const char* const texts[5] = {nullptr, "256", "16", "2", "16.7M"};
    return colourClass <= 4 ? texts[colourClass] : nullptr;
}

// Works on the TIFF header that the caller has put in probeBuffer. The same buffer then takes the
// directory, so the header bytes are gone after the second read.
void probeTiffData() {
    headerFacts.tiffByteOrder = probeBuffer[0] == 'M' ? 2 : 1;
    // The 16-bit number 42 has its low byte at offset 3 in Motorola order and at offset 2 in Intel
    // order.
    bool isTiff = probeBytesRead >= 4 && probeBuffer[motorola() ? 3 : 2] == 42;
    if (!isTiff) {
        drawNotA("TIFF");
        return;
    }
    drawTiffVersion();
    if (probeBytesRead < 8)
        return;
    uint64_t directory = uint64_t(longWord(probeBuffer + 4)) + embeddedTiffOffset;
    uint16_t done = 0;
    if (!readAt(directory, probeBuffer, kProbeBufferSize, done))
        return;
    probeBytesRead = done;
    if (probeBytesRead < 2)
        return;

    bool sawBits = false, sawSamples = false, sawCompression = false;
    uint16_t entries = word(probeBuffer);
    // The entry count comes from the file, so the loop also stops at the first entry that does not
    // lie whole within the bytes read.
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t at = 2 + kEntrySize * i;
        if (at + kEntrySize > probeBytesRead)
            break;
        // The directory stays in the probe buffer; values outside it go to their own.
        const uint8_t* entry = probeBuffer + at;
        uint16_t tag = word(entry);
        // Other tags are passed over before entryValue, which may read the file; a failed read for
        // a tag of no interest would otherwise end the probe.
        if (tag != ImageWidth && tag != ImageLength && tag != BitsPerSample && tag != Compression &&
            tag != PhotometricInterpretation && tag != SamplesPerPixel)
            continue;
        uint16_t value = 0;
        Value read = entryValue(entry, value);
        if (read == Value::Failed)
            return;
        if (tag == BitsPerSample && read == Value::NotThreeEights)
            return; // nothing more is shown for such a file
        // A skipped entry leaves its saw flag false, so the defaults after the loop apply to it as
        // if it were missing.
        if (read != Value::Usable)
            continue;
        switch (tag) {
        case ImageWidth:
            headerFacts.width = value;
            drawRowNumber(infoRow::ImageWidth, value);
            break;
        case ImageLength:
            headerFacts.height = value;
            drawRowNumber(infoRow::ImageHeight, value);
            break;
        case BitsPerSample:
            sawBits = true;
            headerFacts.bitsPerPlane = uint8_t(value);
            drawRowNumber(infoRow::BitsPerPlane, headerFacts.bitsPerPlane);
            break;
        case SamplesPerPixel:
            sawSamples = true;
            headerFacts.planes = uint8_t(value);
            drawRowNumber(infoRow::Planes, headerFacts.planes);
            break;
        case PhotometricInterpretation:
            // Values 0 and 1 become class 1 (b/w), 2 and 3 class 2 (col), 4 class 3 (logic); the
            // rest become 0, which draws nothing.
            headerFacts.tiffPhotometricClass = value <= 1 ? 1 : value <= 3 ? 2 : value == 4 ? 3 : 0;
            drawTiffPhotometric(headerFacts.tiffPhotometricClass);
            break;
        case Compression:
            sawCompression = true;
            headerFacts.tiffCompressionCode = tiffCompressionCode(value);
            drawTiffCompression(headerFacts.tiffCompressionCode);
            break;
        }
    }
    // These defaults must be in place before the colour class is chosen: a directory with neither
    // samples nor bits gets 1 and 1, hence class 3 and the text 2.
    if (!sawSamples) {
        headerFacts.planes = 1;
        drawRowNumber(infoRow::Planes, 1);
    }
    if (!sawBits) {
        headerFacts.bitsPerPlane = 1;
        drawRowNumber(infoRow::BitsPerPlane, 1);
    }
    if (!sawCompression) {
        headerFacts.tiffCompressionCode = 1;
        drawTiffCompression(1);
    }

    uint8_t bits = headerFacts.bitsPerPlane, samples = headerFacts.planes;
    if (samples == 1)
        headerFacts.tiffColourClass = bits == 8 ? 1 : bits == 4 ? 2 : bits == 1 ? 3 : 0;
    else if (samples == 3 && bits == 8)
        headerFacts.tiffColourClass = 4;
    if (const char* text = tiffColourText(headerFacts.tiffColourClass))
        drawRowText(infoRow::Colours, text);
    if (!showFileSize())
        return;
    drawEncryption("Off");
    headerFacts.unpackedSize = unpackedSize(samples, bits, headerFacts.width, headerFacts.height);
    drawRowNumber(infoRow::UnpackedSize, headerFacts.unpackedSize);
}

} // namespace probe

void probeTiff() {
    probe::ProbeScope scope;
    probe::rebuildName("tif");
    if (!probe::openFile() || !probe::readBuffer(kProbeBufferSize))
        return;
    probe::probeTiffData();
}

} // namespace kav
