// viewer/jpeg/jpeg_scan.cpp — entropy decoding of blocks and the walk over a scan's MCUs.
#include "viewer/jpeg/jpeg_scan.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "viewer/jpeg/jpeg_frame.h"
#include "viewer/jpeg/jpeg_huffman.h"
#include "viewer/jpeg/jpeg_markers.h"

namespace viewer::jpeg {

BitReader bits{};
uint8_t scanEndMarker = 0;
bool bitDepositAllowed = true;

namespace {

int32_t dcPredictor[3] = {};
uint32_t endOfBandRun = 0; // blocks still to pass with no new coefficients (progressive AC)

inline int16_t clampCoefficient(int32_t value) {
    return int16_t(std::clamp(value, -32768, 32767));
}

bool decodeDcDifference(uint16_t scanIndex, int32_t& difference) {
    const int size = decodeSymbol(bits, frame.dc[frame.scan.dcTable[scanIndex]]);
    if (size < 0 || size > 15)
        return false;
    difference = takeSigned(bits, size);
    return true;
}

void resetPredictions() {
    dcPredictor[0] = dcPredictor[1] = dcPredictor[2] = 0;
    endOfBandRun = 0;
}

// The restart marker after an interval: its number, or -1 when the data ended or another
// marker came (then left in scanEndMarker).
int nextRestartMarker() {
    uint8_t marker = bits.marker;
    const bool fileEnded = bits.fileEnded;
    resetBits(bits);
    bits.marker = 0;
    if (marker == 0 && !fileEnded)
        marker = findMarker(false);
    if (marker >= 0xD0 && marker <= 0xD7)
        return marker - 0xD0;
    scanEndMarker = marker;
    return -1;
}

} // namespace

bool decodeSequentialBlock(int16_t* block, uint16_t scanIndex) {
    int32_t difference = 0;
    if (!decodeDcDifference(scanIndex, difference))
        return false;
    int32_t& predictor = dcPredictor[frame.scan.component[scanIndex]];
    predictor += difference;
    predictor = std::clamp(predictor, -65536, 65536);
    block[0] = clampCoefficient(predictor);
    const HuffmanTable& table = frame.ac[frame.scan.acTable[scanIndex]];
    // The AC loop keeps the reader's buffer and count in locals (registers), and puts them
    // back into `bits` around every call that reads or fills it and on the way out.
    uint64_t buffer = bits.buffer;
    int32_t count = bits.count;
    const auto fill = [&] {
        bits.buffer = buffer;
        bits.count = count;
        fillBits(bits);
        buffer = bits.buffer;
        count = bits.count;
    };
    bool valid = true;
    for (int k = 1; k < 64;) {
        if (count < 16)
            fill();
        const int16_t fast = table.fastCoefficient[buffer >> (64 - fastBits)];
        if (fast != 0) {
            if ((fast >> 8) == 0) {
                buffer <<= fast & 15;
                count -= fast & 15;
                if (((fast >> 4) & 15) != 15)
                    break; // end of block
                k += 16;
                continue;
            }
            k += (fast >> 4) & 15;
            if (k > 63) {
                valid = false;
                break;
            }
            buffer <<= fast & 15;
            count -= fast & 15;
            block[zigzagToNatural[k]] = int16_t(fast >> 8);
            ++k;
            continue;
        }
        bits.buffer = buffer;
        bits.count = count;
        const int symbol = decodeSymbol(bits, table);
        buffer = bits.buffer;
        count = bits.count;
        if (symbol < 0) {
            valid = false;
            break;
        }
        const int run = symbol >> 4;
        const int size = symbol & 15;
        if (size == 0) {
            if (run != 15)
                break; // end of block
            k += 16;
            continue;
        }
        k += run;
        if (k > 63) {
            valid = false;
            break;
        }
        // takeSigned on the locals.
        if (count < size)
            fill();
        const auto value = int32_t(buffer >> (64 - size));
        buffer <<= size;
        count -= size;
        block[zigzagToNatural[k]] =
            int16_t(value < (1 << (size - 1)) ? value - (1 << size) + 1 : value);
        ++k;
    }
    bits.buffer = buffer;
    bits.count = count;
    return valid;
}

bool decodeDcFirst(int16_t* block, uint16_t scanIndex) {
    int32_t difference = 0;
    if (!decodeDcDifference(scanIndex, difference))
        return false;
    int32_t& predictor = dcPredictor[frame.scan.component[scanIndex]];
    predictor = std::clamp(predictor + difference, -65536, 65536);
    block[0] = clampCoefficient(predictor * (1 << frame.scan.approximationLow));
    return true;
}

bool decodeDcRefine(int16_t* block, uint16_t) {
    if (takeBits(bits, 1) != 0)
        block[0] = int16_t(block[0] | (1 << frame.scan.approximationLow));
    return true;
}

bool decodeAcFirst(int16_t* block, uint16_t scanIndex) {
    if (endOfBandRun > 0) {
        --endOfBandRun;
        return true;
    }
    const ScanHeader& scan = frame.scan;
    const HuffmanTable& table = frame.ac[scan.acTable[scanIndex]];
    for (int k = scan.spectralStart; k <= scan.spectralEnd;) {
        const int symbol = decodeSymbol(bits, table);
        if (symbol < 0)
            return false;
        const int run = symbol >> 4;
        const int size = symbol & 15;
        if (size == 0) {
            if (run < 15) {
                // A run of blocks ends their band here, this one included.
                endOfBandRun = (1u << run) - 1 + takeBits(bits, run);
                break;
            }
            k += 16;
            continue;
        }
        k += run;
        if (k > scan.spectralEnd)
            return false;
        block[k] = clampCoefficient(takeSigned(bits, size) * (1 << scan.approximationLow));
        ++k;
    }
    return true;
}

namespace {

// The coefficients of a zigzag-ordered block that are not zero, one bit each.
inline uint64_t nonZeroCoefficients(const int16_t* block) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8));
        const __m128i packed =
            _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
        zeros |= uint64_t(uint32_t(_mm_movemask_epi8(packed))) << i;
    }
    return ~zeros;
#else
    uint64_t nonZero = 0;
    for (int i = 0; i < 64; ++i)
        nonZero |= uint64_t(block[i] != 0) << i;
    return nonZero;
#endif
}

// Bits `first` to 63.
inline uint64_t fromBit(int first) {
    return first > 63 ? 0 : ~uint64_t(0) << first;
}

// Per byte value and n: the position of the byte's set bit that has n set bits below it.
struct SetBitsOfBytes {
    uint8_t position[256][8];
    constexpr SetBitsOfBytes() : position{} {
        for (int value = 0; value < 256; ++value) {
            int n = 0;
            for (int bit = 0; bit < 8; ++bit)
                if ((value >> bit & 1) != 0)
                    position[value][n++] = uint8_t(bit);
        }
    }
};
constexpr SetBitsOfBytes setBitsOfBytes;

// The position of the set bit of `x` that has `n` (0 to 15) set bits below it, or 64 when
// x has no more than n set bits. Without branches on the bits: the bytes' counts are
// summed up in parallel, the byte that reaches n + 1 is found, and a table gives the bit.
inline int nthSetBit(uint64_t x, uint32_t n) {
    constexpr uint64_t ones = 0x0101'0101'0101'0101, highs = 0x8080'8080'8080'8080;
    uint64_t counts = x - ((x >> 1) & 0x5555'5555'5555'5555);
    counts = (counts & 0x3333'3333'3333'3333) + ((counts >> 2) & 0x3333'3333'3333'3333);
    counts = (counts + (counts >> 4)) & 0x0F0F'0F0F'0F0F'0F0F;
    const uint64_t upTo = counts * ones; // byte i: the set bits of bytes 0 to i
    // Each byte of upTo is at most 64, so no subtraction borrows from the next byte.
    const uint64_t reached = ((upTo | highs) - (n + 1) * ones) & highs;
    if (reached == 0)
        return 64;
    const int byte = __builtin_ctzll(reached) >> 3;
    const auto below = uint32_t((upTo << 8) >> (8 * byte)) & 0xFF;
    return 8 * byte + setBitsOfBytes.position[(x >> (8 * byte)) & 0xFF][n - below];
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same by the processor's bit deposit, where it has one.
[[gnu::target("bmi,bmi2")]] int nthSetBitDeposited(uint64_t x, uint32_t n) {
    const uint64_t bit = _pdep_u64(uint64_t(1) << n, x);
    return bit == 0 ? 64 : int(_tzcnt_u64(bit));
}
const bool machineHasBitDeposit = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") != 0;
}();
#else
constexpr bool machineHasBitDeposit = false;
int nthSetBitDeposited(uint64_t x, uint32_t n) {
    return nthSetBit(x, n);
}
#endif

// Each coefficient of `which` (bits of a zigzag-ordered block, all of them non-zero) takes
// one correction bit, in order: a set bit adds the scan's bit to the magnitude where it is
// not set yet.
void refineCoefficients(int16_t* block, uint64_t which, int32_t plusOne) {
    while (which != 0) {
        // The bits of up to 32 coefficients at a time, from the buffer at once.
        if (bits.count < 32)
            fillBits(bits);
        uint64_t corrections = bits.buffer;
        int taken = 0;
        do {
            const int k = __builtin_ctzll(which);
            which &= which - 1;
            const int32_t coefficient = block[k];
            const auto set = int32_t(corrections >> 63);
            corrections <<= 1;
            const int32_t apply = -(set & int32_t((coefficient & plusOne) == 0));
            const int32_t sign = coefficient >> 31; // 0 or -1
            const int32_t step = (plusOne ^ sign) - sign;
            block[k] = clampCoefficient(coefficient + (step & apply));
            ++taken;
        } while (which != 0 && taken < 32);
        dropBits(bits, taken);
    }
}

} // namespace

bool decodeAcRefine(int16_t* block, uint16_t scanIndex) {
    const ScanHeader& scan = frame.scan;
    const int32_t plusOne = 1 << scan.approximationLow;
    // The band's coefficients that are non-zero before this scan: each takes a correction
    // bit where the walk passes it. The new ones go to zero coefficients of the band.
    const uint64_t band = fromBit(scan.spectralStart) & ~fromBit(scan.spectralEnd + 1);
    const uint64_t nonZero = nonZeroCoefficients(block) & band;
    const uint64_t zero = ~nonZero & band;
    int k = scan.spectralStart;
    if (endOfBandRun == 0) {
        const HuffmanTable& table = frame.ac[scan.acTable[scanIndex]];
        const bool deposit = machineHasBitDeposit && bitDepositAllowed;
        while (k <= scan.spectralEnd) {
            const int symbol = decodeSymbol(bits, table);
            if (symbol < 0)
                return false;
            const int run = symbol >> 4;
            const int size = symbol & 15;
            int32_t value = 0;
            if (size == 0) {
                if (run < 15) {
                    endOfBandRun = (1u << run) + takeBits(bits, run);
                    break;
                }
                // Sixteen zero coefficients are passed: the run of 15 and the one after it.
            } else {
                if (size != 1)
                    return false;
                value = takeBits(bits, 1) != 0 ? plusOne : -plusOne;
            }
            // Pass the non-zero coefficients (refining them) and `run` zero ones; the new
            // coefficient goes to the zero one after them.
            const int target = deposit ? nthSetBitDeposited(zero & fromBit(k), uint32_t(run))
                                       : nthSetBit(zero & fromBit(k), uint32_t(run));
            if (target == 64) {
                // The run goes past the band: every non-zero coefficient left is passed.
                refineCoefficients(block, nonZero & fromBit(k), plusOne);
                k = scan.spectralEnd + 1;
                break;
            }
            refineCoefficients(block, nonZero & fromBit(k) & ~fromBit(target), plusOne);
            if (value != 0)
                block[target] = int16_t(value);
            k = target + 1;
        }
    }
    if (endOfBandRun > 0) {
        // Inside a run of ended bands only the non-zero coefficients take a bit each.
        refineCoefficients(block, nonZero & fromBit(k), plusOne);
        --endOfBandRun;
    }
    return true;
}

uint32_t walkScan(const ScanWalk& walk) {
    startBits(bits);
    resetPredictions();
    scanEndMarker = 0;
    const uint32_t interval = frame.restartInterval;
    int expectedRestart = 0;
    uint32_t lostUntil = 0; // MCUs before this index lost their data
    // After a restart marker that came early (intervals lost), the data read next is that
    // of this MCU: the boundaries up to it have no marker of their own to read.
    uint32_t dataStartsAt = 0;
    uint32_t rowsDone = 0;
    ScanFlags& flags = *walk.flags;
    for (uint32_t mcu = 0; mcu < walk.mcuCount; ++mcu) {
        if (interval != 0 && mcu > dataStartsAt && mcu % interval == 0) {
            const int found = nextRestartMarker();
            if (found < 0) {
                flags.ended = flags.ended || scanEndMarker == 0;
                flags.damaged = true;
                return rowsDone;
            }
            // Intervals whose markers were not met are lost.
            const auto lostIntervals = uint32_t((found - expectedRestart) & 7);
            if (lostIntervals != 0)
                flags.damaged = true;
            dataStartsAt = mcu + lostIntervals * interval;
            lostUntil = std::max(lostUntil, dataStartsAt);
            expectedRestart = (found + 1) & 7;
            resetPredictions();
        }
        if (mcu < lostUntil) {
            walk.skipMcu(mcu);
        } else if (!walk.decodeMcu(mcu) || ranPastData(bits)) {
            flags.damaged = true;
            if (bits.fileEnded || interval == 0) {
                flags.ended = flags.ended || bits.fileEnded;
                // A marker the bit reader met is gone from the input: the segments after
                // the scan start with it.
                scanEndMarker = bits.marker;
                return rowsDone;
            }
            // The rest of the interval is lost; the next restart marker resynchronises.
            lostUntil = (mcu / interval + 1) * interval;
        }
        if ((mcu + 1) % walk.mcusPerRow == 0 || mcu + 1 == walk.mcuCount) {
            ++rowsDone;
            if (!walk.rowDone(rowsDone - 1))
                return rowsDone;
        }
    }
    scanEndMarker = bits.marker;
    if (scanEndMarker == 0 && !bits.fileEnded)
        scanEndMarker = findMarker(false);
    if (scanEndMarker == 0)
        flags.ended = true;
    return rowsDone;
}

} // namespace viewer::jpeg
