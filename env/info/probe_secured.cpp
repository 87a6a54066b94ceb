// env/info/probe_secured.cpp — probeSecured: the facts of a secured file, from the
// information record of its header (GIF and TIFF sources) or from the deciphered first
// block (PCX and JPEG sources, probed in secured mode). No password is needed for that.
#include <cstring>

#include "common/secured_format.h"
#include "env/info/header_probes.h"
#include "env/info/info_rows.h"
#include "env/info/probe_common.h"
#include "env/info/probe_file.h"
#include "env/message_boxes.h"

namespace kav {

namespace {

constexpr uint16_t kGifRecordEnd = 20; // header bytes 13 to 19
constexpr uint16_t kPaletteCopySize = 768;

// "VZ" and one of the format names that writers put in bytes 2 to 4.
bool isSecuredHeader(const secured::SecuredFileHeader& header) {
    static const char* const formats[] = {"GIF", "TIF", "PCX", "PCC", "JPG", "JIF", "EPS"};
    if (std::memcmp(header.signature, "VZ", 2) != 0)
        return false;
    for (const char* format : formats)
        if (std::memcmp(header.format, format, 3) == 0)
            return true;
    return false;
}

void showGifRecord(const secured::GifInfoRecord& record) {
    headerFacts.gifVersionFlag = record.gifVersionFlag;
    headerFacts.gifScreenFlags = record.gifScreenFlags;
    headerFacts.gifImageFlags = record.gifImageFlags;
    headerFacts.width = record.width;
    headerFacts.height = record.height;
    drawRowText(infoRow::Version, record.gifVersionFlag == 1 ? "GIF89a" : "GIF87a");
    drawRowText(infoRow::Compression, "LZW");
    probe::drawGifImageRows();
    drawRowNumber(infoRow::Colours, 1u << headerFacts.bitsPerPlane);
    if (!probe::showFileSize())
        return;
    probe::drawEncryption("GIF");
    headerFacts.unpackedSize = probe::gifUnpackedSize();
    drawRowNumber(infoRow::UnpackedSize, headerFacts.unpackedSize);
}

void showTiffRecord(const secured::TiffInfoRecord& record) {
    headerFacts.tiffByteOrder = record.tiffByteOrder;
    headerFacts.tiffPhotometricClass = record.tiffPhotometricClass;
    headerFacts.tiffCompressionCode = record.tiffCompressionCode;
    headerFacts.width = record.width;
    headerFacts.height = record.height;
    headerFacts.bitsPerPlane = record.bitsPerSample;
    headerFacts.planes = record.samplesPerPixel;
    headerFacts.tiffColourClass = record.tiffColourClass;
    headerFacts.unpackedSize = record.unpackedSize;
    probe::drawTiffVersion();
    probe::drawTiffCompression(record.tiffCompressionCode);
    drawRowNumber(infoRow::BitsPerPlane, record.bitsPerSample);
    drawRowNumber(infoRow::Planes, record.samplesPerPixel);
    drawRowNumber(infoRow::ImageWidth, record.width);
    drawRowNumber(infoRow::ImageHeight, record.height);
    if (const char* text = probe::tiffColourText(record.tiffColourClass))
        drawRowText(infoRow::Colours, text);
    probe::drawTiffPhotometric(record.tiffPhotometricClass);
    if (!probe::showFileSize())
        return;
    probe::drawEncryption("TIFF");
    drawRowNumber(infoRow::UnpackedSize, record.unpackedSize);
}

// Deciphers the first block and probes the picture bytes in it in secured mode, with the
// secured file still open for the size row.
void probeFirstBlock(const secured::SecuredFileHeader& header) {
    uint8_t block[secured::securedBlockSize];
    uint16_t done = 0;
    if (!probe::readAt(secured::securedHeaderSize, block, sizeof block, done))
        return;
    if (done < sizeof block) {
        showErrorBox(probe::kCannotRead);
        return;
    }
    secured::decipherBlock(block, sizeof block, true, false, header.key);
    bool pcx = header.format[0] == 'P';
    uint16_t start = secured::passwordFieldSize;
    if (pcx && header.paletteFlag == 1)
        start += kPaletteCopySize;
    std::memcpy(probeBuffer, block + start, kProbeBufferSize);
    probeBytesRead = kProbeBufferSize;
    headerFacts.isJif = std::memcmp(header.format, pcx ? "PCC" : "JIF", 3) == 0;
    securedSource = true;
    if (pcx)
        probePcx();
    else
        probeJpeg();
}

} // namespace

void probeSecured() {
    probe::ProbeScope scope;
    probe::rebuildName("sec");
    if (!probe::openFile() || !probe::readBuffer(secured::securedHeaderSize))
        return;
    secured::SecuredFileHeader header;
    std::memcpy(&header, probeBuffer, sizeof header);
    if (probeBytesRead < 5 || !isSecuredHeader(header))
        return;
    switch (header.format[0]) {
    case 'G':
        // A GIF record that cannot be read ends the probe without a message.
        if (probeBytesRead >= kGifRecordEnd)
            showGifRecord(header.info.gif);
        break;
    case 'T':
        if (probeBytesRead < secured::securedHeaderSize)
            showErrorBox(probe::kCannotRead);
        else
            showTiffRecord(header.info.tiff);
        break;
    case 'P':
    case 'J':
        probeFirstBlock(header);
        break;
    }
}

} // namespace kav
