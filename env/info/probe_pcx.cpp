// env/info/probe_pcx.cpp — probePcx: the 128-byte PCX header, its colour table by bits
// per plane and planes, and the PCX rows.
#include "env/info/header_probes.h"
#include "env/info/info_rows.h"
#include "env/info/probe_common.h"
#include "env/info/probe_file.h"

namespace kav {

namespace {

constexpr uint16_t kHeaderRead = 255;
constexpr uint16_t kPlanesEnd = 66; // the plane count is header byte 65

// The low byte comes first, so the bytes 80 02 in hex give 0x0280, which is 640.
uint16_t littleEndian(uint16_t at) {
    return uint16_t(probeBuffer[at] | probeBuffer[at + 1] << 8);
}

// The "Max no.of colours" text; nullptr for the combinations the table calls unknown.
const char* colourText(uint8_t bits, uint8_t planes) {
    if (bits == 1 && planes == 1)
        return "monochrome";
    if ((bits == 1 && planes == 2) || (bits == 2 && planes == 1))
        return "4";
    if (bits == 1 && planes == 3)
        return "8";
    // Four bits per plane give 16 colours whatever the plane count, while one or two bits need
    // exactly four planes to get here.
    if ((bits == 1 && planes == 4) || (bits == 2 && planes == 4) || bits == 4)
        return "16";
    if (bits == 8 && planes == 1)
        return "256";
    if (bits == 8 && planes == 3)
        return "16.7M";
    return nullptr;
}

} // namespace

void probePcx() {
    probe::ProbeScope scope;
    // In secured mode probeFirstBlock has already put the deciphered picture bytes in probeBuffer
    // and set probeBytesRead, so no file is opened or read at this point.
    if (!securedSource) {
        probe::rebuildName(headerFacts.isJif ? "pcc" : "pcx");
        if (!probe::openFile() || !probe::readBuffer(kHeaderRead))
            return;
    }
    if (probeBytesRead < 1 || probeBuffer[0] != 0x0A) {
        probe::drawNotA(headerFacts.isJif ? "PCC" : "PCX");
        return;
    }
    // Byte 65 is the highest one used below, so this one test covers all the header reads that
    // follow.
    if (probeBytesRead < kPlanesEnd)
        return;
    drawRowNumber(infoRow::Version, probeBuffer[1]);
    if (probeBuffer[2] == 1)
        drawRowText(infoRow::Compression, "run-length");
    // Both corners belong to the picture, hence the 1 added: a left edge of 0 and a right edge of
    // 639 give a width of 640.
    headerFacts.width = uint16_t(littleEndian(8) - littleEndian(4) + 1);
    headerFacts.height = uint16_t(littleEndian(10) - littleEndian(6) + 1);
    drawRowNumber(infoRow::ImageWidth, headerFacts.width);
    drawRowNumber(infoRow::ImageHeight, headerFacts.height);
    headerFacts.bitsPerPlane = probeBuffer[3];
    headerFacts.planes = probeBuffer[65];
    drawRowNumber(infoRow::BitsPerPlane, headerFacts.bitsPerPlane);
    drawRowNumber(infoRow::Planes, headerFacts.planes);
    const char* colours = colourText(headerFacts.bitsPerPlane, headerFacts.planes);
    drawRowText(infoRow::Colours, colours ? colours : "unknown");
    // The size is worked out only for a combination that colourText knows; for the others the
    // Colours row says unknown.
    if (colours)
        headerFacts.unpackedSize = probe::unpackedSize(headerFacts.planes, headerFacts.bitsPerPlane,
                                                       headerFacts.width, headerFacts.height);
    if (!probe::showFileSize())
        return;
    probe::drawEncryption(securedSource ? "PCX" : "Off");
    drawRowNumber(infoRow::UnpackedSize, headerFacts.unpackedSize);
}

} // namespace kav
