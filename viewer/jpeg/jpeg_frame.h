// viewer/jpeg/jpeg_frame.h — the decoder's record of the picture being decoded: the frame
// and its components, the quantization and Huffman tables, the current scan and the
// restart interval, shared by the marker reader, the scan decoder and the row output.
#pragma once
#include <cstdint>

#include "viewer/jpeg/jpeg_decoder.h"
#include "viewer/jpeg/jpeg_huffman.h"

namespace viewer::jpeg {

struct FrameComponent {
    uint8_t id;
    uint8_t horizontal; // sampling factors, 1 or 2
    uint8_t vertical;
    uint8_t quantTable;
    uint32_t width; // samples of the component, ceil(picture width * h / hmax)
    uint32_t height;
    uint32_t blocksWide; // blocks that cover the samples
    uint32_t blocksHigh;
    uint32_t paddedBlocksWide; // blocks of whole MCUs
    uint32_t paddedBlocksHigh;
};

struct QuantTable {
    bool defined;
    uint16_t values[64]; // natural order
};

struct ScanHeader {
    uint16_t count;        // components in the scan
    uint16_t component[3]; // frame component indices
    uint8_t dcTable[3];
    uint8_t acTable[3];
    uint8_t spectralStart, spectralEnd;
    uint8_t approximationHigh, approximationLow;
};

struct Frame {
    JpegHost host;
    uint8_t process; // the SOF marker's low nibble: 0, 1 or 2
    FrameComponent components[3];
    uint8_t maxHorizontal, maxVertical;
    uint32_t mcusWide, mcusHigh;
    QuantTable quant[4];
    HuffmanTable dc[4];
    HuffmanTable ac[4];
    uint16_t restartInterval;
    bool sawJfif;
    int adobeTransform; // -1 without an Adobe marker
    ScanHeader scan;
};
extern Frame frame;

// Ends the picture through the host; never returns.
[[noreturn]] void failPicture(const char* message, uint16_t number = 0);

} // namespace viewer::jpeg
