// make_demo — writes the demo folder: a few TIFF, GIF, PCX and JPEG pictures drawn by code, some
// in a subfolder, and description files for some of them. Run by the build: make_demo FOLDER.
#include <cstdio>
#include <filesystem>

#include "tools/make_demo/description_writer.h"
#include "tools/make_demo/drawings.h"
#include "tools/make_demo/gif_writer.h"
#include "tools/make_demo/jpeg_writer.h"
#include "tools/make_demo/pcx_writer.h"
#include "tools/make_demo/tiff_writer.h"

using namespace demo;

// Draws each demo picture, hands it to the writer for its format and gathers the results in one
// flag. The folders come first because the writers only open files. Exit code 2 means wrong
// arguments, 1 that at least one file failed and 0 that all writers reported success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo FOLDER\n");
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path folder = argv[1];
    std::error_code error;
    // This creates the target folder along with its subfolder. The error code keeps a failure from
    // throwing; a missing folder then shows up when the writers cannot open their files.
    fs::create_directories(folder / "more", error);
    auto at = [&](const char* name) { return (folder / name).string(); };

    bool ok = true;
    // The &= does not short-circuit, so a failed file does not stop the later ones from being
    // tried. Strips of 16 rows split these 300 rows into 18 full strips and a last one of 12.
    ok &= writeTiffRgb(at("sunset.tif"), drawSunset(400, 300), TiffCompression::Lzw, 16);
    ok &= writeTiffRgb(at("bars.tif"), drawColourBars(320, 200), TiffCompression::None, 200);
    ok &= writeTiffGrey(at("rings.tif"), drawRings(400, 300), TiffCompression::None, 32);
    ok &=
        writeTiffPalette(at("wheel.tif"), drawColourWheel(360, 300), TiffCompression::PackBits, 20);
    ok &= writeTiffPalette(at("tiles.tif"), drawTiles(300, 200), TiffCompression::PackBits, 50);
    ok &= writeTiffGrey(at("chequer.tif"), drawChequer(320, 240), TiffCompression::Lzw, 240);
    ok &= writeGif(at("wheel.gif"), drawColourWheel(320, 240));
    ok &= writeGif(at("tiles.gif"), drawTiles(240, 160));
    ok &= writePcxIndexed(at("rings.pcx"), drawRings(320, 240));
    ok &= writePcxRgb(at("sunset.pcx"), drawSunset(320, 240));
    ok &= writeTiffRgb(at("more/bars.tif"), drawColourBars(640, 480), TiffCompression::PackBits, 8);
    ok &= writeTiffGrey(at("more/rings.tif"), drawRings(640, 480), TiffCompression::Lzw, 64);
    ok &= writeGif(at("more/chequer.gif"), drawChequer(200, 200));
    ok &= writePcxIndexed(at("more/wheel.pcx"), drawColourWheel(300, 300));
    ok &= writeJpegBaseline(at("wheel.jpg"), coloursOf(drawColourWheel(400, 300)));
    ok &= writeJpegProgressive(at("more/sunset.jpg"), drawSunset(640, 480));
    // The description texts repeat sizes and formats from the calls above, so a change there needs
    // one here too.
    ok &= writeDescription(
        at("sunset.tfd"),
        {"Sunset over the bay, drawn by code:", "an orange sky above a dark blue sea,",
         "the sun half set on the horizon.", "", "400 x 300 pixels, 24-bit RGB, LZW."});
    ok &= writeDescription(at("wheel.gfd"),
                           {"A colour wheel in 256 palette colours,", "320 x 240 pixels."});
    ok &= writeDescription(at("rings.pxd"), {"Grey rings, 320 x 240, 256-colour PCX."});
    if (!ok) {
        std::fprintf(stderr, "make_demo: cannot write the pictures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
