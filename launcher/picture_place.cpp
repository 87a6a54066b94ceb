// launcher/picture_place.cpp — the picture's rectangle in the window and in fullscreen.
#include "launcher/picture_place.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace kav::launcher {

PicturePlace fittedPlace(int areaWidth, int areaHeight) {
    int width = areaWidth, height = areaWidth * 3 / 4;
    if (height > areaHeight) {
        height = areaHeight;
        width = areaHeight * 4 / 3;
    }
    return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

PicturePlace fullscreenPlace(int areaWidth, int areaHeight, int imageWidth, int imageHeight) {
    if (areaWidth <= 0 || areaHeight <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return fittedPlace(std::max(areaWidth, 0), std::max(areaHeight, 0));
    // The smallest whole factors (across, down) with across x width : down x height = 4 : 3.
    int64_t across = 4 * int64_t(imageHeight), down = 3 * int64_t(imageWidth);
    int64_t common = std::gcd(across, down);
    across /= common;
    down /= common;
    int64_t times = std::min(areaWidth / (across * imageWidth), areaHeight / (down * imageHeight));
    if (times < 1)
        return fittedPlace(areaWidth, areaHeight);
    int width = int(times * across * imageWidth), height = int(times * down * imageHeight);
    return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

} // namespace kav::launcher
