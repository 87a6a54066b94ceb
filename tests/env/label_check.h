// tests/env/label_check.h — checks that a button's label picture stands on the screen.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "env/buttons.h"
#include "env/screen/drawing.h"
#include "env/screen/label_pictures.h"

namespace kav::test {

// True when the label picture of `record` stands in `shot` with its top left at (x, y).
inline ::testing::AssertionResult labelAt(const std::vector<uint8_t>& shot, int record, int x,
                                          int y) {
    const uint8_t* picture = labelPictures[record];
    int width = picture[0] | picture[1] << 8, height = picture[2] | picture[3] << 8;
    std::vector<uint8_t> pixels(size_t(width * height));
    decodeLabelPicture(picture, pixels.data());
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            if (shot[size_t((y + row) * 640 + x + column)] != pixels[size_t(row * width + column)])
                return ::testing::AssertionFailure()
                       << "label " << record << " differs at " << x + column << "," << y + row;
    return ::testing::AssertionSuccess();
}

// The label at its own button, shifted by (dx, dy): (1, 1) for a button pressed in.
inline ::testing::AssertionResult labelShown(const std::vector<uint8_t>& shot, int record, int dx,
                                             int dy) {
    const ButtonRecord& button = buttonTable[record];
    return labelAt(shot, record, button.x + button.labelDx + dx, button.y + button.labelDy + dy);
}

} // namespace kav::test
