// viewer/tiff/packbits.cpp — PackBits strips: literal runs and repeated bytes, each run cut
// at the end of its row; and PackBits segments, whose runs go on across rows.
#include <algorithm>
#include <cstring>

#include "viewer/tiff/segment_decoder.h"
#include "viewer/tiff/strip_decoder.h"

namespace viewer {

namespace {

// Copies up to `count` literal bytes into the rows, dropping what lies beyond the row end.
// False when the strips end or decoding is over.
bool copyLiteral(uint32_t count) {
    uint32_t keep = std::min(count, rowBytesLeft());
    uint32_t drop = count - keep;
    while (keep > 0) {
        if (input.position >= input.length && !fillInputBuffer())
            return false;
        const uint32_t take = std::min<uint32_t>(keep, input.length - input.position);
        const uint8_t* from = input.bytes + input.position;
        input.position = uint16_t(input.position + take);
        keep -= take;
        if (!putDecodedBytes(from, take))
            return false;
    }
    while (drop > 0) {
        if (input.position >= input.length && !fillInputBuffer())
            return false;
        const uint32_t take = std::min<uint32_t>(drop, input.length - input.position);
        input.position = uint16_t(input.position + take);
        drop -= take;
    }
    return true;
}

bool repeatByte(uint32_t count) {
    uint8_t value = 0;
    if (!nextInputByte(value))
        return false;
    uint8_t run[128];
    const uint32_t keep = std::min(count, rowBytesLeft());
    std::memset(run, value, keep);
    return putDecodedBytes(run, keep);
}

} // namespace

void decodePackBits() {
    uint8_t header = 0;
    while (nextInputByte(header)) {
        const auto n = int8_t(header);
        bool more = true;
        if (n >= 0)
            more = copyLiteral(uint32_t(n) + 1);
        else if (n != -128)
            more = repeatByte(uint32_t(1 - n));
        if (!more)
            return;
    }
}

namespace {

// One segment: its runs make one stream of bytes, rows one after another.
void decodePackBitsSegment(const SegmentShape&) {
    uint8_t header = 0;
    uint8_t run[128];
    while (nextSegmentByte(header)) {
        const auto n = int8_t(header);
        if (n == -128)
            continue;
        if (n >= 0) {
            uint32_t left = uint32_t(n) + 1;
            while (left > 0) {
                if (input.position >= input.length && !readSegmentChunk())
                    return;
                const uint32_t take = std::min<uint32_t>(left, input.length - input.position);
                const uint8_t* from = input.bytes + input.position;
                input.position = uint16_t(input.position + take);
                left -= take;
                if (!putSegmentBytes(from, take))
                    return;
            }
            continue;
        }
        uint8_t value = 0;
        if (!nextSegmentByte(value))
            return;
        const auto count = uint32_t(1 - n);
        std::memset(run, value, count);
        if (!putSegmentBytes(run, count))
            return;
    }
}

} // namespace

const SegmentCodec packBitsSegmentCodec = {nullptr, decodePackBitsSegment, false, nullptr};

} // namespace viewer
