// viewer/jpeg/jpeg_markers.cpp — reading and checking the marker segments.
#include "viewer/jpeg/jpeg_markers.h"

#include <algorithm>
#include <cstring>

#include "viewer/jpeg/jpeg_frame.h"
#include "viewer/jpeg/jpeg_input.h"

namespace viewer::jpeg {

// Reads a JPEG file's marker segments into the shared `frame` and `picture`, which the scan
// decoders then work from. readHeaderSegments checks the first two bytes and passes marker after
// marker to readSegment until a scan header has been accepted; readSegmentsToNextScan does the
// same after a scan. Every segment body is read through a Segment, whose byte count keeps a reader
// from running into the next marker. The frame header has to come before the first scan header,
// and the tables a scan selects have to be defined by the time its header is read.
const uint8_t zigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

constexpr uint8_t markerSoi = 0xD8;
constexpr uint8_t markerEoi = 0xD9;
constexpr uint8_t markerSos = 0xDA;
constexpr uint8_t markerDqt = 0xDB;
constexpr uint8_t markerDri = 0xDD;
constexpr uint8_t markerDhp = 0xDE;
constexpr uint8_t markerExp = 0xDF;
constexpr uint8_t markerDht = 0xC4;
constexpr uint8_t markerDac = 0xCC;
constexpr uint8_t markerApp0 = 0xE0;
constexpr uint8_t markerApp14 = 0xEE;
constexpr uint8_t markerTem = 0x01;

const char* const refusedArithmetic = "File has arithmetic coding, not supported.";
const char* const refusedPrecision = "File has 12-bit samples, not supported.";
const char* const refusedLossless = "File has lossless JPEG, not supported.";
const char* const refusedHierarchical = "File has hierarchical JPEG, not supported.";
const char* const refusedCmyk = "File has CMYK colour, not supported.";
const char* const refusedComponents = "File has % colour components, not supported.";
const char* const refusedSampling = "File has sampling factors not supported.";

// The body of one marker segment: `left` bytes not yet read. A read past its length or
// past the end of the file clears `intact`.
struct Segment {
    uint32_t left;
    bool intact;
};

uint8_t segmentByte(Segment& segment) {
    uint8_t byte = 0;
    // A failed read also zeroes `left`, so loops that run while bytes are left stop, and `intact`
    // stays false. Callers can therefore read several values and test `intact` once afterwards;
    // the failed ones read as 0.
    if (segment.left == 0 || !nextByte(byte)) {
        segment.intact = false;
        segment.left = 0;
        return 0;
    }
    --segment.left;
    return byte;
}

uint16_t segmentWord(Segment& segment) {
    // The high byte is read in a statement of its own because the order in which operands of | are
    // evaluated is not fixed.
    const uint8_t high = segmentByte(segment);
    return uint16_t(high << 8 | segmentByte(segment));
}

bool openSegment(Segment& segment) {
    // The length field is read as a two-byte segment of its own, so the end of the file is caught
    // by the same check.
    segment = Segment{2, true};
    const uint16_t length = segmentWord(segment);
    if (!segment.intact || length < 2)
        return false;
    // The length counts its own two bytes. A segment with one 8-bit quantization table says 67,
    // which leaves 65: the selector byte and 64 values.
    segment.left = length - 2u;
    return true;
}

bool skipSegment(Segment& segment) {
    // Reading the rest byte by byte leaves the input just past the segment, where the search for
    // the next marker starts. False means that an earlier read failed or the file ended on the
    // way.
    while (segment.left > 0 && segment.intact)
        segmentByte(segment);
    return segment.intact;
}

bool readQuantTables(Segment& segment) {
    // One segment may hold several tables back to back; two 8-bit tables take 130 bytes after the
    // length.
    while (segment.left > 0) {
        const uint8_t precisionAndTable = segmentByte(segment);
        const int precision = precisionAndTable >> 4;
        const int index = precisionAndTable & 15;
        if (precision > 1 || index > 3)
            return false;
        QuantTable& table = frame.quant[index];
        // The file lists the values in zigzag order and the table keeps them in natural order: the
        // third value (k = 2) goes to index 8, the first column of the second row.
        for (int k = 0; k < 64; ++k)
            table.values[zigzagToNatural[k]] =
                precision == 0 ? segmentByte(segment) : segmentWord(segment);
        // One test after all 64 values is enough, since a short segment only yields zeros. It
        // comes before `defined` is set, so a table cut short does not become defined here.
        if (!segment.intact)
            return false;
        table.defined = true;
    }
    return segment.intact;
}

bool readHuffmanTables(Segment& segment) {
    while (segment.left > 0) {
        const uint8_t classAndTable = segmentByte(segment);
        const int tableClass = classAndTable >> 4;
        const int index = classAndTable & 15;
        if (tableClass > 1 || index > 3)
            return false;
        uint8_t counts[16];
        // The sixteen counts add up to the number of symbols that follow. With 12 symbols a table
        // takes 1 + 16 + 12 = 29 bytes.
        uint32_t total = 0;
        for (uint8_t& count : counts) {
            count = segmentByte(segment);
            total += count;
        }
        // The bound of 256 keeps the loop below inside `symbols`; sixteen counts of 255 could
        // otherwise ask for 4080. The comparison with `left` refuses a table that claims more
        // symbols than its segment holds.
        if (!segment.intact || total > 256 || total > segment.left)
            return false;
        uint8_t symbols[256];
        for (uint32_t i = 0; i < total; ++i)
            symbols[i] = segmentByte(segment);
        HuffmanTable& table = tableClass == 0 ? frame.dc[index] : frame.ac[index];
        if (!segment.intact || !buildHuffmanTable(table, counts, symbols))
            return false;
    }
    return segment.intact;
}

bool readRestartInterval(Segment& segment) {
    // The interval counts MCUs, and walkScan takes 0 as no restart markers at all. A later segment
    // replaces the value for the scans after it.
    frame.restartInterval = segmentWord(segment);
    return skipSegment(segment);
}

void readApplicationMarker(uint8_t marker, Segment& segment) {
    uint8_t head[12] = {};
    uint32_t got = 0;
    // Takes at most 12 bytes, as many as the Adobe test needs, and leaves the rest for readSegment
    // to skip. Application markers that match neither signature change nothing.
    while (got < sizeof head && segment.left > 0)
        head[got++] = segmentByte(segment);
    // Five bytes are compared so that the zero after the letters has to match too.
    if (marker == markerApp0 && got >= 5 && std::memcmp(head, "JFIF\0", 5) == 0)
        frame.sawJfif = true;
    if (marker == markerApp14 && got >= 12 && std::memcmp(head, "Adobe", 5) == 0)
        frame.adobeTransform = head[11];
}

// Derives the MCU grid and each component's size from the sampling factors, so it runs once these
// and picture.components are set. For 100 x 75 pixels with factors 2x2, 1x1 and 1x1, an MCU covers
// 16 x 16 pixels and the grid is 7 x 5 MCUs.
void computeGeometry() {
    uint8_t maxH = 1;
    uint8_t maxV = 1;
    for (uint16_t c = 0; c < picture.components; ++c) {
        maxH = std::max(maxH, frame.components[c].horizontal);
        maxV = std::max(maxV, frame.components[c].vertical);
    }
    frame.maxHorizontal = maxH;
    frame.maxVertical = maxV;
    frame.mcusWide = (picture.width + 8u * maxH - 1) / (8u * maxH);
    frame.mcusHigh = (picture.height + 8u * maxV - 1) / (8u * maxV);
    for (uint16_t c = 0; c < picture.components; ++c) {
        FrameComponent& component = frame.components[c];
        // Sizes round up, so an odd edge keeps its sample: at half resolution, 75 rows become (75
        // + 1) / 2 = 38.
        component.width = (uint32_t(picture.width) * component.horizontal + maxH - 1) / maxH;
        component.height = (uint32_t(picture.height) * component.vertical + maxV - 1) / maxV;
        component.blocksWide = (component.width + 7) / 8;
        component.blocksHigh = (component.height + 7) / 8;
        // The padded counts cover whole MCUs, while blocksWide and blocksHigh cover only real
        // samples. In the 100-pixel example the full-resolution component has 13 real blocks
        // across but 7 * 2 = 14 padded ones.
        component.paddedBlocksWide = frame.mcusWide * component.horizontal;
        component.paddedBlocksHigh = frame.mcusHigh * component.vertical;
    }
}

void readFrameHeader(uint8_t marker, Segment& segment) {
    // The low four bits give the coding process. The tests below depend on their order: 9 and
    // above is taken out first, then 3, so that `process >= 5` is left with 5 to 8. Processes 0, 1
    // and 2 go on; 4 and 12 do not arrive, as readSegment sends those codes elsewhere.
    const uint8_t process = marker & 15;
    if (process >= 9)
        failPicture(refusedArithmetic);
    if (process == 3)
        failPicture(refusedLossless);
    if (process >= 5)
        failPicture(process == 8 ? headerCorrupt : refusedHierarchical);
    // A non-zero component count doubles as the sign that a frame header was already accepted, so
    // a second one is refused.
    if (picture.components != 0)
        failPicture(headerCorrupt);
    frame.process = process;
    const uint8_t precision = segmentByte(segment);
    picture.height = segmentWord(segment);
    picture.width = segmentWord(segment);
    const uint8_t count = segmentByte(segment);
    if (!segment.intact)
        failPicture(headerCorrupt);
    // These depths get a message of their own; other values than 8 count as a corrupt header.
    if (precision == 12 || precision == 16)
        failPicture(refusedPrecision);
    if (precision != 8 || picture.width == 0 || picture.height == 0 || count == 0)
        failPicture(headerCorrupt);
    if (count == 4)
        failPicture(refusedCmyk);
    if (count != 1 && count != 3)
        failPicture(refusedComponents, count);
    // Only noted in the loop, for two reasons: corrupt values in a later component are reported
    // first, and a single component may declare any factors from 1 to 4. A factor byte of 0x41 is
    // accepted with one component and refused with three.
    bool unsupportedSampling = false;
    for (uint8_t c = 0; c < count; ++c) {
        FrameComponent& component = frame.components[c];
        component.id = segmentByte(segment);
        const uint8_t sampling = segmentByte(segment);
        component.horizontal = sampling >> 4;
        component.vertical = sampling & 15;
        component.quantTable = segmentByte(segment);
        if (!segment.intact || component.horizontal < 1 || component.horizontal > 4 ||
            component.vertical < 1 || component.vertical > 4 || component.quantTable > 3)
            failPicture(headerCorrupt);
        // The scan header names components by id, so two equal ids would make its lookup
        // ambiguous.
        for (uint8_t other = 0; other < c; ++other)
            if (frame.components[other].id == component.id)
                failPicture(headerCorrupt);
        if (component.horizontal > 2 || component.vertical > 2)
            unsupportedSampling = true;
        // A picture of one component has one block in each MCU, whatever it declares.
        if (count == 1)
            component.horizontal = component.vertical = 1;
    }
    if (unsupportedSampling && count > 1)
        failPicture(refusedSampling);
    // Set only after all checks, because readScanHeader takes a non-zero count as a usable frame,
    // and computeGeometry loops up to it.
    picture.components = count;
    picture.progressive = process == 2;
    computeGeometry();
    skipSegment(segment);
}

// The scan header; false when it contradicts the frame or its tables are missing.
bool readScanHeader(Segment& segment) {
    if (picture.components == 0)
        return false;
    ScanHeader& scan = frame.scan;
    scan.count = segmentByte(segment);
    if (!segment.intact || scan.count < 1 || scan.count > picture.components)
        return false;
    for (uint16_t i = 0; i < scan.count; ++i) {
        const uint8_t id = segmentByte(segment);
        const uint8_t tables = segmentByte(segment);
        // Starts at an index no component has, so that an unknown id can be told from a match.
        uint16_t found = picture.components;
        for (uint16_t c = 0; c < picture.components; ++c)
            if (frame.components[c].id == id)
                found = c;
        if (found == picture.components)
            return false;
        // A component may appear only once in a scan; a repeat would decode into the same
        // component twice per MCU.
        for (uint16_t other = 0; other < i; ++other)
            if (scan.component[other] == found)
                return false;
        scan.component[i] = found;
        scan.dcTable[i] = tables >> 4;
        scan.acTable[i] = tables & 15;
        if (scan.dcTable[i] > 3 || scan.acTable[i] > 3)
            return false;
    }
    scan.spectralStart = segmentByte(segment);
    scan.spectralEnd = segmentByte(segment);
    const uint8_t approximation = segmentByte(segment);
    scan.approximationHigh = approximation >> 4;
    scan.approximationLow = approximation & 15;
    // Also catches a header cut short in the reads just above, whose missing bytes came back as 0.
    if (!skipSegment(segment))
        return false;

    bool needDc = true;
    bool needAc = true;
    if (picture.progressive) {
        // A progressive scan carries either DC alone (0 to 0) or a band of AC coefficients of one
        // component. Start 1 and end 5 with one component passes; start 0 and end 5 does not. The
        // approximation bits are limited because the decoders shift by them.
        if (scan.spectralStart > scan.spectralEnd || scan.spectralEnd > 63 ||
            (scan.spectralStart == 0 && scan.spectralEnd != 0) ||
            (scan.spectralStart > 0 && scan.count != 1) || scan.approximationLow > 13 ||
            scan.approximationHigh > 13)
            return false;
        // Refining DC reads plain bits with no Huffman table, so only the first DC scan needs one.
        // AC scans use their table in both the first and the refining passes.
        needDc = scan.spectralStart == 0 && scan.approximationHigh == 0;
        needAc = scan.spectralStart > 0;
    } else {
        // A sequential scan covers the whole block, so whatever the header said here is replaced,
        // not checked.
        scan.spectralStart = 0;
        scan.spectralEnd = 63;
        scan.approximationHigh = scan.approximationLow = 0;
    }
    // Tables are checked for each scan and not for the frame, because their segments may also come
    // after the frame header or between scans.
    for (uint16_t i = 0; i < scan.count; ++i) {
        if (needDc && !frame.dc[scan.dcTable[i]].defined)
            return false;
        if (needAc && !frame.ac[scan.acTable[i]].defined)
            return false;
        if (!frame.quant[frame.components[scan.component[i]].quantTable].defined)
            return false;
    }
    return true;
}

// Tells the two callers how to go on. Before the first scan both End and Broken are failures;
// after it, End is the normal finish and Broken marks the picture damaged.
enum class SegmentResult { Next, Scan, End, Broken };

// One marker and its segment.
SegmentResult readSegment(uint8_t marker) {
    if (marker == markerEoi)
        return SegmentResult::End;
    if (marker == markerSoi)
        return SegmentResult::Broken;
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == markerTem)
        return SegmentResult::Next; // stray restart markers carry no segment
    Segment segment{};
    if (!openSegment(segment))
        return SegmentResult::Broken;
    bool intact = true;
    // The Huffman and arithmetic codes lie within 0xC0 to 0xCF, so they have to be tested before
    // the range that goes to readFrameHeader.
    if (marker == markerDqt)
        intact = readQuantTables(segment);
    else if (marker == markerDht)
        intact = readHuffmanTables(segment);
    else if (marker == markerDri)
        intact = readRestartInterval(segment);
    else if (marker == markerSos)
        return readScanHeader(segment) ? SegmentResult::Scan : SegmentResult::Broken;
    else if (marker == markerDac)
        failPicture(refusedArithmetic);
    else if (marker == markerDhp || marker == markerExp)
        failPicture(refusedHierarchical);
    else if (marker >= 0xC0 && marker <= 0xCF)
        readFrameHeader(marker, segment);
    else if (marker >= markerApp0 && marker <= 0xEF)
        readApplicationMarker(marker, segment);
    else if (marker < 0xC0)
        intact = false; // reserved codes: not a marker of a picture
    // Drops what the reader left over, and the whole body of segments that have no branch above,
    // such as comments.
    if (intact)
        intact = skipSegment(segment);
    return intact ? SegmentResult::Next : SegmentResult::Broken;
}

} // namespace

void readHeaderSegments() {
    uint8_t first[2] = {};
    if (!nextByte(first[0]) || !nextByte(first[1]) || first[0] != 0xFF || first[1] != markerSoi)
        failPicture(headerCorrupt);
    for (;;) {
        const uint8_t marker = findMarker(true);
        if (marker == 0)
            failPicture(headerCorrupt);
        const SegmentResult result = readSegment(marker);
        if (result == SegmentResult::Scan)
            return;
        if (result != SegmentResult::Next)
            failPicture(headerCorrupt);
    }
}

bool readSegmentsToNextScan(uint8_t marker) {
    for (;;) {
        // The marker the scan decoder stopped at is already consumed from the input, so it is
        // passed in and a search is made only for 0.
        if (marker == 0)
            marker = findMarker(false);
        if (marker == 0) {
            picture.dataEnded = true;
            return false;
        }
        const SegmentResult result = readSegment(marker);
        if (result == SegmentResult::Scan)
            return true;
        if (result == SegmentResult::End)
            return false;
        if (result == SegmentResult::Broken) {
            picture.dataDamaged = true;
            return false;
        }
        // Forces a search on the next turn; otherwise the same marker would be handled again.
        marker = 0;
    }
}

} // namespace viewer::jpeg
