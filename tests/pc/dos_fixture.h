// tests/pc/dos_fixture.h — an in-process machine with a fresh temporary folder as C:.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/dos/process.h"
#include "pc/machine.h"

// Each test gets its own machine, without XMS or EMS memory, and its own folder on drive C:, which
// is also the current drive. Searches deliver their results through the shared `dta`, which SetUp
// registers and findAll reads.
class DosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
        pc::setInProcess(true);
        root = makeFolder();
        std::string error;
        ASSERT_TRUE(pc::dos::mountFolder(2, root, error)) << error;
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(2, lastDrive);
        pc::dos::setDta(&dta);
    }
    void TearDown() override {
        // The registered address points into this fixture object, so it is withdrawn before the
        // object goes.
        pc::dos::setDta(nullptr);
        for (const std::string& folder : folders)
            std::filesystem::remove_all(folder);
    }

    std::string makeFolder() {
        // A writable array, because mkdtemp replaces the X's in place.
        char name[] = "/tmp/kav-dos-XXXXXX";
        std::string folder = mkdtemp(name);
        // Listed here so that TearDown deletes it, also when a test asks for further folders.
        folders.push_back(folder);
        return folder;
    }
    static void writeFile(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every name find first/next gives for a pattern and attribute mask, in order.
    std::string findAll(const char* pattern, uint16_t attributes) {
        std::string names;
        // Any nonzero code ends the loop, so a pattern without a match gives an empty string; two
        // matches come out as "A.TXT B.TXT".
        for (uint16_t error = pc::dos::findFirst(pattern, attributes); error == 0;
             error = pc::dos::findNext())
            names += std::string(names.empty() ? "" : " ") + dta.name;
        return names;
    }

    std::string root;
    std::vector<std::string> folders;
    pc::dos::FindData dta{};
};
