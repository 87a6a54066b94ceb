// One-pass quantizer: level choice, colour map and index tables, the checks, the row
// collector, and mapping with and without dithering against a computation of the steps
// written here.
#include <string>
#include <vector>

#include "pc/bios/vesa.h"
#include "tests/viewer/viewer_machine.h"
#include "viewer/colour_convert.h"
#include "viewer/display_output.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_description.h"
#include "viewer/quantize_one_pass.h"
#include "viewer/quantizer.h"
#include "viewer/viewer_settings.h"

namespace {

using namespace viewer;

class OnePass : public viewer_test::ViewerMachine {
  protected:
    void SetUp() override {
        ViewerMachine::SetUp();
        initMemoryManager();
        settings = ViewerSettings{};
        settings.modeNumber = 9;
        settings.displayClass = DisplayTwoFiftySix;
        settings.quantizeColours = 1;
        messageRow = 0;
        mousePresent = false;
        buildRangeLimitTable();
    }
    void TearDown() override {
        release_all();
        ViewerMachine::TearDown();
    }

    // The decoder set-up of a quantized picture, colour or grey.
    static void setUpPicture(uint16_t desired, bool grey, bool dither) {
        settings.desiredColours = desired;
        settings.useDithering = dither ? 3 : 0;
        settings.greyscale = grey ? 1 : 0;
        settings.outColourSpace = grey ? ColourGreyscale : ColourRgb;
        settings.inColourSpace = ColourYCbCr;
        selectColourConverter();
        if (grey)
            settings.inColourSpace = ColourGreyscale;
        selectOnePass();
    }
};

struct LevelCase {
    uint16_t components, desired;
    bool colour;
    std::vector<uint16_t> levels;
};

TEST_F(OnePass, LevelsPerComponent) {
    const LevelCase cases[] = {
        {3, 16, true, {2, 4, 2}},
        {3, 256, true, {8, 8, 4}},
        {1, 4, false, {4}},
        {1, 16, false, {16}},
        {1, 256, false, {256}},
        {3, 8, true, {2, 2, 2}},
        // r = 4; start (4, 5, 2) = 40; blue 3 (60), green 6 (72), red 5 (90); then none fits.
        {3, 100, true, {5, 6, 3}},
        // Grey rule with three components: r = 2 (8); red 3 (12) fits, green 4 (16) not.
        {3, 15, false, {3, 2, 2}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.components << " components, " << c.desired);
        uint16_t levels[4] = {};
        const uint16_t total = chooseOnePassLevels(c.components, c.desired, c.colour, levels);
        uint16_t product = 1;
        for (uint16_t i = 0; i < c.components; ++i) {
            EXPECT_EQ(levels[i], c.levels[i]) << "component " << i;
            product = uint16_t(product * c.levels[i]);
        }
        EXPECT_EQ(total, product);
    }
}

// The level values of component c in colour-number order (one entry per block).
std::vector<int> levelValues(uint16_t c, uint16_t blockSize) {
    std::vector<int> values;
    for (uint16_t j = 0; j < onePassLevels[c]; ++j)
        values.push_back(onePassColourMap[c][j * blockSize]);
    return values;
}

TEST_F(OnePass, ColourCubesHaveEvenlySpacedLevels) {
    setUpPicture(16, false, false);
    onePassStart(8, 1);
    EXPECT_EQ(onePassColours, 16);
    EXPECT_EQ(levelValues(0, 8), (std::vector<int>{0, 255}));
    EXPECT_EQ(levelValues(1, 2), (std::vector<int>{0, 85, 170, 255}));
    EXPECT_EQ(levelValues(2, 1), (std::vector<int>{0, 255}));
    // Colour 13 = red 1, green 2, blue 1: the last component varies fastest.
    EXPECT_EQ(onePassColourMap[0][13], 255);
    EXPECT_EQ(onePassColourMap[1][13], 170);
    EXPECT_EQ(onePassColourMap[2][13], 255);
    release_all();

    setUpPicture(256, false, false);
    onePassStart(8, 1);
    EXPECT_EQ(onePassColours, 256);
    const std::vector<int> eight{0, 36, 73, 109, 146, 182, 219, 255};
    EXPECT_EQ(levelValues(0, 32), eight);
    EXPECT_EQ(levelValues(1, 4), eight);
    EXPECT_EQ(levelValues(2, 1), (std::vector<int>{0, 85, 170, 255}));
    // Index tables: a sample takes the level whose upper bound it does not pass.
    EXPECT_EQ(colourIndexTable[2][42], 0);
    EXPECT_EQ(colourIndexTable[2][43], 0); // bound (255 + 3) div 6 = 43
    EXPECT_EQ(colourIndexTable[2][44], 1);
    EXPECT_EQ(colourIndexTable[0][255], 7 * 32);
}

TEST_F(OnePass, ChecksEndTheRunWithTheirMessages) {
    struct Case {
        uint16_t components, desired;
        const char* shown;
    };
    const Case cases[] = {
        {3, 7, "Cannot quantize to fewer than 8 colours"},
        {1, 1, "Cannot quantize to fewer than 2 colours"},
        {3, 257, "Cannot request more than 256 quantized colours"},
        {5, 16, "Cannot quantize more than 4 colour components"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        queueKey();
        uint16_t levels[4];
        EXPECT_EQ(runToEnd([&] { chooseOnePassLevels(c.components, c.desired, true, levels); }),
                  10);
        EXPECT_EQ(screenRow(0), c.shown);
    }
    // The same check through the start of a picture.
    setUpPicture(7, false, true);
    queueKey();
    EXPECT_EQ(runToEnd([] { onePassStart(8, 8); }), 10);
    EXPECT_EQ(screenRow(0), "Cannot quantize to fewer than 8 colours");
}

// The row collector splits blue, green, red rows into the planes and hands over every 16
// rows and the rest at the end.
std::vector<uint16_t> handedOver;
std::vector<int> firstRedOfGroup;
bool finishedAborted = false;

TEST_F(OnePass, RowCollectorSplitsRowsAndHandsOverGroups) {
    uint8_t red[16][4], green[16][4], blue[16][4];
    handedOver.clear();
    firstRedOfGroup.clear();
    quantizer.start = [](uint16_t, uint16_t) {};
    quantizer.colourQuantize = [](uint16_t rows) {
        handedOver.push_back(rows);
        firstRedOfGroup.push_back(groupPlanes[0][0][0]);
    };
    quantizer.finish = [](bool aborted) { finishedAborted = aborted; };
    static uint8_t* rows[3][16];
    for (int r = 0; r < 16; ++r) {
        rows[0][r] = red[r];
        rows[1][r] = green[r];
        rows[2][r] = blue[r];
    }
    for (int c = 0; c < 3; ++c)
        groupPlanes[c] = rows[c];

    startQuantizer(3, 20);
    for (int row = 0; row < 20; ++row) {
        const uint8_t bgr[9] = {uint8_t(row), 1, 2, 3, 4, 5, 6, 7, uint8_t(100 + row)};
        quantizeRow(bgr);
        if (row == 0) {
            EXPECT_EQ(blue[0][0], 0);
            EXPECT_EQ(green[0][0], 1);
            EXPECT_EQ(red[0][0], 2);
            EXPECT_EQ(blue[0][1], 3);
            EXPECT_EQ(red[0][2], 100);
        }
    }
    EXPECT_EQ(handedOver, (std::vector<uint16_t>{16}));
    finishQuantizer(true);
    EXPECT_EQ(handedOver, (std::vector<uint16_t>{16, 4}));
    EXPECT_EQ(firstRedOfGroup, (std::vector<int>{2, 2}));
    EXPECT_EQ(red[3][2], 119); // row 19 is the fourth row of the second group
    EXPECT_TRUE(finishedAborted);
}

// Rows of every width up to a few wide steps and beyond, split sixteen or eight pixels at a
// time where the machine can (with or without the helpers' stores) and the rest one by one:
// each plane takes its samples and nothing past the row's end.
TEST_F(OnePass, RowCollectorSplitsRowsOfEveryWidth) {
    quantizer.start = [](uint16_t, uint16_t) {};
    quantizer.colourQuantize = [](uint16_t) {};
    quantizer.finish = [](bool) {};
    std::vector<uint16_t> widths;
    for (uint16_t w = 1; w <= 70; ++w)
        widths.push_back(w);
    widths.push_back(1003);
    for (const bool helpers : {false, true}) {
        quantizer.planesGoToHelpers = helpers;
        for (const uint16_t width : widths) {
            SCOPED_TRACE(std::to_string(width) + (helpers ? ", to helpers" : ""));
            std::vector<uint8_t> planes[3];
            static uint8_t* rows[3][16];
            for (int c = 0; c < 3; ++c) {
                planes[c].assign(size_t(width + 16) * 16, 0xEE);
                for (int r = 0; r < 16; ++r)
                    rows[c][r] = planes[c].data() + size_t(r) * (width + 16);
                groupPlanes[c] = rows[c];
            }
            std::vector<uint8_t> bgr(3 * size_t(width));
            for (size_t i = 0; i < bgr.size(); ++i)
                bgr[i] = uint8_t(i * 37 + width);
            startQuantizer(width, 1);
            quantizeRow(bgr.data());
            finishQuantizer(false);
            for (uint16_t x = 0; x < width + 16; ++x) {
                const bool inside = x < width;
                ASSERT_EQ(rows[0][0][x], inside ? bgr[3 * x + 2] : 0xEE) << x;
                ASSERT_EQ(rows[1][0][x], inside ? bgr[3 * x + 1] : 0xEE) << x;
                ASSERT_EQ(rows[2][0][x], inside ? bgr[3 * x] : 0xEE) << x;
            }
        }
    }
    quantizer.planesGoToHelpers = false;
}

// The steps written out once more over a whole picture: a level per component by the
// upper bounds, and Floyd-Steinberg with a full error array per component, rows
// alternating from left to right.
int levelOf(int v, int n) {
    int j = 0;
    while (v > ((2 * j + 1) * 255 + (n - 1)) / (2 * (n - 1)))
        ++j;
    return j;
}
int valueOf(int j, int n) {
    return (255 * j + (n - 1) / 2) / (n - 1);
}

using Picture = std::vector<std::vector<std::vector<uint8_t>>>; // [component][y][x]

std::vector<std::vector<int>> referenceIndices(const Picture& picture,
                                               const std::vector<int>& levels, bool dither) {
    const int height = int(picture[0].size()), width = int(picture[0][0].size());
    std::vector<std::vector<int>> indices(height, std::vector<int>(width, 0));
    int block = 1;
    for (int n : levels)
        block *= n;
    for (size_t c = 0; c < levels.size(); ++c) {
        const int n = levels[c];
        block /= n;
        std::vector<std::vector<int>> error(height + 1, std::vector<int>(width + 2, 0));
        for (int y = 0; y < height; ++y) {
            const int step = y % 2 == 0 ? 1 : -1;
            for (int k = 0; k < width; ++k) {
                const int x = step == 1 ? k : width - 1 - k;
                int v = picture[c][y][x];
                if (dither)
                    v = std::clamp(v + ((error[y][x + 1] + 8) >> 4), 0, 255);
                const int j = levelOf(v, n);
                indices[y][x] += j * block;
                const int e = v - valueOf(j, n);
                error[y][x + 1 + step] += 7 * e;
                error[y + 1][x + 1 - step] += 3 * e;
                error[y + 1][x + 1] += 5 * e;
                error[y + 1][x + 1 + step] += e;
            }
        }
    }
    return indices;
}

// Ramps with a little noise, so that both levels and dithering are exercised.
Picture testPicture(int width, int height) {
    Picture picture(3, std::vector<std::vector<uint8_t>>(height, std::vector<uint8_t>(width)));
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245 + 12345;
                const int noise = int(seed >> 16) % 21 - 10;
                const int ramp = (x * 7 + y * 5 + c * 80) % 256;
                picture[c][y][x] = uint8_t(std::clamp(ramp + noise, 0, 255));
            }
        }
    }
    return picture;
}

TEST_F(OnePass, MappedIndicesMatchTheSteps) {
    struct Case {
        uint16_t desired;
        bool grey, dither;
        std::vector<int> levels;
    };
    const Case cases[] = {
        {16, false, false, {2, 4, 2}}, {16, false, true, {2, 4, 2}}, {256, false, false, {8, 8, 4}},
        {256, false, true, {8, 8, 4}}, {4, true, false, {4}},        {4, true, true, {4}},
        {16, true, true, {16}},
    };
    // One column more than 32 and one row more than 16: the planes must hold the last.
    const int width = 33, height = 17;
    const Picture picture = testPicture(width, height);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desired << (c.grey ? " grey" : " colour")
                                        << (c.dither ? " dithered" : ""));
        setUpPicture(c.desired, c.grey, c.dither);
        onePassStart(width, height);
        // Grey output takes the red component.
        const Picture used = c.grey ? Picture{picture[0]} : picture;
        const auto expected = referenceIndices(used, c.levels, c.dither);
        for (int first = 0; first < height; first += 16) {
            const int rows = std::min(16, height - first);
            for (int r = 0; r < rows; ++r)
                for (int comp = 0; comp < 3; ++comp)
                    for (int x = 0; x < width; ++x)
                        groupPlanes[comp][r][x] = picture[comp][first + r][x];
            mapOnePassGroup(uint16_t(rows));
            for (int r = 0; r < rows; ++r)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(onePassOutput[r][x], expected[first + r][x])
                        << "row " << first + r << ", column " << x;
        }
        release_all();
    }
}

// The colour numbers of mode 9 (640 x 480, 256 colours, one byte a pixel from 0, 0).
int screenIndex(int x, int y) {
    return pc::machine().video[size_t(y) * pc::vesa::bytesPerScanLine(0x101) + size_t(x)];
}

// A picture of `height` rows through the row collector and the display output of mode 9;
// `delivered` rows are decoded before decoding ends (by Esc when fewer than all).
void showInModeNine(const Picture& picture, int delivered) {
    const int width = int(picture[0][0].size()), height = int(picture[0].size());
    ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
    viewer::picture.width = uint32_t(width);
    viewer::picture.height = uint32_t(height);
    startOutput();
    output.greyQuantized = settings.greyscale != 0;
    startQuantizer(uint16_t(width), uint16_t(height));
    for (int y = 0; y < delivered; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x)
            row.insert(row.end(), {picture[2][y][x], picture[1][y][x], picture[0][y][x]});
        quantizeRow(row.data());
    }
    finishQuantizer(delivered < height);
}

TEST_F(OnePass, DitheredGroupsReachTheScreenInOrder) {
    // Seven groups and an odd last one, so that the plane sets and the places of the groups
    // on the helper threads are each taken over more than once; and pictures ended by Esc
    // in the middle of a group, whose rows below stay as the screen was.
    struct Case {
        uint16_t desired;
        bool grey;
        int delivered;
        std::vector<int> levels;
    };
    const Case cases[] = {
        {256, false, 117, {8, 8, 4}}, {16, false, 117, {2, 4, 2}}, {16, true, 117, {16}},
        {256, false, 41, {8, 8, 4}},  {256, true, 5, {256}},
    };
    const int width = 37, height = 117;
    const Picture picture = testPicture(width, height);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desired << (c.grey ? " grey" : " colour") << ", "
                                        << c.delivered << " rows");
        setUpPicture(c.desired, c.grey, true);
        showInModeNine(picture, c.delivered);
        const Picture used = c.grey ? Picture{picture[0]} : picture;
        const auto expected = referenceIndices(used, c.levels, true);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int index = expected[size_t(y)][size_t(x)];
                const int shown = c.grey ? output.greyLevel[index] : index;
                ASSERT_EQ(screenIndex(x, y), y < c.delivered ? shown : 0)
                    << "row " << y << ", column " << x;
            }
        }
        release_all();
    }
}

TEST_F(OnePass, APictureAfterAnErrorExitWithGroupsOnTheHelpersIsWhole) {
    // The first picture ends through errorExit with groups still being mapped; the next
    // one starts afresh and shows every row.
    const int width = 37, height = 117;
    const Picture picture = testPicture(width, height);
    setUpPicture(256, false, true);
    const int exitCode = runToEnd([&] {
        ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
        viewer::picture.width = width;
        viewer::picture.height = height;
        startOutput();
        startQuantizer(width, height);
        std::vector<uint8_t> row(3 * width, 200);
        for (int y = 0; y < 56; ++y)
            quantizeRow(row.data());
        queueKey(); // the key errorExit waits for
        errorExit("Stopped");
    });
    ASSERT_EQ(exitCode, 10);
    initMemoryManager();
    buildRangeLimitTable();
    setUpPicture(256, false, true);
    showInModeNine(picture, height);
    const auto expected = referenceIndices(picture, {8, 8, 4}, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(screenIndex(x, y), expected[size_t(y)][size_t(x)])
                << "row " << y << ", column " << x;
}

} // namespace
