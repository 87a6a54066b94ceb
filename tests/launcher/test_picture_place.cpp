// Where the picture lies in the window and in fullscreen.
#include <gtest/gtest.h>

#include "launcher/picture_place.h"

namespace {

using kav::launcher::fittedPlace;
using kav::launcher::fullscreenPlace;
using kav::launcher::PicturePlace;

// The four fields are checked with EXPECT, not ASSERT, so one wrong place reports all of its wrong
// values together; the SCOPED_TRACE of the calling loop says which case it was.
void expectPlace(const PicturePlace& place, int x, int y, int width, int height) {
    EXPECT_EQ(place.x, x);
    EXPECT_EQ(place.y, y);
    EXPECT_EQ(place.width, width);
    EXPECT_EQ(place.height, height);
}

TEST(PicturePlaceTest, TheWindowShowsThePictureAsLargeAsFitsAt4To3) {
    // The shorter side decides the size and the rest is halved into bars. For 1000x600 the height
    // limits: 600 * 4 / 3 = 800 wide, and the 200 left over give x = 100. For 640x800 the width
    // limits: 480 high, 320 left over, y = 160. An empty area must give an empty place.
    const struct {
        int areaWidth, areaHeight, x, y, width, height;
    } cases[] = {
        {1280, 960, 0, 0, 1280, 960},  // exactly 4:3
        {1000, 600, 100, 0, 800, 600}, // wider: bars left and right
        {640, 800, 0, 160, 640, 480},  // taller: bars above and below
        {0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.areaWidth) + "x" + std::to_string(c.areaHeight));
        expectPlace(fittedPlace(c.areaWidth, c.areaHeight), c.x, c.y, c.width, c.height);
    }
}

TEST(PicturePlaceTest, FullscreenScalesByWholeNumbersWhenTheyFitAndElseKeepsTheAspect) {
    // A whole-number place is centred like any other: 800x600 on 1366x768 leaves 566 and 168, so x
    // = 283 and y = 84. Where the aspect is kept instead, fractions are dropped: 400 lines give
    // 533 columns, and half of the remaining 67 is 33. Without a picture the place is the plain
    // 4:3 fit.
    const struct {
        const char* what;
        int areaWidth, areaHeight, imageWidth, imageHeight, x, y, width, height;
    } cases[] = {
        {"640x480 twice on 1920x1080", 1920, 1080, 640, 480, 320, 60, 1280, 960},
        {"640x480 three times on exactly 1920x1440", 1920, 1440, 640, 480, 0, 0, 1920, 1440},
        {"640x480 once on 1024x768", 1024, 768, 640, 480, 192, 144, 640, 480},
        {"800x600 once on 1366x768", 1366, 768, 800, 600, 283, 84, 800, 600},
        {"1024x768 does not fit 1280x720: aspect kept", 1280, 720, 1024, 768, 160, 0, 960, 720},
        // Tall pixels: 320x200 is 4:3 at 5 across and 6 down.
        {"320x200 at 5x6 on 2560x1440", 2560, 1440, 320, 200, 480, 120, 1600, 1200},
        {"320x200 at 5x6 does not fit 1920x1080", 1920, 1080, 320, 200, 240, 0, 1440, 1080},
        {"640x400 at 5x6 is 3200x2400: aspect kept", 2560, 1440, 640, 400, 320, 0, 1920, 1440},
        // 360x480 is 4:3 only at 16 across and 9 down.
        {"360x480 aspect kept", 1920, 1200, 360, 480, 160, 0, 1600, 1200},
        {"720x400 text aspect kept", 1600, 1200, 720, 400, 0, 0, 1600, 1200},
        {"a screen narrower than 4:3", 1280, 1024, 640, 480, 0, 32, 1280, 960},
        {"a screen smaller than the mode", 600, 400, 640, 480, 33, 0, 533, 400},
        {"no picture yet", 1920, 1080, 0, 0, 240, 0, 1440, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPlace(fullscreenPlace(c.areaWidth, c.areaHeight, c.imageWidth, c.imageHeight), c.x,
                    c.y, c.width, c.height);
    }
}

} // namespace
