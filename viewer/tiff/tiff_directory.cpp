// viewer/tiff/tiff_directory.cpp — the TIFF header, the first IFD and the colour maps.
#include "viewer/tiff/tiff_directory.h"

#include <cstring>
#include <initializer_list>

#include "pc/dos/dos.h"
#include "viewer/errors.h"
#include "viewer/picture_input.h"

namespace viewer {

// Parses a little-endian TIFF header and its first directory into the shared record tiffInfo, and
// ends the run with a message when a field it checks is malformed or unsupported. For an EPS file,
// prepareEps must run first: it leaves the file at the embedded TIFF and sets tiffBase, which
// seekTiff adds to each offset. readTiffDirectory then reads 12-byte entries in turn, decodes each
// and dispatches it by tag, so a helper that follows an offset has to put the file position back
// for the next entry. applyDefaultColourMap relies on the finished record and so comes after the
// directory.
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
constexpr uint16_t kT4Options = 292;
constexpr uint16_t kT6Options = 293;
constexpr uint16_t kTileWidth = 322;
constexpr uint16_t kTileLength = 323;
constexpr uint16_t kTileOffsets = 324;
constexpr uint16_t kTileByteCounts = 325;
constexpr uint16_t kInkSet = 332;
constexpr uint16_t kSampleFormat = 339;
constexpr uint16_t kJpegTables = 347;
constexpr uint16_t kYCbCrCoefficients = 529;
constexpr uint16_t kYCbCrSubSampling = 530;
constexpr uint16_t kReferenceBlackWhite = 532;

constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;

constexpr uint16_t kColorMapLimit = 768;
constexpr uint16_t kBitsPerSampleLimit = 16; // values of BitsPerSample read
constexpr int kDirectoryLimit = 64;          // directories looked at for a full picture
constexpr uint8_t kEpsSignature[4] = {0xC5, 0xD0, 0xD3, 0xC6};

const char* const kUnexpectedType = "File has unexpected data type in Tag fields.";
const char* const kNotSupportedType = "File is not supported Tiff type aborting...";
const char* const kNotSupportedYet = "File type not supported yet by this program.";
const char* const kHeaderCorrupt = "Header corrupt, aborting...";
const char* const kAccessError = "An error occured whilst accessing the Graphic file.";
const char* const kMoveError = "Can't move file pointer Error Code %";
const char* const kNoTiff = "File doesn't contain Tiff Picture.";
const char* const kUnsupportedPredictor = "Unsupported Predictor";
const char* const kCompressionNotSupported = "File has compression scheme not supported.";

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;       // the value field as a 32-bit number (a LONG, or an offset)
    uint8_t field[4];     // the value field's bytes as stored
    uint32_t valueLength; // count (low 16 bits) x the type's size
};

// Size of a value of the entry's type; unknown types keep the previous entry's size.
uint16_t typeSize = 1;

uint16_t get16(const uint8_t* p) {
    return tiffGet16(p);
}
uint32_t get32(const uint8_t* p) {
    return tiffGet32(p);
}

// Reads exactly `count` bytes; a short read ends the run with "File access error aborting.".
void readExactly(uint16_t count, void* destination) {
    // shortReadMode is shared by the whole input layer, so the caller's mode is put back after the
    // read.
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
        return entry.type == kTypeShort ? get16(entry.field) : entry.value;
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
    // Zero is tested first because value - 1 would wrap. 640 is kept as 639, and 65536 as 65535,
    // the largest index 16 bits can hold; 65537 ends the run.
    if (value == 0 || value - 1 > 0xFFFF)
        errorExit(kHeaderCorrupt);
    return uint16_t(value - 1);
}

// A single SHORT whose count errors say "not supported yet".
uint16_t singleShort(const Entry& entry, uint32_t resume) {
    // The count is tested before the type, so an entry with both wrong reports "not supported
    // yet".
    if (entry.count != 1)
        errorExit(kNotSupportedYet);
    if (entry.type != kTypeShort)
        errorExit(kUnexpectedType);
    return uint16_t(firstValue(entry, resume));
}

// BitsPerSample: one value for each sample, all equal (whether their number fits the
// samples is checked once SamplesPerPixel is known).
void readBitsPerSample(const Entry& entry, uint32_t resume) {
    if (entry.count == 0 || entry.count > kBitsPerSampleLimit)
        errorExit(kNotSupportedYet);
    if (entry.type != kTypeShort)
        errorExit(kUnexpectedType);
    tiffInfo.bitsPerSampleCount = uint16_t(entry.count);
    uint8_t bytes[2 * kBitsPerSampleLimit] = {};
    if (entry.count <= 2) {
        std::memcpy(bytes, entry.field, 4);
    } else {
        seekTiff(entry.value, kAccessError);
        readExactly(uint16_t(2 * entry.count), bytes);
        seekTiff(resume, kAccessError);
    }
    const uint16_t first = get16(bytes);
    for (uint32_t i = 1; i < entry.count; ++i)
        if (get16(bytes + 2 * i) != first)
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
        if (field.elementSize == 2)
            field.value = uint32_t(get16(entry.field)) | (uint32_t(get16(entry.field + 2)) << 16);
        if (field.elementSize == 2 && field.count < 2)
            field.value &= 0xFFFF;
    }
}

void readColorMap(const Entry& entry, uint32_t resume) {
    tiffInfo.hasColourMap = 1;
    tiffInfo.colourMapOffset = entry.value;
    tiffInfo.colourMapCount = entry.count;
    // A map beyond 256 entries is one of 16-bit indices, which the segment decoder reads
    // when the picture is shown (checked with the whole directory).
    const bool sixteenBitMap = tiffInfo.bitsPerSample == 16 && entry.count <= colourMapValuesLimit;
    if (entry.count > kColorMapLimit && !sixteenBitMap)
        errorExit(kNotSupportedYet);
    if (entry.type != kTypeShort)
        errorExit(kUnexpectedType);
    if (entry.count > kColorMapLimit)
        return;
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
            const uint16_t value = get16(bytes);
            if ((value >> 8) != 0)
                tiffInfo.palette.entries[i][component] = uint8_t(value >> 8);
            else if ((value & 0xFF) != 0)
                tiffInfo.palette.entries[i][component] = uint8_t(value);
        }
    }
    seekTiff(resume, kAccessError);
}

// `count` RATIONAL values (at most 6) of an entry, as numbers; a zero denominator gives 0.
void readRationals(const Entry& entry, uint32_t resume, double* values, uint32_t count) {
    if (entry.type != kTypeRational || entry.count < count)
        return; // not as the tag defines it: the defaults stay
    uint8_t bytes[48] = {};
    seekTiff(entry.value, kAccessError);
    readExactly(uint16_t(8 * count), bytes);
    seekTiff(resume, kAccessError);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t numerator = get32(bytes + 8 * i), denominator = get32(bytes + 8 * i + 4);
        values[i] = denominator == 0 ? 0.0 : double(numerator) / double(denominator);
    }
}

// A single SHORT or LONG of a tag whose count or type errors say "unexpected data type".
uint32_t singleNumber(const Entry& entry, uint32_t resume) {
    if (entry.count != 1 || !isShortOrLong(entry))
        errorExit(kUnexpectedType);
    return firstValue(entry, resume);
}

bool compressionSupported(uint16_t value) {
    switch (value) {
    case compressionNone:
    case compressionLzw:
    case compressionPackBits:
    case compressionDeflate:
    case compressionDeflateOld:
    case compressionModifiedHuffman:
    case compressionGroup3:
    case compressionGroup4:
    case compressionJpeg:
        return true;
    default:
        return false;
    }
}

void handleEntry(const Entry& entry, uint32_t resume) {
    switch (entry.tag) {
    case kNewSubfileType:
        // 0 a picture, 1 a reduced-resolution one, 2 a page of several.
        if (entry.count != 1 || !isShortOrLong(entry))
            errorExit(kUnexpectedType);
        if (firstValue(entry, resume) > 2)
            errorExit(kNotSupportedType);
        break;
    case kSubfileType:
        // 1 a picture, 2 a reduced-resolution one, 3 a page of several.
        if (entry.count != 1 || entry.type != kTypeShort)
            errorExit(kUnexpectedType);
        if (firstValue(entry, resume) > 3)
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
        if (!compressionSupported(value))
            errorExit(kCompressionNotSupported);
        tiffInfo.compression = value;
        break;
    }
    case kPhotometric: {
        const uint16_t value = singleShort(entry, resume);
        if (value > photometricPalette && value != photometricCmyk && value != photometricYCbCr)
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
        if (value == 0)
            errorExit(kNotSupportedYet);
        tiffInfo.samplesPerPixel = value;
        break;
    }
    case kRowsPerStrip:
        if (entry.count != 1)
            errorExit(kNotSupportedYet);
        if (!isShortOrLong(entry))
            errorExit(kUnexpectedType);
        tiffInfo.rowsPerStrip = firstValue(entry, resume);
        break;
    case kStripByteCounts:
        readStripField(entry, tiffInfo.stripByteCounts);
        break;
    case kPredictor: {
        // Horizontal differencing (2) is undone for the compressions and depths that have
        // it (checked at the end); floating-point differencing (3) and others are refused.
        const uint16_t value = singleShort(entry, resume);
        if (value != 1 && value != 2)
            errorExit(kUnsupportedPredictor);
        tiffInfo.predictor = value;
        break;
    }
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
    case kTileWidth:
    case kTileLength: {
        const uint32_t value = singleNumber(entry, resume);
        if (value == 0)
            errorExit(kHeaderCorrupt);
        (entry.tag == kTileWidth ? tiffInfo.tileWidth : tiffInfo.tileLength) = value;
        break;
    }
    case kTileOffsets:
        readStripField(entry, tiffInfo.stripOffsets);
        tiffInfo.haveTileOffsets = true;
        break;
    case kTileByteCounts:
        readStripField(entry, tiffInfo.stripByteCounts);
        break;
    case kInkSet:
        tiffInfo.inkSet = singleShort(entry, resume);
        break;
    case kSampleFormat:
        // One value a sample; they are all taken to be the first.
        if (entry.count == 0 || entry.type != kTypeShort)
            errorExit(kUnexpectedType);
        tiffInfo.sampleFormat = uint16_t(firstValue(entry, resume));
        break;
    case kJpegTables:
        tiffInfo.jpegTablesOffset = entry.value;
        tiffInfo.jpegTablesLength = entry.count;
        break;
    case kT4Options:
    case kT6Options:
        (entry.tag == kT4Options ? tiffInfo.t4Options : tiffInfo.t6Options) =
            singleNumber(entry, resume);
        break;
    case kYCbCrSubSampling:
        if (entry.count != 2 || entry.type != kTypeShort)
            errorExit(kUnexpectedType);
        tiffInfo.ycbcrSubsampling[0] = get16(entry.field);
        tiffInfo.ycbcrSubsampling[1] = get16(entry.field + 2);
        break;
    case kReferenceBlackWhite:
        readRationals(entry, resume, tiffInfo.referenceBlackWhite, 6);
        break;
    case kYCbCrCoefficients:
        readRationals(entry, resume, tiffInfo.lumaWeights, 3);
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
    std::memcpy(entry.field, bytes + 8, 4);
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

// The sum is made in 64 bits: in 32 bits, offset FFFFFFF0h with base 20h would wrap to 10h and
// seek to the wrong place. Targets above 7FFFFFFFh are refused because the DOS seek takes a signed
// 32-bit distance.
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
    // The EPS header is little-endian whatever the TIFF inside it is.
    auto little32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
    };
    const uint32_t start = little32(header + 20);
    const uint32_t length = little32(header + 24);
    if (got < sizeof header || std::memcmp(header, kEpsSignature, 4) != 0 || start == 0 ||
        length == 0)
        errorExit(kNoTiff);
    tiffBase = 0;
    seekTiff(start, kMoveError);
    tiffBase = start;
}

namespace {

// Reads the directory at `ifdOffset` into tiffInfo, entry by entry.
void parseDirectory(uint32_t ifdOffset) {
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
}

// A seek that reports a failure instead of ending the run.
bool seekQuietly(uint32_t offset) {
    const uint64_t target = uint64_t(offset) + tiffBase;
    uint32_t position = 0;
    return target <= 0x7FFFFFFFu && pc::dos::seek(pictureHandle, 0, int32_t(target), position) == 0;
}

// Reads `count` bytes, false when fewer came.
bool readQuietly(uint16_t count, void* destination) {
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadCount;
    const uint16_t got = readPictureBytes(count, destination);
    shortReadMode = saved;
    return got == count;
}

// Whether the directory at `offset` holds a full picture (neither a reduced-resolution
// picture nor a mask, by NewSubfileType or SubfileType), and where the next one is (0:
// none). False when the directory cannot be read.
bool scanDirectory(uint32_t offset, bool& full, uint32_t& next) {
    full = true;
    next = 0;
    uint8_t countBytes[2] = {};
    if (!seekQuietly(offset) || !readQuietly(2, countBytes))
        return false;
    const uint16_t entries = get16(countBytes);
    for (uint16_t i = 0; i < entries; ++i) {
        uint8_t bytes[12] = {};
        if (!readQuietly(sizeof bytes, bytes))
            return true; // the file ends inside the directory: no next one
        const uint16_t tag = get16(bytes), type = get16(bytes + 2);
        if ((tag != kNewSubfileType && tag != kSubfileType) || get32(bytes + 4) != 1)
            continue;
        const uint32_t value = type == kTypeShort  ? get16(bytes + 8)
                               : type == kTypeLong ? get32(bytes + 8)
                                                   : 0;
        if (tag == kNewSubfileType && value != 0 && value != 2)
            full = false;
        if (tag == kSubfileType && value == 2)
            full = false;
    }
    uint8_t nextBytes[4] = {};
    if (readQuietly(4, nextBytes))
        next = get32(nextBytes);
    return true;
}

// The directory shown: the first one that is a full picture. A file whose first directory
// is a reduced-resolution picture (a preview written before the picture) or a mask is
// shown by a later full one; when there is none, the first directory is read and its own
// checks decide.
uint32_t chooseDirectory(uint32_t first) {
    bool full = true;
    uint32_t next = 0;
    if (!scanDirectory(first, full, next) || full)
        return first;
    uint32_t seen[kDirectoryLimit] = {first};
    for (int n = 1; n < kDirectoryLimit && next != 0; ++n) {
        for (int k = 0; k < n; ++k)
            if (seen[k] == next)
                return first; // the directories run in a circle
        seen[n] = next;
        const uint32_t offset = next;
        if (!scanDirectory(offset, full, next))
            break;
        if (full)
            return offset;
    }
    return first;
}

bool oneOf(uint32_t value, std::initializer_list<uint32_t> values) {
    for (uint32_t v : values)
        if (v == value)
            return true;
    return false;
}

// Whether the samples are of a kind the decoder shows.
bool samplesSupported() {
    const TiffImageInfo& t = tiffInfo;
    const uint16_t bits = t.bitsPerSample, samples = t.samplesPerPixel;
    if (t.bitsPerSampleCount != 1 && t.bitsPerSampleCount != 3 && t.bitsPerSampleCount != samples)
        return false;
    if (t.sampleFormat != 1)
        return false; // signed and floating-point samples
    if (samples > kBitsPerSampleLimit)
        return false; // more samples a pixel than any colour and its extra samples need
    const uint16_t colours = colourSamplesPerPixel();
    if (samples < colours)
        return false;
    const bool palette16 = bits == 16 && t.photometric == photometricPalette;
    if (t.colourMapCount > kColorMapLimit && !(palette16 && samples == 1))
        return false; // a map of 16-bit indices for a picture of other samples
    if (samples == 1)
        return oneOf(bits, {1, 2, 4, 8, 16});
    if (!oneOf(bits, {8, 16}) || (palette16 && colours == 1))
        return false;
    if (t.photometric == photometricCmyk && t.inkSet != 1)
        return false;
    if (t.photometric == photometricYCbCr) {
        const uint16_t across = t.ycbcrSubsampling[0], down = t.ycbcrSubsampling[1];
        const bool subsampled = across != 1 || down != 1;
        if (bits != 8 || !oneOf(across, {1, 2}) || !oneOf(down, {1, 2}) ||
            (across == 1 && down == 2))
            return false;
        if (subsampled && (samples != 3 || t.planarConfiguration == planarSeparate))
            return false;
        if (subsampled && t.tiled && (t.tileWidth % across != 0 || t.tileLength % down != 0))
            return false;
    }
    return true;
}

// The checks that need the whole directory.
void checkDirectory() {
    TiffImageInfo& t = tiffInfo;
    if (t.tiled && !t.haveTileOffsets)
        t.tiled = false; // tile sizes without tiles: the strips are the picture
    if (!t.haveWidth || !t.haveLength || !(t.haveStripOffsets || t.tiled))
        errorExit(kHeaderCorrupt);
    // The fax codings decode bilevel pictures whose white or black is zero, without the
    // codings' uncompressed mode.
    if (oneOf(t.compression, {compressionModifiedHuffman, compressionGroup3, compressionGroup4})) {
        const bool uncompressedMode =
            (t.compression == compressionGroup3 && (t.t4Options & t4Uncompressed) != 0) ||
            (t.compression == compressionGroup4 && (t.t6Options & t6Uncompressed) != 0);
        if (t.bitsPerSample != 1 || t.samplesPerPixel != 1 ||
            t.photometric > photometricBlackIsZero || uncompressedMode)
            errorExit(kCompressionNotSupported);
    }
    if (!samplesSupported())
        errorExit(kNotSupportedYet);
    // Rows of pixels smaller than a byte start on a byte in each tile.
    if (t.tiled && t.bitsPerSample < 8 && (t.tileWidth * t.bitsPerSample) % 8 != 0)
        errorExit(kNotSupportedYet);
    if (t.predictor == 2 &&
        (!oneOf(t.compression, {compressionLzw, compressionDeflate, compressionDeflateOld}) ||
         !oneOf(t.bitsPerSample, {8, 16}) ||
         (t.photometric == photometricYCbCr &&
          (t.ycbcrSubsampling[0] != 1 || t.ycbcrSubsampling[1] != 1))))
        errorExit(kUnsupportedPredictor);
    if (t.stripByteCounts.value == 0) {
        t.stripByteCounts.value = noStripByteCounts;
        t.stripByteCounts.inFile = false;
    }
}

} // namespace

uint16_t tiffGet16(const uint8_t* p) {
    if (tiffInfo.motorola)
        return uint16_t((p[0] << 8) | p[1]);
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t tiffGet32(const uint8_t* p) {
    if (tiffInfo.motorola)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t colourSamplesPerPixel() {
    const uint16_t samples = tiffInfo.samplesPerPixel;
    switch (tiffInfo.photometric) {
    case photometricCmyk:
        return 4;
    case photometricYCbCr:
        return 3;
    case photometricRgb:
        return samples == 1 ? 1 : 3; // one sample shows as a palette index
    default:
        return samples == 3 ? 3 : 1; // three samples of any other kind show as RGB
    }
}

void readTiffDirectory() {
    const uint32_t base = tiffBase;
    tiffInfo = TiffImageInfo{};
    tiffBase = base;
    tiffInfo.compression = compressionNone;
    tiffInfo.samplesPerPixel = 1;
    tiffInfo.bitsPerSample = 1;
    tiffInfo.bitsPerSampleCount = 1;
    tiffInfo.photometric = photometricWhiteIsZero;
    tiffInfo.planarConfiguration = planarContiguous;
    tiffInfo.fillOrder = fillOrderHighBitFirst;
    tiffInfo.stripByteCounts.value = 0;
    tiffInfo.rowsPerStrip = 0xFFFFFFFFu;
    tiffInfo.predictor = 1;
    tiffInfo.inkSet = 1;
    tiffInfo.sampleFormat = 1;
    tiffInfo.ycbcrSubsampling[0] = tiffInfo.ycbcrSubsampling[1] = 2;
    const double blackWhite[6] = {0, 255, 128, 255, 128, 255};
    std::memcpy(tiffInfo.referenceBlackWhite, blackWhite, sizeof blackWhite);
    tiffInfo.lumaWeights[0] = 0.299, tiffInfo.lumaWeights[1] = 0.587,
    tiffInfo.lumaWeights[2] = 0.114;
    typeSize = 1;

    uint8_t header[8] = {};
    readExactly(sizeof header, header);
    if (header[0] == 'M' && header[1] == 'M')
        tiffInfo.motorola = true;
    else if (header[0] != 'I' || header[1] != 'I')
        errorExit("File is not Intel based.");
    if (get16(header + 2) != 42)
        errorExit(kHeaderCorrupt);
    const uint32_t ifdOffset = chooseDirectory(get32(header + 4));
    parseDirectory(ifdOffset);
    tiffInfo.tiled = tiffInfo.tileWidth != 0 && tiffInfo.tileLength != 0;
    checkDirectory();
}

void applyDefaultColourMap() {
    applyDefaultColourMapFor(tiffInfo.bitsPerSample, tiffInfo.samplesPerPixel);
}

void applyDefaultColourMapFor(uint16_t bits, uint16_t samples) {
    if (tiffInfo.hasColourMap != 0)
        return;
    auto set = [](int i, uint8_t level) {
        tiffInfo.palette.entries[i][0] = level;
        tiffInfo.palette.entries[i][1] = level;
        tiffInfo.palette.entries[i][2] = level;
    };
    const uint16_t photometric = tiffInfo.photometric;
    switch (bits) {
    case 8:
        if (samples != 1)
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
    case 2:
        if (photometric == photometricBlackIsZero)
            for (int i = 0; i < 4; ++i)
                set(i, uint8_t(85 * i));
        else if (photometric == photometricWhiteIsZero)
            for (int i = 0; i < 4; ++i)
                set(i, uint8_t(255 - 85 * i));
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
