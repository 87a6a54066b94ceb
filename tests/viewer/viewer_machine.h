// tests/viewer/viewer_machine.h — an in-process machine for viewer tests: a temporary
// folder as drive C:, a PSP with a command tail, the viewer's start-of-run state, and
// helpers to run code up to the viewer's exit and read the text screen.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/dos/process.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "viewer/backing_store.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_input.h"

namespace viewer_test {

constexpr int kReturned = -1;

class ViewerMachine : public ::testing::Test {
  protected:
    void SetUp() override { startMachine(pc::MachineOptions{}); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Powers a fresh machine on with `options`, mounts a fresh folder as C: and makes a
    // process with `tail` current.
    void startMachine(const pc::MachineOptions& options, const std::string& tail = "") {
        TearDown();
        ASSERT_GE(pc::createMachine(options), 0);
        pc::setInProcess(true);
        char pattern[] = "/tmp/kav-viewer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::string error;
        ASSERT_TRUE(pc::dos::mountFolder(2, folder.string(), error)) << error;
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(2, lastDrive);
        const uint8_t environment[16] = {};
        ASSERT_EQ(pc::createProcess(environment, sizeof environment, tail, process), 0);
    }

    // Runs `body`; the exit code when it ended the run, kReturned when it returned.
    static int runToEnd(const std::function<void()>& body) {
        try {
            body();
        } catch (const pc::Terminated& end) {
            return end.exitCode;
        }
        return kReturned;
    }

    // Puts a key into the BIOS keyboard buffer, so that the next wait for a key returns.
    static void queueKey(uint8_t scan = 0x1C, uint8_t character = 0x0D) {
        const uint16_t tail = pc::peek16(pc::map::kBiosData, pc::map::kKeyboardTail);
        pc::poke16(pc::map::kBiosData, tail, uint16_t(scan << 8 | character));
        uint16_t next = uint16_t(tail + 2);
        if (next >= pc::map::kKeyboardBuffer + 32)
            next = pc::map::kKeyboardBuffer;
        pc::poke16(pc::map::kBiosData, pc::map::kKeyboardTail, next);
    }

    // Empties the BIOS keyboard buffer.
    static void clearKeys() {
        pc::poke16(pc::map::kBiosData, pc::map::kKeyboardHead,
                   pc::peek16(pc::map::kBiosData, pc::map::kKeyboardTail));
    }

    // The characters of a text-screen row, trailing spaces and NULs cut.
    static std::string screenRow(int row) {
        std::string text;
        for (int column = 0; column < 80; ++column)
            text += char(pc::peek8(pc::map::kTextScreen, uint16_t((row * 80 + column) * 2)));
        while (!text.empty() && (text.back() == ' ' || text.back() == 0))
            text.pop_back();
        return text;
    }
    static uint8_t screenAttribute(int row, int column) {
        return pc::peek8(pc::map::kTextScreen, uint16_t((row * 80 + column) * 2 + 1));
    }

    void writeHostFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Whether the folder holds `name`, in any case (DOS creates lower-case host names).
    bool exists(const std::string& name) const {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string host = entry.path().filename().string();
            if (host.size() == name.size() &&
                std::equal(host.begin(), host.end(), name.begin(), [](char a, char b) {
                    return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
                }))
                return true;
        }
        return false;
    }

    // The memory manager, the backing store and the picture input as a run starts them,
    // error messages from row 0.
    static void startViewerCore() {
        viewer::initMemoryManager();
        viewer::initBackingStore();
        viewer::initPictureInput();
        viewer::messageRow = 0;
    }

    // The largest block the DOS arena can give now.
    static uint16_t largestFreeBlock() {
        uint16_t segment = 0, largest = 0;
        EXPECT_NE(pc::dos::allocateMemory(0xFFFF, segment, largest), 0);
        return largest;
    }

    std::filesystem::path folder;
    pc::ProcessImage process;
};

} // namespace viewer_test
