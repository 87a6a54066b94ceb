// viewer/tiff/ccitt_fax.cpp — the fax decoder: the run-length code tables of white and
// black runs (terminating codes 0 to 63, make-up codes 64 to 1728 of each colour and the
// shared make-up codes 1792 to 2560), the codes of the two-dimensional modes, end-of-line
// codes with their fill bits, and the rows as lists of changing elements.
//
// A row is kept as the positions where its colour changes, left to right, the first being
// where white turns black (a row that starts black changes at 0). A two-dimensional row is
// coded from the changes of the row above: b1 is the first change there to the right of
// a0 that turns to the colour opposite a0's, b2 the change after it.
#include "viewer/tiff/ccitt_fax.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace viewer::fax {

namespace {

struct RunCode {
    uint16_t run;
    uint8_t length;
    uint16_t code;
};

// clang-format off
constexpr RunCode kWhiteCodes[] = {
    {0, 8, 0b00110101}, {1, 6, 0b000111}, {2, 4, 0b0111}, {3, 4, 0b1000},
    {4, 4, 0b1011}, {5, 4, 0b1100}, {6, 4, 0b1110}, {7, 4, 0b1111},
    {8, 5, 0b10011}, {9, 5, 0b10100}, {10, 5, 0b00111}, {11, 5, 0b01000},
    {12, 6, 0b001000}, {13, 6, 0b000011}, {14, 6, 0b110100}, {15, 6, 0b110101},
    {16, 6, 0b101010}, {17, 6, 0b101011}, {18, 7, 0b0100111}, {19, 7, 0b0001100},
    {20, 7, 0b0001000}, {21, 7, 0b0010111}, {22, 7, 0b0000011}, {23, 7, 0b0000100},
    {24, 7, 0b0101000}, {25, 7, 0b0101011}, {26, 7, 0b0010011}, {27, 7, 0b0100100},
    {28, 7, 0b0011000}, {29, 8, 0b00000010}, {30, 8, 0b00000011}, {31, 8, 0b00011010},
    {32, 8, 0b00011011}, {33, 8, 0b00010010}, {34, 8, 0b00010011}, {35, 8, 0b00010100},
    {36, 8, 0b00010101}, {37, 8, 0b00010110}, {38, 8, 0b00010111}, {39, 8, 0b00101000},
    {40, 8, 0b00101001}, {41, 8, 0b00101010}, {42, 8, 0b00101011}, {43, 8, 0b00101100},
    {44, 8, 0b00101101}, {45, 8, 0b00000100}, {46, 8, 0b00000101}, {47, 8, 0b00001010},
    {48, 8, 0b00001011}, {49, 8, 0b01010010}, {50, 8, 0b01010011}, {51, 8, 0b01010100},
    {52, 8, 0b01010101}, {53, 8, 0b00100100}, {54, 8, 0b00100101}, {55, 8, 0b01011000},
    {56, 8, 0b01011001}, {57, 8, 0b01011010}, {58, 8, 0b01011011}, {59, 8, 0b01001010},
    {60, 8, 0b01001011}, {61, 8, 0b00110010}, {62, 8, 0b00110011}, {63, 8, 0b00110100},
    {64, 5, 0b11011}, {128, 5, 0b10010}, {192, 6, 0b010111}, {256, 7, 0b0110111},
    {320, 8, 0b00110110}, {384, 8, 0b00110111}, {448, 8, 0b01100100}, {512, 8, 0b01100101},
    {576, 8, 0b01101000}, {640, 8, 0b01100111}, {704, 9, 0b011001100},
    {768, 9, 0b011001101}, {832, 9, 0b011010010}, {896, 9, 0b011010011},
    {960, 9, 0b011010100}, {1024, 9, 0b011010101}, {1088, 9, 0b011010110},
    {1152, 9, 0b011010111}, {1216, 9, 0b011011000}, {1280, 9, 0b011011001},
    {1344, 9, 0b011011010}, {1408, 9, 0b011011011}, {1472, 9, 0b010011000},
    {1536, 9, 0b010011001}, {1600, 9, 0b010011010}, {1664, 6, 0b011000},
    {1728, 9, 0b010011011},
};

constexpr RunCode kBlackCodes[] = {
    {0, 10, 0b0000110111}, {1, 3, 0b010}, {2, 2, 0b11}, {3, 2, 0b10},
    {4, 3, 0b011}, {5, 4, 0b0011}, {6, 4, 0b0010}, {7, 5, 0b00011},
    {8, 6, 0b000101}, {9, 6, 0b000100}, {10, 7, 0b0000100}, {11, 7, 0b0000101},
    {12, 7, 0b0000111}, {13, 8, 0b00000100}, {14, 8, 0b00000111}, {15, 9, 0b000011000},
    {16, 10, 0b0000010111}, {17, 10, 0b0000011000}, {18, 10, 0b0000001000},
    {19, 11, 0b00001100111}, {20, 11, 0b00001101000}, {21, 11, 0b00001101100},
    {22, 11, 0b00000110111}, {23, 11, 0b00000101000}, {24, 11, 0b00000010111},
    {25, 11, 0b00000011000}, {26, 12, 0b000011001010}, {27, 12, 0b000011001011},
    {28, 12, 0b000011001100}, {29, 12, 0b000011001101}, {30, 12, 0b000001101000},
    {31, 12, 0b000001101001}, {32, 12, 0b000001101010}, {33, 12, 0b000001101011},
    {34, 12, 0b000011010010}, {35, 12, 0b000011010011}, {36, 12, 0b000011010100},
    {37, 12, 0b000011010101}, {38, 12, 0b000011010110}, {39, 12, 0b000011010111},
    {40, 12, 0b000001101100}, {41, 12, 0b000001101101}, {42, 12, 0b000011011010},
    {43, 12, 0b000011011011}, {44, 12, 0b000001010100}, {45, 12, 0b000001010101},
    {46, 12, 0b000001010110}, {47, 12, 0b000001010111}, {48, 12, 0b000001100100},
    {49, 12, 0b000001100101}, {50, 12, 0b000001010010}, {51, 12, 0b000001010011},
    {52, 12, 0b000000100100}, {53, 12, 0b000000110111}, {54, 12, 0b000000111000},
    {55, 12, 0b000000100111}, {56, 12, 0b000000101000}, {57, 12, 0b000001011000},
    {58, 12, 0b000001011001}, {59, 12, 0b000000101011}, {60, 12, 0b000000101100},
    {61, 12, 0b000001011010}, {62, 12, 0b000001100110}, {63, 12, 0b000001100111},
    {64, 10, 0b0000001111}, {128, 12, 0b000011001000}, {192, 12, 0b000011001001},
    {256, 12, 0b000001011011}, {320, 12, 0b000000110011}, {384, 12, 0b000000110100},
    {448, 12, 0b000000110101}, {512, 13, 0b0000001101100}, {576, 13, 0b0000001101101},
    {640, 13, 0b0000001001010}, {704, 13, 0b0000001001011}, {768, 13, 0b0000001001100},
    {832, 13, 0b0000001001101}, {896, 13, 0b0000001110010}, {960, 13, 0b0000001110011},
    {1024, 13, 0b0000001110100}, {1088, 13, 0b0000001110101}, {1152, 13, 0b0000001110110},
    {1216, 13, 0b0000001110111}, {1280, 13, 0b0000001010010}, {1344, 13, 0b0000001010011},
    {1408, 13, 0b0000001010100}, {1472, 13, 0b0000001010101}, {1536, 13, 0b0000001011010},
    {1600, 13, 0b0000001011011}, {1664, 13, 0b0000001100100}, {1728, 13, 0b0000001100101},
};

// Make-up codes of either colour.
constexpr RunCode kSharedMakeUpCodes[] = {
    {1792, 11, 0b00000001000}, {1856, 11, 0b00000001100}, {1920, 11, 0b00000001101},
    {1984, 12, 0b000000010010}, {2048, 12, 0b000000010011}, {2112, 12, 0b000000010100},
    {2176, 12, 0b000000010101}, {2240, 12, 0b000000010110}, {2304, 12, 0b000000010111},
    {2368, 12, 0b000000011100}, {2432, 12, 0b000000011101}, {2496, 12, 0b000000011110},
    {2560, 12, 0b000000011111},
};
// clang-format on

// The run codes are looked up by their next 13 bits, the longest code's length.
constexpr int kRunBits = 13;
// End of line: eleven zeros and a one (any further zeros before it are fill).
constexpr int kEolZeros = 11;

struct RunEntry {
    uint16_t run;   // a run of 64 or more is a make-up code: a further code follows
    uint8_t length; // 0: no code starts with these bits
};

struct RunTables {
    RunEntry white[1 << kRunBits];
    RunEntry black[1 << kRunBits];
};

void enter(RunEntry* table, const RunCode& code) {
    const int spare = kRunBits - code.length;
    const uint32_t first = uint32_t(code.code) << spare;
    for (uint32_t i = 0; i < (1u << spare); ++i)
        table[first + i] = RunEntry{code.run, code.length};
}

const RunTables& runTables() {
    static const RunTables* const tables = [] {
        auto* t = new RunTables{};
        for (const RunCode& code : kWhiteCodes)
            enter(t->white, code);
        for (const RunCode& code : kBlackCodes)
            enter(t->black, code);
        for (const RunCode& code : kSharedMakeUpCodes) {
            enter(t->white, code);
            enter(t->black, code);
        }
        return t;
    }();
    return *tables;
}

// The two-dimensional codes, looked up by their next 7 bits.
enum class Mode : uint8_t {
    Invalid, // seven zeros: an end-of-line code, or no code
    Pass,
    Horizontal,
    Vertical,
    Extension, // 0000001 and three bits: a mode this decoder does not take (uncompressed)
};
struct ModeEntry {
    Mode mode;
    uint8_t length;
    int8_t offset; // vertical modes: a1 - b1
};
constexpr int kModeBits = 7;

constexpr auto kModes = [] {
    struct Table {
        ModeEntry entries[1 << kModeBits];
    } table{};
    struct {
        uint8_t length;
        uint8_t code;
        Mode mode;
        int8_t offset;
    } const codes[] = {
        {1, 0b1, Mode::Vertical, 0},        {3, 0b011, Mode::Vertical, 1},
        {3, 0b010, Mode::Vertical, -1},     {3, 0b001, Mode::Horizontal, 0},
        {4, 0b0001, Mode::Pass, 0},         {6, 0b000011, Mode::Vertical, 2},
        {6, 0b000010, Mode::Vertical, -2},  {7, 0b0000011, Mode::Vertical, 3},
        {7, 0b0000010, Mode::Vertical, -3}, {7, 0b0000001, Mode::Extension, 0},
    };
    for (const auto& code : codes) {
        const int spare = kModeBits - code.length;
        for (int i = 0; i < (1 << spare); ++i)
            table.entries[(code.code << spare) + i] =
                ModeEntry{code.mode, code.length, code.offset};
    }
    return table;
}();

// The decoding of one strip.
struct StripDecoder {
    const uint8_t* data;
    size_t length;
    size_t bits; // length in bits
    size_t position;
    int32_t width;
    int32_t* reference; // changes of the row above, then width three times
    int32_t* coding;    // changes of the row being decoded
    int32_t codingCount;
    FaxEnd failure; // why the row could not be decoded

    // The 57 or more bits from `position` on, the first at the top; zeros past the data.
    uint64_t window() const {
        const size_t byte = position >> 3;
        uint64_t value = 0;
        if (byte + 8 <= length) {
            std::memcpy(&value, data + byte, 8);
            if constexpr (std::endian::native == std::endian::little)
                value = __builtin_bswap64(value);
        } else {
            for (size_t i = 0; i < 8; ++i)
                value = (value << 8) | (byte + i < length ? data[byte + i] : 0);
        }
        return value << (position & 7);
    }
    uint32_t peek(int count) const { return uint32_t(window() >> (64 - count)); }

    bool pastData() const { return position > bits; }

    // Zeros from `position` on, counted up to the data's end (and a little past it).
    size_t zerosAhead() const {
        size_t zeros = 0;
        StripDecoder probe = *this;
        while (probe.position <= bits) {
            const uint64_t w = probe.window() >> 8 << 8; // 56 bits that are sure
            if (w != 0)
                return zeros + size_t(std::countl_zero(w));
            zeros += 56;
            probe.position += 56;
        }
        return zeros;
    }

    // An end-of-line code at `position` (after any fill zeros): taken when there is one.
    bool takeEol() {
        const size_t zeros = zerosAhead();
        if (zeros < size_t(kEolZeros) || position + zeros >= bits)
            return false;
        position += zeros + 1;
        return true;
    }
    bool eolAhead() const {
        const size_t zeros = zerosAhead();
        return zeros >= size_t(kEolZeros) && position + zeros < bits;
    }

    // No code starts at `position`: damage, or the end of the data when only zeros are left.
    bool noCode() {
        failure = position + zerosAhead() >= bits ? FaxEnd::DataEnded : FaxEnd::BadCode;
        return false;
    }
    // Codes that cannot follow each other, such as runs that overrun the row.
    bool badCode() {
        failure = FaxEnd::BadCode;
        return false;
    }

    // One run of white or black: make-up codes and the terminating code. -1: no code, or a
    // run longer than the row.
    int32_t run(const RunEntry* table) {
        int32_t total = 0;
        for (;;) {
            const RunEntry entry = table[peek(kRunBits)];
            if (entry.length == 0) {
                noCode();
                return -1;
            }
            position += entry.length;
            total += entry.run;
            if (entry.run < 64)
                return total;
            if (total > width) {
                badCode();
                return -1;
            }
        }
    }

    // A change at x; a change at the place of the last one takes both away (a run of
    // length 0 between them).
    void change(int32_t x) {
        if (codingCount > 0 && coding[codingCount - 1] == x)
            --codingCount;
        else
            coding[codingCount++] = x;
    }

    bool oneDimensionalRow() {
        const RunTables& tables = runTables();
        int32_t x = 0;
        while (x < width) {
            const int32_t runLength = run((codingCount & 1) ? tables.black : tables.white);
            if (runLength < 0)
                return false;
            if (runLength > width - x)
                return badCode();
            x += runLength;
            change(x);
        }
        return true;
    }

    bool twoDimensionalRow() {
        const RunTables& tables = runTables();
        int32_t a0 = -1; // the imaginary white element before the row
        int32_t b = 0;   // index of b1 in the reference row
        while (a0 < width) {
            // The colour at a0 is white after an even number of changes.
            const int32_t colour = codingCount & 1;
            while (b > 0 && reference[b - 1] > a0)
                --b;
            while (reference[b] <= a0)
                ++b;
            if ((b & 1) != colour)
                ++b;
            const int32_t b1 = reference[b];
            const int32_t b2 = reference[b + 1];
            const ModeEntry mode = kModes.entries[peek(kModeBits)];
            position += mode.length;
            const int32_t start = std::max(a0, 0);
            switch (mode.mode) {
            case Mode::Pass:
                a0 = b2;
                break;
            case Mode::Horizontal: {
                const int32_t first = run(colour ? tables.black : tables.white);
                if (first < 0)
                    return false;
                const int32_t second = run(colour ? tables.white : tables.black);
                if (second < 0)
                    return false;
                if (first > width - start || second > width - start - first)
                    return badCode();
                change(start + first);
                change(start + first + second);
                a0 = start + first + second;
                break;
            }
            case Mode::Vertical: {
                const int32_t a1 = b1 + mode.offset;
                if (a1 < start || a1 > width)
                    return badCode();
                change(a1);
                a0 = a1;
                break;
            }
            case Mode::Extension:
                return badCode();
            case Mode::Invalid:
                return noCode();
            }
        }
        return true;
    }

    // The row's changes become the reference of the next row.
    void endRow() {
        while (codingCount > 0 && coding[codingCount - 1] >= width)
            --codingCount;
        std::copy(coding, coding + codingCount, reference);
        for (int i = 0; i < 3; ++i)
            reference[codingCount + i] = width;
    }
};

// Black from `from` to before `to`.
void setBits(uint8_t* row, uint32_t from, uint32_t to) {
    if (from >= to)
        return;
    const uint32_t first = from >> 3, last = (to - 1) >> 3;
    const auto head = uint8_t(0xFF >> (from & 7));
    const auto tail = uint8_t(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    std::memset(row + first + 1, 0xFF, last - first - 1);
    row[last] |= tail;
}

} // namespace

FaxResult decodeFaxStrip(const FaxParameters& parameters, const uint8_t* data, size_t length,
                         uint32_t rows, FaxRowSink sink, void* context, FaxWork& work) {
    const auto width = int32_t(parameters.width);
    const size_t changes = size_t(width) + 4;
    work.reference.resize(changes);
    work.coding.resize(changes);
    const size_t rowBytes = (size_t(width) + 7) / 8;
    work.row.resize(rowBytes);

    StripDecoder d{};
    d.data = data;
    d.length = length;
    d.bits = length * 8;
    d.width = width;
    d.reference = work.reference.data();
    d.coding = work.coding.data();
    std::fill_n(d.reference, 3, width); // an all-white row above the first

    FaxResult result{FaxEnd::RowsDone, 0};
    for (; result.rows < rows; ++result.rows) {
        bool oneDimensional = true;
        switch (parameters.coding) {
        case FaxCoding::ModifiedHuffman:
            d.position = (d.position + 7) & ~size_t(7);
            break;
        case FaxCoding::Group3:
            oneDimensional = !parameters.twoDimensional;
            if (d.takeEol()) {
                if (parameters.twoDimensional) {
                    oneDimensional = d.peek(1) == 1;
                    ++d.position;
                }
                if (d.eolAhead()) // a second end of line: the end of the page
                    return {FaxEnd::DataEnded, result.rows};
            }
            break;
        case FaxCoding::Group4:
            oneDimensional = false;
            if (d.eolAhead()) // the end of the page
                return {FaxEnd::DataEnded, result.rows};
            break;
        }
        if (d.position >= d.bits)
            return {FaxEnd::DataEnded, result.rows};
        d.codingCount = 0;
        const bool decoded = oneDimensional ? d.oneDimensionalRow() : d.twoDimensionalRow();
        if (!decoded)
            return {d.failure, result.rows};
        if (d.pastData()) // the row's last codes were made of bits past the data
            return {FaxEnd::DataEnded, result.rows};
        d.endRow();
        uint8_t* row = work.row.data();
        std::memset(row, 0, rowBytes);
        for (int32_t i = 0; i < d.codingCount; i += 2)
            setBits(row, uint32_t(d.coding[i]),
                    uint32_t(i + 1 < d.codingCount ? d.coding[i + 1] : width));
        if (!sink(row, context))
            return {FaxEnd::Stopped, result.rows + 1};
    }
    return result;
}

} // namespace viewer::fax
