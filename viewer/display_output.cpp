// viewer/display_output.cpp — output start, displayed size, palettes and the hand-off of
// rows to the row writer.
#include "viewer/display_output.h"

#include <algorithm>
#include <cstring>

#include "common/retrace_wait.h"
#include "common/vga_io.h"
#include "pc/bios/bios.h"
#include "pc/bios/vesa.h"
#include "viewer/errors.h"
#include "viewer/option_line.h"
#include "viewer/picture_description.h"
#include "viewer/row_writers.h"
#include "viewer/thumbnail_output.h"
#include "viewer/viewer_settings.h"

namespace viewer {

// Prepares the screen for one picture and passes its rows to the writer that suits the mode.
// startOutput comes first: it resets the shared output state, chooses the writer, works out the
// displayed size, lists the rows and columns to keep and allocates the buffers. The palette
// loaders then fill and send the colours, and in grey mode keep a table that putQuantizedRows
// applies to the samples. Rows must arrive in picture order, each passed to showRow or skipRow,
// because the selection is followed with running counters.
OutputState output{};
RowWriter writeRow = nullptr;

namespace {

// These two modes are coloured through the EGA palette registers, not the DAC, so both palette
// loaders and the hardware step ask here.
bool isEgaMode() {
    return output.videoMode == 0x0D || output.videoMode == 0x0E;
}

// Window data, scan line length and pixel fields of a VESA mode.
void readVesaModeInformation(uint16_t bitsPerPixelFallback) {
    uint8_t info[256] = {};
    // Defaults come first, so that a failed mode query still leaves a 64K window and 5-5-5 or
    // 5-6-5 pixel fields.
    output.window = 0;
    output.windowBytes = 0x10000;
    output.granulesPerWindow = 1;
    output.bytesPerPixel = uint8_t(bitsPerPixelFallback <= 16 ? 2 : 3);
    const bool fifteen = bitsPerPixelFallback == 15;
    output.redSize = 5, output.redPosition = fifteen ? 10 : 11;
    output.greenSize = fifteen ? 5 : 6, output.greenPosition = 5;
    output.blueSize = 5, output.bluePosition = 0;
    if (pc::vesa::modeInfo(output.videoMode, info) != pc::vesa::kSuccess)
        return;
    namespace record = pc::vesa::modeRecord;
    using pc::vesa::recordWord;
    // Window B is taken when A cannot be written.
    output.window = (info[record::kWindowAAttributes] & record::kWindowWritable) ? 0 : 1;
    output.windowSegment =
        recordWord(info, output.window == 0 ? record::kWindowASegment : record::kWindowBSegment);
    const uint16_t granularity = recordWord(info, record::kGranularity);
    const uint16_t size = recordWord(info, record::kWindowSize);
    if (size != 0) {
        // Size and granularity are both in kilobytes: a 64K window with 4K granularity moves 16
        // granules to reach the next window. A granularity above the size would give 0, which is
        // raised to 1 so that the window can advance.
        output.windowBytes = uint32_t(size) * 1024;
        output.granulesPerWindow = granularity != 0 ? uint16_t(size / granularity) : 1;
        if (output.granulesPerWindow == 0)
            output.granulesPerWindow = 1;
    }
    // The mode's own line length replaces the table's, since a line in video memory may be longer
    // than the visible pixels.
    if (const uint16_t bytesPerLine = recordWord(info, record::kBytesPerScanLine);
        bytesPerLine != 0)
        output.bytesPerLine = bytesPerLine;
    const uint8_t bitsPerPixel = info[record::kBitsPerPixel];
    if (bitsPerPixel == 15 || bitsPerPixel == 16)
        output.bytesPerPixel = 2;
    else if (bitsPerPixel == 24)
        output.bytesPerPixel = 3;
    // Field sizes outside 1..8 would shift a component past its byte; keep the defaults.
    auto field = [](uint8_t bits, uint8_t position, uint8_t& outSize, uint8_t& outPosition) {
        if (bits >= 1 && bits <= 8 && position + bits <= 16) {
            outSize = bits;
            outPosition = position;
        }
    };
    field(info[record::kRedSize], info[record::kRedPosition], output.redSize, output.redPosition);
    field(info[record::kGreenSize], info[record::kGreenPosition], output.greenSize,
          output.greenPosition);
    field(info[record::kBlueSize], info[record::kBluePosition], output.blueSize,
          output.bluePosition);
}

// Planar writes go through write mode 0 with every plane's data taken from the CPU.
void prepareVgaWrites() {
    // Set/reset is switched off, rotation and logical functions are cleared, and the bit mask of
    // 0xFF lets all eight pixels of a byte change. Values left by earlier drawing would alter the
    // data.
    const uint8_t registers[][2] = {
        {0x00, 0x00}, {0x01, 0x00}, {0x03, 0x00}, {0x05, 0x00}, {0x08, 0xFF}};
    for (const auto& r : registers) {
        kav::setGraphics(r[0], r[1]);
    }
}

uint32_t shrinkPercent(uint32_t a, uint32_t b) {
    // The whole percentage a must lose to come down to b, rounded down: 800 to 640 gives 20. A
    // larger b gives 0, which also keeps the unsigned subtraction from wrapping.
    return a >= b ? (a - b) * 100 / a : 0;
}

uint32_t shrunk(uint32_t d, uint32_t p) {
    // The part taken off is rounded down, so the result is rounded up: 799 less 20 percent is 640.
    return d - d * p / 100;
}

uint32_t grown(uint32_t d, uint32_t p) {
    return d + d * p / 100;
}

// Pixel-aspect correction of modes whose pixels are not square.
void correctAspect(uint32_t& width, uint32_t& height) {
    // Modes with pixels taller than wide lose height: in the 640x350 mode 0x10, 480 rows become
    // 351.
    switch (output.videoMode) {
    case 0x10:
        height = shrunk(height, 27);
        break;
    case 0x0E:
        height = shrunk(height, 58);
        break;
    case 0x100:
        height = shrunk(height, 16);
        break;
    case 0x13:
        // With 400 or 480 lines the pixels of this mode are wider than tall, so the width is cut
        // instead: 320 becomes 176.
        if (output.screenHeight == 400 || output.screenHeight == 480)
            width = shrunk(width, 45);
        break;
    default:
        break;
    }
}

// The displayed size with "aspect": fitted to the screen, corrected for the pixel aspect.
void aspectSize(uint32_t& width, uint32_t& height) {
    const uint32_t lastColumn = pictureLastColumn();
    const uint32_t lastRow = pictureLastRow();
    const uint32_t screenWidth = output.screenWidth;
    const uint32_t screenHeight = output.screenHeight;
    width = lastColumn;
    height = lastRow;
    // Enlarges both sides by the smaller shortfall. The percentage is of the screen but is applied
    // to the smaller size, so a step approaches the edge without passing it: 320 on a 640 screen
    // is short by 50 percent and grows to 480. Growth beyond the picture, or without effect, is
    // refused, which also ends the loop below.
    auto grow = [&]() {
        const uint32_t p =
            std::min(shrinkPercent(screenWidth, width), shrinkPercent(screenHeight, height));
        const uint32_t w = grown(width, p);
        const uint32_t h = grown(height, p);
        if (p == 0 || w > lastColumn || h > lastRow || (w == width && h == height))
            return false;
        width = w;
        height = h;
        return true;
    };
    if (width <= screenWidth && height <= screenHeight) {
        correctAspect(width, height);
    } else {
        // The side that overflows more decides, and both shrink by the same percentage to keep the
        // proportions.
        const uint32_t p =
            std::max(shrinkPercent(lastColumn, screenWidth), shrinkPercent(lastRow, screenHeight));
        width = shrunk(width, p);
        height = shrunk(height, p);
        correctAspect(width, height);
        // The aspect correction may have shortened one side and left room, so one step of growth
        // is tried.
        grow();
    }
    // Rounding can leave the size too large: 999 columns on a 640 screen shrink by 35 percent to
    // 650. The unsigned differences in the loop below also rely on this limit.
    width = std::min(width, screenWidth);
    height = std::min(height, screenHeight);
    // Close to the screen but well short of the picture: grow again while it helps.
    while (screenWidth - width <= 20 && screenHeight - height <= 20 && lastColumn >= width + 10 &&
           lastRow >= height + 10) {
        if (!grow())
            break;
        width = std::min(width, screenWidth);
        height = std::min(height, screenHeight);
    }
}

void greyPalette(uint16_t entries) {
    for (uint16_t i = 0; i < entries; ++i) {
        uint8_t* c = output.screenPalette[i];
        c[0] = c[1] = c[2] = greyOf(c[0], c[1], c[2]);
    }
}

uint8_t greyRegister(uint8_t v) {
    // The bounds compare the register value as a number: 0x04 gives black, 0x05 gives 0x07. The
    // results are the four EGA values whose red, green and blue are equal: black, light grey 0x07,
    // dark grey 0x38 and white 0x3F.
    if (v <= 0x04)
        return 0x00;
    if (v <= 0x38)
        return 0x07;
    if (v <= 0x3B)
        return 0x38;
    return 0x3F;
}

// Reduces a component to the four EGA levels. The low bit adds one third of full intensity and the
// high bit two thirds, so 100 sets low, 128 sets high and 200 sets both.
uint8_t egaBits(uint8_t component, uint8_t low, uint8_t high) {
    if (component > 187)
        return uint8_t(low | high);
    if (component > 119)
        return high;
    if (component > 51)
        return low;
    return 0;
}

// Sends the screen palette to the hardware of the display class.
void loadScreenPalette() {
    if (settings.thumbnailRun != 0 || settings.displayClass == DisplayDirect)
        return; // a thumbnail run leaves the environment's screen as it is
    if (settings.displayClass == DisplayTwoFiftySix) {
        pc::bios::setDacBlock(0, 256, &output.screenPalette[0][0]);
        return;
    }
    if (isEgaMode()) {
        pc::bios::setAllPaletteRegisters(output.egaRegisters);
        return;
    }
    // Changing the DAC during retrace avoids visible disturbance.
    kav::waitForRetrace();
    // In 16-colour modes the default palette registers point colour 6 to DAC entry 20 and colours
    // 8 to 15 to entries 56 to 63, so those colours are loaded there as well.
    kav::loadDacEntries(0, output.screenPalette, 16);
    kav::loadDacEntries(20, output.screenPalette + 6, 1);
    kav::loadDacEntries(56, output.screenPalette + 8, 8);
}

} // namespace

uint8_t greyOf(uint8_t red, uint8_t green, uint8_t blue) {
    // Each term is cut to a whole number on its own, so white 255 becomes 76 + 150 + 28 = 254. It
    // serves 6-bit palette values too, where 63 gives 61.
    return uint8_t(red * 30 / 100 + green * 59 / 100 + blue * 11 / 100);
}

// A step is the number of source columns or rows per displayed one, in hundredths; 0 keeps them
// all. sizeX and sizeY are the margins to leave free on the screen.
void computeSteps(uint16_t sizeX, uint16_t sizeY) {
    const uint32_t lastColumn = pictureLastColumn();
    const uint32_t lastRow = pictureLastRow();
    const uint32_t screenWidth = output.screenWidth;
    const uint32_t screenHeight = output.screenHeight;
    output.stepX = output.stepY = 0;
    if ((lastColumn + sizeX <= screenWidth && lastRow + sizeY <= screenHeight) ||
        (lastColumn < 20 && lastRow < 20))
        return;
    if (sizeX == 0 && sizeY == 0 && lastColumn <= screenWidth && lastRow <= screenHeight)
        return;
    // The margin is held between 3 and the screen less 20, so the divisor stays at 20 or more. A
    // last column of 1280 on a 640 screen without a margin gives 128000 / 637 = 200, about every
    // second column.
    const uint32_t marginX = std::max<uint32_t>(3, std::min<uint32_t>(screenWidth - 20, sizeX));
    const uint32_t marginY = std::max<uint32_t>(3, std::min<uint32_t>(screenHeight - 20, sizeY));
    output.stepX = uint16_t(std::min<uint32_t>(0xFFFF, lastColumn * 100 / (screenWidth - marginX)));
    output.stepY = uint16_t(std::min<uint32_t>(0xFFFF, lastRow * 100 / (screenHeight - marginY)));
}

void buildSelectionTables() {
    output.selecting = settings.aspect != 0 && (output.stepX != 0 || output.stepY != 0);
    output.rowTableCount = 0;
    output.nextTableRow = 0;
    if (!output.selecting)
        return;
    // Rows: acc starts at 0; a row is listed when acc has reached the step, then acc grows
    // by 100. A step of 0 lists every row.
    uint32_t acc = 0;
    // With a step of 200 rows 2, 4 and 6 are listed, with 150 rows 2, 3, 5 and 6. A row is listed
    // at most once, so a step below 100 does not enlarge the picture.
    for (uint32_t r = 0; r <= pictureLastRow() && output.rowTableCount < 1024; ++r) {
        if (output.stepY == 0 || acc >= output.stepY) {
            // The remainder is carried on, so fractional steps do not drift.
            if (output.stepY != 0)
                acc -= output.stepY;
            output.rowTable[output.rowTableCount++] = uint16_t(std::min<uint32_t>(r, 0xFFFF));
        }
        acc += 100;
    }
    // Two bytes per entry; the loop stops at the screen width, so the table cannot overflow.
    output.columnTable = static_cast<uint16_t*>(new_small(uint16_t(2 * output.screenWidth)));
    output.columnCount = 0;
    acc = 0;
    for (uint32_t c = 0; c <= pictureLastColumn() && output.columnCount < output.screenWidth; ++c) {
        if (output.stepX == 0 || acc >= output.stepX) {
            if (output.stepX != 0)
                acc -= output.stepX;
            output.columnTable[output.columnCount++] = uint16_t(c);
        }
        acc += 100;
    }
}

void startOutput() {
    if (settings.outColourSpace != ColourGreyscale && settings.outColourSpace != ColourRgb)
        errorExit("Picture must be greyscale or RGB");
    const ModeGeometry geometry = modeGeometry(settings.modeNumber);
    // Clears everything kept from the previous picture, including counters, centring and buffer
    // pointers, so the fields below must be set after it.
    output = OutputState{};
    output.currentWindow = -1;
    output.screenWidth = geometry.width;
    output.screenHeight = geometry.height;
    output.bytesPerLine = geometry.bytesPerLine;
    output.videoMode = geometry.videoMode;
    // Checked before the width is cut to 16 bits.
    if (picture.width > 0xFFFF)
        errorExit("Image too wide for this implementation");
    output.rowWidth = uint16_t(picture.width);
    output.pictureWidth = uint16_t(pictureLastColumn());
    output.pictureHeight = uint16_t(pictureLastRow());

    const uint16_t displayClass = settings.displayClass;
    if (output.videoMode >= 0x100) {
        const uint16_t bitsPerPixel =
            geometry.width != 0 ? uint16_t(geometry.bytesPerLine / geometry.width * 8) : 16;
        // From mode 17 on, the first of each group of three (17, 20, 23) is taken as 15-bit. Its
        // two bytes per pixel would otherwise pass for 16.
        const bool fifteen = settings.modeNumber >= 17 && (settings.modeNumber - 17) % 3 == 0;
        readVesaModeInformation(fifteen ? 15 : bitsPerPixel);
    }
    const uint32_t width = output.rowWidth;
    const bool rgbRows = displayClass == DisplayDirect;
    if (settings.thumbnailRun != 0) {
        startThumbnail();
    } else {
        if (displayClass == DisplayDirect)
            writeRow = writeDirectRow;
        else if (displayClass == DisplaySixteen)
            writeRow = writePlanarRow;
        else if (output.videoMode >= 0x100)
            writeRow = writeBankedRow;
        else
            writeRow = writeUnchainedRow;
        // The unchained 256-colour modes are written by plane too, so they need the same register
        // state.
        if (displayClass == DisplaySixteen || output.videoMode < 0x100)
            prepareVgaWrites();
        if (settings.aspect != 0) {
            uint32_t w = 0;
            uint32_t h = 0;
            aspectSize(w, h);
            output.pictureWidth = uint16_t(w);
            output.pictureHeight = uint16_t(h);
            uint16_t sizeX = settings.sizeX;
            uint16_t sizeY = settings.sizeY;
            // Without given margins, the space left by the fitted size becomes the margin: a width
            // of 600 on a 640 screen gives 40, and computeSteps then divides by 600.
            if (sizeX == 0 && sizeY == 0) {
                sizeX = uint16_t(output.screenWidth - w);
                sizeY = uint16_t(output.screenHeight - h);
            }
            computeSteps(sizeX, sizeY);
            buildSelectionTables();
        }
    }

    uint32_t rowBytes = rgbRows ? 3 * width : width;
    if (displayClass == DisplaySixteen && picture.bitsPerSample < 8)
        rowBytes += 10;
    output.rowBuffer = static_cast<uint8_t*>(new_row(rowBytes));
    output.rowBufferBytes = rowBytes;
    std::memset(output.rowBuffer, 0, rowBytes);
    output.planeBuffer = static_cast<uint8_t*>(new_small(uint16_t(3 * output.screenWidth + 16)));

    // Done after the aspect step, which may have changed pictureWidth and pictureHeight. A picture
    // as large as the screen keeps the offset 0 from the reset.
    if (settings.centre != 0 && settings.thumbnailRun == 0) {
        if (output.pictureWidth < output.screenWidth)
            output.centreX = uint16_t((output.screenWidth - output.pictureWidth) / 2);
        if (output.pictureHeight < output.screenHeight)
            output.centreY = uint16_t((output.screenHeight - output.pictureHeight) / 2);
    }
}

void loadPicturePalette(uint16_t count, const uint8_t (*colours)[3]) {
    const uint16_t entries = std::min<uint16_t>(count, 256);
    // Colours beyond count stay black.
    std::memset(output.screenPalette, 0, sizeof output.screenPalette);
    if (settings.displayClass == DisplaySixteen && isEgaMode()) {
        for (uint16_t i = 0; i < 16 && i < entries; ++i) {
            const uint8_t* c = colours[i];
            // Each component yields a one-third and a two-thirds bit: (255, 128, 0) gives 0x24 |
            // 0x02 = 0x26.
            uint8_t v = uint8_t(egaBits(c[0], 0x20, 0x04) | egaBits(c[1], 0x10, 0x02) |
                                egaBits(c[2], 0x08, 0x01));
            if (settings.greyscale != 0)
                v = greyRegister(v);
            output.egaRegisters[i] = v;
        }
        // The seventeenth register is the border colour, black.
        output.egaRegisters[16] = 0;
    } else {
        const uint16_t used = settings.displayClass == DisplaySixteen ? 16 : 256;
        for (uint16_t i = 0; i < used && i < entries; ++i)
            for (int c = 0; c < 3; ++c)
                output.screenPalette[i][c] = uint8_t(colours[i][c] >> 2);
        if (settings.greyscale != 0)
            greyPalette(used);
    }
    loadScreenPalette();
}

void loadQuantizerPalette(SampleArray colourMap, uint16_t count, uint16_t components) {
    const uint16_t entries = std::min<uint16_t>(count, 256);
    if (!output.greyQuantized) {
        uint8_t colours[256][3] = {};
        for (uint16_t i = 0; i < entries; ++i)
            for (int c = 0; c < 3; ++c)
                colours[i][c] = colourMap[components == 3 ? c : 0][i];
        loadPicturePalette(entries, colours);
        return;
    }
    // For grey output the hardware gets a fixed ramp, and the quantizer's map is kept here to turn
    // colour indices into ramp positions in putQuantizedRows.
    std::memset(output.greyLevel, 0, sizeof output.greyLevel);
    for (uint16_t i = 0; i < entries; ++i)
        output.greyLevel[i] = colourMap[0][i];
    if (settings.displayClass != DisplaySixteen) {
        for (int i = 0; i < 256; ++i)
            output.screenPalette[i][0] = output.screenPalette[i][1] = output.screenPalette[i][2] =
                uint8_t(i / 4);
    } else if (isEgaMode()) {
        // Sixteen levels share the four EGA greys: 0 to 4 black, 5 to 9 dark grey, 10 to 13 light
        // grey, 14 and 15 white.
        for (int i = 0; i < 16; ++i)
            output.egaRegisters[i] = i <= 4 ? 0x00 : i <= 9 ? 0x38 : i <= 13 ? 0x07 : 0x3F;
        output.egaRegisters[16] = 0;
    } else {
        for (int k = 0; k < 16; ++k)
            output.screenPalette[k][0] = output.screenPalette[k][1] = output.screenPalette[k][2] =
                uint8_t(3 + 3 * k);
    }
    loadScreenPalette();
}

void showRow(const uint8_t* row) {
    // The count moves after the write, so that listedRow still answers for this row while the
    // writer runs.
    writeRow(row);
    ++output.sourceRow;
}

// Returns the row's place on the screen before centring, or -1 when it is left out. The table
// ascends, so comparing its next entry is enough, provided no source row is passed over uncounted.
int32_t listedRow() {
    if (!output.selecting)
        return int32_t(output.sourceRow);
    if (output.nextTableRow < output.rowTableCount &&
        output.rowTable[output.nextTableRow] == output.sourceRow)
        return output.nextTableRow;
    return -1;
}

bool rowWillShow() {
    const int32_t row = listedRow();
    return row >= 0 && uint32_t(row) + output.centreY < output.screenHeight;
}

// How many source columns must be ready, counted from the left: with columns 2, 4 and 6 selected
// and room for three, the answer is 7.
uint32_t columnsShown() {
    const uint32_t room =
        output.centreX < output.screenWidth ? uint32_t(output.screenWidth - output.centreX) : 0;
    if (!output.selecting)
        return std::min<uint32_t>(output.rowWidth, room);
    const uint32_t shown = std::min<uint32_t>(output.columnCount, room);
    return shown == 0 ? 0 : uint32_t(output.columnTable[shown - 1]) + 1;
}

void skipRow() {
    // A listed row can be skipped because it falls below the screen. Its entry must still be used
    // up, or listedRow would wait for it and match no later row.
    if (output.selecting && listedRow() >= 0)
        ++output.nextTableRow;
    ++output.sourceRow;
}

void putQuantizedRows(SampleArray rows, uint16_t count) {
    const uint32_t width = output.rowWidth;
    const bool sixteen = settings.displayClass == DisplaySixteen;
    for (uint16_t r = 0; r < count; ++r) {
        // A row the screen does not show (left out to fit it, or below its edge) is only
        // counted, as the direct paths do; a thumbnail takes every row.
        if (settings.thumbnailRun == 0 && !rowWillShow()) {
            skipRow();
            continue;
        }
        // Works on a copy, so the grey translation leaves the quantizer's rows unchanged.
        std::memcpy(output.rowBuffer, rows[r], width);
        // The buffer may be longer than the row, for instance by the 10 bytes added in
        // startOutput; that tail is kept at zero.
        std::memset(output.rowBuffer + width, 0, output.rowBufferBytes - width);
        if (output.greyQuantized) {
            for (uint32_t x = 0; x < width; ++x) {
                // The sample is a colour index, and greyLevel turns it into a position on the
                // fixed ramp; 16-colour modes have room for four bits.
                const uint8_t level = output.greyLevel[output.rowBuffer[x]];
                output.rowBuffer[x] = sixteen ? uint8_t(level & 15) : level;
            }
        }
        showRow(output.rowBuffer);
    }
}

} // namespace viewer
