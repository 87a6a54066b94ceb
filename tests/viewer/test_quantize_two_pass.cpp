// Two-pass quantizer: the checks, the histogram, median cut, the inverse colour map
// against a brute-force search, and mapping with and without dithering.
#include <array>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <vector>

#include "launcher/front_end/render.h"
#include "pc/bios/bios.h"
#include "pc/bios/vesa.h"
#include "tests/viewer/viewer_machine.h"
#include "viewer/colour_convert.h"
#include "viewer/display_output.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_description.h"
#include "viewer/quantize_helpers.h"
#include "viewer/quantize_two_pass.h"
#include "viewer/quantizer.h"
#include "viewer/viewer_settings.h"

namespace {

using namespace viewer;
using Rgb = std::array<int, 3>;
using Picture = std::function<Rgb(int x, int y)>;

class TwoPass : public viewer_test::ViewerMachine {
  protected:
    void SetUp() override {
        ViewerMachine::SetUp();
        initMemoryManager();
        settings = ViewerSettings{};
        settings.modeNumber = 9;
        settings.displayClass = DisplayTwoFiftySix;
        settings.quantizeColours = 1;
        settings.outColourSpace = ColourRgb;
        messageRow = 0;
        mousePresent = false;
        buildRangeLimitTable();
    }
    void TearDown() override {
        release_all();
        ViewerMachine::TearDown();
    }

    // The first pass over a picture: stored and counted group by group.
    void firstPass(int pictureWidth, int pictureHeight, const Picture& pictureColours,
                   uint16_t desired, bool dither) {
        width = pictureWidth;
        height = pictureHeight;
        picture = pictureColours;
        settings.desiredColours = desired;
        settings.useDithering = dither ? 3 : 0;
        selectTwoPass();
        twoPassStart(uint16_t(width), uint16_t(height));
        for (int first = 0; first < height; first += 16) {
            const int rows = std::min(16, height - first);
            for (int r = 0; r < rows; ++r) {
                for (int x = 0; x < width; ++x) {
                    const Rgb colour = picture(x, first + r);
                    for (int c = 0; c < 3; ++c)
                        groupPlanes[c][r][x] = uint8_t(colour[c]);
                }
            }
            prescan(uint16_t(rows));
        }
        awaitHelpers(); // groups may be counted on a helper thread
    }

    // The second pass without the display: every group mapped, the indices collected.
    std::vector<std::vector<int>> secondPass() {
        clearHistogram();
        std::vector<std::vector<int>> indices;
        for (int first = 0; first < height; first += 16) {
            const int rows = std::min(16, height - first);
            mapTwoPassGroup(first, uint16_t(rows));
            for (int r = 0; r < rows; ++r)
                indices.emplace_back(twoPassOutput[r], twoPassOutput[r] + width);
        }
        return indices;
    }

    static Rgb mapColour(int index) {
        return {twoPassColourMap[0][index], twoPassColourMap[1][index], twoPassColourMap[2][index]};
    }

    // The nearest map colour to a point by the quantizer's distance, the first on ties.
    static int nearestColour(int red, int green, int blue) {
        int best = 0;
        long bestDistance = -1;
        for (int i = 0; i < twoPassColours; ++i) {
            const Rgb m = mapColour(i);
            const long d = 4L * (red - m[0]) * (red - m[0]) + long(green - m[1]) * (green - m[1]) +
                           long(blue - m[2]) * (blue - m[2]);
            if (bestDistance < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        return best;
    }
    // The centre of the histogram cell of a colour.
    static Rgb cellCentre(int red, int green, int blue) {
        return {(red >> 2) * 4 + 2, (green >> 3) * 8 + 4, (blue >> 3) * 8 + 4};
    }

    int width = 0, height = 0;
    Picture picture;
};

uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1103515245 + 12345;
    return seed >> 8;
}

// A smooth scene with noise, as a scanned photograph has.
Rgb photograph(int x, int y) {
    uint32_t seed = uint32_t(x * 7919 + y * 104729);
    const int noise = int(nextRandom(seed) % 25) - 12;
    return {std::clamp(x * 255 / 159 + noise, 0, 255), std::clamp(y * 255 / 119 - noise, 0, 255),
            std::clamp((x + y) * 255 / 278 + noise / 2, 0, 255)};
}

TEST_F(TwoPass, ChecksEndTheRunWithTheirMessages) {
    struct Case {
        uint16_t desired, inColourSpace;
        const char* shown;
    };
    const Case cases[] = {
        {1, ColourYCbCr, "Cannot request less than 8 quantized colours"},
        {257, ColourYCbCr, "Cannot request more than 256 quantized colours"},
        {256, ColourGreyscale, "2-pass quantization only handles YCbCr input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        settings.desiredColours = c.desired;
        settings.inColourSpace = c.inColourSpace;
        queueKey();
        EXPECT_EQ(runToEnd([] {
                      selectTwoPass();
                      twoPassStart(16, 16);
                  }),
                  10);
        EXPECT_EQ(screenRow(0), c.shown);
    }
}

TEST_F(TwoPass, HistogramCountsStopAtTheTop) {
    // 257 rows of 256 pixels of one colour: 65792 pixels in one cell.
    firstPass(
        256, 257,
        [](int, int) {
            return Rgb{100, 50, 200};
        },
        16, false);
    EXPECT_EQ(histogram[100 >> 2][(50 >> 3) * 32 + (200 >> 3)], 65535);
    EXPECT_EQ(histogram[0][0], 0);
}

TEST_F(TwoPass, FewerColoursThanAskedGivesOnlyThose) {
    const std::vector<Rgb> colours{
        {0, 0, 0}, {255, 255, 255}, {200, 30, 30}, {20, 180, 60}, {90, 90, 250}};
    firstPass(
        48, 40, [&](int x, int y) { return colours[(x / 5 + y / 3) % 5]; }, 256, false);
    ASSERT_EQ(selectColours(256), 5);
    // Each box is one cell, whose colour is the cell's centre.
    std::set<Rgb> expected, chosen;
    for (const Rgb& c : colours)
        expected.insert(cellCentre(c[0], c[1], c[2]));
    for (int i = 0; i < twoPassColours; ++i)
        chosen.insert(mapColour(i));
    EXPECT_EQ(chosen, expected);
    const auto indices = secondPass();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = picture(x, y);
            ASSERT_EQ(mapColour(indices[y][x]), cellCentre(c[0], c[1], c[2]));
        }
}

TEST_F(TwoPass, PhotographInTwoHundredFiftySixColours) {
    firstPass(160, 120, photograph, 256, false);
    EXPECT_EQ(selectColours(256), 256);
    std::set<Rgb> distinct;
    for (int i = 0; i < 256; ++i)
        distinct.insert(mapColour(i));
    EXPECT_GT(distinct.size(), 250u); // boxes of neighbouring cells may share a mean
}

TEST_F(TwoPass, MedianCutSplitsByCountThenBySizeAndWeighsTheCells) {
    settings.desiredColours = 4;
    settings.useDithering = 0;
    selectTwoPass();
    twoPassStart(16, 16);
    // Red cells 0 to 3 close together and 40 and 63 far apart, all at green 0, blue 0.
    const std::pair<int, uint16_t> cells[] = {{0, 1}, {1, 2}, {2, 1}, {3, 1}, {40, 5}, {63, 9}};
    for (const auto& [red, count] : cells)
        histogram[red][0] = count;
    ASSERT_EQ(selectColours(4), 4);
    // First split at the middle of 0..63: 0..3 and 40..63. The next by colour count (4
    // cells against 2): 0..1 and 2..3. The last, with 3 x 2 > 4, by size: 40 and 63.
    // Each box's colour is the count-weighted mean of its cell centres, rounded.
    const std::vector<Rgb> expected{{(2 * 1 + 6 * 2 + 1) / 3, 4, 4}, // 0..1
                                    {162, 4, 4},                     // 40
                                    {(10 + 14 + 1) / 2, 4, 4},       // 2..3
                                    {254, 4, 4}};                    // 63
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mapColour(i), expected[i]) << "colour " << i;
}

TEST_F(TwoPass, EqualSidesSplitOnTheEarlierAxis) {
    struct Case {
        std::array<int, 3> a, b, c; // cells (red, green, blue), one count each
        std::vector<Rgb> colours;
    };
    const Case cases[] = {
        // Red and green both 8 cells long: red is cut, so a and c stay together.
        {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {{2, 36, 4}, {34, 4, 4}}},
        // Green and blue both 8 long: green is cut, so a and c stay together.
        {{0, 0, 0}, {0, 8, 0}, {0, 0, 8}, {{2, 4, 36}, {2, 68, 4}}},
    };
    for (const Case& c : cases) {
        settings.desiredColours = 2;
        settings.useDithering = 0;
        selectTwoPass();
        twoPassStart(16, 16);
        for (const auto& cell : {c.a, c.b, c.c})
            histogram[cell[0]][cell[1] * 32 + cell[2]] = 1;
        ASSERT_EQ(selectColours(2), 2);
        EXPECT_EQ(mapColour(0), c.colours[0]);
        EXPECT_EQ(mapColour(1), c.colours[1]);
        release_all();
    }
}

TEST_F(TwoPass, InverseMapIsTheNearestColourOfEveryCellTouched) {
    uint32_t seed = 99;
    std::vector<Rgb> palette;
    for (int i = 0; i < 300; ++i)
        palette.push_back(Rgb{int(nextRandom(seed) % 256), int(nextRandom(seed) % 256),
                              int(nextRandom(seed) % 256)});
    firstPass(
        64, 40, [&](int x, int y) { return palette[(x * 31 + y * 17) % 300]; }, 32, false);
    ASSERT_EQ(selectColours(32), 32);
    const auto indices = secondPass();
    int touched = 0;
    for (int r = 0; r < 64; ++r)
        for (int g = 0; g < 32; ++g)
            for (int b = 0; b < 32; ++b) {
                const uint16_t cell = histogram[r][g * 32 + b];
                if (cell == 0)
                    continue;
                ++touched;
                ASSERT_EQ(cell - 1, nearestColour(4 * r + 2, 8 * g + 4, 8 * b + 4))
                    << "cell " << r << " " << g << " " << b;
            }
    EXPECT_GE(touched, 300 - 10); // whole update boxes get filled
    // The same colour maps to the same index everywhere.
    std::map<Rgb, int> indexOf;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = picture(x, y);
            const auto [entry, fresh] = indexOf.emplace(c, indices[y][x]);
            ASSERT_EQ(entry->second, indices[y][x]) << x << "," << y;
            const Rgb centre = cellCentre(c[0], c[1], c[2]);
            ASSERT_EQ(indices[y][x], nearestColour(centre[0], centre[1], centre[2]));
        }
}

TEST_F(TwoPass, FlatColourBetweenTwoMapColoursDithersIntoBoth) {
    // Black, white and a flat grey band; two colours: black with grey, and white.
    const Rgb grey{96, 96, 96};
    const Picture bands = [&](int, int y) {
        return y < 16 ? Rgb{0, 0, 0} : y < 32 ? Rgb{255, 255, 255} : grey;
    };
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dithered" : "not dithered");
        firstPass(40, 64, bands, 2, dither);
        ASSERT_EQ(selectColours(2), 2);
        for (int c = 0; c < 3; ++c) {
            ASSERT_LT(std::min(mapColour(0)[c], mapColour(1)[c]), grey[c]);
            ASSERT_GT(std::max(mapColour(0)[c], mapColour(1)[c]), grey[c]);
        }
        const auto indices = secondPass();
        std::set<int> inBand;
        for (int y = 36; y < 64; ++y)
            inBand.insert(indices[y].begin(), indices[y].end());
        EXPECT_EQ(inBand.size(), dither ? 2u : 1u);
        release_all();
    }
}

// Full-range noise: the corrected values leave 0..255 often and are limited.
Rgb saturatedNoise(int x, int y) {
    uint32_t seed = uint32_t(x * 48271 + y * 69621 + 1);
    const auto extreme = [&] {
        return nextRandom(seed) % 3 == 0 ? 0 : 255 - int(nextRandom(seed) % 40);
    };
    return {extreme(), extreme(), int(nextRandom(seed) % 256)};
}

TEST_F(TwoPass, DitheringSpreadsErrorsAsTheFilterSays) {
    struct Case {
        const char* name;
        int width, height;
        Picture colours;
        uint16_t desired;
    };
    const Case cases[] = {
        {"photograph", 45, 37, photograph, 16},
        {"saturated noise", 33, 20, saturatedNoise, 8},
        {"one column", 1, 40, saturatedNoise, 4},
        {"two columns", 2, 17, photograph, 5},
        {"flat", 19, 9,
         [](int, int) {
             return Rgb{200, 13, 131};
         },
         3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        release_all();
        initMemoryManager();
        buildRangeLimitTable();
        firstPass(test.width, test.height, test.colours, test.desired, true);
        selectColours(test.desired);
        const auto indices = secondPass();

        // Serpentine Floyd-Steinberg with a full error array; a value picks the nearest map
        // colour of its cell's centre.
        std::vector<std::vector<Rgb>> error(height + 1, std::vector<Rgb>(width + 2, Rgb{}));
        for (int y = 0; y < height; ++y) {
            const int step = y % 2 == 0 ? 1 : -1;
            for (int k = 0; k < width; ++k) {
                const int x = step == 1 ? k : width - 1 - k;
                const Rgb sample = picture(x, y);
                Rgb value;
                for (int c = 0; c < 3; ++c)
                    value[c] = std::clamp(sample[c] + ((error[y][x + 1][c] + 8) >> 4), 0, 255);
                const Rgb centre = cellCentre(value[0], value[1], value[2]);
                const int index = nearestColour(centre[0], centre[1], centre[2]);
                ASSERT_EQ(indices[y][x], index) << "row " << y << ", column " << x;
                for (int c = 0; c < 3; ++c) {
                    const int e = value[c] - mapColour(index)[c];
                    error[y][x + 1 + step][c] += 7 * e;
                    error[y + 1][x + 1 - step][c] += 3 * e;
                    error[y + 1][x + 1][c] += 5 * e;
                    error[y + 1][x + 1 + step][c] += e;
                }
            }
        }
    }
}

TEST_F(TwoPass, EscDuringTheSecondPassLeavesTheUpperPartOnTheScreen) {
    // Mode 9: 640 x 480 in 256 colours (VESA 101h); a 40 x 64 picture of red and blue
    // stripes.
    settings.modeNumber = 9;
    settings.desiredColours = 256;
    settings.useDithering = 0;
    ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
    const int pictureWidth = 40, pictureHeight = 64;
    viewer::picture.width = pictureWidth;
    viewer::picture.height = pictureHeight;
    startOutput();
    selectTwoPass();
    startQuantizer(pictureWidth, pictureHeight);
    const auto stripe = [](int x) { return x % 3 == 0; }; // blue, else red
    for (int y = 0; y < pictureHeight; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < pictureWidth; ++x) {
            const bool blue = stripe(x);
            row.insert(row.end(), {uint8_t(blue ? 255 : 0), 0, uint8_t(blue ? 0 : 255)});
        }
        quantizeRow(row.data());
    }
    // A key is looked at before each group: two others are dropped, Esc ends the pass.
    queueKey(0x1E, 'a');
    queueKey(0x30, 'b');
    queueKey(0x01, 27);
    finishQuantizer(false);
    ASSERT_EQ(twoPassColours, 2);
    EXPECT_EQ(output.sourceRow, 32u);
    uint16_t key = 0;
    EXPECT_FALSE(pc::bios::peekKey(key));

    // The upper two groups show the stripes; below them the screen keeps index 0, which is
    // the colour of the first box everywhere.
    const pc::Image screen = pc::render(pc::machine());
    ASSERT_GT(screen.width, 0);
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = &screen.rgb[size_t(y * screen.width + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    };
    const Rgb first = pixel(0, 40);
    for (int y = 0; y < pictureHeight; ++y) {
        for (int x = 0; x < pictureWidth; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (y >= 32) {
                ASSERT_EQ(pixel(x, y), first);
                continue;
            }
            const Rgb shown = pixel(x, y);
            ASSERT_LT(shown[1], 16);              // a box colour is a cell centre: green 4
            ASSERT_EQ(shown[2] > 128, stripe(x)); // blue stripes
            ASSERT_EQ(shown[0] > 128, !stripe(x));
        }
    }
}

// Shows a picture through the display output of mode 9 with the two-pass quantizer;
// `deliveredRows` rows are decoded before decoding ends.
void showInModeNine(int pictureWidth, int pictureHeight, int deliveredRows,
                    const Picture& colours) {
    settings.modeNumber = 9;
    settings.desiredColours = 256;
    settings.useDithering = 0;
    ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
    viewer::picture.width = pictureWidth;
    viewer::picture.height = pictureHeight;
    startOutput();
    selectTwoPass();
    startQuantizer(uint16_t(pictureWidth), uint16_t(pictureHeight));
    for (int y = 0; y < deliveredRows; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < pictureWidth; ++x) {
            const Rgb c = colours(x, y);
            row.insert(row.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
        }
        quantizeRow(row.data());
    }
    finishQuantizer(false);
}

TEST_F(TwoPass, TheLastColumnAndRowPastAMultipleOfSixteenAreKept) {
    // 33 x 17: the stored picture must be 48 x 32, not 32 x 16.
    const Picture corner = [](int x, int y) {
        return x == 32 ? Rgb{255, 0, 0} : y == 16 ? Rgb{0, 0, 255} : Rgb{0, 255, 0};
    };
    showInModeNine(33, 17, 17, corner);
    ASSERT_EQ(output.sourceRow, 17u);
    const pc::Image screen = pc::render(pc::machine());
    ASSERT_GT(screen.width, 0);
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = &screen.rgb[size_t(y * screen.width + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_GT(pixel(32, 3)[0], 200);
    EXPECT_GT(pixel(5, 16)[2], 200);
    EXPECT_GT(pixel(5, 3)[1], 200);
}

TEST_F(TwoPass, ATruncatedPictureShowsOnlyTheRowsDecoded) {
    // 20 of 64 rows arrive: the second pass maps those 20, not the stored rows never written.
    showInModeNine(16, 64, 20, [](int x, int) { return Rgb{x * 16, 100, 50}; });
    EXPECT_EQ(output.sourceRow, 20u);
}

TEST_F(TwoPass, AWidePictureInGroupsOfOneRowIsGatheredAfterDecoding) {
    // 12,000 pixels: (12000 + 2) cells x 3 components x 2 bytes is more than a 64K block
    // holds, and base memory holds only groups of one row. The histogram and the mapping
    // rows come after the last row; the two flat halves on the screen show their own
    // colours as the centres of their histogram cells.
    setRowGroupRows(1);
    settings.modeNumber = 9;
    settings.desiredColours = 256;
    settings.useDithering = 3;
    ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
    const int pictureWidth = 12000, pictureHeight = 4;
    viewer::picture.width = pictureWidth;
    viewer::picture.height = pictureHeight;
    startOutput();
    selectTwoPass();
    startQuantizer(pictureWidth, pictureHeight);
    const Rgb left{200, 40, 90}, right{20, 180, 240};
    for (int y = 0; y < pictureHeight; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < pictureWidth; ++x) {
            const Rgb& c = x < 320 ? left : right;
            row.insert(row.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
        }
        quantizeRow(row.data());
    }
    EXPECT_EQ(histogram[0], nullptr); // nothing counted while decoding
    finishQuantizer(false);
    EXPECT_EQ(output.sourceRow, 4u);

    const pc::Image screen = pc::render(pc::machine());
    ASSERT_GT(screen.width, 0);
    for (int half = 0; half < 2; ++half) {
        const Rgb& colour = half == 0 ? left : right;
        const Rgb wanted = cellCentre(colour[0], colour[1], colour[2]);
        for (int c = 0; c < 3; ++c) {
            long sum = 0;
            for (int y = 0; y < pictureHeight; ++y)
                for (int x = half * 320; x < (half + 1) * 320; ++x)
                    sum += screen.rgb[size_t(y * screen.width + x) * 3 + size_t(c)];
            // The screen's 6-bit palette costs up to 3.
            EXPECT_NEAR(double(sum) / (pictureHeight * 320), wanted[c], 3.0) << half << " " << c;
        }
    }
}

TEST_F(TwoPass, WhereverTheStoredPictureIsKeptTheCountsAndColoursAreTheSame) {
    // In XMS the groups are counted on a helper thread and read back in place; in EMS and
    // in a temporary file they are counted as they come and read back by transfers. A
    // 300 x 150 picture (10 groups, the last of 6 rows) of saturated noise, dithered.
    struct Result {
        std::vector<uint16_t> histogram;
        std::vector<std::vector<int>> indices;
    };
    const auto run = [&](uint32_t xmsKb, uint32_t emsKb) {
        pc::MachineOptions options;
        options.xmsKb = xmsKb;
        options.emsKb = emsKb;
        startMachine(options);
        startViewerCore();
        buildRangeLimitTable();
        firstPass(300, 150, saturatedNoise, 256, true);
        Result result;
        for (const HistogramPlane plane : histogram)
            result.histogram.insert(result.histogram.end(), plane, plane + 32 * 32);
        selectColours(256);
        result.indices = secondPass();
        release_all();
        return result;
    };
    const Result xms = run(4096, 0);
    EXPECT_EQ(temporaryFileCount(), 0);
    const Result ems = run(0, 4096);
    const Result file = run(0, 0);
    EXPECT_EQ(temporaryFileCount(), 3);
    EXPECT_EQ(std::accumulate(xms.histogram.begin(), xms.histogram.end(), 0L), 300L * 150);
    EXPECT_TRUE(xms.histogram == ems.histogram);
    EXPECT_TRUE(xms.histogram == file.histogram);
    EXPECT_TRUE(xms.indices == ems.indices);
    EXPECT_TRUE(xms.indices == file.indices);
}

TEST_F(TwoPass, TheRowCollectorTakesBlueGreenRedAndRedGreenBlueRows) {
    // 37 pixels: two runs of 16 split at once and 5 one by one. Row 0 comes as blue, green,
    // red; row 1 the same colours as red, green, blue; both must give the same planes.
    settings.desiredColours = 256;
    selectTwoPass();
    startQuantizer(37, 2);
    std::vector<uint8_t> blueGreenRed, redGreenBlue;
    for (int x = 0; x < 37; ++x) {
        const Rgb c = photograph(x * 4, x);
        blueGreenRed.insert(blueGreenRed.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
        redGreenBlue.insert(redGreenBlue.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
    }
    quantizeRow(blueGreenRed.data());
    quantizeRedGreenBlueRow(redGreenBlue.data());
    for (int x = 0; x < 37; ++x) {
        const Rgb c = photograph(x * 4, x);
        for (int row = 0; row < 2; ++row)
            for (int component = 0; component < 3; ++component)
                ASSERT_EQ(groupPlanes[component][row][x], c[size_t(component)])
                    << "row " << row << ", column " << x << ", component " << component;
    }
}

} // namespace
