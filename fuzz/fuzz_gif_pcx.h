// fuzz/fuzz_gif_pcx.h — the GIF and PCX harnesses' input: the first byte chooses the mode
// number and "aspect" and "centre" (viewer_harness.h), and with 20h a secured file, whose
// plain stream (password field, for a PCX with 40h also the copy of the file's last 768
// bytes, then the file) the harness enciphers as the image-security writer does, so that
// the fuzzer's bytes reach the decoder through the secured input.
#pragma once
#include <vector>

#include "fuzz/viewer_harness.h"
#include "tests/viewer/secured_writer.h"

namespace fuzz_harness {

inline void showGifOrPcx(const viewer::PictureFormat& format, const char* plainName,
                         const char* securedFormat, const uint8_t* data, size_t size) {
    if (size < 1)
        return;
    const uint8_t choice = data[0];
    if ((choice & 0x20) == 0) {
        showPicture(format, plainName, data + 1, size - 1, choice);
        return;
    }
    std::vector<uint8_t> stream(10, ' ');
    const bool paletteCopy = (choice & 0x40) != 0 && format.extensionLetter == 'p';
    if (paletteCopy) {
        const size_t copy = std::min<size_t>(768, size - 1);
        stream.insert(stream.end(), data + size - copy, data + size);
        stream.resize(10 + 768, 0);
    }
    stream.insert(stream.end(), data + 1, data + size);
    const uint8_t key[5] = {0x21, 0x43, 0x65, 0x87, 0xA9};
    std::vector<uint8_t> file = secured_test::securedFile(stream, securedFormat, key);
    file[5] = paletteCopy ? 1 : 0;
    showPicture(format, "pic.sec", file.data(), file.size(), choice);
}

} // namespace fuzz_harness
