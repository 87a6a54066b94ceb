// LZW expansion: the whole-strip expander (which the helper threads, the one-processor strip
// path and the segment path use) against a plain table-of-strings decoder written here, on
// code streams made code by code: every width change, strings defined by their own first
// use, ClearCode in the middle, the table's last entry, missing and cut ends and damage;
// then random and mutated streams. And the strip path on one processor and on several,
// which must show the same rows for sound and damaged strips alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "pc/hardware/processors.h"
#include "tests/one_processor.h"
#include "tests/viewer/tiff_machine.h"
#include "viewer/tiff/segment_decoder.h"

namespace {

using tiff_test::Bytes;

constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;

// The width a reader reads its next code with, given its next free code.
uint32_t widthFor(uint32_t free) {
    return free >= 2047 ? 12 : free >= 1023 ? 11 : free >= 511 ? 10 : 9;
}

// Writes codes as a reader takes them: most significant bit first, each at the width the
// reader is at (it follows the reader's next free code, back to 9 bits after ClearCode).
class CodeWriter {
  public:
    CodeWriter& code(uint32_t value) {
        put(value, widthFor(free));
        if (value == kClear)
            free = 257;
        else if (value != kEnd)
            ++free;
        return *this;
    }
    // Codes 0, 1, 2, ... (as plain bytes) until the next free code is `until`.
    CodeWriter& literalsUntil(uint32_t until) {
        while (free < until)
            code(free % 251);
        return *this;
    }
    // The next code not yet defined: the previous string and its own first byte.
    CodeWriter& undefined() { return code(free); }
    // Bits of a code cut short, as a strip may end.
    CodeWriter& bits(uint32_t value, uint32_t width) {
        put(value, width);
        return *this;
    }
    uint32_t nextFree() const { return free; }
    Bytes bytes() const {
        Bytes out = done;
        if (count > 0)
            out.push_back(uint8_t(pending << (8 - count)));
        return out;
    }

  private:
    void put(uint32_t value, uint32_t width) {
        for (uint32_t i = width; i-- > 0;) {
            pending = (pending << 1) | ((value >> i) & 1);
            if (++count == 8) {
                done.push_back(uint8_t(pending));
                pending = 0;
                count = 0;
            }
        }
    }
    uint32_t free = 257;
    Bytes done;
    uint32_t pending = 0;
    uint32_t count = 0;
};

// What a strip expands to, decoded with a table of whole strings. The data must start with
// ClearCode; the expansion ends at EndOfInformation, when the bytes cannot hold another
// code, when a code right after ClearCode is not yet defined (damage), or once the table's
// last entry (4096) is defined. A code at or past the next free one is the previous string
// and its own first byte.
struct Reference {
    bool damagedStart = false;
    Bytes bytes;
};
Reference referenceExpansion(const Bytes& data) {
    Reference result;
    size_t bit = 0;
    auto read = [&](uint32_t width, uint32_t& value) {
        if (bit + width > 8 * data.size())
            return false;
        value = 0;
        for (uint32_t i = 0; i < width; ++i, ++bit)
            value = (value << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
        return true;
    };
    uint32_t first = 0;
    if (!read(9, first))
        return result;
    if (first != kClear) {
        result.damagedStart = first != kEnd;
        return result;
    }
    std::vector<Bytes> table(4097);
    for (uint32_t c = 0; c < 256; ++c)
        table[c] = Bytes{uint8_t(c)};
    uint32_t free = 257;
    Bytes previous;
    uint32_t code = 0;
    while (read(widthFor(free), code) && code != kEnd) {
        if (code == kClear) {
            free = 257;
            continue;
        }
        if (code >= free && free == 257)
            break;
        Bytes string = previous;
        if (code < free)
            string = table[code];
        else
            string.push_back(previous[0]);
        table[free] = previous;
        table[free].push_back(string[0]);
        ++free;
        result.bytes.insert(result.bytes.end(), string.begin(), string.end());
        previous = string;
        if (free == 4097)
            break;
    }
    return result;
}

// The expander of whole strips, through the segment codec that hands it whole segments.
struct Expanded {
    const char* message;
    Bytes bytes;
};
Expanded expandWhole(const Bytes& data, size_t wanted = size_t(1) << 22) {
    Expanded result;
    result.message =
        viewer::lzwSegmentCodec.decodeInMemory(data.data(), data.size(), result.bytes, wanted);
    return result;
}

void expectAsReference(const Bytes& data) {
    const Reference reference = referenceExpansion(data);
    const Expanded expanded = expandWhole(data);
    EXPECT_EQ(expanded.message != nullptr, reference.damagedStart);
    ASSERT_EQ(expanded.bytes.size(), reference.bytes.size());
    const auto mismatch =
        std::mismatch(expanded.bytes.begin(), expanded.bytes.end(), reference.bytes.begin());
    EXPECT_TRUE(mismatch.first == expanded.bytes.end())
        << "first difference at byte " << (mismatch.first - expanded.bytes.begin());
}

Bytes randomBytes(size_t count, uint32_t seed, uint32_t values = 256) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t& byte : out)
        byte = uint8_t(random() % values);
    return out;
}

TEST(LzwExpansion, CraftedStreamsExpandAsTheTableOfStringsSays) {
    struct Case {
        const char* name;
        Bytes data;
    };
    auto stream = [] { return CodeWriter().code(kClear); };
    // A string defined by its own first use at the last code of each width and the first of
    // the next, and again after a ClearCode.
    CodeWriter everyWidth = stream();
    everyWidth.code(65).undefined();
    for (uint32_t edge : {510u, 1022u, 2046u}) {
        everyWidth.literalsUntil(edge).undefined().undefined().code(7);
    }
    everyWidth.literalsUntil(3000).undefined().code(kClear).code(66).undefined().undefined();
    everyWidth.code(kEnd);

    const Case cases[] = {
        {"bytes and strings of earlier codes",
         stream().code(1).code(2).code(258).code(259).code(260).code(3).code(kEnd).bytes()},
        {"own-first-use strings at every width change", everyWidth.bytes()},
        {"ClearCode just as the width grows",
         stream().literalsUntil(510).code(kClear).code(9).code(10).code(258).code(kEnd).bytes()},
        {"ClearCode as the first code after ClearCode",
         stream().code(kClear).code(kClear).code(4).code(kEnd).bytes()},
        {"the table's last entry ends the expansion",
         stream().literalsUntil(4096).code(300).code(5).code(6).code(kEnd).bytes()},
        {"ClearCode just before the table's end",
         stream().literalsUntil(4095).code(kClear).code(8).code(258).code(kEnd).bytes()},
        {"no EndOfInformation: the bytes end after a code",
         stream().code(1).code(258).code(2).bytes()},
        {"no EndOfInformation: the bytes end inside a code",
         stream().code(1).code(258).bits(3, 5).bytes()},
        {"no EndOfInformation after many codes",
         stream().literalsUntil(600).code(300).code(600).bits(1, 7).bytes()},
        {"a code past the next free one", stream().code(1).code(2).code(400).code(kEnd).bytes()},
        {"an undefined code right after ClearCode",
         stream().code(1).code(kClear).code(260).code(2).code(kEnd).bytes()},
        {"EndOfInformation first", CodeWriter().code(kEnd).code(1).bytes()},
        {"a plain code first", CodeWriter().code(65).code(kEnd).bytes()},
        {"a single byte", Bytes{0x80}},
        {"nothing", Bytes{}},
        {"ClearCode alone", stream().bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectAsReference(c.data);
    }
}

TEST(LzwExpansion, WrittenPicturesComeBackWhole) {
    // Noise (short strings, every width, the writer's ClearCode when its table is full), a
    // few values (strings up to hundreds of bytes) and one value (each string one longer).
    struct Case {
        const char* name;
        Bytes raw;
    };
    const Case cases[] = {
        {"noise", randomBytes(60000, 1)},
        {"four values", randomBytes(200000, 2, 4)},
        {"one value", Bytes(300000, 0x5C)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = tiff_test::lzw(c.raw);
        const Expanded expanded = expandWhole(data);
        EXPECT_EQ(expanded.message, nullptr);
        EXPECT_TRUE(expanded.bytes == c.raw);
        expectAsReference(data);
    }
}

TEST(LzwExpansion, DamagedAndCutStreamsExpandAsTheTableOfStringsSays) {
    const Bytes sound = tiff_test::lzw(randomBytes(3000, 3, 16));
    // Every cut of the first 400 bytes, and a run of random bit flips and random bytes.
    for (size_t length = 0; length < 400; ++length) {
        SCOPED_TRACE(testing::Message() << "cut to " << length << " bytes");
        expectAsReference(Bytes(sound.begin(), sound.begin() + long(length)));
    }
    std::mt19937 random(4);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Bytes data = sound;
        for (int flip = 0; flip < 1 + round % 5; ++flip) {
            const size_t bit = 9 + random() % (8 * data.size() - 9);
            data[bit / 8] = uint8_t(data[bit / 8] ^ (0x80 >> (bit % 8)));
        }
        expectAsReference(data);
        Bytes noise = randomBytes(64 + random() % 3000, uint32_t(round));
        noise[0] = 0x80; // ClearCode first, then anything
        noise[1] &= 0x7F;
        expectAsReference(noise);
    }
}

TEST(LzwExpansion, ExpandsNoMoreThanWanted) {
    const Bytes raw = randomBytes(5000, 5, 3);
    const Bytes data = tiff_test::lzw(raw);
    for (size_t wanted : {size_t(0), size_t(1), size_t(17), size_t(4999), size_t(5000)}) {
        SCOPED_TRACE(wanted);
        const Expanded expanded = expandWhole(data, wanted);
        EXPECT_TRUE(expanded.bytes == Bytes(raw.begin(), raw.begin() + long(wanted)));
    }
}

class LzwStrips : public tiff_test::TiffMachine {
  protected:
    // The 1280 x 1024 true-colour screen after viewing `file` in mode 31, and the exit code.
    std::pair<int, Bytes> shown(const Bytes& file) {
        startMachine(pc::MachineOptions{});
        const int code = view("pic.tif", file, "R 31 ");
        return {code, Bytes(linear(0), linear(0) + 1280 * 1024 * 3)};
    }
};

// The strips of a picture are expanded whole on helper threads, or on this thread alone on
// one processor, and streamed in turn from a strip that runs on into the next (or from the
// first, without byte counts): each way, a sound or damaged strip shows the same rows. So
// do the strips of the segment path (horizontal differencing), where each strip stands
// alone.
TEST_F(LzwStrips, OneProcessorShowsWhatSeveralShow) {
    const tiff_test::Picture p = tiff_test::makePicture(300, 64, 8, 3, 2, 21);
    const tiff_test::TiffFile sound = p.file(5, 4);
    const size_t rowBytes = 900;
    Bytes all;
    for (const Bytes& row : p.rows)
        all.insert(all.end(), row.begin(), row.end());
    auto rows = [&](size_t from, size_t to) {
        return tiff_test::lzw(Bytes(all.begin() + long(from), all.begin() + long(to)));
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<Bytes>&)> change;
        bool ended; // every strip ends with EndOfInformation: streamed in turn it is the same
    };
    const Case cases[] = {
        {"sound", [](std::vector<Bytes>&) {}, true},
        {"a strip of more rows than its own",
         [&](std::vector<Bytes>& s) { s[4] = rows(16 * rowBytes, 22 * rowBytes); }, true},
        {"a strip of rows and a half",
         [&](std::vector<Bytes>& s) { s[4] = rows(16 * rowBytes, 19 * rowBytes + 450); }, true},
        {"a strip cut short", [](std::vector<Bytes>& s) { s[3].resize(s[3].size() / 2); }, false},
        {"a strip with its bits flipped",
         [](std::vector<Bytes>& s) {
             for (size_t i = 40; i < s[5].size(); i += 97)
                 s[5][i] ^= 0x24;
         },
         false},
        {"an empty strip", [](std::vector<Bytes>& s) { s[2].clear(); }, false},
        {"a strip of ClearCode alone",
         [](std::vector<Bytes>& s) {
             s[6] = {0x80, 0x00};
         },
         false},
        {"a strip starting with a plain code", [](std::vector<Bytes>& s) { s[9][0] = 0x41; },
         false},
        {"the last strip cut short", [](std::vector<Bytes>& s) { s.back().resize(7); }, false},
    };
    for (const Case& c : cases)
        for (const bool segments : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (segments ? ", predictor 2" : ""));
            tiff_test::TiffFile f = sound;
            c.change(f.strips);
            if (segments) // horizontal differencing: the segment path, strip by strip
                f.entries.push_back(tiff_test::shorts(317, {2}));
            const auto several = shown(f.build());
            std::pair<int, Bytes> one;
            {
                test_support::OneProcessor single;
                ASSERT_EQ(pc::processors::usable(), 1u);
                one = shown(f.build());
            }
            EXPECT_EQ(one.first, several.first);
            EXPECT_TRUE(one.second == several.second);
            if (c.ended) {
                // Without byte counts the strips are streamed in turn, by a decoder of their own.
                f.byteCounts = false;
                const auto inTurn = shown(f.build());
                EXPECT_EQ(inTurn.first, viewer_test::kReturned);
                EXPECT_EQ(several.first, viewer_test::kReturned);
                EXPECT_TRUE(inTurn.second == several.second);
            }
        }
}

} // namespace
