// fuzz/fuzz_fat_image.cpp — libFuzzer harness: each input is one disk image in floppy
// drive A: of an in-process machine. The first byte's low bit pads the image with zeros to
// 360K (so that a short input can stand for a whole disk); the rest is the image. The
// harness mounts it, lists every directory it can reach, reads every file, asks for the
// free space, the drive parameter block and the first sector, and writes, renames and
// deletes a file, as the environment and the viewers do on a picture disk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"

namespace {

pc::dos::FindData dta;

// Every directory under `directory` (a DOS path ending in '\'), to a depth of four.
void walk(const std::string& directory, int depth) {
    std::vector<std::string> files, directories;
    for (uint16_t error = pc::dos::findFirst((directory + "*.*").c_str(), 0x16); error == 0;
         error = pc::dos::findNext()) {
        std::string name = dta.name;
        if (name == "." || name == "..")
            continue;
        ((dta.attributes & pc::dos::Directory) ? directories : files).push_back(name);
    }
    for (const std::string& name : files) {
        uint16_t handle = 0, got = 0;
        if (pc::dos::open((directory + name).c_str(), 0, handle) != 0)
            continue;
        static char buffer[4096];
        for (int piece = 0; piece < 64; ++piece)
            if (pc::dos::read(handle, buffer, sizeof buffer, got) != 0 || got == 0)
                break;
        uint32_t position = 0;
        pc::dos::seek(handle, 2, 0, position);
        pc::dos::close(handle);
    }
    if (depth < 4)
        for (const std::string& name : directories)
            walk(directory + name + "\\", depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string folder = fuzz::startFuzzMachine("kav-fuzz-fat");
    pc::dos::setDta(&dta);
    const std::string image = folder + "/disk.img";
    FILE* file = std::fopen(image.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    if ((data[0] & 1) && size - 1 < 368640 && truncate(image.c_str(), 368640) != 0)
        std::abort();

    std::string error;
    if (!pc::dos::mountFloppy(0, image, error))
        return 0;
    try {
        walk("A:\\", 0);
        uint16_t spc = 0, free = 0, bps = 0, total = 0, segment = 0, offset = 0;
        pc::dos::getFreeSpace(1, spc, free, bps, total);
        pc::dos::getDriveParameterBlock(1, segment, offset);
        uint8_t sector[512];
        if (pc::bios::diskRead(0, 0, 0, 1, 1, sector) == 0)
            pc::bios::diskWrite(0, 0, 0, 1, 1, sector);
        uint16_t handle = 0, done = 0;
        if (pc::dos::create("A:\\FUZZ.TFD", 0, handle) == 0) {
            static const char bytes[3000] = {1, 2, 3};
            pc::dos::write(handle, bytes, sizeof bytes, done);
            pc::dos::close(handle);
            pc::dos::rename("A:\\FUZZ.TFD", "A:\\FUZZED.TFD");
            pc::dos::remove("A:\\FUZZED.TFD");
        }
        pc::dos::makeDirectory("A:\\FUZZDIR");
        pc::dos::removeDirectory("A:\\FUZZDIR");
    } catch (const pc::Terminated&) {
    }
    pc::dos::closeAllFiles();
    pc::dos::mountFloppy(0, "", error);
    return 0;
}
