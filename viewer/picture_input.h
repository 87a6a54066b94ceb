// viewer/picture_input.h — reading the picture file: readPictureBytes for plain files and
// for secured TIFF files, which it deciphers block by block while the TIFF code reads, so
// that a secured picture reads exactly as a plain one. The DOS file position is the only
// position: in secured mode it is a position in the TIFF file inside the secured file.
#pragma once
#include <cstdint>

namespace viewer {

// The open picture file (set by the start-up sequence after it opened the file).
extern uint16_t pictureHandle;
// 1 once a secured TIFF header was accepted.
extern uint16_t securedInput;
// What a read that delivers fewer bytes than asked does: 0 ends the run with
// "File access error aborting.", 1 returns 0FFFFh, 2 returns the number of bytes read.
extern uint16_t shortReadMode;

constexpr uint16_t shortReadAbort = 0;
constexpr uint16_t shortReadMarker = 1;
constexpr uint16_t shortReadCount = 2;

// Reads the 27-byte secured header of the picture file and, when it names a TIFF,
// switches to secured input and seeks to logical position 0. Any other header leaves a
// plain read from the byte after the header.
void openSecuredTiff();

// Reads `count` bytes (at most 4096) at the current position and advances it.
uint16_t readPictureBytes(uint16_t count, void* destination);

// Frees the secured reader's three DOS blocks when they exist (called by release_all).
void releaseSecuredBuffers();

// Blocks deciphered since the secured input was opened.
uint32_t decipheredBlockCount();

// Start of a run: plain input, no buffers.
void initPictureInput();

} // namespace viewer
