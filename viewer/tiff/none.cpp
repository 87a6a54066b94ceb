// viewer/tiff/none.cpp — uncompressed strips: the strip bytes are the rows.
#include "viewer/tiff/segment_decoder.h"
#include "viewer/tiff/strip_decoder.h"

namespace viewer {

void decodeUncompressed() {
    while (fillInputBuffer()) {
        if (!putDecodedBytes(input.bytes, input.length))
            return;
    }
}

namespace {

void decodeUncompressedSegment(const SegmentShape&) {
    while (readSegmentChunk()) {
        if (!putSegmentBytes(input.bytes, input.length))
            return;
    }
}

} // namespace

const SegmentCodec noneSegmentCodec = {nullptr, decodeUncompressedSegment, false, nullptr};

} // namespace viewer
