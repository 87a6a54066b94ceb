// launcher/launcher_block.cpp — the "KAV" block, its fresh or saved contents and the
// environment's far pointer to it.
#include "launcher/launcher_block.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/parent_block.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace kav::launcher {

namespace {

// The three signature bytes come first, then the block itself.
constexpr uint16_t kBlockBytes = 3 + kParentBlockSize;

// Reads the whole file and checks it before copying, so `block` is left unchanged on failure.
bool readBlockFile(const std::string& path, uint8_t* block, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // A file that did not open has failed without reaching its end; without this test it would be
    // reported as holding 0 bytes.
    if (!file.eof() && !file) {
        error = "cannot read the block " + path;
        return false;
    }
    if (bytes.size() != size_t(kParentBlockSize)) {
        error = "the block " + path + " holds " + std::to_string(bytes.size()) + " bytes, not " +
                std::to_string(kParentBlockSize);
        return false;
    }
    std::memcpy(block, bytes.data(), bytes.size());
    return true;
}

} // namespace

bool allocateLauncherBlock(const std::string& blockIn, LauncherBlock& block, std::string& error) {
    uint16_t segment = 0, largest = 0;
    // DOS hands out memory in 16-byte paragraphs, so the size is rounded up: 17 bytes would need
    // (17 + 15) / 16 = 2.
    uint16_t paragraphs = (kBlockBytes + 15) / 16;
    if (pc::dos::allocateMemory(paragraphs, segment, largest) != pc::dos::Ok) {
        error = "no DOS memory for the launcher's block";
        return false;
    }
    block.segment = segment;
    // The far pointer skips the signature, which therefore lies just below the address it gives.
    block.offset = 3;
    std::memcpy(pc::real(segment, 0), kParentSignature, 3);
    uint8_t* bytes = parentBlock(block);
    if (blockIn.empty())
        makeFreshParentBlock(bytes);
    else if (!readBlockFile(blockIn, bytes, error))
        return false;

    // Free conventional memory is what the largest free block of the arena offers.
    uint16_t probe = 0;
    // A request for FFFFh paragraphs, nearly 1 MB, cannot be met and is made only for `largest`.
    // It follows the block's own allocation, so that memory is not counted as free. A result of
    // 8000h paragraphs is stored as 524288 bytes.
    pc::dos::allocateMemory(0xFFFF, probe, largest);
    putLong(bytes, pb::conventionalMemory, uint32_t(largest) * 16);
    bytes[pb::dosMajorVersion] = uint8_t(pc::dos::getVersion() & 0xFF);

    uint8_t drive = pc::dos::getCurrentDrive();
    char directory[64] = {};
    pc::dos::getCurrentDirectory(0, directory);
    // Drive and directory, like the memory size and DOS version above, are set after loading, so
    // they replace what a saved block held.
    bytes[pb::homeDrive] = drive;
    std::memset(bytes + pb::homeDirectory, 0, pb::homeDirectorySize);
    // Copying one byte less than the cleared field keeps a terminating zero.
    std::strncpy(reinterpret_cast<char*>(bytes + pb::homeDirectory), directory,
                 pb::homeDirectorySize - 1);
    return true;
}

uint8_t* parentBlock(const LauncherBlock& block) {
    return pc::real(block.segment, block.offset);
}

// Offset then segment, low byte first: 1234h:0003h becomes 03 00 34 12, followed by twelve zero
// bytes.
std::string launcherEnvironment(const LauncherBlock& block) {
    std::string environment(16, '\0');
    environment[0] = char(block.offset & 0xFF);
    environment[1] = char(block.offset >> 8);
    environment[2] = char(block.segment & 0xFF);
    environment[3] = char(block.segment >> 8);
    return environment;
}

// Writes the block without its signature, the same size readBlockFile accepts.
bool writeBlockOut(const LauncherBlock& block, const std::string& path, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(parentBlock(block)), kParentBlockSize);
    // Closing before the test flushes the buffer, so a late write error is also caught.
    file.close();
    if (!file) {
        error = "cannot write the block " + path;
        return false;
    }
    return true;
}

} // namespace kav::launcher
