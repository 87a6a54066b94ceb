// viewer/tiff/tiff_directory.cpp — the TIFF header, the first IFD and the colour maps.
#include "viewer/tiff/tiff_directory.h"

#include <cstring>

#include "pc/dos/dos.h"
#include "viewer/errors.h"
#include "viewer/picture_input.h"

namespace viewer {

TiffImageInfo tiffInfo{};
uint32_t tiffBase = 0;

namespace {

constexpr uint16_t kNewSubfileType = 254;
constexpr uint16_t kSubfileType = 255;
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kBitsPerSample = 258;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometric = 262;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kFillOrder = 266;
constexpr uint16_t kSamplesPerPixel = 277;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kPlanarConfiguration = 284;
constexpr uint16_t kPredictor = 317;
constexpr uint16_t kColorMap = 320;

constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;

constexpr uint16_t kColorMapLimit = 768;
constexpr uint8_t kEpsSignature[4] = {0xC5, 0xD0, 0xD3, 0xC6};

const char* const kUnexpectedType = "File has unexpected data type in Tag fields.";
const char* const kNotSupportedType = "File is not supported Tiff type aborting...";
const char* const kNotSupportedYet = "File type not supported yet by this program.";
const char* const kHeaderCorrupt = "Header corrupt, aborting...";
const char* const kAccessError = "An error occured whilst accessing the Graphic file.";
const char* const kMoveError = "Can't move file pointer Error Code %";
const char* const kNoTiff = "File doesn't contain Tiff Picture.";

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
    uint32_t valueLength; // count (low 16 bits) x the type's size
};

// Size of a value of the entry's type; unknown types keep the previous entry's size.
uint16_t typeSize = 1;

uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads exactly `count` bytes; a short read ends the run with "File access error aborting.".
void readExactly(uint16_t count, void* destination) {
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadAbort;
    readPictureBytes(count, destination);
    shortReadMode = saved;
}

bool isShortOrLong(const Entry& entry) {
    return entry.type == kTypeShort || entry.type == kTypeLong;
}

// The first value of a single-valued entry: in the entry when it fits, else read from the
// value offset, with the file position restored to `resume`.
uint32_t firstValue(const Entry& entry, uint32_t resume) {
    if (entry.valueLength <= 4)
        return entry.type == kTypeShort ? (entry.value & 0xFFFF) : entry.value;
    uint8_t bytes[4] = {};
    seekTiff(entry.value, kAccessError);
    readExactly(entry.type == kTypeShort ? 2 : 4, bytes);
    seekTiff(resume, kAccessError);
    return entry.type == kTypeShort ? get16(bytes) : get32(bytes);
}

// ImageWidth and ImageLength: 1 to 65536, kept as the last index.
uint16_t lastIndexOf(const Entry& entry, uint32_t resume) {
    if (entry.count != 1 || !isShortOrLong(entry))
        errorExit(kUnexpectedType);
    const uint32_t value = firstValue(entry, resume);
    if (value == 0 || value - 1 > 0xFFFF)
        errorExit(kHeaderCorrupt);
    return uint16_t(value - 1);
}

// A single SHORT whose count errors say "not supported yet".
uint16_t singleShort(const Entry& entry, uint32_t resume) {
    if (entry.count != 1)
        errorExit(kNotSupportedYet);
    if (entry.type != kTypeShort)
        errorExit(kUnexpectedType);
    return uint16_t(firstValue(entry, resume));
}

void readBitsPerSample(const Entry& entry, uint32_t resume) {
    if (entry.count != 1 && entry.count != 3)
        errorExit(kNotSupportedYet);
    if (entry.type != kTypeShort)
        errorExit(kUnexpectedType);
    if (entry.count == 1) {
        tiffInfo.bitsPerSample = uint16_t(entry.value & 0xFFFF);
        return;
    }
    uint8_t bytes[6] = {};
    seekTiff(entry.value, kAccessError);
    readExactly(6, bytes);
    seekTiff(resume, kAccessError);
    const uint16_t first = get16(bytes);
    if (get16(bytes + 2) != first || get16(bytes + 4) != first)
        errorExit(kNotSupportedYet);
    tiffInfo.bitsPerSample = first;
}

// StripOffsets and StripByteCounts: an array in the file when the values do not fit in
// the entry; otherwise the entry holds them (one LONG, or one or two SHORTs).
void readStripField(const Entry& entry, StripField& field) {
    if (!isShortOrLong(entry))
        errorExit(kUnexpectedType);
    field.elementSize = entry.type == kTypeShort ? 2 : 4;
    field.inFile = entry.valueLength > 4;
    field.count = entry.count;
    field.value = entry.value;
    if (!field.inFile) {
        const uint32_t held = 4u / field.elementSize;
        if (field.count > held)
            field.count = held; // the count's high bits claim values the entry cannot hold
        if (field.elementSize == 2 && field.count < 2)
            field.value &= 0xFFFF;
    }
}

void readColorMap(const Entry& entry, uint32_t resume) {
    tiffInfo.hasColourMap = 1;
    if (entry.count > kColorMapLimit)
        errorExit(kNotSupportedYet);
    if (entry.type != kTypeShort)
        errorExit(kUnexpectedType);
    uint32_t count = entry.count;
    if (count == 0)
        return;
    if (tiffInfo.bitsPerSample == 4 && count != 48 && count != 768)
        count = 48;
    seekTiff(entry.value, kMoveError);
    const uint32_t perPlane = count / 3;
    for (int component = 0; component < 3; ++component) {
        for (uint32_t i = 0; i < perPlane; ++i) {
            uint8_t bytes[2] = {};
            readExactly(2, bytes);
            if (bytes[1] != 0)
                tiffInfo.palette.entries[i][component] = bytes[1];
            else if (bytes[0] != 0)
                tiffInfo.palette.entries[i][component] = bytes[0];
        }
    }
    seekTiff(resume, kAccessError);
}

void handleEntry(const Entry& entry, uint32_t resume) {
    switch (entry.tag) {
    case kNewSubfileType:
        if (entry.count != 1 || !isShortOrLong(entry))
            errorExit(kUnexpectedType);
        if (firstValue(entry, resume) > 1)
            errorExit(kNotSupportedType);
        break;
    case kSubfileType:
        if (entry.count != 1 || entry.type != kTypeShort)
            errorExit(kUnexpectedType);
        if (firstValue(entry, resume) > 2)
            errorExit(kNotSupportedType);
        break;
    case kImageWidth:
        tiffInfo.lastColumn = lastIndexOf(entry, resume);
        tiffInfo.haveWidth = true;
        break;
    case kImageLength:
        tiffInfo.lastRow = lastIndexOf(entry, resume);
        tiffInfo.haveLength = true;
        break;
    case kBitsPerSample:
        readBitsPerSample(entry, resume);
        break;
    case kCompression: {
        const uint16_t value = singleShort(entry, resume);
        if (value != compressionNone && value != compressionLzw && value != compressionPackBits)
            errorExit("File has compression scheme not supported.");
        tiffInfo.compression = value;
        break;
    }
    case kPhotometric: {
        const uint16_t value = singleShort(entry, resume);
        if (value > photometricPalette)
            errorExit(kNotSupportedType);
        tiffInfo.photometric = value;
        break;
    }
    case kStripOffsets:
        readStripField(entry, tiffInfo.stripOffsets);
        tiffInfo.haveStripOffsets = true;
        break;
    case kSamplesPerPixel: {
        const uint16_t value = singleShort(entry, resume);
        if (value != 1 && value != 3)
            errorExit(kNotSupportedYet);
        tiffInfo.samplesPerPixel = value;
        break;
    }
    case kRowsPerStrip:
        if (entry.count != 1)
            errorExit(kNotSupportedYet);
        if (!isShortOrLong(entry))
            errorExit(kUnexpectedType);
        break;
    case kStripByteCounts:
        readStripField(entry, tiffInfo.stripByteCounts);
        break;
    case kPredictor:
        if (singleShort(entry, resume) != 1)
            errorExit("Unsupported Predictor");
        break;
    case kColorMap:
        readColorMap(entry, resume);
        break;
    case kFillOrder:
        if (entry.count == 1 && isShortOrLong(entry))
            tiffInfo.fillOrder = uint16_t(firstValue(entry, resume));
        break;
    case kPlanarConfiguration:
        if (entry.count == 1 && isShortOrLong(entry))
            tiffInfo.planarConfiguration = uint16_t(firstValue(entry, resume));
        break;
    default:
        break;
    }
}

Entry decodeEntry(const uint8_t* bytes) {
    Entry entry{};
    entry.tag = get16(bytes);
    entry.type = get16(bytes + 2);
    entry.count = get32(bytes + 4);
    entry.value = get32(bytes + 8);
    switch (entry.type) {
    case kTypeByte:
    case kTypeAscii:
        typeSize = 1;
        break;
    case kTypeShort:
        typeSize = 2;
        break;
    case kTypeLong:
        typeSize = 4;
        break;
    case kTypeRational:
        typeSize = 8;
        break;
    default:
        break;
    }
    entry.valueLength = (entry.count & 0xFFFF) * typeSize;
    return entry;
}

} // namespace

void seekTiff(uint32_t offset, const char* message) {
    // An offset past what a DOS seek can name is a seek that fails.
    const uint64_t target = uint64_t(offset) + tiffBase;
    uint32_t position = 0;
    uint16_t error = 0;
    if (target > 0x7FFFFFFFu)
        error = pc::dos::InvalidFunction;
    else
        error = pc::dos::seek(pictureHandle, 0, int32_t(target), position);
    if (error != 0) {
        messageNumber = error;
        errorExit(message);
    }
}

void prepareEps() {
    uint8_t header[28] = {};
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadCount;
    const uint16_t got = readPictureBytes(sizeof header, header);
    shortReadMode = saved;
    const uint32_t start = get32(header + 20);
    const uint32_t length = get32(header + 24);
    if (got < sizeof header || std::memcmp(header, kEpsSignature, 4) != 0 || start == 0 ||
        length == 0)
        errorExit(kNoTiff);
    tiffBase = 0;
    seekTiff(start, kMoveError);
    tiffBase = start;
}

void readTiffDirectory() {
    const uint32_t base = tiffBase;
    tiffInfo = TiffImageInfo{};
    tiffBase = base;
    tiffInfo.compression = compressionNone;
    tiffInfo.samplesPerPixel = 1;
    tiffInfo.bitsPerSample = 1;
    tiffInfo.photometric = photometricWhiteIsZero;
    tiffInfo.planarConfiguration = planarContiguous;
    tiffInfo.fillOrder = fillOrderHighBitFirst;
    tiffInfo.stripByteCounts.value = 0;
    typeSize = 1;

    uint8_t header[8] = {};
    readExactly(sizeof header, header);
    if (header[0] != 'I' || header[1] != 'I')
        errorExit("File is not Intel based.");
    if (get16(header + 2) != 42)
        errorExit(kHeaderCorrupt);
    const uint32_t ifdOffset = get32(header + 4);
    seekTiff(ifdOffset, kMoveError);
    uint8_t countBytes[2] = {};
    readExactly(2, countBytes);
    const uint16_t entries = get16(countBytes);

    const uint16_t saved = shortReadMode;
    for (uint16_t i = 0; i < entries; ++i) {
        uint8_t bytes[12] = {};
        shortReadMode = shortReadCount;
        const uint16_t got = readPictureBytes(sizeof bytes, bytes);
        shortReadMode = saved;
        if (got < sizeof bytes)
            break; // the file ends inside the directory: go on with what was read
        const uint32_t resume = ifdOffset + 2 + 12 * (uint32_t(i) + 1);
        handleEntry(decodeEntry(bytes), resume);
    }
    shortReadMode = saved;

    if (!tiffInfo.haveWidth || !tiffInfo.haveLength || !tiffInfo.haveStripOffsets)
        errorExit(kHeaderCorrupt);
    // Only 1, 4 and 8-bit single samples and 8-bit RGB decode; colour planes kept apart
    // cannot be shown as interleaved samples.
    const uint16_t bits = tiffInfo.bitsPerSample, samples = tiffInfo.samplesPerPixel;
    if ((bits != 1 && bits != 4 && bits != 8) || (samples > 1 && bits != 8) ||
        (samples > 1 && tiffInfo.planarConfiguration == planarSeparate))
        errorExit(kNotSupportedYet);
    if (tiffInfo.stripByteCounts.value == 0) {
        tiffInfo.stripByteCounts.value = noStripByteCounts;
        tiffInfo.stripByteCounts.inFile = false;
    }
}

void applyDefaultColourMap() {
    if (tiffInfo.hasColourMap != 0)
        return;
    auto set = [](int i, uint8_t level) {
        tiffInfo.palette.entries[i][0] = level;
        tiffInfo.palette.entries[i][1] = level;
        tiffInfo.palette.entries[i][2] = level;
    };
    const uint16_t photometric = tiffInfo.photometric;
    switch (tiffInfo.bitsPerSample) {
    case 8:
        if (tiffInfo.samplesPerPixel != 1)
            break;
        if (photometric == photometricBlackIsZero)
            for (int i = 0; i < 256; ++i)
                set(i, uint8_t(i));
        else if (photometric == photometricWhiteIsZero)
            for (int i = 0; i < 256; ++i)
                set(i, uint8_t(255 - i));
        break;
    case 4:
        if (photometric == photometricBlackIsZero)
            for (int i = 0; i < 16; ++i)
                set(i, uint8_t(17 * i));
        else if (photometric == photometricWhiteIsZero)
            for (int i = 0; i < 16; ++i)
                set(i, uint8_t(255 - 17 * i));
        break;
    case 1: {
        const bool blackIsZero = photometric == photometricBlackIsZero;
        set(0, blackIsZero ? 0 : 255);
        for (int i = 1; i < 16; ++i)
            set(i, blackIsZero ? 255 : 0);
        break;
    }
    default:
        break;
    }
}

} // namespace viewer
