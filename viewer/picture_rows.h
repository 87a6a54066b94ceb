// viewer/picture_rows.h — the road of a decoded row from a format module to the screen:
// the colour path chosen once per picture from its description (palette to the screen,
// palette colours or RGB written directly, one-pass or two-pass quantization, grey output),
// the unpacking of 1, 2 and 4-bit rows, Esc between rows, and the end of decoding.
//
// A format module fills `picture` (picture_description.h), calls startPictureRows, hands
// every row from the top to putPictureRow until it returns false or the picture ends, and
// calls finishPictureRows.
#pragma once
#include <cstdint>

namespace viewer {

// Chooses the colour path of `picture` for the display class, starts the output (and the
// quantizer). False for a picture the core cannot show: then nothing is decoded and the
// run ends normally.
bool startPictureRows();

// Bytes of one row in the packed layout putPictureRow takes: pixels of 1, 2 and 4 bits
// packed from the high end of each byte (a row starts on a byte), one byte a pixel for 8
// bits, three bytes a pixel (component 0 first) for three samples.
uint32_t pictureRowBytes();

// Hands on the next row in the packed layout (three-sample rows are changed in place, the
// others are left as they are). False once decoding is over: every row delivered, or Esc
// pressed (the key is read between rows; other keys are dropped).
bool putPictureRow(uint8_t* row);

// putPictureRow in two steps, for a format that prepares its three-sample rows on another
// thread while earlier rows are handed on. preparePictureRow makes the row that
// putPictureRow would pass on from three planes of `width` samples: interleavePlanes's row,
// converted (to blue, green, red) as putPictureRow converts it, in one pass; it reads
// nothing that changes after startPictureRows. putConvertedPictureRow then hands it on.
void preparePictureRow(const uint8_t* first, const uint8_t* second, const uint8_t* third,
                       uint8_t* row, uint32_t width);
bool putConvertedPictureRow(uint8_t* row);

// Three planes of `width` samples into one row of three-sample pixels (first, second,
// third), as the row hand-off takes them; 16 pixels at a time where the machine has AVX2.
void interleavePlanes(const uint8_t* first, const uint8_t* second, const uint8_t* third,
                      uint8_t* row, uint32_t width);

// For a format that collects its rows before handing them on (an interlaced GIF): reads a
// waiting key as putPictureRow does between rows; true once Esc ended decoding.
bool escapePressed();

// After the last row, the end of the data or Esc: the quantizer's last group and second
// pass, then release_all (a thumbnail run keeps its buffer until the file is written).
void finishPictureRows();

// Rows handed on so far, and whether Esc ended decoding.
uint32_t decodedRowCount();
bool decodingAborted();

// For a format that hands on every row although its data ended before the picture was
// complete (the rows of an interlaced GIF or a progressive JPEG that never came): the
// picture is not complete.
void pictureDataEnded();
// Every row was handed on from data that was all there, and Esc did not end decoding.
bool pictureComplete();

} // namespace viewer
