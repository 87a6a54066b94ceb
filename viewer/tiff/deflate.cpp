// viewer/tiff/deflate.cpp — Deflate segments (compression 8, and 32946 as older writers
// mark it): each strip or tile is one zlib stream. zlib's state and window come from the
// memory manager's medium objects, as every other buffer of the picture does.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "viewer/memory_manager.h"
#include "viewer/tiff/segment_decoder.h"

namespace viewer {

namespace {

constexpr uint32_t kOutputBytes = 16384;

z_stream* stream = nullptr;
uint8_t* expanded = nullptr;

voidpf allocate(voidpf, uInt items, uInt size) {
    const uint64_t bytes = uint64_t(items) * size;
    if (bytes == 0 || bytes > MAX_ALLOC_CHUNK - 8)
        return Z_NULL;
    return new_medium(uint16_t(bytes));
}

void release(voidpf, voidpf address) {
    if (address != Z_NULL)
        free_medium(address);
}

void startDeflateSegments() {
    stream = static_cast<z_stream*>(new_medium(sizeof(z_stream)));
    expanded = static_cast<uint8_t*>(new_medium(kOutputBytes));
}

// Inflates the segment until its stream ends, its bytes end, its data is damaged or the
// segment is full.
void decodeDeflateSegment(const SegmentShape&) {
    std::memset(stream, 0, sizeof(z_stream));
    stream->zalloc = allocate;
    stream->zfree = release;
    if (inflateInit(stream) != Z_OK)
        return;
    bool more = true;
    for (;;) {
        if (stream->avail_in == 0) {
            if (input.position >= input.length && !readSegmentChunk())
                break;
            stream->next_in = const_cast<Bytef*>(input.bytes + input.position);
            stream->avail_in = uInt(input.length - input.position);
            input.position = input.length;
        }
        stream->next_out = expanded;
        stream->avail_out = kOutputBytes;
        const int result = inflate(stream, Z_NO_FLUSH);
        const uint32_t produced = kOutputBytes - stream->avail_out;
        if (produced > 0)
            more = putSegmentBytes(expanded, produced);
        if (!more || result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR))
            break;
        if (result == Z_BUF_ERROR && stream->avail_in != 0)
            break; // no progress with input left: nothing more comes of it
    }
    inflateEnd(stream);
}

// A whole segment on a helper thread, with zlib's own allocation.
const char* inflateInMemory(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out,
                            size_t wanted) {
    out.resize(wanted);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        out.clear();
        return nullptr;
    }
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = uInt(length);
    z.next_out = out.data();
    z.avail_out = uInt(wanted);
    while (z.avail_out > 0) {
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK)
            break; // the stream's end, damaged data, or no more input
    }
    out.resize(wanted - z.avail_out);
    inflateEnd(&z);
    return nullptr;
}

} // namespace

const SegmentCodec deflateSegmentCodec = {startDeflateSegments, decodeDeflateSegment, false,
                                          inflateInMemory};

} // namespace viewer
