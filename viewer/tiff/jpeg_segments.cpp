// viewer/tiff/jpeg_segments.cpp — JPEG-compressed segments (compression 7): each strip or
// tile is a JPEG stream of its own, which may leave its quantization and Huffman tables to
// the JPEGTables tag (a stream of tables only). The viewer's JPEG decoder (viewer/jpeg/)
// reads the tables' stream without its end-of-image marker and then the segment's without
// its start-of-image marker, as one JPEG file; its rows become the segment's rows: three
// components as red, green and blue (YCbCr by the JFIF equations, as the JPEG viewer
// converts), or one grey component.
//
// The picture's photometric interpretation says what the components are (YCbCr, RGB, or
// grey), not the stream's markers. A segment after the first whose stream is broken ends
// the picture with the rows decoded before it. Segments whose coefficients would have to be kept
// until a last scan (progressive ones, or those sent a component at a time) are refused: the
// segment path has no store for them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "viewer/colour_convert.h"
#include "viewer/errors.h"
#include "viewer/jpeg/jpeg_decoder.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_input.h"
#include "viewer/tiff/segment_decoder.h"
#include "viewer/tiff/tiff_directory.h"

namespace viewer {

namespace {

const char* const kHeaderCorrupt = "Header corrupt, aborting...";
const char* const kCompressionNotSupported = "File has compression scheme not supported.";
const char* const kNotSupportedYet = "File type not supported yet by this program.";
const char* const kAccessError = "An error occured whilst accessing the Graphic file.";

// The tables' stream as it is sent: from its start-of-image marker to before its
// end-of-image marker (none when the file has no JPEGTables).
uint8_t* tables = nullptr;
uint32_t tablesLength = 0;

// The segment being decoded.
struct JpegSegment {
    uint32_t width;    // pixels of a segment row
    uint16_t samples;  // 1 or 3
    uint32_t rowBytes; // of a segment row
    uint32_t tablesSent;
    bool startChecked; // the segment's own start-of-image marker was looked for
    bool over;         // the segment is full, or decoding is over
};
JpegSegment current{};
uint8_t* segmentRow = nullptr;

// Row tables the decoder asked for, kept from segment to segment: the decoder asks the
// same ones for each segment of a picture.
struct RowTable {
    uint32_t samples, rows;
    uint8_t** table;
};
std::vector<RowTable> rowTables;
size_t rowTablesUsed = 0;

void readTables() {
    tables = nullptr;
    tablesLength = 0;
    uint32_t length = tiffInfo.jpegTablesLength;
    if (length <= 4)
        return; // nothing between the start and end markers, or no tag at all
    if (length > MAX_ALLOC_CHUNK - 8)
        errorExit(kHeaderCorrupt);
    tables = static_cast<uint8_t*>(new_medium(uint16_t(length)));
    seekTiff(tiffInfo.jpegTablesOffset, kAccessError);
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadAbort;
    readPictureBytes(uint16_t(length), tables);
    shortReadMode = saved;
    if (tables[length - 2] == 0xFF && tables[length - 1] == 0xD9)
        length -= 2;
    tablesLength = length;
}

uint16_t readJpegBytes(uint8_t* destination, uint16_t count) {
    if (current.tablesSent < tablesLength) {
        const auto take = uint16_t(std::min<uint32_t>(count, tablesLength - current.tablesSent));
        std::memcpy(destination, tables + current.tablesSent, take);
        current.tablesSent += take;
        return take;
    }
    if (input.position >= input.length && !readSegmentChunk())
        return 0;
    if (!current.startChecked) {
        current.startChecked = true;
        // After the tables' stream the segment's start-of-image marker would be a second one.
        if (tablesLength > 0 && input.length - input.position >= 2 &&
            input.bytes[input.position] == 0xFF && input.bytes[input.position + 1] == 0xD8)
            input.position = uint16_t(input.position + 2);
        if (input.position >= input.length && !readSegmentChunk())
            return 0;
    }
    const auto take = uint16_t(std::min<uint32_t>(count, input.length - input.position));
    std::memcpy(destination, input.bytes + input.position, take);
    input.position = uint16_t(input.position + take);
    return take;
}

// A stream the decoder cannot read: the picture's first segment is refused with the
// decoder's message; a later one ends the picture with the rows before it, as segments
// whose data ends early do.
struct BrokenSegment {};
bool firstSegment = true;

void failJpeg(const char* message, uint16_t number) {
    if (!firstSegment)
        throw BrokenSegment{};
    messageNumber = number;
    errorExit(message);
}

uint8_t** allocateJpegRows(uint32_t samples, uint32_t rows) {
    if (rowTablesUsed < rowTables.size()) {
        RowTable& kept = rowTables[rowTablesUsed];
        if (kept.samples == samples && kept.rows == rows)
            return rowTables[rowTablesUsed++].table;
        rowTables.resize(rowTablesUsed); // the segments differ from here on
    }
    rowTables.push_back({samples, rows, new_small_sarray(samples, rows)});
    return rowTables[rowTablesUsed++].table;
}

// The segment path keeps no coefficients: decoding that needs them never starts (the
// picture is refused after its header).
void createCoefficients(const jpeg::CoefficientLayout&) {
    errorExit(kCompressionNotSupported);
}
int16_t* coefficientBlock(uint16_t, uint32_t, uint32_t, bool) {
    errorExit(kCompressionNotSupported);
    return nullptr;
}

uint8_t clampLevel(int32_t value) {
    return uint8_t(std::clamp(value, 0, 255));
}

void putJpegRow(const uint8_t* const* planes) {
    if (current.over)
        return;
    const uint32_t pixels = std::min<uint32_t>(current.width, jpeg::picture.width);
    std::memset(segmentRow, 0, current.rowBytes);
    if (current.samples == 1) {
        std::memcpy(segmentRow, planes[0], pixels);
    } else if (tiffInfo.photometric == photometricYCbCr) {
        const YCbCrTables& t = *ycbcrTables;
        const uint8_t *y = planes[0], *cb = planes[1], *cr = planes[2];
        for (uint32_t x = 0; x < pixels; ++x) {
            const int32_t luma = y[x];
            uint8_t* out = segmentRow + 3 * size_t(x);
            out[0] = clampLevel(luma + t.crToRed[cr[x]]);
            out[1] = clampLevel(luma + ((t.cbToGreen[cb[x]] + t.crToGreen[cr[x]]) >> 16));
            out[2] = clampLevel(luma + t.cbToBlue[cb[x]]);
        }
    } else {
        for (uint32_t x = 0; x < pixels; ++x)
            for (int c = 0; c < 3; ++c)
                segmentRow[3 * size_t(x) + c] = planes[c][x];
    }
    current.over = !putSegmentBytes(segmentRow, current.rowBytes);
}

bool segmentOver() {
    return current.over;
}

void startJpegSegments() {
    const TiffImageInfo& t = tiffInfo;
    const uint16_t colours = colourSamplesPerPixel();
    // One component a segment: grey, or a plane of separate red, green or blue samples;
    // three: interleaved RGB or YCbCr. A YCbCr picture in planes would need converting
    // after its planes were put together.
    const bool planes = t.planarConfiguration == planarSeparate && t.samplesPerPixel > 1;
    const bool kind = t.photometric == photometricWhiteIsZero ||
                      t.photometric == photometricBlackIsZero || t.photometric == photometricRgb ||
                      t.photometric == photometricYCbCr;
    if (!kind || t.bitsPerSample != 8 || t.samplesPerPixel != colours ||
        (colours != 1 && colours != 3) || (planes && t.photometric == photometricYCbCr))
        errorExit(kNotSupportedYet);
    readTables();
    rowTables.clear();
    firstSegment = true;
    if (t.photometric == photometricYCbCr)
        buildYCbCrTables();
    segmentRow = nullptr;
}

void decodeJpegSegment(const SegmentShape& shape) {
    current = JpegSegment{};
    current.width = shape.width;
    current.samples = shape.samples;
    current.rowBytes = shape.rowBytes;
    if (segmentRow == nullptr)
        segmentRow =
            static_cast<uint8_t*>(new_medium(uint16_t(std::max<uint32_t>(1, shape.rowBytes))));
    rowTablesUsed = 0;
    jpeg::JpegHost host{};
    host.read = readJpegBytes;
    host.fail = failJpeg;
    host.allocateRows = allocateJpegRows;
    host.createCoefficients = createCoefficients;
    host.coefficientBlock = coefficientBlock;
    host.putRow = putJpegRow;
    host.stopRequested = segmentOver;
    try {
        jpeg::startJpeg(host);
        jpeg::readJpegHeader();
        if (jpeg::picture.components != shape.samples)
            failJpeg(kHeaderCorrupt, 0);
        if (jpeg::picture.buffered)
            errorExit(kCompressionNotSupported);
        jpeg::decodeJpeg();
    } catch (const BrokenSegment&) {
        // The segment stays short: the segment decoder ends the picture after it.
    }
    firstSegment = false;
}

} // namespace

const SegmentCodec jpegSegmentCodec = {startJpegSegments, decodeJpegSegment, true, nullptr};

} // namespace viewer
