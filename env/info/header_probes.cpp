// env/info/header_probes.cpp — the probe state, the choice of probe, the probe scope, the
// shared tables and the information records for secured files.
#include "env/info/header_probes.h"

#include <cstring>

#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/files/file_services.h"
#include "env/info/info_rows.h"
#include "env/info/probe_common.h"
#include "env/info/probe_file.h"

namespace kav {

// Holds the state the format probes share and picks the probe that fits the selected entry. A
// probe's scope empties headerFacts on entry and drops the modes on exit, so the facts outlive the
// probe while the modes do not. probeFile lets its probe draw rows, whereas collectHeaderFacts
// runs one without them and passes on the facts from which the record functions build their
// records. The helpers in between turn raw header values into what the rows show.
HeaderFacts headerFacts = {};
bool collectOnly = false;
bool securedSource = false;
uint32_t embeddedTiffOffset = 0;
uint8_t probeBuffer[kProbeBufferSize] = {};
uint16_t probeBytesRead = 0;

namespace probe {

ProbeScope::ProbeScope() {
    // probeFile sets isJif before the probe opens its scope, so the flag has to be carried over
    // the reset.
    bool isJif = headerFacts.isJif;
    headerFacts = HeaderFacts{};
    headerFacts.isJif = isJif;
}

ProbeScope::~ProbeScope() {
    closeCurrentFile();
    collectOnly = false;
    securedSource = false;
    embeddedTiffOffset = 0;
}

void drawNotA(const char* formatName) {
    drawRowText(infoRow::Version, "Not a ");
    drawRowTextAt(kAfterNotA, infoRow::Version, formatName);
}

void drawEncryption(const char* text) {
    drawRowText(infoRow::Encryption, text);
}

uint32_t product(uint32_t a, uint32_t b) {
    // The product is formed in 64 bits, where two 32-bit factors cannot overflow, and only then
    // limited: 65536 * 65536 gives 0xFFFFFFFF, not 0.
    uint64_t result = uint64_t(a) * b;
    return result > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(result);
}

uint32_t unpackedSize(uint8_t planes, uint8_t bits, uint16_t width, uint16_t height) {
    uint32_t n = uint32_t(width) * height;
    // Planes go in the high byte and bits in the low one, so 3 planes of 8 bits select case
    // 0x0308.
    switch (planes << 8 | bits) {
    case 1 << 8 | 8:
        return n;
    case 1 << 8 | 1:
        return n / 8;
    case 3 << 8 | 8:
        // The pixel count alone fits 32 bits, but three times it may not, hence the saturating
        // product.
        return product(3, n);
    case 1 << 8 | 4:
        return n / 4;
    case 2 << 8 | 4:
        return n / 2;
    case 1 << 8 | 2:
        return n / 4;
    case 4 << 8 | 1:
        return n / 4;
    case 2 << 8 | 1:
        return n / 4;
    case 3 << 8 | 1:
        return 2 * (n / 8);
    }
    // An unlisted combination gives 0, which drawRowNumber leaves blank.
    return 0;
}

uint8_t tiffCompressionCode(uint32_t compression) {
    switch (compression) {
    case 1:
        return 1;
    case 2:
    case 32771:
        return 2;
    case 3:
    case 4:
        return 3;
    case 5:
        return 5;
    case 32901:
        return 6;
    case 32900:
        return 7;
    case 32809:
        return 8;
    case 32766:
        return 9;
    case 32773:
        return 11;
    }
    return 12;
}

const char* tiffCompressionText(uint8_t code) {
    switch (code) {
    case 1:
        return "none";
    case 2:
        return "CCITT G3RLE";
    case 3:
        return "CCITT G4Fax";
    case 5:
        return "LZW";
    case 6:
        return "Silicon RLE";
    case 7:
        return "Pixar RLE";
    case 8:
        return "Thunderscan";
    case 9:
        return "NeXT RLE";
    case 11:
        return "PackBits";
    case 12:
        return "unknown";
    }
    // Codes 0, 4, 10 and those above 12 end here. A null must not reach the drawRowText without a
    // length, which calls strlen on it.
    return nullptr;
}

} // namespace probe

void probeFile() {
    const BrowserEntry& entry = browserEntry(block::listSelectedIndex);
    // The base name fills positions 0 to 7 of displayName and the extension starts at 9.
    const char* extension = entry.displayName + 9;
    auto is = [extension](const char* name) { return std::memcmp(extension, name, 3) == 0; };
    headerFacts.isJif = is("jif") || is("pcc");
    if (is("jpg") || is("jif"))
        probeJpeg();
    else if (is("gif"))
        probeGif();
    else if (is("pcx") || is("pcc"))
        probePcx();
    else if (is("tif"))
        probeTiff();
    else if (is("sec"))
        probeSecured();
    else if (is("eps"))
        probeEps();
}

const HeaderFacts& collectHeaderFacts(void (*probe)()) {
    // The probe's scope keeps isJif, so a true left by an earlier jif or pcc file would otherwise
    // survive into these facts.
    headerFacts.isJif = false;
    collectOnly = true;
    probe();
    // This refers to the shared headerFacts, so the next probe overwrites what the caller sees.
    return headerFacts;
}

secured::GifInfoRecord gifInfoRecord(const HeaderFacts& facts) {
    return secured::GifInfoRecord{facts.gifVersionFlag, facts.gifScreenFlags, facts.gifImageFlags,
                                  facts.width, facts.height};
}

secured::TiffInfoRecord tiffInfoRecord(const HeaderFacts& facts) {
    // The values go in by position and must keep the record's order; the compression is the
    // display code, not the raw TIFF value.
    return secured::TiffInfoRecord{facts.tiffByteOrder,
                                   facts.tiffPhotometricClass,
                                   facts.tiffCompressionCode,
                                   facts.width,
                                   facts.height,
                                   facts.bitsPerPlane,
                                   facts.planes,
                                   facts.tiffColourClass,
                                   facts.unpackedSize};
}

} // namespace kav
