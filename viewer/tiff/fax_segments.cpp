// viewer/tiff/fax_segments.cpp — fax-coded segments (modified Huffman, Group 3, Group 4):
// each strip or tile is read whole and decoded from its first row, coded against an
// all-white row, into rows of the 1-bit layout. The coding's white runs are 0 bits and its
// black runs 1 bits whatever the photometric interpretation, as the writers of these files
// have it: a BlackIsZero picture shows its "white" runs black. A segment whose codes cannot
// occur, or whose data ends early, ends the picture after the rows decoded before.
#include <vector>

#include "viewer/tiff/ccitt_fax.h"
#include "viewer/tiff/segment_decoder.h"
#include "viewer/tiff/tiff_directory.h"

namespace viewer {

namespace {

fax::FaxParameters parameters{};
fax::FaxWork work;
std::vector<uint8_t> data; // the segment's bytes

void startFaxSegments() {
    parameters = fax::FaxParameters{};
    switch (tiffInfo.compression) {
    case compressionModifiedHuffman:
        parameters.coding = fax::FaxCoding::ModifiedHuffman;
        break;
    case compressionGroup3:
        parameters.coding = fax::FaxCoding::Group3;
        parameters.twoDimensional = (tiffInfo.t4Options & t4TwoDimensional) != 0;
        break;
    default:
        parameters.coding = fax::FaxCoding::Group4;
        break;
    }
}

bool putFaxRow(const uint8_t* row, void* rowBytes) {
    return putSegmentBytes(row, *static_cast<uint32_t*>(rowBytes));
}

void decodeFaxSegment(const SegmentShape& shape) {
    data.clear();
    while (readSegmentChunk())
        data.insert(data.end(), input.bytes, input.bytes + input.length);
    parameters.width = shape.width;
    uint32_t rowBytes = shape.rowBytes;
    // The segment decoder sees a segment that came out short; why does not matter here.
    fax::decodeFaxStrip(parameters, data.data(), data.size(), shape.rows, putFaxRow, &rowBytes,
                        work);
}

} // namespace

const SegmentCodec faxSegmentCodec = {startFaxSegments, decodeFaxSegment, false, nullptr};

} // namespace viewer
