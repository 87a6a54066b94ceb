// pc/machine.cpp — the machine's shared segment: creating it, attaching to it, the
// real-mode memory helpers, and poll(), which runs this process's heartbeat.
//
// The segment is an anonymous memory file: the Machine record first, then the XMS bytes,
// then the EMS bytes, each region starting on a page boundary. The file is sized with
// ftruncate, so the extended memory costs nothing until a program writes to it.
#include "pc/machine.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

constexpr uint32_t kMachineVersion = 1;
constexpr uint64_t kPageBytes = 4096;

Machine* current = nullptr;
size_t mappedBytes = 0;
int createdFd = -1; // the descriptor of a machine this process created
int machineFd = -1; // the descriptor of this process's machine, created or attached

void (*heartbeat)() = nullptr; // this process's, from setHeartbeat()
bool polling = false;

struct PollGuard {
    PollGuard() { polling = true; }
    ~PollGuard() { polling = false; }
};

uint64_t roundToPage(uint64_t bytes) {
    return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

void releaseCurrent() {
    if (current) {
        munmap(current, mappedBytes);
        current = nullptr;
        mappedBytes = 0;
        machineFd = -1;
    }
    if (createdFd >= 0) {
        close(createdFd);
        createdFd = -1;
    }
}

} // namespace

Machine& machine() {
    if (!current)
        std::abort(); // no machine: a program called the platform before startProgram()
    return *current;
}

int createMachineSegment(const MachineOptions& options) {
    releaseCurrent();
    uint64_t xmsOffset = roundToPage(sizeof(Machine));
    uint64_t xmsBytes = uint64_t(options.xmsKb) * 1024;
    uint64_t emsOffset = roundToPage(xmsOffset + xmsBytes);
    uint64_t emsBytes = uint64_t(options.emsKb) * 1024;
    uint64_t total = roundToPage(emsOffset + emsBytes);

    // No MFD_CLOEXEC: the programs the launcher starts inherit the descriptor.
    int fd = memfd_create("kav-machine", 0);
    if (fd < 0)
        return -1;
    if (ftruncate(fd, off_t(total)) != 0) {
        close(fd);
        return -1;
    }
    void* address = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        close(fd);
        return -1;
    }
    current = static_cast<Machine*>(address);
    mappedBytes = total;
    createdFd = machineFd = fd;

    Machine& m = *current;
    m.magic = kMachineMagic;
    m.version = kMachineVersion;
    m.xmsOffset = xmsOffset;
    m.xmsBytes = xmsBytes;
    m.emsOffset = emsOffset;
    m.emsBytes = emsBytes;
    return fd;
}

bool attachMachine() {
    const char* name = std::getenv("KAV_MACHINE_FD");
    if (!name || !*name)
        return false;
    char* end = nullptr;
    long fd = std::strtol(name, &end, 10);
    if (*end != '\0' || fd < 0)
        return false;
    struct stat info;
    if (fstat(int(fd), &info) != 0 || uint64_t(info.st_size) < sizeof(Machine))
        return false;
    void* address =
        mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, int(fd), 0);
    if (address == MAP_FAILED)
        return false;
    Machine* attached = static_cast<Machine*>(address);
    if (attached->magic != kMachineMagic || attached->version != kMachineVersion ||
        attached->emsOffset + attached->emsBytes > uint64_t(info.st_size)) {
        munmap(address, size_t(info.st_size));
        return false;
    }
    releaseCurrent();
    current = attached;
    mappedBytes = size_t(info.st_size);
    machineFd = int(fd);
    return true;
}

void setHeartbeat(void (*beat)()) {
    heartbeat = beat;
}

void poll() {
    if (polling || !heartbeat)
        return;
    PollGuard guard;
    heartbeat();
}

uint8_t* xmsMemory() {
    return reinterpret_cast<uint8_t*>(current) + machine().xmsOffset;
}

uint8_t* emsMemory() {
    return reinterpret_cast<uint8_t*>(current) + machine().emsOffset;
}

void clearMachineBytes(uint8_t* at, size_t bytes) {
    const uintptr_t begin = uintptr_t(at), end = begin + bytes;
    const uintptr_t pagesBegin = uintptr_t(roundToPage(begin)),
                    pagesEnd = end / kPageBytes * kPageBytes;
    if (pagesEnd > pagesBegin &&
        madvise(reinterpret_cast<void*>(pagesBegin), pagesEnd - pagesBegin, MADV_REMOVE) == 0) {
        std::memset(at, 0, pagesBegin - begin);
        std::memset(reinterpret_cast<void*>(pagesEnd), 0, end - pagesEnd);
        return;
    }
    std::memset(at, 0, bytes);
}

void prepareMachineBytes(uint8_t* at, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t begin = uintptr_t(at) / kPageBytes * kPageBytes;
    const uintptr_t end = uintptr_t(roundToPage(uintptr_t(at) + bytes));
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)at, (void)bytes;
#endif
}

std::vector<ByteRange> heldBytes(const uint8_t* at, size_t bytes) {
    const off_t begin = off_t(at - reinterpret_cast<const uint8_t*>(current));
    const off_t end = begin + off_t(bytes);
    std::vector<ByteRange> held;
    off_t data = machineFd >= 0 ? lseek(machineFd, begin, SEEK_DATA) : -1;
    if (machineFd < 0 || (data < 0 && errno != ENXIO)) // no file to tell: every byte is held
        return {{0, bytes}};
    while (data >= 0 && data < end) {
        off_t hole = lseek(machineFd, data, SEEK_HOLE);
        if (hole < 0)
            hole = end;
        hole = std::min(hole, end);
        held.push_back({size_t(data - begin), size_t(hole - begin)});
        if (hole >= end)
            break;
        data = lseek(machineFd, hole, SEEK_DATA);
    }
    return held;
}

// seg:off never exceeds FFFF:FFFF = 10FFEFh, which lies inside the memory array.
uint8_t* real(uint16_t segment, uint16_t offset) {
    return machine().memory + linear(segment, offset);
}

uint8_t peek8(uint16_t segment, uint16_t offset) {
    return *real(segment, offset);
}

uint16_t peek16(uint16_t segment, uint16_t offset) {
    const uint8_t* p = real(segment, offset);
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t peek32(uint16_t segment, uint16_t offset) {
    const uint8_t* p = real(segment, offset);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void poke8(uint16_t segment, uint16_t offset, uint8_t value) {
    *real(segment, offset) = value;
}

void poke16(uint16_t segment, uint16_t offset, uint16_t value) {
    uint8_t* p = real(segment, offset);
    p[0] = value & 0xFF;
    p[1] = value >> 8;
}

void poke32(uint16_t segment, uint16_t offset, uint32_t value) {
    uint8_t* p = real(segment, offset);
    for (int i = 0; i < 4; ++i)
        p[i] = (value >> (8 * i)) & 0xFF;
}

} // namespace pc
