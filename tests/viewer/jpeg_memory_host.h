// tests/viewer/jpeg_memory_host.h — the JPEG decoder on host memory, for its tests, the
// fuzz harness and the benchmark: the file from a byte vector, rows and coefficients in
// vectors, failures thrown as JpegFailure, and the decoded planes kept (or only counted).
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "viewer/jpeg/jpeg_decoder.h"

namespace jpeg_test {

// runtime_error keeps its own copy of the text, so the message pointer need not outlive the throw.
struct JpegFailure : std::runtime_error {
    uint16_t number;
    JpegFailure(const char* message, uint16_t n) : std::runtime_error(message), number(n) {}
};

// What one decode gave.
struct Decoded {
    viewer::jpeg::JpegPicture facts{};
    std::vector<std::vector<uint8_t>> planes; // one per component, width x rowsDelivered
};

// The callbacks in memoryJpegHost capture nothing and reach their state through the one global
// object, so only one decode can run at a time.
struct MemoryHost {
    // Borrowed: the caller's vector must live until the decode ends.
    const std::vector<uint8_t>* file = nullptr;
    size_t position = 0;
    size_t byteLimit = 0; // refuse rows and coefficients beyond this many bytes (0: none)
    // A running total that is not lowered within a decode. The kept output planes are not counted
    // in it.
    size_t bytesTaken = 0;
    bool keepPlanes = true;
    // The callbacks hand out raw pointers into these buffers, which stay valid until
    // decodeInMemory replaces the whole object.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> rowStorage;
    std::vector<std::unique_ptr<std::vector<uint8_t*>>> rowTables;
    std::vector<int16_t> coefficients[3];
    // Copied from createCoefficients; coefficientBlock and coefficientRun take their bounds and
    // strides from it.
    viewer::jpeg::CoefficientLayout layout{};
    Decoded decoded;
};
inline MemoryHost memoryHost;

inline void take(size_t bytes) {
    memoryHost.bytesTaken += bytes;
    // Callers ask before they allocate, so an oversized request throws without using the memory.
    // With a limit of 1000, a second request of 600 brings the total to 1200 and fails.
    if (memoryHost.byteLimit != 0 && memoryHost.bytesTaken > memoryHost.byteLimit)
        throw JpegFailure("too large for the test host", 0);
}

inline viewer::jpeg::JpegHost memoryJpegHost() {
    viewer::jpeg::JpegHost host{};
    host.read = [](uint8_t* destination, uint16_t count) -> uint16_t {
        const auto& file = *memoryHost.file;
        // The position does not pass the file size, so the subtraction cannot wrap. Near the end
        // the count comes back short, and at the end it is 0.
        const size_t n = std::min<size_t>(count, file.size() - memoryHost.position);
        std::memcpy(destination, file.data() + memoryHost.position, n);
        memoryHost.position += n;
        return uint16_t(n);
    };
    host.fail = [](const char* message, uint16_t number) { throw JpegFailure(message, number); };
    host.allocateRows = [](uint32_t samples, uint32_t rows) -> uint8_t** {
        take(size_t(samples) * rows);
        // One zeroed block holds all the rows, and the table points at row r by r * samples. The
        // size_t casts keep large products from overflowing 32 bits.
        auto& storage = memoryHost.rowStorage.emplace_back(
            std::make_unique<std::vector<uint8_t>>(size_t(samples) * rows));
        auto& table = memoryHost.rowTables.emplace_back(std::make_unique<std::vector<uint8_t*>>());
        for (uint32_t r = 0; r < rows; ++r)
            table->push_back(storage->data() + size_t(r) * samples);
        return table->data();
    };
    host.createCoefficients = [](const viewer::jpeg::CoefficientLayout& layout) {
        memoryHost.layout = layout;
        for (uint16_t c = 0; c < layout.planes; ++c) {
            // A block is 64 coefficients of two bytes: 10 rows of 20 blocks make 12800
            // coefficients and count as 25600 bytes.
            const size_t count = size_t(layout.blockRows[c]) * layout.blocksPerRow[c] * 64;
            take(count * 2);
            memoryHost.coefficients[c].assign(count, 0);
        }
    };
    host.coefficientBlock = [](uint16_t plane, uint32_t row, uint32_t first, bool) -> int16_t* {
        const auto& layout = memoryHost.layout;
        // Throws logic_error, not JpegFailure, so a handler for refused files does not swallow a
        // request outside the store. Only the first block is checked; coefficientRun tells how
        // many follow it.
        if (plane >= layout.planes || row >= layout.blockRows[plane] ||
            first >= layout.blocksPerRow[plane])
            throw std::logic_error("coefficient block outside the store");
        return memoryHost.coefficients[plane].data() +
               (size_t(row) * layout.blocksPerRow[plane] + first) * 64;
    };
    host.coefficientRun = [](uint16_t plane, uint32_t first) -> uint32_t {
        // Blocks of one row lie side by side, so the run reaches the end of the row: with 20
        // blocks a row, a run from block 5 is 15 long.
        return memoryHost.layout.blocksPerRow[plane] - first;
    };
    host.putRow = [](const uint8_t* const* planes) {
        auto& d = memoryHost.decoded;
        const auto& facts = viewer::jpeg::picture;
        // Done on the first row, even when planes are not kept, so the result then has one empty
        // vector per component.
        if (d.planes.size() != facts.components)
            d.planes.assign(facts.components, {});
        if (!memoryHost.keepPlanes)
            return;
        // Just the picture's width is copied from each row, whatever padding the decoder's row has
        // after it.
        for (uint16_t c = 0; c < facts.components; ++c)
            d.planes[c].insert(d.planes[c].end(), planes[c], planes[c] + facts.width);
    };
    host.stopRequested = nullptr;
    return host;
}

// Decodes the file; failures come out as JpegFailure.
inline Decoded decodeInMemory(const std::vector<uint8_t>& file, size_t byteLimit = 0,
                              bool keepPlanes = true) {
    // Drops the buffers, the byte total and the planes of the decode before, including one that
    // ended in an exception. The settings below must come after it.
    memoryHost = MemoryHost{};
    memoryHost.file = &file;
    memoryHost.byteLimit = byteLimit;
    memoryHost.keepPlanes = keepPlanes;
    viewer::jpeg::startJpeg(memoryJpegHost());
    viewer::jpeg::readJpegHeader();
    viewer::jpeg::decodeJpeg();
    // Copied after the last step, so the facts, rowsDelivered among them, are those at the end of
    // the decode.
    memoryHost.decoded.facts = viewer::jpeg::picture;
    return std::move(memoryHost.decoded);
}

// The decoded planes as red, green, blue (or grey) samples, by the JFIF equations.
inline std::vector<uint8_t> toRgb(const Decoded& d) {
    // Needs a decode that kept its planes: with keepPlanes false the plane vectors are empty and
    // the colour loop would index past their ends. One component is returned as it is, otherwise
    // three are interleaved.
    const auto& f = d.facts;
    const size_t pixels = size_t(f.width) * f.rowsDelivered;
    if (f.components == 1)
        return d.planes.empty() ? std::vector<uint8_t>{} : d.planes[0];
    std::vector<uint8_t> rgb(pixels * 3);
    // Limits before rounding, because the equations leave the byte range: y 200 with a stored cr
    // of 228 gives 200 + 140.2 = 340.2, which becomes 255.
    auto clamp = [](double v) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, v)))); };
    for (size_t i = 0; i < pixels; ++i) {
        const double y = d.planes[0][i], cb = d.planes[1][i] - 128.0, cr = d.planes[2][i] - 128.0;
        // These planes already hold red, green and blue, so they are only interleaved.
        if (f.rgb) {
            rgb[3 * i] = d.planes[0][i], rgb[3 * i + 1] = d.planes[1][i],
                    rgb[3 * i + 2] = d.planes[2][i];
            continue;
        }
        rgb[3 * i] = clamp(y + 1.402 * cr);
        rgb[3 * i + 1] = clamp(y - 0.344136 * cb - 0.714136 * cr);
        rgb[3 * i + 2] = clamp(y + 1.772 * cb);
    }
    return rgb;
}

} // namespace jpeg_test
