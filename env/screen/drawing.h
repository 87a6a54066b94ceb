// env/screen/drawing.h — the drawing layer of kavenv on the 640x480 16-colour planar
// screen (BIOS mode 12h): the palette, the primitives with their exact pixel geometry,
// label and nibble pictures, the stack of saved screen areas (records in the ParentBlock,
// bytes in off-screen video memory) and the static main screen. The retrace wait the
// drawing code paces itself with is common/retrace_wait.h's, included here.
//
// Every primitive hides the mouse cursor first when it is shown and leaves it hidden;
// the caller shows it again when its drawing is done.
#pragma once
#include <cstdint>

#include "common/retrace_wait.h"
#include "env/screen/layout.h"

namespace kav {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kBytesPerLine = 80;
constexpr uint16_t kSavedAreaStore = 38480; // byte offset in each plane
constexpr uint16_t kCursorStore = 65280;    // byte offset in each plane
constexpr int kSavedAreaRecords = 13;

// The program's 16 palette entries as 6-bit red, green, blue.
extern const uint8_t palette[16][3];
// Palette index of each 4-bit value of a nibble picture (eight grey levels).
extern const uint8_t greyMap[16];

void setPalette();

void fillRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour);
void fillRect(const Rect& area, uint8_t colour);
void drawLine(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour);
void drawOutline(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint8_t colour);
void drawPanel(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void drawSunkenFrame(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void drawButtonFace(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void drawRaisedBevel(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void drawSunkenBevel(uint16_t x, uint16_t y, uint16_t width, uint16_t height);

// Label picture: width, height (16-bit each), then nibbles, high first, rows packed with
// nothing between them; byte DDh followed by k is a run from the run table.
void drawLabelPicture(uint16_t x, uint16_t y, const uint8_t* picture);
// Nibble picture: the same packing without escapes, drawn through greyMap.
void drawNibblePicture(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                       const uint8_t* data);
// Decodes a label picture into one palette index per pixel (width x height), for the
// drawing above and for tests of the committed pictures.
void decodeLabelPicture(const uint8_t* picture, uint8_t* pixels);

// Saved areas: byte columns x1 to x2 - 1 (x1 >= 1) and rows y1 to y2 - 1.
void saveArea(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void restoreArea();

// Latch copy of `count` bytes per plane from one video offset to another (all planes).
void copyVideoBytes(uint32_t from, uint32_t to, uint32_t count);

// Title texts and the fixed frames of the main screen (after the fill with the background).
void drawTitles();
void drawThumbnailPanel();
void drawDescriptionPanel();
void drawScrollBoxFrame();
void drawLamp(uint8_t colour);

} // namespace kav
