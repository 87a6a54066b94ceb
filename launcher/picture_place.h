// launcher/picture_place.h — where the screen's picture lies in the window: at 4:3 as large
// as the window allows, and in fullscreen at a whole multiple of the mode's pixels when one
// fits, so that every pixel of the mode covers the same number of screen pixels.
#pragma once

namespace kav::launcher {

struct PicturePlace {
    int x = 0, y = 0, width = 0, height = 0;
};

// As large as fits at 4:3, centred.
PicturePlace fittedPlace(int areaWidth, int areaHeight);

// The picture of a mode `imageWidth` by `imageHeight` at 4:3 on a screen `areaWidth` by
// `areaHeight`, centred. Each axis is scaled by a whole number when a pair of whole numbers
// gives 4:3 and fits (640x480 at 2 x 2, 320x200 at 5 x 6); the largest such pair is taken.
// When none fits it is fittedPlace: the aspect kept, black bars where it leaves room.
PicturePlace fullscreenPlace(int areaWidth, int areaHeight, int imageWidth, int imageHeight);

} // namespace kav::launcher
