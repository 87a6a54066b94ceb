// env/screen/layout.h — the main screen's layout: the 16 colours of the palette by name
// and the rectangles of the list box, the lamp, the description and thumbnail panels and
// the path line, which the drawing, the hit tests and the list share.
#pragma once
#include <cstdint>

namespace kav {

// The palette entries (drawing.cpp's palette gives their red, green and blue). The greys
// from dark to light: DarkestGrey, DarkerGrey, DarkGrey (the screen's background), MidGrey,
// Grey (panels and button faces), LightGrey (the focus frame).
namespace colour {
constexpr uint8_t Black = 0, Blue = 1, Green = 2, DarkerGrey = 3, Red = 4, DarkestGrey = 5,
                  Brown = 6, Grey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, MidGrey = 11,
                  LightRed = 12, LightGrey = 13, Yellow = 14, White = 15;
} // namespace colour

// A rectangle with both corners included.
struct Rect {
    uint16_t x1, y1, x2, y2;
    constexpr bool contains(uint16_t x, uint16_t y) const {
        return x >= x1 && x <= x2 && y >= y1 && y <= y2;
    }
};

namespace layout {
// The list: the box, its sunken text area and scroll groove, and the lamp with its edges.
constexpr Rect listBox{30, 150, 170, 400};
constexpr Rect listText{listBox.x1 + 8, listBox.y1 + 12, listBox.x2 - 19, listBox.y2 - 12};
constexpr Rect listGroove{listBox.x2 - 12, listBox.y1 + 12, listBox.x2 - 6, listBox.y2 - 12};
constexpr Rect lamp{listBox.x2 - 49, listBox.y1 + 3, listBox.x2 - 30, listBox.y1 + 8};
constexpr Rect lampEdges{lamp.x1 - 1, lamp.y1 - 1, lamp.x2 + 1, lamp.y2 + 1};
// Where a press gives the list the keyboard, and where a double click opens its row.
constexpr Rect listArea{30, 149, 170, 401};
constexpr Rect listRowsArea{38, 149, 150, 401};
// The description panel, its text area and the lamp that is green while the editor runs.
constexpr Rect descriptionPanel{198, 149, 610, 270};
constexpr Rect descriptionText{208, 162, 600, 250};
constexpr Rect descriptionLamp{560, 152, 580, 159};
constexpr Rect thumbnailPanel{188, 283, 300, 459};
constexpr Rect thumbnailWindow{201, 295, 287, 381}; // a sunken frame around the thumbnail
// The path line as wide as its longest text: "C:\", a first directory of 12 characters,
// "\..." and the last 20 characters of the path, 8 pixels each.
constexpr Rect pathLine{40, 136, 40 + (3 + 12 + 4 + 20) * 8 - 1, 148};
} // namespace layout

} // namespace kav
