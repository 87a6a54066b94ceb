// The secured-file header layout, the fixed tables, the block cipher and the key draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <set>
#include <vector>

#include "common/secured_format.h"
#include "pc/machine.h"

namespace {

using namespace secured;

// Checks the secured format from its header offsets and tables up to whole enciphered streams. The
// cipher works in place on one block at a time, and deciphering needs the same length, first and
// short flags, and key as enciphering did. Round trips show that the two directions agree, while a
// second implementation of the steps pins the actual bytes. The last test checks drawn key bytes
// against the values that the clock formula can give.
const uint8_t kKey[5] = {0x17, 0xA2, 0x5C, 0xE9, 0x33};

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(generator());
    return bytes;
}

// Bits leaving on the right return at the top: 0x01 rotated by 5 gives 0x08. Amounts above 7 wrap,
// so 13 acts as 5.
uint8_t ror(uint8_t x, unsigned r) {
    r &= 7;
    return r == 0 ? x : uint8_t((x >> r) | (x << (8 - r)));
}

TEST(SecuredFormat, HeaderLayout) {
    // A reordered field or inserted padding would move these offsets and change how a header is
    // read.
    EXPECT_EQ(offsetof(SecuredFileHeader, format), 2u);
    EXPECT_EQ(offsetof(SecuredFileHeader, paletteFlag), 5u);
    EXPECT_EQ(offsetof(SecuredFileHeader, constant), 6u);
    EXPECT_EQ(offsetof(SecuredFileHeader, key), 7u);
    EXPECT_EQ(offsetof(SecuredFileHeader, info), 13u);
    EXPECT_EQ(offsetof(TiffInfoRecord, width), 3u);
    EXPECT_EQ(offsetof(TiffInfoRecord, bitsPerSample), 7u);
    EXPECT_EQ(offsetof(TiffInfoRecord, unpackedSize), 10u);
    EXPECT_EQ(offsetof(GifInfoRecord, width), 3u);
    EXPECT_EQ(offsetof(GifInfoRecord, height), 5u);
}

TEST(SecuredFormat, TablesKeepTheirConstraints) {
    // 256 distinct bytes mean that T is a permutation, without which U could not undo it.
    std::set<uint8_t> values(T.begin(), T.end());
    EXPECT_EQ(values.size(), 256u);
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(U[T[x]], x);
    // Distinct offsets from 24 to 4085 keep the ten swaps with 4086 to 4095 independent of each
    // other and away from the marked bytes below 24.
    std::set<uint16_t> offsets(S.begin(), S.end());
    EXPECT_EQ(offsets.size(), 10u);
    for (uint16_t s : S) {
        EXPECT_GE(s, 24);
        EXPECT_LT(s, 4086);
    }
    std::set<uint8_t> marked(M.begin(), M.end());
    EXPECT_EQ(marked.size(), 5u);
    for (uint8_t m : M)
        EXPECT_LT(m, 24);
}

// Every length as a first block, a later full-rule block and a short block comes back.
TEST(SecuredFormat, RoundTripEveryLength) {
    const std::vector<uint8_t> source = randomBytes(securedBlockSize, 7);
    struct Kind {
        bool first, shortBlock;
    };
    for (Kind kind : {Kind{true, false}, Kind{false, false}, Kind{false, true}}) {
        // Small lengths run under the full rules too: at length 1 all offsets in S and at least
        // four in M lie past the end.
        for (uint16_t n = 1; n <= securedBlockSize; ++n) {
            std::vector<uint8_t> block(source.begin(), source.begin() + n);
            encipherBlock(block.data(), n, kind.first, kind.shortBlock, kKey);
            decipherBlock(block.data(), n, kind.first, kind.shortBlock, kKey);
            ASSERT_TRUE(std::equal(block.begin(), block.end(), source.begin()))
                << "length " << n << " first " << kind.first << " short " << kind.shortBlock;
        }
    }
}

// The steps written out once more for a full block: the cipher must give these bytes.
std::vector<uint8_t> referenceEncipher(const std::vector<uint8_t>& plain, bool first) {
    const size_t n = plain.size();
    std::vector<uint8_t> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = plain[n - 1 - i];
    // The amounts come from the reversed bytes before any rotation; reading them later would give
    // other values.
    unsigned r[5];
    for (int j = 0; j < 5; ++j)
        r[j] = a[M[j]] & 0x0F;
    // Marked bytes turn by a fixed 5, so deciphering can restore them first and read the other
    // amounts from them. An unmarked byte at 7 uses r[2].
    for (size_t i = 0; i < n; ++i) {
        const bool marked = std::find(M.begin(), M.end(), i) != M.end();
        a[i] = ror(a[i], marked ? 5 : r[i % 5]);
    }
    // Needs at least 4096 bytes, since the last swap touches a[4095].
    if (first)
        for (int j = 0; j < 10; ++j)
            std::swap(a[4086 + j], a[S[j]]);
    for (uint8_t& x : a)
        x = T[x];
    // Above 128 bytes only whole chunks are mixed: 200 gives 128, while 100 stays 100.
    const size_t mixed = n <= 128 ? n : n - n % 128;
    // Each 128-byte chunk takes the next key byte, starting over after five: byte 130 uses
    // kKey[1], byte 640 kKey[0] again. The sum wraps at 256 before the lookup.
    for (size_t i = 0; i < mixed; ++i)
        a[i] = T[uint8_t(a[i] + kKey[(i / 128) % 5])];
    return a;
}

// A round trip would miss a mistake made alike in both directions; comparing with the reference
// does not.
TEST(SecuredFormat, FullBlocksFollowTheSteps) {
    for (bool first : {true, false}) {
        const std::vector<uint8_t> plain = randomBytes(securedBlockSize, first ? 11 : 12);
        std::vector<uint8_t> block = plain;
        encipherBlock(block.data(), securedBlockSize, first, false, kKey);
        EXPECT_EQ(block, referenceEncipher(plain, first)) << "first " << first;
    }
}

TEST(SecuredFormat, ShortBlockOf200BytesMixesOnlyItsFirstChunk) {
    const std::vector<uint8_t> plain = randomBytes(200, 3);
    std::vector<uint8_t> block = plain;
    encipherBlock(block.data(), 200, false, true, kKey);
    // The last 72 bytes: reversed, rotated right by 5, substituted, never key-mixed.
    for (size_t i = 128; i < 200; ++i)
        EXPECT_EQ(block[i], T[ror(plain[199 - i], 5)]) << i;
    // The first 128 bytes use K0 only: another K0 changes them, other key bytes do not.
    uint8_t otherK0[5] = {uint8_t(kKey[0] + 1), kKey[1], kKey[2], kKey[3], kKey[4]};
    // If any key byte but the first reached this block, these zeros would change the result.
    uint8_t otherRest[5] = {kKey[0], 0, 0, 0, 0};
    std::vector<uint8_t> withOtherK0 = plain, withOtherRest = plain;
    encipherBlock(withOtherK0.data(), 200, false, true, otherK0);
    encipherBlock(withOtherRest.data(), 200, false, true, otherRest);
    EXPECT_EQ(withOtherRest, block);
    // T has no repeated values, so adding 1 to K0 must change every one of the 128 bytes, not just
    // some.
    for (size_t i = 0; i < 128; ++i)
        EXPECT_NE(withOtherK0[i], block[i]) << i;
    decipherBlock(block.data(), 200, false, true, kKey);
    EXPECT_EQ(block, plain);
}

TEST(SecuredFormat, TinyShortBlocksStayInsideTheirBytes) {
    // Marks may lie as high as 23, so 23 is the longest block that such an offset can still fall
    // outside.
    for (uint16_t n = 1; n <= 23; ++n) {
        const std::vector<uint8_t> plain = randomBytes(n, n);
        std::vector<uint8_t> buffer(plain);
        // A write past the block could go unnoticed in a round trip, so the guard is checked after
        // each direction.
        buffer.resize(n + 64, 0xA5); // guard bytes after the block
        encipherBlock(buffer.data(), n, false, true, kKey);
        for (size_t i = n; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xA5);
        decipherBlock(buffer.data(), n, false, true, kKey);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buffer.begin())) << n;
        for (size_t i = n; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xA5);
    }
}

// A stream that ends on a block boundary has no short block: both blocks use amounts from
// their data, and the whole stream comes back.
TEST(SecuredFormat, StreamOfWholeBlocks) {
    const std::vector<uint8_t> stream = randomBytes(2 * securedBlockSize, 5);
    std::vector<uint8_t> body = stream;
    for (size_t start = 0; start < body.size(); start += securedBlockSize)
        encipherBlock(body.data() + start, securedBlockSize, start == 0, false, kKey);
    // The reference sees the second block alone, so a match shows that nothing carries over from
    // the first block and that the first-block swaps are not applied.
    std::vector<uint8_t> second(stream.begin() + securedBlockSize, stream.end());
    EXPECT_TRUE(std::equal(body.begin() + securedBlockSize, body.end(),
                           referenceEncipher(second, false).begin()));
    for (size_t start = 0; start < body.size(); start += securedBlockSize)
        decipherBlock(body.data() + start, securedBlockSize, start == 0, false, kKey);
    EXPECT_EQ(body, stream);
}

TEST(SecuredFormat, KeyDrawGivesTransformedClockValues) {
    // The machine is created before the draw, and a failure here ends the test.
    ASSERT_GE(pc::createMachine(), 0);
    uint8_t key[keyBytes];
    drawKey(key);
    for (int i = 0; i < keyBytes; ++i) {
        // Some hundredths value h = 1 .. 99 gave 5 + 250 h / 100 before the transformation.
        bool found = false;
        // The division drops fractions: h = 1 gives 7, h = 50 gives 130 and h = 99 gives 252, so
        // each value fits a byte. The position i is passed along because the transformation takes
        // it.
        for (int h = 1; h < 100 && !found; ++h)
            found = transformKeyByte(i, uint8_t(5 + 250 * h / 100)) == key[i];
        EXPECT_TRUE(found) << "key byte " << i;
    }
}

} // namespace
