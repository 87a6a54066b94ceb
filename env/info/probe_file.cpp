// env/info/probe_file.cpp — opening, reading, positioning and closing the probed file.
#include "env/info/probe_file.h"

#include <cstring>

#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/critical_error.h"
#include "env/files/file_services.h"
#include "env/info/header_probes.h"
#include "env/info/info_rows.h"
#include "env/message_boxes.h"
#include "pc/dos/dos.h"

namespace kav::probe {

// Gives the probes one current file, reached through the shared name, handle and buffer. The order
// is rebuildName, openFile, any reads, then showFileSize, which closes the file. A false answer
// means the message has already been shown, so callers just return.
char fileName[13] = {};

void rebuildName(const char* extension) {
    const BrowserEntry& entry = browserEntry(block::listSelectedIndex);
    int length = 0;
    // Eight characters, the point, three for the extension and the final zero fill all 13 bytes.
    // "CASTLE  " with "gif" gives "CASTLE.gif".
    for (int i = 0; i < 8; ++i)
        if (entry.displayName[i] != ' ' && entry.displayName[i] != 0)
            fileName[length++] = entry.displayName[i];
    fileName[length++] = '.';
    std::memcpy(fileName + length, extension, 3);
    fileName[length + 3] = 0;
}

bool openFile() {
    closeCurrentFile();
    criticalErrorFlag = 0;
    uint16_t handle = 0;
    if (dosFailed(pc::dos::open(fileName, 0, handle))) {
        showErrorBox(kCannotOpen);
        return false;
    }
    currentFileHandle = handle;
    return true;
}

bool readBuffer(uint16_t count, uint8_t failure) {
    // Clears the whole buffer, even for a small count, so no bytes of an earlier file remain.
    std::memset(probeBuffer, 0, sizeof probeBuffer);
    return readAt(0, probeBuffer, count > kProbeBufferSize ? kProbeBufferSize : count,
                  probeBytesRead, failure);
}

// A short read still answers true, so callers must check `done` before using the bytes.
bool readAt(uint64_t offset, uint8_t* into, uint16_t count, uint16_t& done, uint8_t failure) {
    std::memset(into, 0, count);
    done = 0;
    // Positions past what a DOS file can hold lie beyond its end: nothing is there to read.
    if (offset > 0x7FFFFFFFu)
        return true;
    uint32_t position = 0;
    if (dosFailed(pc::dos::seek(currentFileHandle, 0, int32_t(offset), position))) {
        showErrorBox(kCannotMove);
        return false;
    }
    uint16_t got = 0;
    if (dosFailed(pc::dos::read(currentFileHandle, into, count, got))) {
        showErrorBox(failure);
        return false;
    }
    // Keeps `done` within `count`, as callers use it as a bound on the buffer.
    done = got > count ? count : got;
    return true;
}

bool showFileSize() {
    uint32_t size = 0;
    // Seeking 0 bytes from the end (method 2) returns the file's length as the position.
    if (dosFailed(pc::dos::seek(currentFileHandle, 2, 0, size))) {
        showErrorBox(kCannotMove);
        closeCurrentFile();
        return false;
    }
    drawRowNumber(infoRow::FileSize, size);
    closeCurrentFile();
    return true;
}

} // namespace kav::probe
