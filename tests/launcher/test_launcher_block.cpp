// The launcher's "KAV" block in the DOS arena and the environment that points at it.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "common/parent_block.h"
#include "launcher/launcher_block.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/machine.h"

using namespace kav;
using namespace kav::launcher;
namespace fs = std::filesystem;

namespace {

// Tests how the launcher's block is allocated in DOS memory, filled in, loaded from a file and
// written back. The fixture creates a machine, mounts a temporary folder as C: and makes that the
// current drive, because the block records the home drive and directory. The tests then allocate a
// block, from defaults or from a saved file, and read it through the pointer parentBlock gives.
// The folder also holds the block files and is removed after each test.
class LauncherBlockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        // No extended or expanded memory is configured, as these tests need just the conventional
        // arena.
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
        // mkdtemp replaces the X characters in place, so the name has to be a writable array and
        // not a string literal.
        char name[] = "/tmp/kav-block-XXXXXX";
        folder = mkdtemp(name);
        fs::create_directories(folder / "KAV");
        std::string error;
        // DOS numbers drives from 0, so 2 is C:. A failed ASSERT in SetUp keeps the test body from
        // running.
        ASSERT_TRUE(pc::dos::mountFolder(2, folder.string(), error)) << error;
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(2, lastDrive);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(LauncherBlockTest, AFreshBlockFollowsTheSignatureWithTheLaunchersFields) {
    ASSERT_EQ(pc::dos::changeDirectory("C:\\KAV"), 0);
    LauncherBlock block;
    std::string error;
    ASSERT_TRUE(allocateLauncherBlock("", block, error)) << error;
    const uint8_t* bytes = parentBlock(block);
    // The signature lies in the three bytes before the address parentBlock returns, so the pb::
    // offsets count from just after it.
    EXPECT_EQ(std::memcmp(bytes - 3, "KAV", 3), 0);

    uint8_t fresh[kParentBlockSize];
    makeFreshParentBlock(fresh);
    uint8_t expected[kParentBlockSize];
    // Works on a copy, since the zeroing below would otherwise destroy the live fields that are
    // checked afterwards.
    std::memcpy(expected, bytes, kParentBlockSize);
    // Apart from what the launcher fills in, the block is the fresh one.
    putLong(expected, pb::conventionalMemory, 0);
    expected[pb::dosMajorVersion] = 0;
    expected[pb::homeDrive] = 0;
    std::memset(expected + pb::homeDirectory, 0, pb::homeDirectorySize);
    EXPECT_EQ(std::memcmp(expected, fresh, kParentBlockSize), 0);

    EXPECT_EQ(bytes[pb::dosMajorVersion], pc::dos::getVersion() & 0xFF);
    EXPECT_EQ(bytes[pb::homeDrive], 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + pb::homeDirectory), "KAV");
    // conventionalMemory is what a program can still allocate.
    uint16_t segment = 0, largest = 0;
    // FFFFh paragraphs is more than conventional memory can hold, so the request must fail, and
    // DOS then reports the largest free block in its place.
    EXPECT_EQ(pc::dos::allocateMemory(0xFFFF, segment, largest), pc::dos::NotEnoughMemory);
    // DOS counts in paragraphs of 16 bytes: 9000h paragraphs would be 90000h bytes. The cast
    // states the 32-bit width the product needs. The next check asks for more than 8000h
    // paragraphs, which is 512 KB.
    EXPECT_EQ(getLong(bytes, pb::conventionalMemory), uint32_t(largest) * 16);
    EXPECT_GT(largest, 0x8000);
}

TEST_F(LauncherBlockTest, TheEnvironmentStartsWithTheBlocksFarAddress) {
    LauncherBlock block;
    std::string error;
    ASSERT_TRUE(allocateLauncherBlock("", block, error)) << error;
    std::string environment = launcherEnvironment(block);
    ASSERT_GE(environment.size(), 4u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(environment.data());
    // A far pointer is stored offset first, both words low byte first: 34 12 00 50 means
    // 5000:1234.
    uint16_t offset = uint16_t(bytes[0] | bytes[1] << 8);
    uint16_t segment = uint16_t(bytes[2] | bytes[3] << 8);
    EXPECT_EQ(pc::real(segment, offset), parentBlock(block));
    EXPECT_STREQ(reinterpret_cast<const char*>(parentBlock(block) + pb::homeDirectory), "");
}

TEST_F(LauncherBlockTest, ASavedBlockIsTakenAsItIsAndWrittenBack) {
    uint8_t saved[kParentBlockSize];
    // The pattern wraps at 256, so byte 37 holds 259 - 256 = 3. Neighbouring bytes differ, which
    // exposes a field copied from the wrong offset.
    for (int i = 0; i < kParentBlockSize; ++i)
        saved[i] = uint8_t(i * 7);
    fs::path in = folder / "in.bin", out = folder / "out.bin";
    // The temporary stream closes at the end of this statement, so the data is on disk before the
    // block is loaded.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<char*>(saved), sizeof saved);
    LauncherBlock block;
    std::string error;
    ASSERT_TRUE(allocateLauncherBlock(in.string(), block, error)) << error;
    const uint8_t* bytes = parentBlock(block);
    EXPECT_EQ(bytes[pb::returnFlag], saved[pb::returnFlag]);
    EXPECT_EQ(std::memcmp(bytes + pb::viewerCommandTail, saved + pb::viewerCommandTail,
                          pb::viewerCommandTailSize),
              0);
    // The home drive comes from the running machine even when a saved block is loaded.
    EXPECT_EQ(bytes[pb::homeDrive], 2);
    ASSERT_TRUE(writeBlockOut(block, out.string(), error)) << error;
    std::ifstream written(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text.size(), size_t(kParentBlockSize));
    // The file is compared with the live block and not with the saved bytes, because the home
    // drive is set anew. Its size shows that the signature is not written.
    EXPECT_EQ(std::memcmp(text.data(), bytes, kParentBlockSize), 0);
}

TEST_F(LauncherBlockTest, ABlockFileOfTheWrongSizeIsRefused) {
    fs::path in = folder / "short.bin";
    std::ofstream(in, std::ios::binary) << "KAV";
    LauncherBlock block;
    std::string error;
    EXPECT_FALSE(allocateLauncherBlock(in.string(), block, error));
    EXPECT_NE(error.find("3 bytes, not 930"), std::string::npos) << error;
}

} // namespace
