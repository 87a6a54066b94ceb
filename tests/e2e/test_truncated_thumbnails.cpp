// Thumbnail runs on pictures whose data ends before their last row, in every viewer: the
// old thumbnail stays as it was and no temporary file is left beside it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/view_folder.h"
#include "tests/viewer/jpeg_writer.h"
#include "tests/viewer/stb_reference.h"
#include "tools/make_demo/gif_writer.h"
#include "tools/make_demo/pcx_writer.h"
#include "tools/make_demo/tiff_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 100 x 100 picture of 256 colours: bands of grey levels with a diagonal.
demo::IndexedPicture indexedPicture() {
    demo::IndexedPicture picture;
    picture.width = picture.height = 100;
    for (int i = 0; i < 256; ++i)
        picture.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            picture.pixels.push_back(uint8_t(x == y ? 255 : (x / 10 + y / 7) * 9));
    return picture;
}

// A 100 x 100 grey TIFF with its directory in front of the pixels, as many writers lay
// it out: a cut file still has the whole directory.
Bytes greyTiff(const demo::IndexedPicture& picture) {
    Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
    const uint32_t entries[9][3] = {{256, 3, 100}, {257, 3, 100}, {258, 3, 8},
                                    {259, 3, 1},   {262, 3, 1},   {273, 4, 122},
                                    {277, 3, 1},   {278, 3, 100}, {279, 4, 10000}};
    for (const auto& entry : entries) {
        const uint32_t values[] = {entry[0], entry[1], 1, entry[2]};
        for (int i = 0; i < 4; ++i)
            for (int byte = 0; byte < (i < 2 ? 2 : 4); ++byte)
                file.push_back(uint8_t(values[i] >> (8 * byte)));
    }
    file.insert(file.end(), 4, 0); // no next directory
    file.insert(file.end(), picture.pixels.begin(), picture.pixels.end());
    return file;
}

class TruncatedThumbnails : public e2e_test::ViewFolder {
  protected:
    // Writes `picture` whole and makes its thumbnail; then the picture cut to `keep` bytes,
    // and makes it again.
    void expectOldThumbnailKept(const std::string& name, const Bytes& picture, size_t keep) {
        SCOPED_TRACE(name + " cut to " + std::to_string(keep) + " bytes");
        ASSERT_LT(keep, picture.size());
        const std::string extension = name.substr(name.size() - 3);
        const std::string thumbnail =
            name.substr(0, name.size() - 3) + (extension == "tif"   ? "tft"
                                               : extension == "gif" ? "gft"
                                               : extension == "pcx" ? "pxt"
                                                                    : "jgt");
        fs::remove(folder / thumbnail);
        writeFile(name, picture);
        ASSERT_EQ(runView("--headless --thumb " + name), 0);
        const Bytes good = readBytes(folder / thumbnail);
        ASSERT_GT(good.size(), 9u + 80u * 80u / 2u) << "the whole picture's thumbnail";

        writeFile(name, Bytes(picture.begin(), picture.begin() + long(keep)));
        runView("--headless --thumb " + name);
        EXPECT_EQ(readBytes(folder / thumbnail), good);
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string file = entry.path().filename().string();
            for (char& c : file)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_NE(file.rfind("kavnew", 0), 0u) << "left behind: " << file;
        }
    }
};

TEST_F(TruncatedThumbnails, APictureThatEndsBeforeItsLastRowKeepsTheOldThumbnail) {
    const demo::IndexedPicture indexed = indexedPicture();
    const Bytes tiff = greyTiff(indexed);
    ASSERT_EQ(tiff.size(), 122u + 10000u);
    expectOldThumbnailKept("pic.tif", tiff, 500);
    expectOldThumbnailKept("pic.tif", tiff, tiff.size() / 2);

    ASSERT_TRUE(demo::writeGif((folder / "make.gif").string(), indexed));
    Bytes gif = readBytes(folder / "make.gif");
    fs::remove(folder / "make.gif");
    expectOldThumbnailKept("pic.gif", gif, gif.size() / 2);
    // The same data as an interlaced image (rows in another order): its rows come out
    // after the data, the missing ones in the background colour.
    const size_t descriptor = 13 + ((gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0);
    ASSERT_EQ(gif[descriptor], 0x2C);
    gif[descriptor + 9] |= 0x40;
    expectOldThumbnailKept("pic.gif", gif, gif.size() / 2);

    ASSERT_TRUE(demo::writePcxIndexed((folder / "make.pcx").string(), indexed));
    const Bytes pcx = readBytes(folder / "make.pcx");
    fs::remove(folder / "make.pcx");
    expectOldThumbnailKept("pic.pcx", pcx, pcx.size() / 2);

    const jpeg_test::Picture samples = jpeg_test::testPicture(100, 100, 3);
    const Bytes baseline = jpeg_test::stbEncode(100, 100, 3, samples.samples, 90);
    expectOldThumbnailKept("pic.jpg", baseline, baseline.size() / 2);
    // A progressive picture shows every row from its first scans: cut in its last scans.
    const Bytes progressive = jpeg_test::writeProgressive(
        jpeg_test::makeCoefficients(samples, {2, 2}, 75), jpeg_test::fullProgressiveScript(3));
    expectOldThumbnailKept("pic.jpg", progressive, progressive.size() * 9 / 10);
}

} // namespace
