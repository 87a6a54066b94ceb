// env/info/probe_gif.cpp — probeGif: the GIF header and logical screen descriptor, the
// walk over extension blocks to the first image descriptor, and the GIF rows.
#include <cstring>

#include "env/info/header_probes.h"
#include "env/info/info_rows.h"
#include "env/info/probe_common.h"
#include "env/info/probe_file.h"

namespace kav {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21, kImageSeparator = 0x2C;
constexpr uint16_t kScreenDescriptorEnd = 13, kImageDescriptorSize = 10;

enum class Read { Ok, End, Failed };

// The file seen through the probe buffer, which holds probeBytesRead bytes from `start`
// on; reading past them reads the next part of the file.
struct FileWindow {
    uint32_t start = 0;

    bool holds(uint32_t offset, uint16_t count) const {
        return offset >= start && offset - start + count <= probeBytesRead;
    }

    // Makes the buffer hold `count` bytes from `offset`: End when the file ends first.
    Read need(uint32_t offset, uint16_t count) {
        if (holds(offset, count))
            return Read::Ok;
        // A read that came back short met the end of the file.
        if (offset >= start && probeBytesRead < kProbeBufferSize)
            return Read::End;
        uint16_t done = 0;
        if (!probe::readAt(offset, probeBuffer, kProbeBufferSize, done))
            return Read::Failed;
        start = offset;
        probeBytesRead = done;
        return holds(offset, count) ? Read::Ok : Read::End;
    }

    uint8_t at(uint32_t offset) const { return probeBuffer[offset - start]; }
};

// Moves `offset` past the extension blocks to the first image descriptor; false when the
// file ends or a block other than an extension or an image comes first.
bool findImageDescriptor(FileWindow& file, uint32_t& offset) {
    for (;;) {
        if (file.need(offset, 1) != Read::Ok)
            return false;
        uint8_t introducer = file.at(offset);
        if (introducer == kImageSeparator)
            return file.need(offset, kImageDescriptorSize) == Read::Ok;
        if (introducer != kExtensionIntroducer)
            return false;
        offset += 2; // introducer and label
        for (;;) {
            if (file.need(offset, 1) != Read::Ok)
                return false;
            uint8_t length = file.at(offset);
            offset += 1u + length;
            if (length == 0)
                break;
        }
    }
}

// A byte of the file drawn as a character: printable ASCII, anything else as a blank.
char printable(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E ? char(byte) : ' ';
}

uint8_t gifBitsPerPlane() {
    return uint8_t((headerFacts.gifScreenFlags & 7) + 1);
}

} // namespace

namespace probe {

void drawGifImageRows() {
    drawRowNumber(infoRow::ImageHeight, headerFacts.height);
    drawRowNumber(infoRow::ImageWidth, headerFacts.width);
    drawRowTextAt(kAfterLzw, infoRow::Compression,
                  headerFacts.gifImageFlags & 0x40 ? "intlcd" : "non-int");
    headerFacts.bitsPerPlane = gifBitsPerPlane();
    headerFacts.planes = 1;
    drawRowNumber(infoRow::BitsPerPlane, headerFacts.bitsPerPlane);
    drawRowNumber(infoRow::Planes, headerFacts.planes);
}

uint32_t gifUnpackedSize() {
    uint8_t bits = gifBitsPerPlane();
    uint32_t pixels = uint32_t(headerFacts.width) * headerFacts.height;
    return bits > 4 ? pixels : pixels / 8 * bits;
}

} // namespace probe

void probeGif() {
    probe::ProbeScope scope;
    probe::rebuildName("gif");
    if (!probe::openFile())
        return;
    // The first read's failure is reported with the open message.
    if (!probe::readBuffer(kProbeBufferSize, probe::kCannotOpen))
        return;
    if (probeBytesRead < 3 || std::memcmp(probeBuffer, "GIF", 3) != 0) {
        probe::drawNotA("GIF");
        return;
    }
    headerFacts.gifVersionFlag = probeBuffer[4] == '9' ? 1 : 0;
    char version[6];
    for (int i = 0; i < 6; ++i)
        version[i] = printable(probeBuffer[i]);
    drawRowText(infoRow::Version, version, 6);
    drawRowText(infoRow::Compression, "LZW");
    if (probeBytesRead < kScreenDescriptorEnd)
        return;

    headerFacts.gifScreenFlags = probeBuffer[10];
    uint32_t colours = 1u << gifBitsPerPlane();
    drawRowNumber(infoRow::Colours, colours);
    uint32_t offset = kScreenDescriptorEnd + (probeBuffer[10] & 0x80 ? 3 * colours : 0);
    FileWindow file;
    if (!findImageDescriptor(file, offset))
        return;
    headerFacts.width = uint16_t(file.at(offset + 5) | file.at(offset + 6) << 8);
    headerFacts.height = uint16_t(file.at(offset + 7) | file.at(offset + 8) << 8);
    headerFacts.gifImageFlags = file.at(offset + 9);
    probe::drawGifImageRows();
    if (!probe::showFileSize())
        return;
    probe::drawEncryption("Off");
    headerFacts.unpackedSize = probe::gifUnpackedSize();
    drawRowNumber(infoRow::UnpackedSize, headerFacts.unpackedSize);
}

} // namespace kav
