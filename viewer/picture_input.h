// viewer/picture_input.h — reading the picture file: readPictureBytes for plain files and
// for secured files, which it deciphers block by block while the format module reads, so
// that a secured picture reads exactly as a plain one. The DOS file position is the only
// position: in secured mode it is a position in the picture file inside the secured file.
#pragma once
#include <cstdint>

#include "common/secured_format.h"

namespace viewer {

// The open picture file (set by the start-up sequence after it opened the file).
extern uint16_t pictureHandle;
// 1 once a secured header was accepted.
extern uint16_t securedInput;
// What a read that delivers fewer bytes than asked does: 0 ends the run with
// "File access error aborting.", 1 returns 0FFFFh, 2 returns the number of bytes read.
extern uint16_t shortReadMode;

constexpr uint16_t shortReadAbort = 0;
constexpr uint16_t shortReadMarker = 1;
constexpr uint16_t shortReadCount = 2;

// Reads the 27-byte secured header of the picture file and, when it names one of the
// `formatCount` formats (such as "TIF"; a null ends the list early), switches to secured
// input and seeks to logical position 0, the picture's first byte. Any other header
// leaves a plain read from the byte after the header.
void openSecuredPicture(const char* const formats[], int formatCount);

// Reads `count` bytes (at most 4096) at the current position and advances it.
uint16_t readPictureBytes(uint16_t count, void* destination);

// A secured PCX with the palette flag: the copy of its last 768 bytes that the plain stream
// carries after the password field. False when the input has no such copy. The position
// stays where it was.
bool readPaletteCopy(uint8_t palette[secured::paletteCopySize]);

// Bytes of the picture file: the plain file's size, or the size of the picture carried in
// the secured file. The position stays where it was.
uint32_t pictureSize();

// Frees the secured reader's three DOS blocks when they exist (called by release_all).
void releaseSecuredBuffers();

// Blocks deciphered since the secured input was opened.
uint32_t decipheredBlockCount();

// Start of a run: plain input, no buffers.
void initPictureInput();

} // namespace viewer
