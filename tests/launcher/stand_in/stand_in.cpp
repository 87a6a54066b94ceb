// kav_stand_in — a program of the launcher tests that takes the environment's place or a
// viewer's. Each run appends what it received to $KAV_STAND_IN/record (run number, command
// tail, DOS current directory, video mode, the ParentBlock's state) and then does what the
// lines for its run number in $KAV_STAND_IN/plan say:
//
//   2 cd PICS                 change the DOS current directory
//   2 program C:\TIF.EXE      write viewerProgramPath
//   2 tail " a.tif / /R 4 "   write viewerCommandTail
//   2 thumbnail               set thumbnailRun
//   2 mode 12                 set a BIOS video mode (hexadecimal)
//   2 input                   record the host standard input, to its end
//   2 backdrop                colour 0 of the DAC to bright blue, so that the screen's
//                             background is told from the window's black
//   2 key                     wait for a key and record it
//   2 click                   wait for a mouse button and record buttons and position
//   2 finalwait               begin a viewer's final wait, then wait for a key, record it
//   2 find C:\*.EXE            record the names and attributes that find first/next give
//   2 return                  copy back (returnFlag 1) and end with 166
//   2 quit                    copy back with quitFlag 1 and end with 166
//   2 exit 10                 end with that code, touching nothing
//   2 crash                   die of a signal
//
// A run without more lines ends with exit code 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/parent_block.h"
#include "pc/bios/bios.h"
#include "pc/bios/mouse.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/hardware/clock.h"
#include "pc/hardware/ports.h"
#include "pc/machine.h"
#include "pc/power.h"
#include "pc/script_hooks.h"

namespace {

std::string folder;

uint8_t* findBlock() {
    uint16_t environment = pc::peek16(pc::dos::getPsp(), 0x2C);
    uint16_t offset = pc::peek16(environment, 0);
    uint16_t segment = pc::peek16(environment, 2);
    if (offset < 3 && segment == 0)
        return nullptr;
    uint8_t* block = pc::real(segment, offset);
    if (std::memcmp(block - 3, kav::kParentSignature, 3) != 0)
        return nullptr;
    return block;
}

int nextRunNumber() {
    int count = 0;
    std::ifstream in(folder + "/count");
    in >> count;
    ++count;
    std::ofstream(folder + "/count", std::ios::trunc) << count;
    return count;
}

void record(const std::string& line) {
    std::ofstream(folder + "/record", std::ios::app) << line << '\n';
}

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The rest of a plan line: a quoted text or the bare word.
std::string argument(std::istringstream& line) {
    std::string rest;
    std::getline(line, rest);
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string::npos)
        return "";
    rest = rest.substr(start);
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
        return rest.substr(1, rest.size() - 2);
    return rest;
}

void writeText(uint8_t* block, int offset, int size, const std::string& text) {
    std::memset(block + offset, 0, size_t(size));
    std::memcpy(block + offset, text.data(), std::min(text.size(), size_t(size - 1)));
}

} // namespace

int main() {
    const char* planFolder = std::getenv("KAV_STAND_IN");
    if (!planFolder || !pc::startProgram()) {
        std::fprintf(stderr, "kav_stand_in: needs KAV_STAND_IN and the launcher's machine\n");
        return 3;
    }
    folder = planFolder;
    int run = nextRunNumber();
    uint8_t* block = findBlock();
    char directory[64] = {};
    pc::dos::getCurrentDirectory(0, directory);
    std::string line = "run=" + std::to_string(run) + " tail=\"" + pc::commandTail() +
                       "\" dir=" + char('A' + pc::dos::getCurrentDrive()) + ":\\" + directory +
                       " mode=" + hex(pc::bios::getVideoMode()) +
                       " vesa=" + hex(pc::machine().vga.vesaMode);
    if (block) {
        line += " returnFlag=" + std::to_string(block[kav::pb::returnFlag]) +
                " launchError=" + std::to_string(kav::getWord(block, kav::pb::launchError)) +
                " thumbnailRun=" + std::to_string(block[kav::pb::thumbnailRun]);
    } else {
        line += " block=none";
    }
    record(line);

    std::ifstream plan(folder + "/plan");
    std::string text;
    while (std::getline(plan, text)) {
        std::istringstream step(text);
        int number = 0;
        std::string action;
        if (!(step >> number >> action) || number != run)
            continue;
        if (action == "cd") {
            record("cd=" + std::to_string(pc::dos::changeDirectory(argument(step).c_str())));
        } else if (action == "mode") {
            pc::bios::setVideoMode(uint8_t(std::stoul(argument(step), nullptr, 16)));
        } else if (action == "input") {
            std::string input;
            char piece[256];
            for (ssize_t got; (got = read(0, piece, sizeof piece)) > 0;)
                input.append(piece, size_t(got));
            record("input=" + input);
        } else if (action == "backdrop") {
            pc::outb(pc::port::kDacWriteIndex, 0);
            for (int component : {0, 0, 63})
                pc::outb(pc::port::kDacData, uint8_t(component));
        } else if (action == "finalwait") {
            pc::script::waitingForInput();
            record("key=" + hex(pc::bios::readKey()));
        } else if (action == "click") {
            uint16_t buttons = 0, x = 0, y = 0;
            while (buttons == 0) {
                pc::mouse::getState(buttons, x, y);
                if (buttons == 0)
                    pc::clock::idle();
            }
            record("click=" + std::to_string(x) + "," + std::to_string(y) + "," +
                   std::to_string(buttons));
        } else if (action == "key") {
            record("key=" + hex(pc::bios::readKey()));
        } else if (action == "find") {
            pc::dos::FindData found{};
            pc::dos::setDta(&found);
            std::string names = "found=";
            for (uint16_t result = pc::dos::findFirst(argument(step).c_str(), 0x37);
                 result == pc::dos::Ok; result = pc::dos::findNext())
                names += std::string(found.name) + ":" + hex(found.attributes) + ",";
            record(names);
        } else if (action == "crash") {
            std::raise(SIGSEGV);
        } else if (action == "exit") {
            pc::dos::terminate(uint8_t(std::stoi(argument(step))));
        } else if (block && action == "program") {
            writeText(block, kav::pb::viewerProgramPath, kav::pb::viewerProgramPathSize,
                      argument(step));
        } else if (block && action == "tail") {
            writeText(block, kav::pb::viewerCommandTail, kav::pb::viewerCommandTailSize,
                      argument(step));
        } else if (block && action == "thumbnail") {
            block[kav::pb::thumbnailRun] = 1;
        } else if (block && (action == "return" || action == "quit")) {
            block[kav::pb::returnFlag] = 1;
            block[kav::pb::quitFlag] = action == "quit" ? 1 : 0;
            pc::dos::terminate(166);
        }
    }
    pc::dos::terminate(0);
}
