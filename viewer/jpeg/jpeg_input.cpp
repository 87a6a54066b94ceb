// viewer/jpeg/jpeg_input.cpp — the input buffer, marker search and the bit reader.
#include "viewer/jpeg/jpeg_input.h"

#include <cstring>

#include "viewer/jpeg/jpeg_frame.h"

namespace viewer::jpeg {

// Bytes flow from the host, or from inputOverride when set, into one shared buffer that the marker
// search and the bit reader both drain. A marker met while filling bits is thus already consumed
// from the input and survives only in the reader's marker field. A read of zero bytes ends the
// input until startInput clears that state.
ByteInput byteInput{};
uint16_t (*inputOverride)(uint8_t* destination, uint16_t count) = nullptr;

void startInput() {
    byteInput.length = 0;
    byteInput.position = 0;
    byteInput.ended = false;
}

bool refillInput() {
    byteInput.position = 0;
    byteInput.length = 0;
    // Position and length are both zero by now, so later nextByte calls land here again and fail
    // without another read.
    if (byteInput.ended)
        return false;
    uint16_t got = inputOverride != nullptr ? inputOverride(byteInput.bytes, inputBytes)
                                            : frame.host.read(byteInput.bytes, inputBytes);
    if (got > inputBytes)
        got = inputBytes;
    byteInput.length = got;
    if (got == 0) {
        byteInput.ended = true;
        return false;
    }
    return true;
}

uint8_t findMarker(bool strict) {
    uint8_t byte = 0;
    for (;;) {
        if (!nextByte(byte))
            return 0;
        if (byte != 0xFF) {
            if (strict)
                failPicture(headerCorrupt);
            continue;
        }
        // Any number of FFh fill bytes may stand before the marker code; FFh 00 is a
        // stuffed byte of entropy data, not a marker.
        do {
            if (!nextByte(byte))
                return 0;
        } while (byte == 0xFF);
        if (byte != 0)
            return byte;
        if (strict)
            failPicture(headerCorrupt);
    }
}

void startBits(BitReader& reader) {
    reader = BitReader{};
}

void fillBitsByBytes(BitReader& reader) {
    while (reader.count <= 56) {
        uint32_t byte = 0;
        if (reader.marker == 0 && !reader.fileEnded) {
            uint8_t value = 0;
            if (!nextByte(value)) {
                reader.fileEnded = true;
            } else if (value == 0xFF) {
                uint8_t next = 0;
                bool got = nextByte(next);
                while (got && next == 0xFF)
                    got = nextByte(next);
                if (!got)
                    reader.fileEnded = true;
                else if (next == 0)
                    byte = 0xFF;
                else
                    reader.marker = next;
            } else {
                byte = value;
            }
        }
        // The pass that meets the marker or the end already counts, as its byte is an invented
        // zero too.
        if (reader.marker != 0 || reader.fileEnded)
            reader.padding += 8;
        // Places the byte right below the valid bits: with count 20 the shift is 36, filling bits
        // 43 to 36.
        reader.buffer |= uint64_t(byte) << (56 - reader.count);
        reader.count += 8;
    }
}

// Leaves marker and fileEnded set, so fills keep padding until the caller clears them, as
// nextRestartMarker does with marker.
void resetBits(BitReader& reader) {
    reader.buffer = 0;
    reader.count = 0;
    reader.padding = 0;
}

} // namespace viewer::jpeg
