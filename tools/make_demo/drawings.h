// tools/make_demo/drawings.h — the demo pictures, drawn by code.
#pragma once
#include "tools/make_demo/picture.h"

namespace demo {

RgbPicture drawSunset(int width, int height);          // sky, sun and sea in full colour
RgbPicture drawColourBars(int width, int height);      // bars and ramps in full colour
IndexedPicture drawRings(int width, int height);       // 256 greys in rings
IndexedPicture drawColourWheel(int width, int height); // 256-entry palette of hues
IndexedPicture drawTiles(int width, int height);       // 16 colours in tiles
IndexedPicture drawChequer(int width, int height);     // black and white

} // namespace demo
