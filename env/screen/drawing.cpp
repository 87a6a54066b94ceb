// env/screen/drawing.cpp — the drawing primitives through the VGA write logic of mode 12h.
#include "env/screen/drawing.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/vga_io.h"
#include "env/block.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"
#include "pc/hardware/vga.h"
#include "pc/registers.h"

namespace kav {

// Paints rectangles, lines, frames and nibble pictures into planar 16-colour video memory, where
// one address holds eight pixels, by programming the VGA registers. Frames, panels and bevels are
// built from drawLine, which hands horizontal and vertical lines to fillRect; pictures are decoded
// by NibbleReader and plotted in drawNibbles. endDrawing puts the registers back after a fill,
// line or picture. saveArea and restoreArea work as a stack, with records in the block and pixels
// in another part of video memory. Drawing hides a shown cursor, and apart from saveArea it is
// left to the caller to show it again.
const uint8_t palette[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {18, 18, 18}, {42, 0, 0},   {9, 9, 9},
    {42, 21, 0},  {41, 41, 41}, {24, 24, 24}, {21, 21, 63}, {21, 63, 21}, {36, 36, 36},
    {63, 21, 21}, {54, 54, 54}, {59, 56, 30}, {58, 58, 58},
};

// Brings 16 nibble values down to eight greys of the palette in rising brightness: 0 stays black,
// 1 and 2 share entry 5, and 13 to 15 share entry 15.
const uint8_t greyMap[16] = {0, 5, 5, 3, 3, 8, 8, 11, 11, 7, 7, 13, 13, 15, 15, 15};

namespace {

using pc::graphics::kBitMask, pc::graphics::kDataRotate, pc::graphics::kEnableSetReset,
    pc::graphics::kGraphicsMode, pc::graphics::kSetReset, pc::sequencer::kMapMask;

void hideIfShown() {
    if (block::cursorState == 1)
        hideCursor();
}

// Write mode 0 with every plane taking the colour from set/reset; the bit mask chooses
// the pixels of a byte, the latches (loaded by a read) keep the others.
void beginSetResetFill(uint8_t colour) {
    setSequencer(kMapMask, 0x0F);
    setGraphics(kGraphicsMode, 0);
    setGraphics(kDataRotate, 0);
    setGraphics(kSetReset, colour & 0x0F);
    // With set/reset on for all four planes the byte the processor writes is ignored, which is why
    // the fills can write a plain 0xFF.
    setGraphics(kEnableSetReset, 0x0F);
}

void endDrawing() {
    setGraphics(kEnableSetReset, 0);
    setGraphics(kBitMask, 0xFF);
    setGraphics(kGraphicsMode, 0);
    setGraphics(kDataRotate, 0);
    setSequencer(kMapMask, 0x0F);
}

void maskedWrite(uint32_t offset, uint8_t mask) {
    setGraphics(kBitMask, mask);
    // The value read is unused, but the read loads the latches with this byte; without it, the
    // pixels outside the mask would be overwritten with those of the last byte read.
    pc::vga::read(offset);
    pc::vga::write(offset, 0xFF);
}

void plotPixel(uint16_t x, uint16_t y) {
    if (x >= kScreenWidth || y >= kScreenHeight)
        return;
    maskedWrite(uint32_t(y) * kBytesPerLine + x / 8, uint8_t(0x80 >> (x & 7)));
}

// Decoder state of a label or nibble picture: the nibble phase and the current run carry
// over from one row to the next.
struct NibbleReader {
    const uint8_t* data;
    bool escapes;
    bool lowNext = false;
    uint8_t current = 0;
    int runLeft = 0;
    uint8_t runValue = 0;

    uint8_t next() {
        if (runLeft > 0) {
            --runLeft;
            lowNext = !lowNext;
            return lowNext ? runValue >> 4 : runValue & 0x0F;
        }
        if (lowNext) {
            lowNext = false;
            return current & 0x0F;
        }
        uint8_t byte = *data++;
        if (escapes && byte == 0xDD) {
            // Pixel count and value pair of each run. The counts must stay even: the phase flips
            // with each pixel, so an even run ends with lowNext false and the next call fetches a
            // new byte, while an odd one would return the low half of a stale byte. For example,
            // 0xDD 0x02 gives ten pixels of 0.
            static const uint8_t runs[6][2] = {{20, 0x77}, {40, 0x88}, {10, 0x00},
                                               {10, 0x77}, {10, 0x88}, {10, 0x66}};
            uint8_t k = *data++;
            if (k > 5)
                k = 5;
            runLeft = runs[k][0] - 1;
            runValue = runs[k][1];
            lowNext = true;
            return runValue >> 4;
        }
        current = byte;
        lowNext = true;
        return current >> 4;
    }
};

void drawNibbles(uint16_t x, uint16_t y, uint16_t width, uint16_t height, NibbleReader& reader,
                 const uint8_t* map) {
    hideIfShown();
    setSequencer(kMapMask, 0x0F);
    setGraphics(kEnableSetReset, 0);
    setGraphics(kDataRotate, 0);
    setGraphics(kGraphicsMode, 2);
    for (uint16_t row = 0; row < height; ++row) {
        for (uint16_t column = 0; column < width; ++column) {
            // Taken before the clipping test, since a pixel off the screen still uses up its
            // nibble; skipping it would shift the rest of the picture.
            uint8_t value = reader.next();
            uint8_t colour = map ? map[value] : value;
            uint32_t px = uint32_t(x) + column, py = uint32_t(y) + row;
            if (px >= kScreenWidth || py >= kScreenHeight)
                continue;
            uint32_t offset = py * kBytesPerLine + px / 8;
            setGraphics(kBitMask, uint8_t(0x80 >> (px & 7)));
            pc::vga::read(offset);
            pc::vga::write(offset, colour);
        }
    }
    endDrawing();
}

} // namespace

void setPalette() {
    waitRetraceStarts(1);
    auto load = [](uint8_t dacRegister, int entry) {
        loadDacEntries(dacRegister, &palette[entry], 1);
    };
    for (int i = 0; i < 16; ++i)
        load(uint8_t(i), i);
    // With the standard VGA attribute palette, colour 6 reads DAC register 20 and colours 8 to 15
    // read 56 to 63 (48 + 8 = 56), so these entries are loaded a second time there.
    load(20, 6);
    for (int i = 8; i < 16; ++i)
        load(uint8_t(48 + i), i);
}

void fillRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
    // Both corners are inclusive. A left or top edge that went below 0 in a caller has wrapped to
    // a large unsigned value and is rejected here, while a right or bottom edge past the screen is
    // just clipped.
    if (x1 > x2 || y1 > y2 || x1 >= kScreenWidth || y1 >= kScreenHeight)
        return;
    if (x2 >= kScreenWidth)
        x2 = kScreenWidth - 1;
    if (y2 >= kScreenHeight)
        y2 = kScreenHeight - 1;
    hideIfShown();
    beginSetResetFill(colour);
    int first = x1 / 8, last = x2 / 8;
    // For x1 = 10 and x2 = 21 the bytes are 1 and 2, the left mask is 0x3F (pixels 10 to 15) and
    // the right mask 0xFC (pixels 16 to 21).
    uint8_t leftMask = uint8_t(0xFF >> (x1 & 7));
    uint8_t rightMask = uint8_t(0xFF << (7 - (x2 & 7)));
    for (uint32_t y = y1; y <= y2; ++y) {
        uint32_t line = y * kBytesPerLine;
        if (first == last) {
            maskedWrite(line + first, leftMask & rightMask);
            continue;
        }
        maskedWrite(line + first, leftMask);
        // The edge writes leave a partial mask, so it is opened again on each row. Whole bytes
        // keep nothing from the latches and need no read.
        setGraphics(kBitMask, 0xFF);
        for (int column = first + 1; column < last; ++column)
            pc::vga::write(line + column, 0xFF);
        maskedWrite(line + last, rightMask);
    }
    endDrawing();
}

void drawLine(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
    if (y1 == y2) {
        fillRect(std::min(x1, x2), y1, std::max(x1, x2), y1, colour);
        return;
    }
    if (x1 == x2) {
        fillRect(x1, std::min(y1, y2), x1, std::max(y1, y2), colour);
        return;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    hideIfShown();
    beginSetResetFill(colour);
    int dx = x2 - x1, dy = std::abs(int(y2) - int(y1)), step = y2 > y1 ? 1 : -1;
    int x = x1, y = y1;
    if (dx >= dy) {
        // Bresenham: error tells when y has to step. For dx = 4 and dy = 2 it starts at 0, and the
        // five pixels get y offsets 0, 0, 1, 1, 2.
        int error = 2 * dy - dx;
        for (int i = 0; i <= dx; ++i) {
            plotPixel(uint16_t(x), uint16_t(y));
            if (error > 0) {
                y += step;
                error -= 2 * dx;
            }
            error += 2 * dy;
            ++x;
        }
    } else {
        int error = 2 * dx - dy;
        for (int i = 0; i <= dy; ++i) {
            plotPixel(uint16_t(x), uint16_t(y));
            if (error > 0) {
                ++x;
                error -= 2 * dy;
            }
            error += 2 * dx;
            y += step;
        }
    }
    endDrawing();
}

// The four sides of a rectangle: top and left in `light`, bottom and right in `dark`.
static void drawFrameLines(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint8_t light,
                           uint8_t dark) {
    // The sides run to x + width and y + height, so the frame is width + 1 pixels across. The dark
    // lines come last and own the top right and bottom left corners.
    drawLine(x, y, x + width, y, light);
    drawLine(x, y, x, y + height, light);
    drawLine(x, y + height, x + width, y + height, dark);
    drawLine(x + width, y, x + width, y + height, dark);
}

void drawOutline(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint8_t colour) {
    drawFrameLines(x, y, width, height, colour, colour);
}

void drawPanel(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    fillRect(x, y, x + width, y + height - 1, colour::Grey);
    drawFrameLines(x, y, width, height, colour::White, colour::Black);
}

void drawSunkenFrame(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    drawFrameLines(x, y, width, height, colour::Black, colour::White);
}

// Puts two light lines along the top and left and three dark ones along the bottom and right,
// mostly outside the area. Coordinates are unsigned, so x must be at least 2 and y at least 1. The
// dark lines are drawn last and win where they meet the light ones.
static void drawBevel(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t light, uint8_t dark) {
    drawLine(x, y, x + w + 2, y, light);
    drawLine(x, y - 1, x + w + 3, y - 1, light);
    drawLine(x - 1, y - 1, x - 1, y + h, light);
    drawLine(x - 2, y - 1, x - 2, y + h + 1, light);
    drawLine(x, y + h, x + w + 1, y + h, dark);
    drawLine(x - 1, y + h + 1, x + w + 1, y + h + 1, dark);
    drawLine(x + w + 1, y + 1, x + w + 1, y + h + 1, dark);
    drawLine(x + w + 2, y, x + w + 2, y + h + 1, dark);
    drawLine(x + w + 3, y - 1, x + w + 3, y + h + 1, dark);
    drawLine(x - 2, y + h + 2, x + w + 4, y + h + 2, dark);
}

void drawRaisedBevel(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    drawBevel(x, y, width, height, colour::White, colour::Black);
}

void drawSunkenBevel(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    drawBevel(x, y, width, height, colour::Black, colour::White);
}

void drawButtonFace(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    fillRect(x, y, x + width, y + height - 1, colour::Grey);
    drawRaisedBevel(x, y, width, height);
}

void drawLabelPicture(uint16_t x, uint16_t y, const uint8_t* picture) {
    uint16_t width = uint16_t(picture[0] | picture[1] << 8);
    uint16_t height = uint16_t(picture[2] | picture[3] << 8);
    NibbleReader reader{picture + 4, true};
    drawNibbles(x, y, width, height, reader, nullptr);
}

// Unpacks one pixel per byte with no clipping, so pixels needs room for width times height bytes.
void decodeLabelPicture(const uint8_t* picture, uint8_t* pixels) {
    int count = (picture[0] | picture[1] << 8) * (picture[2] | picture[3] << 8);
    NibbleReader reader{picture + 4, true};
    for (int i = 0; i < count; ++i)
        pixels[i] = reader.next();
}

void drawNibblePicture(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                       const uint8_t* data) {
    // Escapes are off, so 0xDD is just two pixels of 13. Rows are not padded: with width 3 the
    // second row starts in the low half of byte 1.
    NibbleReader reader{data, false};
    drawNibbles(x, y, width, height, reader, greyMap);
}

void copyVideoBytes(uint32_t from, uint32_t to, uint32_t count) {
    setSequencer(kMapMask, 0x0F);
    setGraphics(kBitMask, 0xFF);
    // Write mode 1 stores the latches, so one read and one write move eight pixels in all four
    // planes, and the written 0 is ignored.
    setGraphics(kGraphicsMode, 1);
    for (uint32_t i = 0; i < count; ++i) {
        pc::vga::read(from + i);
        pc::vga::write(to + i, 0);
    }
    setGraphics(kGraphicsMode, 0);
}

// Saved-area records: x1, y1, x2, y2, endOffset, five words each.
static WordField areaField(int record, int field) {
    // An x1 (field 0) of 0 marks a free record, which is why saveArea refuses that column. Record
    // 2, field 4 is word 14.
    return block::wordAt(pb::savedAreaStack, record * 5 + field);
}

void saveArea(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    int record = 0;
    while (record < kSavedAreaRecords && areaField(record, 0) != 0)
        ++record;
    if (record == kSavedAreaRecords || x1 == 0 || x2 <= x1 || y2 <= y1)
        return;
    uint32_t start = record == 0 ? kSavedAreaStore : uint32_t(areaField(record - 1, 4)) + 1;
    uint32_t size = uint32_t(x2 - x1) * (y2 - y1);
    // The area must end before the cursor's store. x2 and y2 are exclusive, so columns 23 to 60
    // and rows 200 to 265 take 37 * 65 = 2405 bytes.
    if (start + size > kCursorStore)
        return;
    hideIfShown();
    uint32_t store = start;
    for (uint32_t y = y1; y < y2; ++y) {
        copyVideoBytes(y * kBytesPerLine + x1, store, x2 - x1);
        store += x2 - x1;
    }
    areaField(record, 0) = x1;
    areaField(record, 1) = y1;
    areaField(record, 2) = x2;
    areaField(record, 3) = y2;
    areaField(record, 4) = uint16_t(store - 1);
    showCursor();
}

void restoreArea() {
    int record = kSavedAreaRecords - 1;
    while (record >= 0 && areaField(record, 0) == 0)
        --record;
    if (record < 0)
        return;
    uint16_t x1 = areaField(record, 0), y1 = areaField(record, 1);
    uint16_t x2 = areaField(record, 2), y2 = areaField(record, 3);
    uint32_t store = record == 0 ? kSavedAreaStore : uint32_t(areaField(record - 1, 4)) + 1;
    // Clearing the record pops it; its values were copied out above, and the stored pixels stay
    // intact for the copy below.
    for (int field = 0; field < 5; ++field)
        areaField(record, field) = 0;
    hideIfShown();
    for (uint32_t y = y1; y < y2; ++y) {
        copyVideoBytes(store, y * kBytesPerLine + x1, x2 - x1);
        store += x2 - x1;
    }
}

void fillRect(const Rect& area, uint8_t colour) {
    fillRect(area.x1, area.y1, area.x2, area.y2, colour);
}

void drawLamp(uint8_t colour) {
    fillRect(layout::lamp, colour);
}

// Panel with a white top and left edge and a black shadow three pixels wide below and
// right of it, as the scroll box, the description panel and the thumbnail panel have.
static void drawShadowedPanel(const Rect& panel) {
    const auto [x1, y1, x2, y2] = panel;
    fillRect(panel, colour::Grey);
    for (uint16_t i = 1; i <= 3; ++i) {
        drawLine(x2 + i, y1 + 3, x2 + i, y2 + 3, colour::Black);
        drawLine(x1 + 4, y2 + i, x2 + 3, y2 + i, colour::Black);
    }
    drawLine(x1, y1, x2 + 1, y1, colour::White);
    drawLine(x1, y1, x1, y2, colour::White);
}

void drawScrollBoxFrame() {
    using layout::lampEdges, layout::listText;
    drawShadowedPanel(layout::listBox);
    // Sunken text area and the scroll groove.
    drawSunkenFrame(listText.x1, listText.y1, listText.x2 - listText.x1, listText.y2 - listText.y1);
    fillRect(layout::listGroove, colour::DarkGrey);
    // The lamp with its edges; green while the list has the keyboard.
    drawLine(lampEdges.x1, lampEdges.y1, lampEdges.x2, lampEdges.y1, colour::White);
    drawLine(lampEdges.x1, lampEdges.y1, lampEdges.x1, lampEdges.y2, colour::White);
    drawLine(lampEdges.x1 + 1, lampEdges.y2, lampEdges.x2, lampEdges.y2, colour::Black);
    drawLine(lampEdges.x2, lampEdges.y1 + 1, lampEdges.x2, lampEdges.y2, colour::Black);
    // A redraw from the block takes the state from viewFromList; otherwise listHasFocus decides.
    bool green = block::redrawFromBlock == 1 ? block::viewFromList == 1 : block::listHasFocus == 1;
    drawLamp(green ? colour::Green : colour::Red);
}

void drawDescriptionPanel() {
    using layout::descriptionText;
    drawShadowedPanel(layout::descriptionPanel);
    fillRect(descriptionText, colour::Blue);
    // The frame lies one pixel outside the text area: x 10 to 50 would give a frame from 9 to 51.
    drawSunkenFrame(descriptionText.x1 - 1, descriptionText.y1 - 1,
                    descriptionText.x2 - descriptionText.x1 + 2,
                    descriptionText.y2 - descriptionText.y1 + 2);
    fillRect(layout::descriptionLamp, colour::Red);
}

void drawThumbnailPanel() {
    drawShadowedPanel(layout::thumbnailPanel);
    const auto [x1, y1, x2, y2] = layout::thumbnailWindow;
    drawSunkenFrame(x1, y1, x2 - x1, y2 - y1);
}

void drawTitles() {
    TextRequest& request = textRequest();
    request.font = &largeFont;
    request.fullColour = 1;
    request.letterSpacing = 0;
    // The black copy, two pixels right and down, is drawn first, so the yellow one covers it and
    // leaves a shadow.
    drawTextAt("KAV Picture Presenter", 330, 40, colour::Black);
    drawTextAt("KAV Picture Presenter", 328, 38, colour::Yellow);
    request.font = &mediumFont;
    drawTextAt("Browse, describe, secure", 352, 74, colour::White);
    drawTextAt("and show your pictures", 364, 94, colour::White);
    drawTextAt("Pictures", 30, 420, colour::Yellow);
    drawTextAt("on disk", 40, 440, colour::White);
    request.font = &fixedFont;
    request.columnUnits = 1;
    drawTextAt("Select a picture, choose a mode and press View", 19, 468, colour::Grey);
}

} // namespace kav
