// pc/bios/bios_video.cpp — the video services of INT 10h: mode set with the standard
// registers and default palette, the BIOS data area's video fields, the cursor and
// teletype output in the text modes, the palette register and DAC functions; and the
// video part of power-on.
#include <algorithm>
#include <cstring>

#include "pc/bios/bios.h"
#include "pc/bios/vesa.h"
#include "pc/hardware/ports.h"
#include "pc/hardware/video_modes.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/registers.h"

namespace pc::bios {

namespace {

// Carries out the INT 10h services on two stores: the machine's VideoState, which holds the
// registers and the DAC, and the video fields of the BIOS data area. A mode set fills both; the
// cursor and teletype functions then read columns, rows, page size and cursor positions back from
// the data area, so they depend on an earlier mode set. Teletype output ends in the cursor setter,
// which passes the active page's position on to the CRTC. The palette and DAC functions touch the
// VideoState alone. Power-on clears that state and finishes by setting mode 03h.
constexpr uint32_t kVgaMemoryBytes = 256 * 1024;
constexpr uint32_t kTextScreenBytes = 0x8000;

struct ModeLayout {
    uint8_t mode;
    uint8_t columns, rows, characterHeight;
    uint16_t pageBytes;
    bool text;
};

// A text page is the screen's bytes rounded up to a power of two: mode 03h needs 80 * 25 * 2 =
// 4000 bytes and gets 1000h (4096). Mode 12h has exactly its 80 * 30 * 16 = 38400 bytes, 9600h.
constexpr ModeLayout kLayouts[] = {
    {0x00, 40, 25, 16, 0x0800, true},  {0x03, 80, 25, 16, 0x1000, true},
    {0x0D, 40, 25, 8, 0x2000, false},  {0x0E, 80, 25, 8, 0x4000, false},
    {0x10, 80, 25, 14, 0x8000, false}, {0x12, 80, 30, 16, 0x9600, false},
    {0x13, 40, 25, 8, 0xFA00, false},
};

const ModeLayout* layoutOf(uint8_t mode) {
    for (const ModeLayout& layout : kLayouts)
        if (layout.mode == mode)
            return &layout;
    return nullptr;
}

// Bit 0 of the graphics controller's miscellaneous register selects graphics. The register is
// asked, not the mode number in the data area, so the answer holds even where the two differ.
bool textModeActive() {
    const Machine& m = machine();
    return !m.vga.vesaMode && !(m.vga.graphics[graphics::kMiscellaneous] & 0x01);
}

// The CRTC cursor location follows the active page's cursor.
void updateHardwareCursor() {
    uint8_t page = peek8(map::kBiosData, map::kActivePage);
    uint16_t position = peek16(map::kBiosData, map::kCursorPositions + 2 * (page & 7));
    uint16_t columns = peek16(map::kBiosData, map::kTextColumns);
    // The CRTC counts character cells, so the page start in bytes is halved. With page start
    // 1000h, 80 columns and position 0205h the cell is 800h + 2 * 80 + 5 = 8A5h.
    uint16_t cell = uint16_t(peek16(map::kBiosData, map::kPageStart) / 2 +
                             (position >> 8) * columns + (position & 0xFF));
    VideoState& state = machine().vga;
    state.crtc[crtc::kCursorHigh] = uint8_t(cell >> 8);
    state.crtc[crtc::kCursorLow] = uint8_t(cell);
}

void scrollUp(uint8_t* page, int columns, int rows) {
    // Source and destination overlap, hence memmove. It leaves the bottom row itself unwritten, so
    // that row's attribute can still be read below for the blank line.
    std::memmove(page, page + 2 * columns, size_t(2 * columns * (rows - 1)));
    uint8_t* last = page + 2 * columns * (rows - 1);
    uint8_t attribute = last[1];
    for (int c = 0; c < columns; ++c) {
        last[2 * c] = ' ';
        last[2 * c + 1] = attribute;
    }
}

} // namespace

void setVideoMode(uint8_t mode) {
    // Bit 7 of the mode number asks to keep the display memory: 83h sets mode 03h without
    // clearing.
    bool keepMemory = mode & 0x80;
    mode &= 0x7F;
    const ModeLayout* layout = layoutOf(mode);
    if (!layout)
        return; // the BIOS ignores modes it does not have
    Machine& m = machine();
    VideoState& state = m.vga;
    video::loadModeRegisters(state, mode);
    video::loadDefaultDac(state, mode);
    state.biosMode = mode;
    state.vesaMode = 0;
    state.vesaWindow[0] = state.vesaWindow[1] = 0;
    std::memset(state.latch, 0, sizeof state.latch);
    if (!keepMemory) {
        if (layout->text) {
            uint8_t* screen = real(map::kTextScreen, 0);
            for (uint32_t i = 0; i < kTextScreenBytes; i += 2) {
                screen[i] = ' ';
                screen[i + 1] = 0x07;
            }
        } else {
            clearMachineBytes(m.video, kVgaMemoryBytes);
        }
    }

    poke8(map::kBiosData, map::kVideoMode, mode);
    poke16(map::kBiosData, map::kTextColumns, layout->columns);
    poke16(map::kBiosData, map::kPageBytes, layout->pageBytes);
    poke16(map::kBiosData, map::kPageStart, 0);
    for (int page = 0; page < 8; ++page)
        poke16(map::kBiosData, uint16_t(map::kCursorPositions + 2 * page), 0);
    poke16(map::kBiosData, map::kCursorType, layout->text ? 0x0607 : 0);
    poke8(map::kBiosData, map::kActivePage, 0);
    poke16(map::kBiosData, map::kCrtcPort, port::kCrtcIndex);
    poke8(map::kBiosData, map::kLastRow, uint8_t(layout->rows - 1));
    poke8(map::kBiosData, map::kCharacterHeight, layout->characterHeight);
    uint8_t control = peek8(map::kBiosData, map::kVideoControl);
    poke8(map::kBiosData, map::kVideoControl, uint8_t((control & 0x7F) | (keepMemory ? 0x80 : 0)));
    // Must follow the writes above: it reads the active page, its cursor position, the columns and
    // the page start from the data area.
    updateHardwareCursor();
}

uint8_t getVideoMode() {
    return peek8(map::kBiosData, map::kVideoMode) & 0x7F;
}

void setCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    page &= 7;
    poke16(map::kBiosData, uint16_t(map::kCursorPositions + 2 * page),
           uint16_t((row << 8) | column));
    if (page == peek8(map::kBiosData, map::kActivePage))
        updateHardwareCursor();
}

void writeTeletype(char c) {
    if (!textModeActive())
        return;
    uint8_t page = peek8(map::kBiosData, map::kActivePage) & 7;
    uint16_t position = peek16(map::kBiosData, uint16_t(map::kCursorPositions + 2 * page));
    int row = position >> 8, column = position & 0xFF;
    // A width of zero in the data area counts as one, so that the wrap test below can still be
    // met.
    int columns = std::max<int>(1, peek16(map::kBiosData, map::kTextColumns));
    int rows = peek8(map::kBiosData, map::kLastRow) + 1;
    uint16_t pageStart = uint16_t(peek16(map::kBiosData, map::kPageBytes) * page);
    uint8_t* screen = real(map::kTextScreen, pageStart);
    switch (c) {
    case '\r':
        column = 0;
        break;
    case '\n':
        ++row;
        break;
    // Backspace only moves the cursor; it erases nothing and stops at column 0.
    case '\b':
        if (column > 0)
            --column;
        break;
    case '\a':
        break;
    default:
        screen[2 * (row * columns + column)] = uint8_t(c); // the cell keeps its attribute
        if (++column == columns) {
            column = 0;
            ++row;
        }
        break;
    }
    // Serves both the line feed and the wrap. On an 80 by 25 screen a character at row 24, column
    // 79 goes to offset 3998, the cursor wraps to row 25, the page scrolls and the row returns to
    // 24.
    if (row >= rows) {
        scrollUp(screen, columns, rows);
        row = rows - 1;
    }
    setCursorPosition(page, uint8_t(row), uint8_t(column));
}

void setPaletteRegister(uint8_t index, uint8_t value) {
    // Registers below the mode control are palette entries of six bits; the rest take the whole
    // byte. Indices above 14h are ignored.
    if (index <= 0x14)
        machine().vga.attribute[index] = index < attribute::kModeControl ? (value & 0x3F) : value;
}

void setAllPaletteRegisters(const uint8_t registers[17]) {
    VideoState& state = machine().vga;
    for (int i = 0; i < 16; ++i)
        state.attribute[i] = registers[i] & 0x3F;
    state.attribute[attribute::kOverscan] = registers[16];
}

void getPaletteRegister(uint8_t index, uint8_t& value) {
    value = index <= 0x14 ? machine().vga.attribute[index] : 0;
}

void setDacRegister(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* entry = machine().vga.dac[index];
    entry[0] = r & 0x3F;
    entry[1] = g & 0x3F;
    entry[2] = b & 0x3F;
}

void getDacRegister(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint8_t* entry = machine().vga.dac[index];
    r = entry[0];
    g = entry[1];
    b = entry[2];
}

// The DAC index wraps from 255 to 0, as the hardware's auto-increment does.
void setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) {
    for (uint16_t i = 0; i < count; ++i)
        setDacRegister(uint8_t(first + i), rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

void getDacBlock(uint8_t first, uint16_t count, uint8_t* rgb) {
    for (uint16_t i = 0; i < count; ++i)
        getDacRegister(uint8_t(first + i), rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

} // namespace pc::bios

namespace pc {

void initVideo(const MachineOptions& options) {
    VideoState& state = machine().vga;
    std::memset(&state, 0, sizeof state);
    int count = 0;
    // Stops one slot short of the array's end, so the cleared state keeps at least one zero entry
    // after the copied modes.
    while (count < kVesaModeSlots - 1 && options.vesaModes[count])
        ++count;
    std::copy(options.vesaModes, options.vesaModes + count, state.vesaModes);
    state.vesaGranularityKb = options.vesaGranularityKb ? options.vesaGranularityKb : 64;
    state.vesaWindowKb = 64;
    vesa::placeBiosTables();
    bios::setVideoMode(0x03);
}

} // namespace pc
