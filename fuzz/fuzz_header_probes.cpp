// fuzz/fuzz_header_probes.cpp — libFuzzer harness for the environment's header probes:
// each input is one picture file, probed as the selected list entry on an in-process
// machine with the information screen's mode 12h. The first byte chooses the probe (its
// low four bits: gif, jpg, jif, pcx, pcc, tif, eps, sec as it stands, or a secured PCX or
// JPEG whose first block the harness enciphers from the rest of the input), the palette
// copy of a secured PCX (40h), its PCC or JIF name (20h) and collect-only mode (80h).
// After every probe the file must be closed and the three modes cleared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/critical_error.h"
#include "env/files/file_services.h"
#include "env/info/header_probes.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "fuzz/fuzz_machine.h"
#include "pc/bios/bios.h"
#include "pc/bios/keyboard.h"
#include "tests/viewer/secured_writer.h"

namespace {

std::string folder;

void startMachine() {
    folder = fuzz::startFuzzMachine("kav-fuzz-probes");
    pc::bios::setVideoMode(0x12);
    kav::setPalette();
    kav::initMouse();
    kav::hookTimerTick();
    kav::installCriticalErrorHandler();
    kav::allocateBrowserBuffers();
}

// A secured file of the password field, the palette copy (PCX with the flag) and
// `picture`, at least one full block long.
std::vector<uint8_t> securedFile(const uint8_t* picture, size_t size, const char* format,
                                 bool palette) {
    static const uint8_t key[5] = {3, 141, 59, 26, 53};
    std::vector<uint8_t> stream(secured::passwordFieldSize, ' ');
    if (palette)
        stream.resize(stream.size() + 768, 0x11);
    stream.insert(stream.end(), picture, picture + size);
    if (stream.size() < secured::securedBlockSize)
        stream.resize(secured::securedBlockSize, 0);
    std::vector<uint8_t> file = secured_test::securedFile(stream, format, key);
    file[5] = palette ? 1 : 0;
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static bool started = false;
    if (!started) {
        startMachine();
        started = true;
    }
    static const char* const extensions[10] = {"gif", "jpg", "jif", "pcx", "pcc",
                                               "tif", "eps", "sec", "sec", "sec"};
    const uint8_t choice = data[0];
    const int kind = (choice & 0x0F) % 10;
    const bool alternative = choice & 0x20;
    std::vector<uint8_t> file(data + 1, data + size);
    if (kind == 8)
        file = securedFile(data + 1, size - 1, alternative ? "PCC" : "PCX", choice & 0x40);
    else if (kind == 9)
        file = securedFile(data + 1, size - 1, alternative ? "JIF" : "JPG", false);

    const std::string name = std::string("pic.") + extensions[kind];
    FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
    if (out == nullptr)
        std::abort();
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    kav::BrowserEntry& entry = kav::browserEntry(1);
    std::memcpy(entry.displayName, "pic         ", 12);
    std::memcpy(entry.displayName + 9, extensions[kind], 3);
    kav::block::listSelectedIndex = 1;
    // Keys for the message box a failing probe waits on.
    pc::keyboard::pushKey(kav::keys::Enter);
    pc::keyboard::pushKey(kav::keys::Enter);
    if (choice & 0x80) {
        static void (*const probes[10])() = {kav::probeGif,    kav::probeJpeg,    kav::probeJpeg,
                                             kav::probePcx,    kav::probePcx,     kav::probeTiff,
                                             kav::probeEps,    kav::probeSecured, kav::probeSecured,
                                             kav::probeSecured};
        kav::collectHeaderFacts(probes[kind]);
    } else {
        kav::probeFile();
    }
    kav::flushKeyboard();
    if (kav::currentFileHandle != 0 || kav::collectOnly || kav::securedSource ||
        kav::embeddedTiffOffset != 0)
        std::abort();
    return 0;
}
