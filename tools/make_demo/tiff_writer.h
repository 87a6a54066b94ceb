// tools/make_demo/tiff_writer.h — a small TIFF writer: little-endian, one directory,
// uncompressed, PackBits or LZW strips; bilevel, grey, palette and RGB pictures.
#pragma once
#include <string>
#include <vector>

#include "tools/make_demo/picture.h"

namespace demo {

enum class TiffCompression { None = 1, Lzw = 5, PackBits = 32773 };

// Grey pictures use the palette's indices as grey levels (a photometric of 1, black is 0);
// a 1-bit picture is written as bilevel with white 1.
bool writeTiffGrey(const std::string& path, const IndexedPicture& picture,
                   TiffCompression compression, int rowsPerStrip);
bool writeTiffPalette(const std::string& path, const IndexedPicture& picture,
                      TiffCompression compression, int rowsPerStrip);
bool writeTiffRgb(const std::string& path, const RgbPicture& picture, TiffCompression compression,
                  int rowsPerStrip);

// The compressors, exposed for the tests.
// An EPS file with a TIFF preview: the 30-byte binary header (no Windows metafile, no
// checksum), then `postscript`, then the TIFF file `tiff`.
std::string epsWithTiffPreview(const std::string& postscript, const std::string& tiff);

std::vector<uint8_t> packBits(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> tiffLzw(const std::vector<uint8_t>& bytes);

} // namespace demo
