// pc/dos_codes.h — the DOS error codes and file attribute bits. The DOS calls (pc/dos/dos.h)
// answer with these codes and the drives (pc/drives/) answer in them too, so they sit in the
// ground that both stand on.
#pragma once
#include <cstdint>

namespace pc::dos {

enum Error : uint16_t {
    Ok = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    ArenaTrashed = 7,
    NotEnoughMemory = 8,
    InvalidBlock = 9,
    InvalidAccess = 12,
    InvalidDrive = 15,
    CurrentDirectory = 16,
    NotSameDevice = 17,
    NoMoreFiles = 18,
    WriteProtected = 19,
    NotReady = 21,
    SectorNotFound = 27,
    WriteFault = 29,
    GeneralFailure = 31,
    SharingViolation = 32, // the file is being written by another program
    InvalidDiskChange = 34,
    DiskFull = 39, // not a DOS call's answer: a write that moved fewer bytes than asked
    FileExists = 80,
};

enum Attribute : uint8_t {
    ReadOnly = 0x01,
    Hidden = 0x02,
    System = 0x04,
    VolumeLabel = 0x08,
    Directory = 0x10,
    Archive = 0x20,
};

} // namespace pc::dos
