// viewer/jpeg/jpeg_decoder.h — the JPEG decoder: what it asks of its host (file bytes,
// failure, coefficient storage, row storage, finished rows, Esc), the picture's facts
// after the header, and the two calls that decode one picture.
//
// Sequential pictures whose first scan holds every component stream MCU row by MCU row.
// Progressive pictures, and sequential ones sent a component at a time, keep their
// coefficients in the host's coefficient store until the last scan, then stream their
// rows from it. Rows reach the host as full-width planes of upsampled samples: Y, Cb, Cr
// (or red, green, blue, or one grey plane); colour conversion is the host's.
#pragma once
#include <cstdint>

namespace viewer::jpeg {

// How coefficient planes are laid out in the store: plane c holds blockRows[c] rows of
// blocksPerRow[c] blocks of 64 coefficients (natural order; zigzag order in progressive
// pictures), all zero at first, accessed unitRows[c] block rows at a time (an MCU's rows
// of the component).
struct CoefficientLayout {
    uint16_t planes;
    uint32_t blockRows[3];
    uint32_t blocksPerRow[3];
    uint16_t unitRows[3];
};

struct JpegHost {
    // Reads up to `count` bytes of the file at the current position; 0 at the end.
    uint16_t (*read)(uint8_t* destination, uint16_t count);
    // Ends the picture with a message (its '%' takes `number`); must not return.
    void (*fail)(const char* message, uint16_t number);
    // A row table of `rows` rows of `samples` bytes each.
    uint8_t** (*allocateRows)(uint32_t samples, uint32_t rows);
    // Coefficient store for buffered pictures: created once, then block `block` of block
    // row `row` of plane `plane` (`writable` when it changes). The blocks of a run (see
    // coefficientRun) follow it in memory. The block and its run stay valid until a call
    // for the same plane asks for another unit (unitRows block rows from a multiple of
    // unitRows) or a block outside the run; without coefficientRun, until the next call.
    void (*createCoefficients)(const CoefficientLayout& layout);
    int16_t* (*coefficientBlock)(uint16_t plane, uint32_t row, uint32_t block, bool writable);
    // The blocks from `block` on, itself included, that lie one after another in each block
    // row of plane `plane`: its run (null: runs of one block).
    uint32_t (*coefficientRun)(uint16_t plane, uint32_t block);
    // One finished picture row: one plane per component, `width` samples each.
    void (*putRow)(const uint8_t* const* planes);
    // Optional: putRow in two steps, which a picture decoded in stages uses in its place.
    // prepareRow makes the host's own row of width x components bytes from a row's planes
    // and putPreparedRow takes it, in the picture's order; together they must do what
    // putRow does. prepareRow runs on a worker thread while the host is busy with earlier
    // rows, so it may read only its arguments and what stays fixed while decoding.
    void (*prepareRow)(const uint8_t* const* planes, uint8_t* row);
    void (*putPreparedRow)(uint8_t* row);
    // Polled between MCU rows: true ends decoding early (Esc).
    bool (*stopRequested)();
};

// The facts of the picture after readJpegHeader.
struct JpegPicture {
    uint16_t width;
    uint16_t height;
    uint16_t components; // 1 or 3
    bool progressive;    // SOF2
    bool rgb;            // three planes of red, green and blue, not Y, Cb, Cr
    bool buffered;       // coefficients go to the store before any row is shown
    uint32_t rowsDelivered;
    bool dataDamaged; // entropy data that could not be decoded (skipped or ended)
    bool dataEnded;   // the file ended before the picture was complete
};
extern JpegPicture picture;

// Messages of the refusals.
extern const char* const headerCorrupt;

// Whether a sequential picture may be decoded in stages on worker threads (true at first):
// the entropy decoding on one, the inverse DCT, upsampling and the host's prepareRow on
// another; and whether a buffered picture's rows may be made from the store so, the
// inverse DCT, upsampling and prepareRow on a worker. Without it the same work runs on the
// calling thread, with the same rows.
extern bool stagesAllowed;

// Forgets the previous picture and takes the host for this one.
void startJpeg(const JpegHost& host);
// Reads the markers up to the first scan's header; refuses what the decoder cannot show.
void readJpegHeader();
// Decodes every scan and hands the rows to the host.
void decodeJpeg();

} // namespace viewer::jpeg
