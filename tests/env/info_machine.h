// tests/env/info_machine.h — the picture information tests' machine: the browser machine
// with pictures written into its folder, the selection of one of them, and the reading of
// the information screen's rows back from the pixels, glyph by glyph.
#pragma once
#include <cstring>
#include <fstream>
#include <string>
#include <strings.h>
#include <vector>

#include "browser_machine.h"
#include "env/info/header_probes.h"
#include "env/info/info_rows.h"

namespace kav::test {

using Bytes = std::vector<uint8_t>;

// The fixedFont text whose first glyph starts at pixel x + 1 on row y, in colour 0: cells
// are matched one after another until one is neither a glyph nor blank; trailing blanks go.
inline std::string valueAt(const std::vector<uint8_t>& shot, int x, int y) {
    std::string text;
    for (int cell = 0; cell < 16; ++cell) {
        int left = x + 1 + 8 * cell;
        if (left + 8 > 640)
            break;
        uint8_t rows[12];
        for (int r = 0; r < 12; ++r) {
            rows[r] = 0;
            for (int c = 0; c < 8; ++c)
                if (shot[(y + r) * 640 + left + c] == 0)
                    rows[r] |= uint8_t(0x80 >> c);
        }
        char found = 0;
        bool blank = true;
        for (uint8_t row : rows)
            blank = blank && row == 0;
        if (blank)
            found = ' ';
        for (int code = 33; code <= 126 && !found; ++code)
            if (std::memcmp(fixedFont.bitmap + (code - 33) * 12, rows, 12) == 0)
                found = char(code);
        if (!found)
            break;
        text += found;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The ten file rows as the screen shows them, a second text after '|' (as the test
// reader prints them).
inline std::vector<std::string> fileRows(const std::vector<uint8_t>& shot) {
    std::vector<std::string> rows;
    for (int row = 0; row < 10; ++row) {
        int y = infoRow::kFirst + row * infoRow::kPitch;
        std::string first = valueAt(shot, kValueColumn, y), second;
        if (y == infoRow::Version) {
            second = valueAt(shot, kAfterNotA, y);
            if (second.empty())
                second = valueAt(shot, kAfter42, y);
        } else if (y == infoRow::Compression) {
            second = valueAt(shot, kAfterLzw, y);
        } else if (y == infoRow::Colours) {
            second = valueAt(shot, kAfterNotA, y);
        }
        rows.push_back(second.empty() ? first : first + "|" + second);
    }
    return rows;
}

struct InfoMachine : BrowserMachine {
    void SetUp() override {
        BrowserMachine::SetUp();
        startScreen();
    }

    void put(const std::string& name, const Bytes& bytes) {
        std::ofstream(root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Rescans the folder and selects the entry of `name` (its DOS name, as the list shows
    // it); false when the list does not have it.
    bool select(const std::string& name) {
        rescan();
        for (uint16_t i = 1; i <= browserList.entryCount; ++i) {
            char dosName[13];
            rebuildDosName(browserEntry(i).displayName, dosName);
            if (strcasecmp(dosName, name.c_str()) == 0) {
                block::listSelectedIndex = i;
                return true;
            }
        }
        return false;
    }

    // The rows probeFile draws for `name` on a panel-grey value box.
    std::vector<std::string> probeRows(const std::string& name) {
        EXPECT_TRUE(select(name)) << name;
        fillRect(361, 161, 449, 374, 7);
        probeFile();
        return fileRows(screen());
    }
};

// Little-endian writers for building headers.
inline void put16(Bytes& bytes, size_t at, uint16_t value) {
    if (bytes.size() < at + 2)
        bytes.resize(at + 2);
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}
inline void put32(Bytes& bytes, size_t at, uint32_t value) {
    put16(bytes, at, uint16_t(value));
    put16(bytes, at + 2, uint16_t(value >> 16));
}

} // namespace kav::test
