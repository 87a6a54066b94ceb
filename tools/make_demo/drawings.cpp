// tools/make_demo/drawings.cpp — small pictures made of gradients and shapes.
#include "tools/make_demo/drawings.h"

#include <algorithm>
#include <cmath>

namespace demo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Limits before converting, because a double outside the byte's range has no defined conversion.
// Callers rely on this and pass values below 0 or above 255; fractions are cut, so 254.9 gives
// 254.
uint8_t clampByte(double value) {
    return uint8_t(std::clamp(value, 0.0, 255.0));
}

// Hue 0..1 at full saturation and value.
std::array<uint8_t, 3> hue(double h) {
    // Each channel is a triangle wave that overshoots 0..1 and is cut flat by clampByte. For h = 0
    // the values are 2, 0 and -2, which gives pure red; for h = 1/3 they are 0, 2 and 0, pure
    // green.
    double r = std::fabs(h * 6 - 3) - 1, g = 2 - std::fabs(h * 6 - 2), b = 2 - std::fabs(h * 6 - 4);
    return {clampByte(r * 255), clampByte(g * 255), clampByte(b * 255)};
}

// There is no bounds check: x and y must lie inside the picture. Pixels are three bytes each, row
// after row from the top.
void put(RgbPicture& picture, int x, int y, double r, double g, double b) {
    size_t at = (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
    picture.rgb[at] = clampByte(r);
    picture.rgb[at + 1] = clampByte(g);
    picture.rgb[at + 2] = clampByte(b);
}

// Pixels take one byte each whatever the bit depth, and all start at index 0. The palette is left
// empty for the caller to fill.
IndexedPicture indexed(int width, int height, int bits) {
    IndexedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bitsPerPixel = bits;
    picture.pixels.assign(size_t(width) * size_t(height), 0);
    return picture;
}

RgbPicture rgb(int width, int height) {
    RgbPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(size_t(width) * size_t(height) * 3, 0);
    return picture;
}

} // namespace

RgbPicture drawSunset(int width, int height) {
    RgbPicture picture = rgb(width, height);
    int horizon = height * 3 / 5;
    // The sun's lower edge reaches below the horizon: at height 100 the horizon is row 60, the
    // centre row 48 and the radius 14. Only the sky branch draws the disc, so the horizon cuts it
    // off.
    double sunX = width * 0.62, sunY = horizon - height * 0.12, sunRadius = height * 0.14;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double r, g, b;
            if (y < horizon) {
                // Runs from 0 at the top towards 1 at the horizon. The branch is entered only with
                // horizon above 0, so the division is valid.
                double t = double(y) / horizon;
                r = 60 + 190 * t;
                g = 40 + 110 * t;
                b = 120 - 60 * t;
                double distance = std::hypot(x - sunX, y - sunY);
                if (distance < sunRadius) {
                    r = 255;
                    g = 220 - 60 * (distance / sunRadius);
                    b = 80;
                }
            } else {
                double t = double(y - horizon) / (height - horizon);
                // Adding the same ripple of up to 12 either way to all three channels changes the
                // brightness of the water and hardly its tint.
                double wave = std::sin(x * 0.08 + y * 0.9) * 12;
                r = 40 + 30 * (1 - t) + wave;
                g = 60 + 40 * (1 - t) + wave;
                b = 110 + 60 * t + wave;
                // The sun's reflection narrows from 1.2 radii at the horizon to about 0.2 at the
                // bottom. The sine depends on y alone, so it breaks the reflection into horizontal
                // streaks.
                if (std::fabs(x - sunX) < sunRadius * (1.2 - t) && std::sin(y * 1.7) > 0.3) {
                    r = 230;
                    g = 160;
                    b = 90;
                }
            }
            put(picture, x, y, r, g, b);
        }
    }
    return picture;
}

RgbPicture drawColourBars(int width, int height) {
    RgbPicture picture = rgb(width, height);
    static const uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (y < height * 2 / 3) {
                // Integer scaling gives eight equal bars: at width 320 each is 40 pixels wide, and
                // x = 100 falls in bar 2.
                const uint8_t* bar = kBars[std::min(7, x * 8 / width)];
                put(picture, x, y, bar[0], bar[1], bar[2]);
            } else {
                // Dividing by width - 1 lets the last column reach the full 255; the width must be
                // at least 2.
                double t = double(x) / (width - 1);
                // Splits the lower third into red, green and blue ramps. At height 90 they start
                // at rows 60, 70 and 80.
                int band = (y - height * 2 / 3) * 3 / (height - height * 2 / 3);
                put(picture, x, y, band == 0 ? 255 * t : 0, band == 1 ? 255 * t : 0,
                    band == 2 ? 255 * t : 0);
            }
        }
    }
    return picture;
}

IndexedPicture drawRings(int width, int height) {
    IndexedPicture picture = indexed(width, height, 8);
    for (int i = 0; i < 256; ++i)
        picture.palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double distance = std::hypot(x - width / 2.0, y - height / 2.0);
            // The rings repeat about every 57 pixels and fade with distance. The cosine part stays
            // within 28 to 228, so the ramp of up to 27 added next cannot pass 255. With the grey
            // palette, the index is the brightness.
            double level = 128 + 100 * std::cos(distance / 9.0) * std::exp(-distance / 400);
            level += 27 * double(x) / width;
            picture.pixels[size_t(y) * size_t(width) + size_t(x)] = clampByte(level);
        }
    return picture;
}

IndexedPicture drawColourWheel(int width, int height) {
    IndexedPicture picture = indexed(width, height, 8);
    // 16 greys (so that colour 0, the screen's border, is black), then 240 hues in three
    // brightness steps of 80.
    for (int i = 0; i < 16; ++i)
        picture.palette.push_back({uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)});
    for (int i = 0; i < 240; ++i) {
        std::array<uint8_t, 3> colour = hue((i % 80) / 80.0);
        // The integer division picks the step: 0.45, 0.725 or 1.0 for entries 0-79, 80-159 and
        // 160-239.
        double scale = 0.45 + 0.275 * (i / 80);
        for (uint8_t& channel : colour)
            channel = uint8_t(channel * scale);
        picture.palette.push_back(colour);
    }
    double radius = std::min(width, height) * 0.45;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double dx = x - width / 2.0, dy = y - height / 2.0;
            double distance = std::hypot(dx, dy);
            uint8_t index;
            if (distance < radius) {
                // Splits the radius into three bands, the darkest in the centre and the brightest
                // at the rim.
                int step = std::min(2, int(distance / radius * 3));
                double angle = (std::atan2(dy, dx) + kPi) / (2 * kPi);
                // An angle of exactly pi scales to 80, which would land in the next band's hues,
                // or wrap past 255 in the last one; the limit of 79 prevents that. Band 1 at half
                // a turn gives 16 + 80 + 40 = 136.
                index = uint8_t(16 + step * 80 + std::min(79, int(angle * 80)));
            } else {
                // Outside the wheel the 16 greys form vertical stripes, dark to light from left to
                // right.
                index = uint8_t(x * 16 / width);
            }
            picture.pixels[size_t(y) * size_t(width) + size_t(x)] = index;
        }
    return picture;
}

IndexedPicture drawTiles(int width, int height) {
    IndexedPicture picture = indexed(width, height, 4);
    static const uint8_t kColours[16][3] = {
        {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (const auto& colour : kColours)
        picture.palette.push_back({colour[0], colour[1], colour[2]});
    // Widths below 12 would give a tile size of 0 and a division by zero below.
    int tile = std::max(1, width / 12);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each row of tiles is shifted by 3 colours, so tiles that touch vertically differ as
            // well; column 2 of row 1 gets colour 5. The first pixel row and column of each tile
            // are then overdrawn in white as grid lines.
            int index = (x / tile + 3 * (y / tile)) % 16;
            if (x % tile == 0 || y % tile == 0)
                index = 15;
            picture.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(index);
        }
    return picture;
}

IndexedPicture drawChequer(int width, int height) {
    IndexedPicture picture = indexed(width, height, 1);
    picture.palette = {{0, 0, 0}, {255, 255, 255}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool square = ((x / 16) + (y / 16)) % 2 == 0;
            double distance = std::hypot(x - width / 2.0, y - height / 2.0);
            // Rings are 12 pixels wide, every other one counts, and they end at 0.4 of the height
            // from the centre.
            bool ring = int(distance / 12) % 2 == 0 && distance < height * 0.4;
            // The rings invert the chequer beneath them, as exactly one of the two must hold for
            // white. At the centre of a 320 by 200 picture both hold, so that pixel is black.
            picture.pixels[size_t(y) * size_t(width) + size_t(x)] = square != ring ? 1 : 0;
        }
    return picture;
}

} // namespace demo
