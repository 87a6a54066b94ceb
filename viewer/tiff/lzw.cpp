// viewer/tiff/lzw.cpp — LZW strips: codes of 9 to 12 bits, most significant bit first,
// ClearCode 256, EndOfInformation 257.
//
// Strips start with a fresh table, so when every strip's length is known a picture of
// several strips has them read whole and expanded whole, each into a buffer of its own: on
// the machine's other processors a few strips ahead, or on one processor on this thread,
// one after another. This thread hands their bytes to the rows in strip order. Expanded
// whole, a code's string is a copy of earlier bytes of the same buffer (expandStrip).
//
// A strip that does not end with EndOfInformation goes on into the next strip's bytes; from
// such a strip on, and for a picture of one strip or without byte counts, the strips are
// streamed in turn on this thread through the input buffer's chunks (decodeCodes): there a
// code's string is kept as a chain of prefixes (prefix code, last byte, length), with the
// first eight bytes of each string beside it, so that a short string is written at once.
//
// In the segment path each strip or tile is decoded on its own, from its ClearCode to its
// EndOfInformation or the end of its bytes: read and expanded whole (on helper threads, or
// on this thread) when its byte count is known and it is not large, else streamed.
#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/hardware/processors.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/tiff/segment_decoder.h"
#include "viewer/tiff/strip_decoder.h"
#include "viewer/tiff/tiff_directory.h"

namespace viewer {

namespace {

constexpr uint16_t kClearCode = 256;
constexpr uint16_t kEndOfInformation = 257;
constexpr uint16_t kCodeLimit = 4097; // decoding ends when the next free code gets here
constexpr uint16_t kLongestString = 4096;

// One code's string: its prefix code, its length and its last byte; the fields of a code
// sit together so that walking a chain touches one table entry a step.
struct Code {
    uint16_t prefix;
    uint16_t length;
    uint8_t last;
    uint8_t unused[3];
};
// The first eight bytes of each code's string (lowest byte first, zero beyond the end of a
// shorter string). Most strings of a photograph are that short and go out in one store.
constexpr uint32_t kHeadBytes = 8;
struct CodeTable {
    Code codes[kCodeLimit];
};
struct HeadTable {
    uint64_t heads[kCodeLimit];
};

// The one-byte strings of codes 0..255; the other codes are defined as decoding goes.
void defineSingleBytes(CodeTable& table, HeadTable& heads) {
    for (uint16_t c = 0; c < 256; ++c) {
        table.codes[c] = Code{0, 1, uint8_t(c), {}};
        heads.heads[c] = c;
    }
}

// Expanded bytes wait here and go to the rows in large pieces; a string starts while fewer
// than kOutputBytes wait, and the room after them takes the longest string.
constexpr uint32_t kOutputBytes = 16384;

enum class StripEnd { EndOfInformation, StripsEnded, Stop };

// The code reader's state between strips, and from the first code to the rest.
struct Codes {
    uint64_t bits = 0; // bits not yet taken as codes (the lowest `count`)
    uint32_t count = 0;
    const uint8_t* in = nullptr;
    const uint8_t* inEnd = nullptr;
};

// Decodes the codes of one strip from just after its first ClearCode, writing the strings
// from `at` on and returning where they end in `at`. more(in, inEnd) refills in..inEnd
// when they are used up (false: no more bytes); room(in, inEnd, out, at) is called when
// more than kOutputBytes wait from `out` to `at` and moves them on (false: decoding is
// over). Byte writes may alias anything, so the positions stay in locals of the loop and
// go to the refills and the room by reference.
//
// After a ClearCode there is no previous string yet: the next free code is set one lower,
// to EndOfInformation's slot, so the first code's entry lands there (never read) and the
// next free code after it is the first free code, with no test for a previous string.
template <typename More, typename Room>
StripEnd decodeCodes(CodeTable& table, HeadTable& headTable, Codes& state, uint8_t* out,
                     uint8_t*& atEnd, More more, Room room) {
    Code* const codes = table.codes;
    uint64_t* const heads = headTable.heads;
    uint64_t bits = state.bits;
    uint32_t count = state.count;
    const uint8_t* in = state.in;
    const uint8_t* inEnd = state.inEnd;
    uint8_t* at = atEnd;
    uint32_t width = 9;
    uint32_t free = kEndOfInformation;
    // The previous code and its string's head and length.
    uint32_t previous = 0;
    uint64_t previousHead = 0;
    uint32_t previousLength = 0;
    StripEnd end = StripEnd::Stop;
    for (;;) {
        if (count < width) {
            if (inEnd - in >= 4) {
                // Four bytes at once while the buffer has them (count stays below 44 bits).
                bits = (bits << 32) | (uint64_t(in[0]) << 24) | (uint64_t(in[1]) << 16) |
                       (uint64_t(in[2]) << 8) | in[3];
                in += 4;
                count += 32;
            } else {
                while (count < width) {
                    if (in == inEnd && !more(in, inEnd)) {
                        end = StripEnd::StripsEnded;
                        goto done;
                    }
                    bits = (bits << 8) | *in++;
                    count += 8;
                }
            }
        }
        count -= width;
        {
            const uint32_t mask = (1u << width) - 1;
            uint32_t code = uint32_t(bits >> count) & mask;
            if (free == mask - 1 && width < 12)
                ++width;
            if (code - kClearCode < 2) [[unlikely]] { // ClearCode or EndOfInformation
                if (code == kEndOfInformation) {
                    end = StripEnd::EndOfInformation;
                    break;
                }
                free = kEndOfInformation;
                width = 9;
                continue;
            }
            // A code not yet defined is the previous string and its own first byte.
            const bool known = code < free;
            if (!known && free == kEndOfInformation)
                break; // no string to start from: the data is damaged
            const uint64_t fromHead = previousHead;
            const uint32_t fromLength = previousLength;
            const auto next = uint8_t(known ? heads[code] : fromHead);
            Code& added = codes[free];
            added.prefix = uint16_t(previous);
            added.last = next;
            added.length = uint16_t(fromLength + 1);
            heads[free] = fromLength < kHeadBytes ? fromHead | (uint64_t(next) << (8 * fromLength))
                                                  : fromHead;
            ++free;
            if (!known)
                code = free - 1;
            if (at > out + kOutputBytes) [[unlikely]] {
                if (!room(in, inEnd, out, at))
                    break;
            }
            // The string of `code`: its first eight bytes in one store (the room after the
            // waiting bytes takes them), the rest from its end along the prefix chain.
            const uint64_t head = heads[code];
            const uint32_t length = codes[code].length;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(at, &head, kHeadBytes);
            } else {
                for (uint32_t i = 0; i < kHeadBytes; ++i)
                    at[i] = uint8_t(head >> (8 * i));
            }
            if (length > kHeadBytes) [[unlikely]] {
                const Code* c = &codes[code];
                uint8_t* byte = at + length;
                for (uint32_t left = length; left > kHeadBytes; --left) {
                    *--byte = c->last;
                    c = &codes[c->prefix];
                }
            }
            at += length;
            previous = code;
            previousHead = head;
            previousLength = length;
            if (free >= kCodeLimit)
                break;
        }
    }
done:
    atEnd = at;
    state.bits = bits;
    state.count = count;
    state.in = in;
    state.inEnd = inEnd;
    return end;
}

// How a strip starts: its first code, read as 9 bits.
enum class StripStart { Clear, EndOfInformation, Damaged, TooShort };

template <typename More> StripStart readFirstCode(Codes& state, More more) {
    while (state.count < 9) {
        if (state.in == state.inEnd && !more(state.in, state.inEnd))
            return StripStart::TooShort;
        state.bits = (state.bits << 8) | *state.in++;
        state.count += 8;
    }
    state.count -= 9;
    const auto code = uint32_t(state.bits >> state.count) & 0x1FF;
    if (code == kEndOfInformation)
        return StripStart::EndOfInformation;
    return code == kClearCode ? StripStart::Clear : StripStart::Damaged;
}

const char* const kDamagedStart = "File access error aborting.";

// The tables and the waiting bytes of the decoding on this thread (medium objects).
CodeTable* table = nullptr;
HeadTable* headTable = nullptr;
uint8_t* waitingBytes = nullptr;

// Strips in turn on this thread, pulling the input buffer's chunks (and across strips
// where a strip has no EndOfInformation) and pushing the bytes to the rows.
void decodeStripsInTurn() {
    uint8_t* out = waitingBytes;
    // The input buffer's chunks, as the module's input position keeps them.
    auto more = [](const uint8_t*& in, const uint8_t*& inEnd) {
        input.position = uint16_t(in - input.bytes);
        const bool filled = input.position < input.length || fillInputBuffer();
        in = input.bytes + input.position;
        inEnd = input.bytes + input.length;
        return filled;
    };
    for (;;) {
        discardPartialRow();
        Codes codes;
        codes.in = input.bytes + input.position;
        codes.inEnd = input.bytes + input.length;
        const StripStart start = readFirstCode(codes, more);
        input.position = uint16_t(codes.in - input.bytes);
        if (start == StripStart::TooShort)
            return;
        if (start == StripStart::EndOfInformation) {
            skipRestOfStrip();
            continue;
        }
        if (start == StripStart::Damaged)
            errorExit(kDamagedStart);
        uint8_t* at = out;
        bool rowsWant = true;
        auto room = [&rowsWant](const uint8_t*& in, const uint8_t*& inEnd, uint8_t* waiting,
                                uint8_t*& waitingEnd) {
            input.position = uint16_t(in - input.bytes);
            rowsWant = putDecodedBytes(waiting, uint32_t(waitingEnd - waiting));
            waitingEnd = waiting;
            in = input.bytes + input.position;
            inEnd = input.bytes + input.length;
            return rowsWant;
        };
        const StripEnd end = decodeCodes(*table, *headTable, codes, out, at, more, room);
        input.position = uint16_t(codes.in - input.bytes);
        if (!rowsWant)
            return;
        // What the strip expanded to goes to the rows before its end is handled.
        if (!putDecodedBytes(out, uint32_t(at - out)))
            return;
        if (end != StripEnd::EndOfInformation)
            return;
        skipRestOfStrip();
    }
}

// A strip held whole in memory is expanded into one buffer, and there a code's string is
// where it was first written: a new code is the previous string and the byte after it,
// and that byte, the first of the next string, is written right after the previous string.
// So each code is its string's place in the buffer and its length, and writing a string
// is a copy from earlier in the buffer, sixteen bytes at a time (the buffer has room
// after the bytes so far for the copy's overshoot). The buffer starts with the bytes
// 0..255, the strings of codes 0..255, so every code is looked up the same way.
// The offsets and the lengths are kept in arrays of their own (24 KB, where pairs of 32-bit
// fields took 32 KB), which leaves the first-level cache room for the bytes streaming
// through beside the table.
struct PlaceTable {
    uint32_t offsets[kCodeLimit]; // in the buffer
    uint16_t lengths[kCodeLimit];
};

constexpr size_t kSingleBytes = 256; // the bytes 0..255 at the buffer's start
constexpr size_t kCopyBytes = 16;    // a copy's step
constexpr size_t kRoomAfter = kLongestString + 2 * kCopyBytes; // a string and its overshoot

void defineSinglePlaces(PlaceTable& places) {
    for (uint32_t c = 0; c < 256; ++c)
        places.offsets[c] = c, places.lengths[c] = 1;
}

// A string is copied from `from` to `to`, which starts at or after its end, in steps of
// kCopyBytes: the first step, and the rest when it is longer. The last step writes past the
// string's end and may read bytes past `to` (what it reads there lands past the end too).
inline void copyStep(uint8_t* to, const uint8_t* from) {
    uint8_t step[kCopyBytes];
    std::memcpy(step, from, kCopyBytes);
    std::memcpy(to, step, kCopyBytes);
}
void copyRest(uint8_t* to, const uint8_t* from, uint32_t length) {
    for (uint32_t done = kCopyBytes; done < length; done += uint32_t(kCopyBytes))
        copyStep(to + done, from + done);
}

// Eight bytes from `at` as a number, the first byte highest.
inline uint64_t bigEndian64(const uint8_t* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::little)
        value = __builtin_bswap64(value);
    return value;
}

// The whole expansion of one strip's bytes: how it started and ended, and where its bytes
// lie in `buffer` (from kSingleBytes on, `length` of them).
struct Expansion {
    StripStart start = StripStart::TooShort;
    StripEnd end = StripEnd::Stop;
    size_t length = 0;
};

// Expands the strip's `count` bytes at `bytes` into `buffer` (grown as needed, never
// shrunk; `expected` bytes are made room for at once), with the same codes, ends and
// damage as decodeCodes above when no more bytes follow. Expanding stops (as at the table's
// end) once more than `limit` bytes came, so that damaged or hostile data cannot take
// memory without end.
Expansion expandStrip(const uint8_t* bytes, size_t count, size_t expected, size_t limit,
                      PlaceTable& placeTable, std::vector<uint8_t>& buffer) {
    Expansion result;
    if (count < 2)
        return result; // not even the first code
    const uint32_t first = (uint32_t(bytes[0]) << 1) | (bytes[1] >> 7);
    if (first != kClearCode) {
        result.start =
            first == kEndOfInformation ? StripStart::EndOfInformation : StripStart::Damaged;
        return result;
    }
    result.start = StripStart::Clear;
    const size_t wantedSize = kSingleBytes + expected + kRoomAfter;
    if (buffer.size() < wantedSize)
        buffer.resize(wantedSize);
    uint8_t* base = buffer.data();
    for (uint32_t c = 0; c < 256; ++c)
        base[c] = uint8_t(c);
    // Where the next string goes, and where the previous one went; strings start only up to
    // `roomEnd`: past it the buffer grows, or the limit is reached.
    auto at = uint32_t(kSingleBytes);
    uint32_t previousAt = at;
    auto roomEndIn = [limit](const std::vector<uint8_t>& in) {
        return uint32_t(std::min(in.size() - kRoomAfter, kSingleBytes + limit));
    };
    uint32_t roomEnd = roomEndIn(buffer);
    uint32_t* const offsets = placeTable.offsets;
    uint16_t* const lengths = placeTable.lengths;

    // The codes are read with an eight-byte load at the byte of the next bit. Near the end
    // of the bytes the last few are copied to `tail`, with zeros after them, and read there.
    const uint8_t* in = bytes;
    uint64_t bit = 9;
    // A code of any width may be read at once up to `quickEnd`; `bitEnd` is the real end.
    uint64_t bitEnd = count >= 8 ? 8 * uint64_t(count - 7) : 0;
    uint64_t quickEnd = bitEnd >= 12 ? bitEnd - 12 : 0;
    bool inTail = false;
    uint8_t tail[24] = {};

    uint32_t width = 9;
    uint32_t free = kEndOfInformation;
    // The next free code at which something changes: the width grows by one when the next
    // free code reaches 511, 1023 and 2047, and decoding ends when it reaches kCodeLimit.
    uint32_t change = 511;
    for (;;) {
        if (bit > quickEnd) [[unlikely]] {
            if (!inTail) {
                const size_t from = size_t(bit >> 3);
                std::memcpy(tail, bytes + from, count - from);
                in = tail;
                bit -= 8 * uint64_t(from);
                bitEnd = 8 * uint64_t(count - from);
                quickEnd = 0; // from now on every code is checked against the end
                inTail = true;
            }
            if (bit + width > bitEnd) {
                result.end = StripEnd::StripsEnded;
                break;
            }
        }
        uint32_t code = uint32_t((bigEndian64(in + (bit >> 3)) << (bit & 7)) >> (64 - width));
        bit += width;
        if (code - kClearCode < 2) [[unlikely]] { // ClearCode or EndOfInformation
            if (code == kEndOfInformation) {
                result.end = StripEnd::EndOfInformation;
                break;
            }
            free = kEndOfInformation;
            width = 9;
            change = 511;
            continue;
        }
        offsets[free] = previousAt;
        lengths[free] = uint16_t(at - previousAt + 1);
        if (at > roomEnd) [[unlikely]] {
            if (at - kSingleBytes > limit)
                break;
            buffer.resize(std::min(2 * buffer.size(), kSingleBytes + limit + kRoomAfter));
            base = buffer.data();
            roomEnd = roomEndIn(buffer);
        }
        uint8_t* const to = base + at;
        if (code < free) [[likely]] {
            const uint32_t length = lengths[code];
            const uint8_t* const from = base + offsets[code];
            copyStep(to, from);
            if (length > kCopyBytes) [[unlikely]]
                copyRest(to, from, length);
            ++free;
            previousAt = at;
            at += length;
        } else {
            // A code not yet defined is the previous string and its own first byte.
            if (free == kEndOfInformation)
                break; // no string to start from: the data is damaged
            const uint8_t* const from = base + previousAt;
            const uint32_t length = at - previousAt + 1;
            copyStep(to, from);
            if (length > kCopyBytes)
                copyRest(to, from, length);
            to[length - 1] = from[0];
            ++free;
            previousAt = at;
            at += length;
        }
        if (free == change) [[unlikely]] {
            if (free == kCodeLimit)
                break;
            ++width;
            change = width == 12 ? kCodeLimit : 2 * change + 1;
        }
    }
    result.length = at - kSingleBytes;
    return result;
}

// One strip for a helper thread (or this one): its bytes in, what they expand to out.
struct StripWork {
    std::vector<uint8_t> bytes; // the strip's, its first `length` (kept from strip to strip)
    size_t length = 0;
    std::vector<uint8_t> buffer; // the expansion's, kept from strip to strip
    Expansion expansion;
    StripPosition position; // where the reading stood before the strip
    bool done = false;
    uint8_t* expanded() { return buffer.data() + kSingleBytes; }
};

// Room made at once for a strip's bytes, and the most a strip may expand to (its places
// in the buffer are 32-bit).
constexpr size_t kLargestExpected = size_t(64) << 20;
constexpr size_t kLargestLimit = size_t(1) << 31;

// What a strip expands to when whole, and the most any strip may: the picture's bytes
// (beyond them no row takes any, so a strip that would expand further is cut there).
struct StripSizes {
    size_t expected;
    size_t limit;
};
StripSizes stripSizes() {
    const size_t rows = size_t(tiffInfo.lastRow) + 1;
    const size_t rowBytes = std::max<size_t>(1, rowAssembly.length);
    return {std::min({size_t(tiffInfo.rowsPerStrip), rows, kLargestExpected / rowBytes}) * rowBytes,
            std::min(rows * rowBytes, kLargestLimit)};
}

void decodeWholeStrip(StripWork& work, PlaceTable& places, const StripSizes& sizes) {
    work.expansion = expandStrip(work.bytes.data(), work.length, sizes.expected, sizes.limit,
                                 places, work.buffer);
}

// Helper threads that expand the strips handed to them, each with a table of its own.
class StripHelpers {
  public:
    StripHelpers(unsigned count, const StripSizes& stripSizes) : sizes(stripSizes) {
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back([this] { run(); });
    }
    ~StripHelpers() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }
    void hand(StripWork* work) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            waiting.push_back(work);
        }
        wake.notify_one();
    }
    void awaitDone(StripWork* work) {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [work] { return work->done; });
    }

  private:
    void run() {
        auto places = std::make_unique<PlaceTable>();
        defineSinglePlaces(*places);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping)
                return;
            StripWork* work = waiting.front();
            waiting.pop_front();
            lock.unlock();
            decodeWholeStrip(*work, *places, sizes);
            lock.lock();
            work->done = true;
            finished.notify_all();
        }
    }

    const StripSizes sizes;
    std::mutex mutex;
    std::condition_variable wake, finished;
    std::deque<StripWork*> waiting;
    bool stopping = false;
    std::vector<std::thread> threads;
};

// Helper threads for a picture: the machine's cores but this one, at most 8, and one for
// each eight strips: a helper's start (a thread, its tables paged in) is worth it only for
// that much work, so a small picture takes fewer.
unsigned helperCount(uint32_t strips) {
    const unsigned cores = pc::processors::usable();
    if (cores <= 1)
        return 0;
    return std::min({cores - 1, 8u, std::max(1u, unsigned(strips / 8))});
}

// Whole strips, expanded on helper threads a few ahead of the rows, or one at a time on
// this thread when there are no helpers; their bytes go to the rows in strip order.
// Returns false when a strip runs on into the next one, with the reading back before that
// strip.
bool decodeStripsAhead(unsigned helpers) {
    const StripSizes sizes = stripSizes();
    // The strips go after the helpers, which are stopped and joined first.
    std::deque<std::unique_ptr<StripWork>> pending;
    // Strips done with, whose buffers the next strips take over (fresh buffers would each
    // be paged in anew).
    std::vector<std::unique_ptr<StripWork>> spare;
    StripHelpers threads(helpers, sizes);
    std::unique_ptr<PlaceTable> places;
    if (helpers == 0) {
        places = std::make_unique<PlaceTable>();
        defineSinglePlaces(*places);
    }
    const size_t ahead = std::max<size_t>(1, 2 * size_t(helpers));
    bool stripsLeft = true;
    for (;;) {
        while (stripsLeft && pending.size() < ahead) {
            std::unique_ptr<StripWork> work;
            if (spare.empty()) {
                work = std::make_unique<StripWork>();
            } else {
                work = std::move(spare.back());
                spare.pop_back();
                work->done = false;
            }
            work->position = stripPosition();
            if (!readWholeStrip(work->bytes, work->length)) {
                stripsLeft = false;
                break;
            }
            if (helpers > 0)
                threads.hand(work.get());
            else
                decodeWholeStrip(*work, *places, sizes);
            pending.push_back(std::move(work));
        }
        if (pending.empty())
            return true;
        StripWork& work = *pending.front();
        if (helpers > 0)
            threads.awaitDone(&work);
        discardPartialRow();
        const Expansion& expansion = work.expansion;
        if (expansion.start == StripStart::TooShort ||
            (expansion.start == StripStart::Clear && expansion.end == StripEnd::StripsEnded)) {
            returnToStrip(work.position);
            return false;
        }
        if (expansion.start == StripStart::Damaged)
            errorExit(kDamagedStart);
        if (expansion.start == StripStart::Clear) {
            if (!putExpandedBytes(work.expanded(), uint32_t(expansion.length)))
                return true;
            if (expansion.end == StripEnd::Stop)
                return true;
        }
        spare.push_back(std::move(pending.front()));
        pending.pop_front();
    }
}

} // namespace

void decodeLzw() {
    table = static_cast<CodeTable*>(new_medium(sizeof(CodeTable)));
    headTable = static_cast<HeadTable*>(new_medium(sizeof(HeadTable)));
    waitingBytes = static_cast<uint8_t*>(new_medium(uint16_t(kOutputBytes + kLongestString)));
    defineSingleBytes(*table, *headTable);
    if (stripLengthsKnown() && stripCount() > 1 && decodeStripsAhead(helperCount(stripCount())))
        return;
    decodeStripsInTurn();
}

namespace {

void startLzwSegments() {
    table = static_cast<CodeTable*>(new_medium(sizeof(CodeTable)));
    headTable = static_cast<HeadTable*>(new_medium(sizeof(HeadTable)));
    waitingBytes = static_cast<uint8_t*>(new_medium(uint16_t(kOutputBytes + kLongestString)));
    defineSingleBytes(*table, *headTable);
}

// Segments that take up to this many bytes, and expand to up to as many, are read and
// expanded whole, as on a helper thread; larger ones, and those without a byte count, are
// streamed through the input buffer.
constexpr uint32_t kLargestWholeSegment = 8u << 20;

// A segment read whole and expanded whole on this thread, into buffers kept for the next.
void expandWholeSegment(uint32_t wanted) {
    thread_local std::unique_ptr<PlaceTable> places;
    thread_local std::vector<uint8_t> bytes, buffer;
    if (!places) {
        places = std::make_unique<PlaceTable>();
        defineSinglePlaces(*places);
    }
    size_t length = 0;
    auto append = [&length](const uint8_t* from, size_t count) {
        if (count == 0)
            return;
        if (bytes.size() < length + count)
            bytes.resize(std::max(2 * bytes.size(), length + count));
        std::memcpy(bytes.data() + length, from, count);
        length += count;
    };
    append(input.bytes + input.position, size_t(input.length - input.position));
    while (readSegmentChunk())
        append(input.bytes, input.length);
    const Expansion expansion = expandStrip(bytes.data(), length, wanted, wanted, *places, buffer);
    if (expansion.start == StripStart::Damaged)
        errorExit(kDamagedStart);
    if (expansion.start == StripStart::Clear)
        putSegmentRowsInPlace(buffer.data() + kSingleBytes,
                              uint32_t(std::min<size_t>(expansion.length, wanted)));
}

void decodeLzwSegment(const SegmentShape&) {
    const uint32_t byteCount = segmentByteCount();
    const uint32_t wanted = segmentBytesLeft();
    if (byteCount != noStripByteCounts && byteCount <= kLargestWholeSegment &&
        wanted <= kLargestWholeSegment) {
        expandWholeSegment(wanted);
        return;
    }
    auto more = [](const uint8_t*& in, const uint8_t*& inEnd) {
        input.position = uint16_t(in - input.bytes);
        const bool filled = input.position < input.length || readSegmentChunk();
        in = input.bytes + input.position;
        inEnd = input.bytes + input.length;
        return filled;
    };
    Codes codes;
    codes.in = input.bytes + input.position;
    codes.inEnd = input.bytes + input.length;
    const StripStart start = readFirstCode(codes, more);
    if (start == StripStart::TooShort || start == StripStart::EndOfInformation)
        return;
    if (start == StripStart::Damaged)
        errorExit(kDamagedStart);
    uint8_t* const out = waitingBytes;
    uint8_t* at = out;
    bool rowsWant = true;
    auto room = [&rowsWant](const uint8_t*& in, const uint8_t*& inEnd, uint8_t* waiting,
                            uint8_t*& waitingEnd) {
        input.position = uint16_t(in - input.bytes);
        rowsWant = putSegmentBytes(waiting, uint32_t(waitingEnd - waiting));
        waitingEnd = waiting;
        in = input.bytes + input.position;
        inEnd = input.bytes + input.length;
        return rowsWant;
    };
    decodeCodes(*table, *headTable, codes, out, at, more, room);
    if (rowsWant)
        putSegmentBytes(out, uint32_t(at - out));
}

// A whole segment on a helper thread, with a table and a buffer of the thread's own.
const char* decodeLzwInMemory(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out,
                              size_t wanted) {
    thread_local std::unique_ptr<PlaceTable> places;
    thread_local std::vector<uint8_t> buffer;
    if (!places) {
        places = std::make_unique<PlaceTable>();
        defineSinglePlaces(*places);
    }
    const Expansion expansion = expandStrip(bytes, length, wanted, wanted, *places, buffer);
    if (expansion.start == StripStart::Damaged)
        return kDamagedStart;
    out.clear();
    if (expansion.start == StripStart::Clear) {
        const uint8_t* expanded = buffer.data() + kSingleBytes;
        out.assign(expanded, expanded + std::min(expansion.length, wanted));
    }
    return nullptr;
}

} // namespace

const SegmentCodec lzwSegmentCodec = {startLzwSegments, decodeLzwSegment, false, decodeLzwInMemory};

} // namespace viewer
