// env/info/probe_jpeg.cpp — probeJpeg: the start of image, the version of a JFIF APP0 segment,
// the walk over the marker segments to the frame header, and the JPEG rows.
#include <cstring>

#include "env/info/header_probes.h"
#include "env/info/info_rows.h"
#include "env/info/probe_common.h"
#include "env/info/probe_file.h"

namespace kav {

namespace {

constexpr uint16_t kVersionEnd = 13; // major and minor version at bytes 11 and 12
constexpr uint16_t kFrameHeaderSize = 10;
constexpr uint8_t kApp0 = 0xE0;

uint16_t bigEndian(uint16_t at) {
    return uint16_t(probeBuffer[at] << 8 | probeBuffer[at + 1]);
}

// The offset of the first SOF0, SOF1 or SOF2 frame header among the bytes read, found by
// walking the marker segments by their lengths from offset 2; 0 when none comes before
// the scan or the end of the bytes read.
uint16_t findFrameHeader() {
    uint32_t at = 2;
    while (at + 4 <= probeBytesRead) {
        if (probeBuffer[at] != 0xFF)
            return 0;
        uint8_t marker = probeBuffer[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            return at + kFrameHeaderSize <= probeBytesRead ? uint16_t(at) : 0;
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return 0;
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2; // markers without a segment
            continue;
        }
        at += 2u + bigEndian(uint16_t(at + 2));
    }
    return 0;
}

void drawVersion() {
    char text[8];
    int length = 0;
    uint8_t major = probeBuffer[11], minor = probeBuffer[12];
    if (major >= 100)
        text[length++] = char('0' + major / 100);
    if (major >= 10)
        text[length++] = char('0' + major / 10 % 10);
    text[length++] = char('0' + major % 10);
    text[length++] = '.';
    for (uint8_t digit : {uint8_t(minor >> 4), uint8_t(minor & 15)}) {
        if (digit >= 10)
            text[length++] = '1';
        text[length++] = char('0' + digit % 10);
    }
    drawRowText(infoRow::Version, text, uint16_t(length));
}

} // namespace

void probeJpeg() {
    probe::ProbeScope scope;
    const char* formatName = headerFacts.isJif ? "JIF" : "JPG";
    if (!securedSource) {
        probe::rebuildName(headerFacts.isJif ? "jif" : "jpg");
        if (!probe::openFile() || !probe::readBuffer(kProbeBufferSize))
            return;
    }
    // Start of image and a marker: JFIF files go on with their APP0 segment, camera
    // (Exif) and Adobe files with another segment; a 00 after FF is no marker.
    static const uint8_t start[3] = {0xFF, 0xD8, 0xFF};
    if (probeBytesRead < 4 || std::memcmp(probeBuffer, start, 3) != 0 || probeBuffer[3] == 0) {
        probe::drawNotA(formatName);
        return;
    }
    const bool jfif = probeBuffer[3] == kApp0;
    if (jfif && probeBytesRead < kVersionEnd)
        return;
    if (jfif)
        drawVersion(); // only the JFIF segment has a version
    uint16_t frame = findFrameHeader();
    if (frame != 0) {
        headerFacts.bitsPerPlane = probeBuffer[frame + 4];
        headerFacts.height = bigEndian(uint16_t(frame + 5));
        headerFacts.width = bigEndian(uint16_t(frame + 7));
        headerFacts.planes = probeBuffer[frame + 9];
        drawRowNumber(infoRow::ImageHeight, headerFacts.height);
        drawRowNumber(infoRow::ImageWidth, headerFacts.width);
    }
    drawRowText(infoRow::Compression, "Huffman");
    if (frame != 0) {
        bool colour = headerFacts.planes == 3;
        drawRowNumber(infoRow::BitsPerPlane, headerFacts.bitsPerPlane);
        drawRowNumber(infoRow::Planes, headerFacts.planes);
        drawRowText(infoRow::Colours, colour ? "16.7M" : "256");
        uint32_t pixels = uint32_t(headerFacts.width) * headerFacts.height;
        headerFacts.unpackedSize = colour ? probe::product(pixels, 3) : pixels;
    }
    if (!probe::showFileSize())
        return;
    probe::drawEncryption(securedSource ? formatName : "Off");
    drawRowNumber(infoRow::UnpackedSize, headerFacts.unpackedSize);
}

} // namespace kav
