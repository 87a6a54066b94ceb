// `kav info --json` against the Picture Info screen: a picture of every format the probes
// read (TIFF of each compression and kind, GIF, PCX, PCC, baseline and progressive JPEG,
// JIF, EPS with a TIFF preview, and secured files of GIF, TIFF, PCX and JPEG sources), each
// alone in a folder, shown by the environment with Alt+D and read back from the screen's
// pixels, and printed by kav info: the ten rows say the same.
#include <map>
#include <regex>

#include "info_machine.h"
#include "shell_run.h"
#include "tools/make_demo/drawings.h"
#include "tools/make_demo/gif_writer.h"
#include "tools/make_demo/jpeg_writer.h"
#include "tools/make_demo/pcx_writer.h"
#include "tools/make_demo/tiff_writer.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

struct ShellInfo : test::ShellRun {
    // The rows of the screen for the only picture of the folder: the list's second entry
    // (after the drive C:) is selected, Alt+D opens the panel.
    std::vector<std::string> screenRows() {
        int code =
            runKav(std::string("wait 10 ticks\nkey Down\nwait 5 ticks\nkey Alt+D\n") +
                       "wait 10 ticks\nshot info\nkey Enter\nwait 5 ticks\n" + test::kQuitKeys,
                   "");
        EXPECT_EQ(code, 0) << bytes(work / "kav.log");
        return test::fileRows(indexShot("info"));
    }

    // The same rows from kav info --json, in the screen reader's form: a second position
    // after '|'.
    std::vector<std::string> jsonRows(const std::string& name) {
        test::ShellResult result = shell({"info", "--json", picture(name)});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        std::map<std::string, std::string> fields;
        std::regex field("\"([a-zA-Z]+)\":(\"([^\"]*)\"|[0-9]+|null|true|false)");
        for (std::sregex_iterator it(result.output.begin(), result.output.end(), field), end;
             it != end; ++it) {
            std::string value = (*it)[2].str();
            if (value == "null")
                value.clear();
            else if (value[0] == '"')
                value = (*it)[3].str();
            fields[(*it)[1].str()] = value;
        }
        EXPECT_EQ(fields["picture"], "true") << result.output;
        auto with = [&](const std::string& first, const std::string& second) {
            return fields[second].empty() ? fields[first] : fields[first] + "|" + fields[second];
        };
        return {with("version", "byteOrder"),
                with("compression", "interlace"),
                fields["width"],
                fields["height"],
                fields["bitsPerPlane"],
                fields["planes"],
                with("colours", "photometric"),
                fields["fileSize"],
                fields["encryption"],
                fields["unpackedSize"]};
    }

    void only(const fs::path& file) {
        for (const auto& entry : fs::directory_iterator(pictures))
            if (entry.path() != file)
                fs::remove_all(entry.path());
    }
};

TEST_F(ShellInfo, EveryFormatsJsonSaysWhatThePictureInfoScreenShows) {
    const fs::path sources = work / "sources";
    fs::create_directories(sources);
    auto at = [&](const std::string& name) { return (sources / name).string(); };
    using demo::TiffCompression;
    ASSERT_TRUE(
        demo::writeTiffGrey(at("grey.tif"), demo::drawRings(97, 61), TiffCompression::None, 9));
    ASSERT_TRUE(demo::writeTiffPalette(at("tiles.tif"), demo::drawTiles(80, 50),
                                       TiffCompression::PackBits, 11));
    ASSERT_TRUE(
        demo::writeTiffRgb(at("sunset.tif"), demo::drawSunset(200, 150), TiffCompression::Lzw, 7));
    ASSERT_TRUE(demo::writeTiffGrey(at("chequer.tif"), demo::drawChequer(64, 40),
                                    TiffCompression::Lzw, 40));
    ASSERT_TRUE(demo::writeGif(at("wheel.gif"), demo::drawColourWheel(200, 150)));
    ASSERT_TRUE(demo::writePcxIndexed(at("rings.pcx"), demo::drawRings(201, 103)));
    ASSERT_TRUE(demo::writePcxRgb(at("bars.pcc"), demo::drawColourBars(60, 45)));
    ASSERT_TRUE(demo::writeJpegBaseline(at("photo.jpg"), demo::drawSunset(640, 480)));
    ASSERT_TRUE(demo::writeJpegProgressive(at("later.jpg"), demo::drawColourBars(64, 48)));
    ASSERT_TRUE(demo::writeJpegBaseline(at("frame.jif"), demo::drawSunset(40, 30)));
    write(sources / "preview.eps",
          demo::epsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\n", bytes(sources / "grey.tif")));
    // Secured pictures of each kind of source, made by kav secure.
    write(work / "password", "wordpass\n");
    for (const std::string source : {"wheel.gif", "sunset.tif", "rings.pcx", "photo.jpg"}) {
        std::string stem = source.substr(0, source.find('.'));
        fs::copy_file(sources / source,
                      sources / ("s" + stem + "." + source.substr(source.find('.') + 1)));
        test::ShellResult secured =
            shell({"secure", "--password-file", (work / "password").string(),
                   at("s" + stem + "." + source.substr(source.find('.') + 1))});
        ASSERT_EQ(secured.exitCode, 0) << secured.errors;
        fs::remove(sources / ("s" + stem + "." + source.substr(source.find('.') + 1)));
    }

    int pictureCount = 0;
    for (const auto& entry : fs::directory_iterator(sources)) {
        const std::string name = entry.path().filename().string();
        fs::remove_all(pictures);
        fs::create_directories(pictures);
        fs::copy_file(entry.path(), pictures / name);
        std::vector<std::string> screen = screenRows();
        std::vector<std::string> json = jsonRows(name);
        EXPECT_EQ(json, screen) << name;
        EXPECT_FALSE(screen[0].empty()) << name << ": the screen shows no version";
        ++pictureCount;
    }
    EXPECT_EQ(pictureCount, 15);
}

} // namespace
} // namespace kav
