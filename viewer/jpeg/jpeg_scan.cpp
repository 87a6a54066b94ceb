// viewer/jpeg/jpeg_scan.cpp — entropy decoding of blocks and the walk over a scan's MCUs.
#include "viewer/jpeg/jpeg_scan.h"

#include <algorithm>

#include "viewer/jpeg/jpeg_frame.h"
#include "viewer/jpeg/jpeg_huffman.h"
#include "viewer/jpeg/jpeg_markers.h"

namespace viewer::jpeg {

BitReader bits{};
uint8_t scanEndMarker = 0;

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
    for (int k = 1; k < 64;) {
        if (bits.count < 16)
            fillBits(bits);
        const int16_t fast = table.fastCoefficient[bits.buffer >> (64 - fastBits)];
        if (fast != 0) {
            k += (fast >> 4) & 15;
            if (k > 63)
                return false;
            dropBits(bits, fast & 15);
            block[zigzagToNatural[k]] = int16_t(fast >> 8);
            ++k;
            continue;
        }
        const int symbol = decodeSymbol(bits, table);
        if (symbol < 0)
            return false;
        const int run = symbol >> 4;
        const int size = symbol & 15;
        if (size == 0) {
            if (run != 15)
                break; // end of block
            k += 16;
            continue;
        }
        k += run;
        if (k > 63)
            return false;
        block[zigzagToNatural[k]] = int16_t(takeSigned(bits, size));
        ++k;
    }
    return true;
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
        block[zigzagToNatural[k]] =
            clampCoefficient(takeSigned(bits, size) * (1 << scan.approximationLow));
        ++k;
    }
    return true;
}

bool decodeAcRefine(int16_t* block, uint16_t scanIndex) {
    const ScanHeader& scan = frame.scan;
    const int32_t plusOne = 1 << scan.approximationLow;
    const int32_t minusOne = -plusOne;
    // A coefficient that is already non-zero takes one correction bit.
    auto refine = [&](int16_t& coefficient) {
        if (takeBits(bits, 1) != 0 && (coefficient & plusOne) == 0)
            coefficient = clampCoefficient(coefficient + (coefficient >= 0 ? plusOne : minusOne));
    };
    int k = scan.spectralStart;
    if (endOfBandRun == 0) {
        const HuffmanTable& table = frame.ac[scan.acTable[scanIndex]];
        while (k <= scan.spectralEnd) {
            const int symbol = decodeSymbol(bits, table);
            if (symbol < 0)
                return false;
            int run = symbol >> 4;
            const int size = symbol & 15;
            int32_t value = 0;
            if (size == 0) {
                if (run < 15) {
                    endOfBandRun = (1u << run) + takeBits(bits, run);
                    break;
                }
                // Sixteen zero coefficients are passed (run counts down from 15).
            } else {
                if (size != 1)
                    return false;
                value = takeBits(bits, 1) != 0 ? plusOne : minusOne;
            }
            // Pass the non-zero coefficients (refining them) and `run` zero ones; the new
            // coefficient goes to the zero one after them.
            while (k <= scan.spectralEnd) {
                int16_t& coefficient = block[zigzagToNatural[k]];
                if (coefficient != 0) {
                    refine(coefficient);
                } else {
                    if (run == 0) {
                        if (value != 0)
                            coefficient = int16_t(value);
                        ++k;
                        break;
                    }
                    --run;
                }
                ++k;
            }
        }
    }
    if (endOfBandRun > 0) {
        // Inside a run of ended bands only the non-zero coefficients take a bit each: they
        // come from a copy of the bit buffer in registers, topped up as takeBits would.
        uint64_t buffer = bits.buffer;
        int32_t count = bits.count;
        for (; k <= scan.spectralEnd; ++k) {
            int16_t& coefficient = block[zigzagToNatural[k]];
            if (coefficient == 0)
                continue;
            if (count == 0) {
                bits.buffer = buffer;
                bits.count = count;
                fillBits(bits);
                buffer = bits.buffer;
                count = bits.count;
            }
            const bool set = (buffer >> 63) != 0;
            buffer <<= 1;
            --count;
            if (set && (coefficient & plusOne) == 0)
                coefficient =
                    clampCoefficient(coefficient + (coefficient >= 0 ? plusOne : minusOne));
        }
        bits.buffer = buffer;
        bits.count = count;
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
