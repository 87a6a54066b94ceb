// The row path of the viewer core on pictures no TIFF file describes: 2-bit palette rows,
// grey levels without a palette and YCbCr pixels, each shown in mode 31 (24-bit direct
// colour) from a picture description filled by hand.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/viewer/tiff_machine.h"
#include "viewer/picture_description.h"
#include "viewer/picture_rows.h"

namespace {

using namespace tiff_test;

class PictureRows : public TiffMachine {
  protected:
    // Shows `rows` (packed as putPictureRow takes them) of a picture of `width` pixels.
    void show(uint32_t width, uint16_t bits, uint16_t samples, uint16_t colourSpace,
              std::vector<std::vector<uint8_t>> rows) {
        viewer::startViewer();
        viewer::parseOptionLine(" pic.gif / /R 31 ", viewer::settings);
        setScreenMode(31);
        viewer::picture.width = width;
        viewer::picture.height = uint32_t(rows.size());
        viewer::picture.bitsPerSample = bits;
        viewer::picture.samplesPerPixel = samples;
        viewer::picture.colourSpace = colourSpace;
        ASSERT_TRUE(viewer::startPictureRows());
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), viewer::pictureRowBytes());
            EXPECT_EQ(viewer::putPictureRow(rows[r].data()), r + 1 < rows.size());
        }
        viewer::finishPictureRows();
    }
    // Red, green, blue of screen pixel (x, y) in mode 31.
    static std::vector<int> pixel(uint32_t x, uint32_t y) {
        const uint8_t* p = linear(y * 3840 + 3 * x);
        return {p[2], p[1], p[0]};
    }
};

TEST_F(PictureRows, TwoBitRowsTakeTheirColoursFromThePalette) {
    viewer::picture = viewer::PictureDescription{};
    const uint8_t colours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
    std::memcpy(viewer::picture.palette, colours, sizeof colours);
    // Five pixels 3, 2, 1, 0, 3: two bits each from the high end, the last byte padded.
    show(5, 2, 1, viewer::ColourRgb, {{0b11100100, 0b11000000}});
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(pixel(1, 0), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(3, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(4, 0), (std::vector<int>{10, 20, 30}));
}

TEST_F(PictureRows, GreyLevelsRunFromBlackToWhite) {
    viewer::picture = viewer::PictureDescription{};
    show(3, 4, 1, viewer::ColourGreyscale, {{0x0F, 0x50}});
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(1, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{85, 85, 85}));
}

TEST_F(PictureRows, YCbCrPixelsAreConvertedByTheJfifTables) {
    viewer::picture = viewer::PictureDescription{};
    show(2, 8, 3, viewer::ColourYCbCr, {{128, 128, 128, 255, 128, 255}, {0, 0, 0, 76, 85, 255}});
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{128, 128, 128})); // grey stays grey
    EXPECT_EQ(pixel(1, 0)[0], 255);                            // red clamps
    EXPECT_EQ(pixel(0, 1), (std::vector<int>{0, 135, 0}));
    EXPECT_EQ(pixel(1, 1), (std::vector<int>{254, 0, 0})); // pure red as JFIF codes it
}

// Long rows, so that the conversion's wide path (eight pixels at a time where the machine
// has it) and its tail both run: every pixel as the JFIF tables give it, the extremes of
// each sample among random ones.
TEST_F(PictureRows, LongYCbCrRowsGiveTheTablesLevelsEverywhere) {
    viewer::picture = viewer::PictureDescription{};
    const uint32_t width = 1003;
    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(3 * width));
    uint32_t seed = 7;
    for (size_t r = 0; r < rows.size(); ++r)
        for (uint32_t i = 0; i < 3 * width; ++i) {
            seed = seed * 1103515245 + 12345;
            const uint8_t extremes[4] = {0, 1, 254, 255};
            rows[r][i] = r == 2 ? extremes[(seed >> 16) % 4] : uint8_t(seed >> 16);
        }
    show(width, 8, 3, viewer::ColourYCbCr, rows);
    for (uint32_t y = 0; y < rows.size(); ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const int luma = rows[y][3 * x], cb = rows[y][3 * x + 1] - 128;
            const int cr = rows[y][3 * x + 2] - 128;
            const auto limit = [](int v) { return std::clamp(v, 0, 255); };
            const std::vector<int> expected = {
                limit(luma + ((91881 * cr + 32768) >> 16)),
                limit(luma + ((-22554 * cb + 32768 - 46802 * cr) >> 16)),
                limit(luma + ((116130 * cb + 32768) >> 16))};
            ASSERT_EQ(pixel(x, y), expected) << x << ", " << y;
        }
}

// Rows prepared from planes off the row path's thread (as the JPEG decoder does in
// stages) show as putPictureRow shows the interleaved rows: YCbCr by the tables, in the
// wide path and its tail; red, green, blue as they are. Columns beyond the screen's last
// are left interleaved and not converted, as putPictureRow leaves them.
TEST_F(PictureRows, RowsPreparedFromPlanesShowAsInterleavedRows) {
    for (const uint16_t space : {viewer::ColourYCbCr, viewer::ColourRgb}) {
        for (const uint32_t width : {1u, 13u, 1003u, 1301u}) {
            SCOPED_TRACE(std::to_string(width) + (space == viewer::ColourRgb ? " RGB" : ""));
            viewer::picture = viewer::PictureDescription{};
            viewer::startViewer();
            viewer::parseOptionLine(" pic.gif / /R 31 ", viewer::settings);
            setScreenMode(31);
            viewer::picture.width = width;
            viewer::picture.height = 2;
            viewer::picture.bitsPerSample = 8;
            viewer::picture.samplesPerPixel = 3;
            viewer::picture.colourSpace = space;
            ASSERT_TRUE(viewer::startPictureRows());
            uint32_t seed = width;
            std::vector<uint8_t> planes[2][3];
            std::vector<uint8_t> rows[2];
            for (int y = 0; y < 2; ++y) {
                for (auto& plane : planes[y])
                    for (uint32_t x = 0; x < width; ++x) {
                        seed = seed * 1103515245 + 12345;
                        plane.push_back(uint8_t(seed >> 16));
                    }
                rows[y].assign(3 * width, 0);
                viewer::preparePictureRow(planes[y][0].data(), planes[y][1].data(),
                                          planes[y][2].data(), rows[y].data(), width);
                EXPECT_EQ(viewer::putConvertedPictureRow(rows[y].data()), y == 0);
            }
            viewer::finishPictureRows();
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < width; ++x) {
                    const int first = planes[y][0][x], second = planes[y][1][x],
                              third = planes[y][2][x];
                    if (x >= 1280) {
                        const std::vector<int> raw = {rows[y][3 * x], rows[y][3 * x + 1],
                                                      rows[y][3 * x + 2]};
                        ASSERT_EQ(raw, (std::vector<int>{first, second, third})) << x;
                        continue;
                    }
                    std::vector<int> expected = {first, second, third};
                    if (space == viewer::ColourYCbCr) {
                        const auto limit = [](int v) { return std::clamp(v, 0, 255); };
                        const int cb = second - 128, cr = third - 128;
                        expected = {limit(first + ((91881 * cr + 32768) >> 16)),
                                    limit(first + ((-22554 * cb + 32768 - 46802 * cr) >> 16)),
                                    limit(first + ((116130 * cb + 32768) >> 16))};
                    }
                    ASSERT_EQ(pixel(x, y), expected) << x << ", " << y;
                }
        }
    }
}

TEST(InterleavePlanes, EveryWidthTakesItsSamplesInOrderAndWritesNoFurther) {
    for (uint32_t width = 0; width <= 50; ++width) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> planes[3];
        for (int p = 0; p < 3; ++p)
            for (uint32_t x = 0; x < width; ++x)
                planes[p].push_back(uint8_t(p * 80 + x));
        std::vector<uint8_t> row(3 * width + 8, 0xEE);
        viewer::interleavePlanes(planes[0].data(), planes[1].data(), planes[2].data(), row.data(),
                                 width);
        for (uint32_t x = 0; x < width; ++x)
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(row[3 * x + p], planes[p][x]) << x << ", " << p;
        for (uint32_t i = 3 * width; i < row.size(); ++i)
            ASSERT_EQ(row[i], 0xEE) << i;
    }
}

TEST_F(PictureRows, PackedRowBytesByLayout) {
    const struct {
        uint32_t width;
        uint16_t bits, samples;
        uint32_t bytes;
    } cases[] = {{9, 1, 1, 2}, {5, 2, 1, 2}, {3, 4, 1, 2}, {7, 8, 1, 7}, {7, 8, 3, 21}};
    for (const auto& c : cases) {
        viewer::picture.width = c.width;
        viewer::picture.bitsPerSample = c.bits;
        viewer::picture.samplesPerPixel = c.samples;
        EXPECT_EQ(viewer::pictureRowBytes(), c.bytes) << c.width << " x " << c.bits;
    }
}

} // namespace
