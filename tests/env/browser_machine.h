// tests/env/browser_machine.h — an in-process machine for the file browser's tests: a
// fresh temporary folder as C: (current drive), a program run that owns DOS memory
// blocks, the critical-error handler, and helpers that make folders and read the list.
#pragma once
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "env/browser/browser_list.h"
#include "env/browser/scroll_box.h"
#include "env/critical_error.h"
#include "env/screen/mouse.h"
#include "env_machine.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"

namespace kav::test {

struct BrowserMachine : EnvMachine {
    std::filesystem::path root;

    void SetUp() override {
        EnvMachine::SetUp();
        root = std::filesystem::temp_directory_path() /
               ("kav-browser-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        std::string error;
        ASSERT_TRUE(pc::dos::mountFolder(2, root.string(), error)) << error;
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(2, lastDrive);
        uint8_t environment[16] = {};
        pc::ProcessImage image;
        ASSERT_EQ(pc::createProcess(environment, sizeof environment, "", image), 0);
        // The mouse driver's polls let time pass (and timed input arrive) while a box waits.
        initMouse();
        hookTimerTick();
        installCriticalErrorHandler();
        resetBrowserModule();
        resetScrollBoxModule();
        allocateBrowserBuffers();
    }
    void TearDown() override {
        std::filesystem::remove_all(root);
        EnvMachine::TearDown();
    }

    void file(const std::string& path, size_t size = 0) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path, std::ios::binary) << std::string(size, 'x');
    }
    void folder(const std::string& path) { std::filesystem::create_directories(root / path); }

    static void setPattern(int slot, const char* pattern) {
        char* at = reinterpret_cast<char*>(block::bytes(pb::filterPatterns) +
                                           slot * pb::filterPatternSize);
        std::memset(at, 0, pb::filterPatternSize);
        std::strncpy(at, pattern, pb::filterPatternSize - 1);
    }
    static void include(int slot, uint8_t on) { block::bytes(pb::filterInclude)[slot] = on; }

    static void rescan() {
        resetBrowserList(true);
        scanDirectory();
    }

    // The display fields of entries 1 ... entryCount, trailing spaces dropped.
    static std::vector<std::string> names() {
        std::vector<std::string> list;
        for (uint16_t i = 1; i <= browserList.entryCount; ++i) {
            std::string name(browserEntry(i).displayName, 12);
            name.erase(name.find_last_not_of(' ') + 1);
            list.push_back(name);
        }
        return list;
    }
};

using Names = std::vector<std::string>;

// Runs `keys` one after another, each `gap` ticks after the one before, while the program
// polls (a box or dialog waiting for them).
inline void feedKeys(std::vector<uint16_t> keys, int gap = 10) {
    if (keys.empty())
        return;
    atTick(gap, [keys, gap] {
        pushKey(keys.front());
        feedKeys(std::vector<uint16_t>(keys.begin() + 1, keys.end()), gap);
    });
}

} // namespace kav::test
