// tests/viewer/jpeg_writer.h — the tests' own JPEG writer. A picture becomes quantized DCT
// coefficients once (YCbCr or grey, any sampling factors of 1 and 2, box-filtered chroma);
// the same coefficients are then written as a sequential file (baseline or extended,
// interleaved or one scan per component, 8 or 16-bit quantization tables, restart
// intervals, JFIF or Adobe markers) or as a progressive one from a scan script (spectral
// selection and successive approximation). Huffman tables are fitted to each file's
// symbols. Marker-level damage is left to the tests, which edit the bytes.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace jpeg_test {

using Bytes = std::vector<uint8_t>;

// A picture of 1 (grey) or 3 (red, green, blue) samples a pixel.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> samples; // row by row, channels interleaved
};

// A photograph-like test picture: gradients, rings and a few sharp edges.
inline Picture testPicture(int width, int height, int channels, int seed = 1) {
    Picture p{width, height, channels, {}};
    p.samples.resize(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The seed only shifts the origin of the rings and of the cosine wave; the edges and
            // the ramps stay where they are for every seed.
            const double fx = x + seed * 3.0, fy = y + seed * 5.0;
            const double ring = 60 * std::sin(std::sqrt(fx * fx + fy * fy) / 6.0);
            // The cells are 13 by 9 pixels, not multiples of 8, so their edges fall at varying
            // places inside the 8 x 8 blocks and give them high-frequency coefficients.
            const double edge = ((x / 13 + y / 9) % 3 == 0) ? 50 : 0;
            const double values[3] = {128 + ring + edge - 30 * std::cos(fy / 17.0),
                                      90 + 100.0 * x / std::max(1, width - 1) + ring / 2,
                                      200 - 120.0 * y / std::max(1, height - 1) - edge};
            for (int c = 0; c < channels; ++c)
                p.samples[(size_t(y) * width + x) * channels + c] =
                    uint8_t(std::clamp(values[c], 0.0, 255.0) + 0.5 - (values[c] < 0));
        }
    return p;
}

// One component's coefficients with its sizes in blocks. The row stride is always blocksWide, even
// when a scan codes only the usedWide columns, so blocks must be reached through block() and not
// by a running count.
struct Component {
    uint8_t id;
    int horizontal, vertical;
    int quantTable;
    int blocksWide, blocksHigh;  // whole MCUs (padded)
    int usedWide, usedHigh;      // blocks that cover the component's samples
    std::vector<int16_t> blocks; // 64 coefficients a block, natural order, row by row
    int16_t* block(int row, int column) {
        return blocks.data() + (size_t(row) * blocksWide + column) * 64;
    }
    const int16_t* block(int row, int column) const {
        return blocks.data() + (size_t(row) * blocksWide + column) * 64;
    }
};

// The picture after quantization. JpegFile only reads it, so one object can be written in many
// file forms that all carry the same coefficients.
struct Coefficients {
    int width = 0, height = 0;
    int maxHorizontal = 1, maxVertical = 1;
    int mcusWide = 0, mcusHigh = 0;
    std::vector<Component> components;
    uint16_t quant[2][64] = {}; // natural order
};

// Maps a position in coding order to an index in natural order: position 2 is index 8, the first
// coefficient of the second row. Tables and blocks are kept in natural order and go through this
// map only when they are written.
inline const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The example tables of the JPEG standard's annex, natural order.
inline const uint8_t kLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
inline const uint8_t kChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

struct Sampling {
    int horizontal, vertical; // of the first component; the others are 1 x 1
};

// Quantized coefficients of the picture. `rgbPlanes` keeps red, green and blue instead of
// converting to YCbCr. `quality` scales the example tables (50 keeps them).
inline Coefficients makeCoefficients(const Picture& p, Sampling sampling, int quality = 90,
                                     bool rgbPlanes = false) {
    Coefficients co;
    co.width = p.width;
    co.height = p.height;
    const int count = p.channels == 1 ? 1 : 3;
    co.maxHorizontal = count == 1 ? 1 : sampling.horizontal;
    co.maxVertical = count == 1 ? 1 : sampling.vertical;
    // Rounds up to whole MCUs: width 17 with horizontal sampling 2 gives (17 + 15) / 16 = 2 MCUs,
    // or 4 luma blocks a row. A grey picture has sampling 1 x 1 whatever was asked, so its MCU is
    // one block.
    co.mcusWide = (p.width + 8 * co.maxHorizontal - 1) / (8 * co.maxHorizontal);
    co.mcusHigh = (p.height + 8 * co.maxVertical - 1) / (8 * co.maxVertical);
    // Quality must lie in 1 to 100, as 0 would divide by zero. Quality 90 gives scale 20, which
    // turns the entry 16 into (320 + 50) / 100 = 3; quality 100 gives scale 0, and the clamp below
    // raises every entry to 1.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (int i = 0; i < 64; ++i) {
        // The upper limit of 255 lets each entry fit the 8-bit table form too, so both precisions
        // can be written from the same values.
        co.quant[0][i] = uint16_t(std::clamp((kLumaQuant[i] * scale + 50) / 100, 1, 255));
        co.quant[1][i] = uint16_t(std::clamp((kChromaQuant[i] * scale + 50) / 100, 1, 255));
    }
    // Full-resolution planes.
    std::vector<std::vector<double>> planes(count, std::vector<double>(size_t(p.width) * p.height));
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        if (count == 1) {
            planes[0][i] = p.samples[i];
            continue;
        }
        const double r = p.samples[3 * i], g = p.samples[3 * i + 1], b = p.samples[3 * i + 2];
        if (rgbPlanes) {
            planes[0][i] = r, planes[1][i] = g, planes[2][i] = b;
            continue;
        }
        planes[0][i] = 0.299 * r + 0.587 * g + 0.114 * b;
        planes[1][i] = -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
        planes[2][i] = 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
    }
    for (int c = 0; c < count; ++c) {
        Component k{};
        // The ids are the letters R, G and B for unconverted planes, otherwise 1, 2 and 3. Each
        // scan header repeats them to name its components.
        k.id = rgbPlanes ? uint8_t("RGB"[c]) : uint8_t(c + 1);
        k.horizontal = c == 0 ? co.maxHorizontal : 1;
        k.vertical = c == 0 ? co.maxVertical : 1;
        k.quantTable = (c == 0 || rgbPlanes) ? 0 : 1;
        k.blocksWide = co.mcusWide * k.horizontal;
        k.blocksHigh = co.mcusHigh * k.vertical;
        const int sx = co.maxHorizontal / k.horizontal, sy = co.maxVertical / k.vertical;
        // Sizes in the component's own samples, rounded up: width 17 with 2 x 1 sampling gives
        // chroma 9 samples and 2 used blocks, while luma has 17 samples and uses 3 of its 4
        // blocks.
        const int width = (p.width * k.horizontal + co.maxHorizontal - 1) / co.maxHorizontal;
        const int height = (p.height * k.vertical + co.maxVertical - 1) / co.maxVertical;
        k.usedWide = (width + 7) / 8;
        k.usedHigh = (height + 7) / 8;
        // The component's samples, box-filtered, edges repeated into the padding.
        auto sample = [&](int x, int y) {
            // Two clamps work together: this one repeats the component's last sample into the
            // padding blocks, and the one on px and py repeats the last pixel when a box reaches
            // over the picture's edge, as pixels 16 and 17 do at width 17.
            x = std::min(x, width - 1);
            y = std::min(y, height - 1);
            double sum = 0;
            int n = 0;
            for (int dy = 0; dy < sy; ++dy)
                for (int dx = 0; dx < sx; ++dx) {
                    const int px = std::min(x * sx + dx, p.width - 1);
                    const int py = std::min(y * sy + dy, p.height - 1);
                    sum += planes[c][size_t(py) * p.width + px];
                    ++n;
                }
            return sum / n;
        };
        k.blocks.assign(size_t(k.blocksWide) * k.blocksHigh * 64, 0);
        const uint16_t* q = co.quant[k.quantTable];
        for (int by = 0; by < k.blocksHigh; ++by)
            for (int bx = 0; bx < k.blocksWide; ++bx) {
                double f[64];
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        f[y * 8 + x] = sample(bx * 8 + x, by * 8 + y) - 128;
                int16_t* out = k.block(by, bx);
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        double s = 0;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                s += f[y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) *
                                     std::cos((2 * y + 1) * v * M_PI / 16);
                        // The factors that make the transform match the JPEG definition: a flat
                        // block of value 100 sums to 6400, and 6400 * 0.5 / 4 gives a DC of 800,
                        // eight times the sample value.
                        const double cu = u == 0 ? M_SQRT1_2 : 1, cv = v == 0 ? M_SQRT1_2 : 1;
                        out[v * 8 + u] = int16_t(std::lround(s * cu * cv / 4 / q[v * 8 + u]));
                    }
            }
        co.components.push_back(std::move(k));
    }
    return co;
}

// One scan of a progressive script: components (indices), spectral band, approximation.
struct Scan {
    // More than one component is used only for the DC band in a progressive script, since a
    // progressive AC scan may hold just one.
    std::vector<int> components;
    int spectralStart, spectralEnd, approximationHigh, approximationLow;
};

// A script with spectral selection and successive approximation in every kind of scan.
inline std::vector<Scan> fullProgressiveScript(int count) {
    std::vector<int> all;
    for (int c = 0; c < count; ++c)
        all.push_back(c);
    // Each later scan's approximationHigh equals the approximationLow that the same band had
    // before, so every scan adds exactly one bit. DC goes from 1 to 0, AC from 2 to 1 to 0, and
    // after the last scan all coefficients are exact.
    std::vector<Scan> script{{all, 0, 0, 0, 1}};
    for (int c = 0; c < count; ++c) {
        script.push_back({{c}, 1, 5, 0, 2});
        script.push_back({{c}, 6, 63, 0, 2});
    }
    for (int c = 0; c < count; ++c)
        script.push_back({{c}, 1, 63, 2, 1});
    script.push_back({all, 0, 0, 1, 0});
    for (int c = count - 1; c >= 0; --c)
        script.push_back({{c}, 1, 63, 1, 0});
    return script;
}

// Choices for one file. progressive() ignores separateScans and frameMarker and writes 0xC2
// itself. The restart interval counts MCUs, with 0 for none, and huffmanTableOffset may be at most
// 2, because the second table adds 1 and the numbers end at 3.
struct Options {
    int restartInterval = 0;
    uint8_t frameMarker = 0xC0; // 0xC0 baseline, 0xC1 extended, 0xC2 progressive
    bool sixteenBitQuant = false;
    bool separateScans = false; // sequential: one scan per component
    bool jfif = true;
    int adobeTransform = -1;    // written when 0 or 1
    int huffmanTableOffset = 0; // the tables' numbers start here (extended: 2)
};

namespace detail {

// A coded item: a Huffman symbol of table `table` followed by `length` raw bits, or raw
// bits alone (table -1), or a restart marker (table -2, bits = its number).
struct Token {
    // Tokens exist because the Huffman tables are fitted to the symbols of a whole scan: the scan
    // is first collected as tokens, then counted, and only then written as bits.
    int table;
    int symbol;
    uint32_t bits;
    int length;
};

inline int bitLength(uint32_t v) {
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Code lengths limited to 16, with the all-ones code kept free (as the standard's annex
// does it: a reserved symbol of its own, taken off afterwards).
inline void fitTable(const std::map<int, long>& frequency, uint8_t counts[16],
                     std::vector<uint8_t>& symbols) {
    std::vector<std::pair<long, int>> items; // frequency, symbol
    for (const auto& [symbol, count] : frequency)
        items.push_back({count, symbol});
    std::vector<int> ids;
    std::vector<long> weight;
    std::vector<int> parent;
    for (auto& [count, symbol] : items) {
        ids.push_back(symbol);
        weight.push_back(count);
        parent.push_back(-1);
    }
    // The reserved symbol has weight 0, less than any counted symbol, so it is in the first merge
    // and ends at the greatest depth. That is why one code of the longest length can be removed
    // for it below.
    ids.push_back(256);
    weight.push_back(0);
    parent.push_back(-1);
    const size_t leaves = ids.size();
    std::vector<size_t> live;
    for (size_t i = 0; i < leaves; ++i)
        live.push_back(i);
    while (live.size() > 1) {
        // Puts the two lightest nodes at the back, where they are taken and joined under a new
        // parent whose weight is their sum.
        std::sort(live.begin(), live.end(),
                  [&](size_t a, size_t b) { return weight[a] > weight[b]; });
        const size_t a = live.back();
        live.pop_back();
        const size_t b = live.back();
        live.pop_back();
        weight.push_back(weight[a] + weight[b]);
        parent.push_back(-1);
        parent[a] = parent[b] = int(weight.size() - 1);
        live.push_back(weight.size() - 1);
    }
    std::vector<int> length(leaves);
    int bitsOf[300] = {};
    for (size_t i = 0; i < leaves; ++i) {
        int depth = 0;
        // A leaf's code length is its number of steps up to the root, the only node whose parent
        // stays -1.
        for (int n = int(i); parent[size_t(n)] >= 0; n = parent[size_t(n)])
            ++depth;
        length[i] = std::max(depth, 1);
        ++bitsOf[length[i]];
    }
    // Shortens codes over 16 bits without changing the total code space. Two codes of length i
    // give up their place, one takes their shared prefix at i - 1, and the other splits a shorter
    // code of length j into two of length j + 1. For i 17 and j 15, length 17 loses two, 16 gains
    // three and 15 loses one.
    for (int i = 299; i > 16; --i)
        while (bitsOf[i] > 0) {
            int j = i - 2;
            while (bitsOf[j] == 0)
                --j;
            bitsOf[i] -= 2;
            bitsOf[i - 1] += 1;
            bitsOf[j + 1] += 2;
            bitsOf[j] -= 1;
        }
    // With a single symbol there are two codes of length 1; taking one off leaves the symbol with
    // code 0 and keeps code 1 unused.
    int longest = 16;
    while (bitsOf[longest] == 0)
        --longest;
    --bitsOf[longest]; // the reserved symbol
    // Symbols by falling frequency get the lengths in rising order.
    std::vector<std::pair<long, int>> order(items.begin(), items.end());
    // Stable, so symbols of equal frequency stay in rising symbol order and the same tokens give
    // the same table.
    std::stable_sort(order.begin(), order.end(),
                     [](auto& a, auto& b) { return a.first > b.first; });
    symbols.clear();
    for (auto& [count, symbol] : order)
        symbols.push_back(uint8_t(symbol));
    for (int i = 0; i < 16; ++i)
        counts[i] = uint8_t(bitsOf[i + 1]);
}

struct HuffmanCode {
    uint16_t code[256];
    uint8_t length[256];
};

// Assigns codes the way a decoder rebuilds them from the counts: consecutive within a length, with
// a zero bit appended on each step to the next length. One code of length 1 and two of length 3
// become 0, 100 and 101.
inline HuffmanCode codesOf(const uint8_t counts[16], const std::vector<uint8_t>& symbols) {
    HuffmanCode h{};
    uint32_t code = 0;
    size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < counts[len - 1]; ++i, ++k) {
            h.code[symbols[k]] = uint16_t(code++);
            h.length[symbols[k]] = uint8_t(len);
        }
        code <<= 1;
    }
    return h;
}

// Packs bits into bytes, highest bit first. It appends to the same vector as marker(), so flush()
// must run before a marker is written or the waiting bits would land behind it.
class BitWriter {
  public:
    explicit BitWriter(Bytes& out) : out_(out) {}
    void put(uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; --i) {
            byte_ = uint8_t(byte_ << 1 | ((bits >> i) & 1));
            if (++used_ == 8) {
                out_.push_back(byte_);
                // In entropy data a 0xFF byte is followed by a zero so that a decoder does not
                // take it for a marker.
                if (byte_ == 0xFF)
                    out_.push_back(0);
                byte_ = 0;
                used_ = 0;
            }
        }
    }
    // Fills the last byte with ones. put() sets used_ back to 0 when the byte is complete, which
    // ends the loop; on a byte boundary nothing is written.
    void flush() {
        while (used_ != 0)
            put(1, 1);
    }

  private:
    Bytes& out_;
    uint8_t byte_ = 0;
    int used_ = 0;
};

inline void put16(Bytes& b, int v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

class Encoder {
  public:
    std::vector<Token> tokens;
    void symbol(int table, int value, uint32_t bits = 0, int length = 0) {
        tokens.push_back({table, value, bits, length});
    }
    void raw(uint32_t bits, int length) { tokens.push_back({-1, 0, bits, length}); }
    void restart(int number) { tokens.push_back({-2, 0, uint32_t(number), 0}); }
    // A signed value as its size category and extra bits.
    static void category(int value, int& size, uint32_t& bits) {
        const int magnitude = std::abs(value);
        size = bitLength(uint32_t(magnitude));
        // Negative values are stored as value + 2^size - 1, so their first bit is 0: 3 becomes
        // size 2, bits 11, and -3 becomes size 2, bits 00. Zero has size 0 and no extra bits.
        bits = value >= 0 ? uint32_t(value) : uint32_t(value + (1 << size) - 1);
    }
};

} // namespace detail

// Writes the file: headers, then for each scan its Huffman tables and entropy data.
class JpegFile {
  public:
    // Keeps a reference, so the coefficients must outlive the object. The output is appended to
    // and never cleared, so each object writes one file, as writeSequential and writeProgressive
    // do.
    JpegFile(const Coefficients& co, Options options) : co_(co), options_(options) {}

    Bytes sequential() {
        header();
        const int count = int(co_.components.size());
        if (options_.separateScans && count > 1) {
            for (int c = 0; c < count; ++c)
                scan({{c}, 0, 63, 0, 0});
        } else {
            std::vector<int> all;
            for (int c = 0; c < count; ++c)
                all.push_back(c);
            scan({all, 0, 63, 0, 0});
        }
        finish();
        return out_;
    }

    Bytes progressive(const std::vector<Scan>& script) {
        progressive_ = true;
        header();
        for (const Scan& s : script)
            scan(s);
        finish();
        return out_;
    }

  private:
    const Coefficients& co_;
    Options options_;
    bool progressive_ = false;
    Bytes out_;
    // The last DC value coded for each component, after the point transform. The decoder starts
    // from 0 in every scan and after every restart marker, so these are set back at the same
    // places.
    int predictor_[3] = {};
    // Blocks in a row whose band has ended with nothing more to code but correction bits. One
    // symbol stands for all of them, so it can be written only when the run stops.
    int endOfBandRun_ = 0;
    std::vector<int> pendingBits_; // correction bits waiting for the end-of-band run

    void marker(int code) {
        out_.push_back(0xFF);
        out_.push_back(uint8_t(code));
    }

    void header() {
        marker(0xD8);
        if (options_.jfif) {
            marker(0xE0);
            const uint8_t body[] = {0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
            out_.insert(out_.end(), body, body + sizeof body);
        }
        if (options_.adobeTransform >= 0) {
            marker(0xEE);
            const uint8_t body[] = {0, 14,  'A', 'd', 'o', 'b', 'e',
                                    0, 100, 0,   0,   0,   0,   uint8_t(options_.adobeTransform)};
            out_.insert(out_.end(), body, body + sizeof body);
        }
        const int tables = co_.components.size() == 1 ? 1 : 2;
        const int precision = options_.sixteenBitQuant ? 1 : 0;
        marker(0xDB);
        // The length counts its own two bytes: two 8-bit tables give 2 + 2 * 65 = 132. A
        // one-component file writes only table 0.
        detail::put16(out_, 2 + tables * (1 + 64 * (precision + 1)));
        for (int t = 0; t < tables; ++t) {
            out_.push_back(uint8_t(precision << 4 | t));
            for (int k = 0; k < 64; ++k) {
                const int v = co_.quant[t][kZigzag[k]];
                if (precision)
                    detail::put16(out_, v);
                else
                    out_.push_back(uint8_t(v));
            }
        }
        const uint8_t frameMarker = progressive_ ? 0xC2 : options_.frameMarker;
        marker(frameMarker);
        const int count = int(co_.components.size());
        detail::put16(out_, 8 + 3 * count);
        out_.push_back(8);
        detail::put16(out_, co_.height);
        detail::put16(out_, co_.width);
        out_.push_back(uint8_t(count));
        for (const Component& k : co_.components) {
            out_.push_back(k.id);
            out_.push_back(uint8_t(k.horizontal << 4 | k.vertical));
            out_.push_back(uint8_t(k.quantTable));
        }
        if (options_.restartInterval > 0) {
            marker(0xDD);
            detail::put16(out_, 4);
            detail::put16(out_, options_.restartInterval);
        }
    }

    void finish() { marker(0xD9); }

    // Tables: DC of component c is table (c ? 1 : 0) + offset, AC likewise; encoder
    // tables 0-3 are DC, 4-7 AC.
    int dcTable(int c) const { return (c == 0 ? 0 : 1) + options_.huffmanTableOffset; }
    int acTable(int c) const { return (c == 0 ? 0 : 1) + options_.huffmanTableOffset; }

    void flushEndOfBand(detail::Encoder& e, int table) {
        if (endOfBandRun_ == 0)
            return;
        // The symbol holds the power of two and the extra bits hold the rest: a run of 5 gives r
        // 2, symbol 0x20 and the value 1 in two bits.
        const int r = detail::bitLength(uint32_t(endOfBandRun_)) - 1;
        e.symbol(table, r << 4, uint32_t(endOfBandRun_ - (1 << r)), r);
        // The correction bits follow the run's own symbol, in block order, because the decoder
        // reads them while it passes over the blocks of that run.
        for (int bit : pendingBits_)
            e.raw(uint32_t(bit), 1);
        pendingBits_.clear();
        endOfBandRun_ = 0;
    }

    void encodeBlock(detail::Encoder& e, const Scan& s, int c, const int16_t* block) {
        const int dc = 4 * 0 + dcTable(c);
        const int ac = 4 + acTable(c);
        const int al = s.approximationLow;
        if (s.spectralStart == 0) {
            if (s.approximationHigh == 0) {
                // Unlike the AC values below, this rounds down: -5 with al 1 becomes -3. The later
                // refinement bit is the lowest bit of -5, which is 1, and -3 * 2 + 1 restores -5.
                const int value = block[0] >> al; // arithmetic shift: the DC point transform
                int size;
                uint32_t bits;
                detail::Encoder::category(value - predictor_[c], size, bits);
                predictor_[c] = value;
                e.symbol(dc, size, bits, size);
            } else {
                // A DC refinement is one plain bit a block with no Huffman symbol, so such a scan
                // needs no table.
                e.raw(uint32_t(block[0] >> al) & 1, 1);
            }
            if (s.spectralEnd == 0)
                return;
        }
        const int start = std::max(1, s.spectralStart);
        if (!progressive_ || s.approximationHigh == 0) {
            int run = 0;
            for (int k = start; k <= s.spectralEnd; ++k) {
                int v = block[kZigzag[k]];
                // AC values are shifted by magnitude and so round towards zero: -5 with al 1
                // becomes -2. Refinement scans rely on this, as they add bits to the magnitude and
                // leave the sign alone.
                v = v < 0 ? -((-v) >> al) : (v >> al);
                if (v == 0) {
                    ++run;
                    continue;
                }
                // Earlier blocks' end-of-band run has to come out before this block's first
                // symbol, or the decoder would apply it to the wrong blocks.
                if (progressive_)
                    flushEndOfBand(e, ac);
                // A symbol has four bits for the run, so each 0xF0 stands for 16 zeros: a run of
                // 35 before the value 5 gives two of them, then symbol 0x33 and bits 101.
                while (run > 15) {
                    e.symbol(ac, 0xF0);
                    run -= 16;
                }
                int size;
                uint32_t bits;
                detail::Encoder::category(v, size, bits);
                e.symbol(ac, run << 4 | size, bits, size);
                run = 0;
            }
            // Trailing zeros end the block. A sequential file writes the end symbol for each
            // block; a progressive one adds the block to the run, which is written at 0x7FFF, the
            // longest run a symbol with 14 extra bits can hold.
            if (run > 0) {
                if (!progressive_) {
                    e.symbol(ac, 0x00);
                } else if (++endOfBandRun_ == 0x7FFF) {
                    flushEndOfBand(e, ac);
                }
            }
            return;
        }
        // Refinement of the band.
        int absolute[64];
        int last = 0; // the last coefficient that becomes non-zero in this scan
        for (int k = start; k <= s.spectralEnd; ++k) {
            // The magnitude at this scan's precision: 0 is still zero, 1 becomes non-zero now, and
            // more than 1 was already non-zero in the previous scan. With al 1, 3 gives 1 and is
            // new, while 5 gives 2 and only needs its next bit.
            absolute[k] = std::abs(block[kZigzag[k]]) >> al;
            if (absolute[k] == 1)
                last = k;
        }
        int run = 0;
        std::vector<int> correction;
        for (int k = start; k <= s.spectralEnd; ++k) {
            if (absolute[k] == 0) {
                ++run;
                continue;
            }
            // Runs of 16 zeros are written only up to the last new coefficient; past it the
            // end-of-band run covers the zeros. The bits collected so far belong to coefficients
            // inside these 16 zeros, so they follow the first 0xF0 and are then cleared.
            while (run > 15 && k <= last) {
                flushEndOfBand(e, ac);
                e.symbol(ac, 0xF0);
                run -= 16;
                for (int bit : correction)
                    e.raw(uint32_t(bit), 1);
                correction.clear();
            }
            if (absolute[k] > 1) {
                // Already non-zero coefficients do not count in the run; each gives one bit, held
                // back until the symbol that passes over it has been written.
                correction.push_back(absolute[k] & 1);
                continue;
            }
            flushEndOfBand(e, ac);
            // A new coefficient always has size 1, and its single extra bit is the sign, 1 for
            // positive. The correction bits of the coefficients it passed come after that bit.
            e.symbol(ac, run << 4 | 1, block[kZigzag[k]] < 0 ? 0u : 1u, 1);
            for (int bit : correction)
                e.raw(uint32_t(bit), 1);
            correction.clear();
            run = 0;
        }
        // Nothing new follows in this block, so it joins the run with its leftover bits. A block
        // adds at most 63, so closing the run above 900 keeps the list short.
        if (run > 0 || !correction.empty()) {
            ++endOfBandRun_;
            pendingBits_.insert(pendingBits_.end(), correction.begin(), correction.end());
            if (endOfBandRun_ == 0x7FFF || pendingBits_.size() > 900)
                flushEndOfBand(e, ac);
        }
    }

    void scan(const Scan& s) {
        detail::Encoder e;
        predictor_[0] = predictor_[1] = predictor_[2] = 0;
        endOfBandRun_ = 0;
        pendingBits_.clear();
        const int interval = options_.restartInterval;
        int restarts = 0;
        int acOfScan = 4 + acTable(s.components[0]);
        auto restartPoint = [&](long index) {
            // Called before each MCU, so no marker comes before the first or after the last. The
            // open run is written first because it cannot extend over a restart, and the marker
            // numbers cycle through 0 to 7.
            if (interval > 0 && index > 0 && index % interval == 0) {
                flushEndOfBand(e, acOfScan);
                e.restart(restarts++ & 7);
                predictor_[0] = predictor_[1] = predictor_[2] = 0;
            }
        };
        if (s.components.size() == 1) {
            const int c = s.components[0];
            const Component& k = co_.components[size_t(c)];
            // One component: its blocks alone, in rows of the blocks that hold samples
            // (a picture of one component counts its MCUs the same way).
            const int wide = co_.components.size() == 1 ? co_.mcusWide : k.usedWide;
            const int high = co_.components.size() == 1 ? co_.mcusHigh : k.usedHigh;
            long index = 0;
            for (int by = 0; by < high; ++by)
                for (int bx = 0; bx < wide; ++bx, ++index) {
                    restartPoint(index);
                    encodeBlock(e, s, c, k.block(by, bx));
                }
        } else {
            long index = 0;
            for (int my = 0; my < co_.mcusHigh; ++my)
                for (int mx = 0; mx < co_.mcusWide; ++mx, ++index) {
                    restartPoint(index);
                    for (int c : s.components) {
                        const Component& k = co_.components[size_t(c)];
                        for (int y = 0; y < k.vertical; ++y)
                            for (int x = 0; x < k.horizontal; ++x)
                                encodeBlock(e, s, c,
                                            k.block(my * k.vertical + y, mx * k.horizontal + x));
                    }
                }
        }
        // Writes the run still open after the last block. In sequential and DC-only scans the run
        // stays 0 and this adds nothing.
        flushEndOfBand(e, acOfScan);
        writeScan(e, s);
    }

    void writeScan(const detail::Encoder& e, const Scan& s) {
        std::map<int, std::map<int, long>> frequency;
        for (const detail::Token& t : e.tokens)
            if (t.table >= 0)
                ++frequency[t.table][t.symbol];
        detail::HuffmanCode codes[8] = {};
        // A scan of raw bits alone, such as a DC refinement, counts no symbols and gets no table
        // segment.
        if (!frequency.empty()) {
            Bytes tables;
            for (auto& [table, counts] : frequency) {
                uint8_t bits[16];
                std::vector<uint8_t> symbols;
                detail::fitTable(counts, bits, symbols);
                codes[table] = detail::codesOf(bits, symbols);
                // The high half marks an AC table and the low half is its number, so encoder table
                // 5 is written as 0x11.
                tables.push_back(uint8_t((table >= 4 ? 0x10 : 0) | (table & 3)));
                tables.insert(tables.end(), bits, bits + 16);
                tables.insert(tables.end(), symbols.begin(), symbols.end());
            }
            marker(0xC4);
            detail::put16(out_, 2 + int(tables.size()));
            out_.insert(out_.end(), tables.begin(), tables.end());
        }
        marker(0xDA);
        detail::put16(out_, 6 + 2 * int(s.components.size()));
        out_.push_back(uint8_t(s.components.size()));
        for (int c : s.components) {
            out_.push_back(co_.components[size_t(c)].id);
            out_.push_back(uint8_t(dcTable(c) << 4 | acTable(c)));
        }
        out_.push_back(uint8_t(s.spectralStart));
        out_.push_back(uint8_t(s.spectralEnd));
        out_.push_back(uint8_t(s.approximationHigh << 4 | s.approximationLow));
        detail::BitWriter writer(out_);
        for (const detail::Token& t : e.tokens) {
            if (t.table == -2) {
                // Completes the byte before the marker, which goes straight to the output without
                // the added zero that data bytes of 0xFF get.
                writer.flush();
                marker(0xD0 + int(t.bits));
                continue;
            }
            if (t.table >= 0)
                writer.put(codes[t.table].code[t.symbol], codes[t.table].length[t.symbol]);
            if (t.length > 0)
                writer.put(t.bits, t.length);
        }
        writer.flush();
    }
};

inline Bytes writeSequential(const Coefficients& co, Options options = {}) {
    return JpegFile(co, options).sequential();
}

inline Bytes writeProgressive(const Coefficients& co, const std::vector<Scan>& script,
                              Options options = {}) {
    return JpegFile(co, options).progressive(script);
}

} // namespace jpeg_test
