// env/files/file_services.cpp — the file-handle slots and the shared file checks.
#include "env/files/file_services.h"

#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/critical_error.h"
#include "env/message_boxes.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace kav {

// Each handle stays in its slot from the opening of a file until closeSlot sets it back to 0, so
// whoever opens a file must store the handle here for closeAllSlots to find it.
uint16_t currentFileHandle = 0;
uint16_t outputFileHandle = 0;
uint32_t requiredSpace = 0;

namespace {

namespace message {
constexpr uint8_t InvalidDrive = 13, NotEnoughSpace = 14, CannotChangeAttributes = 15,
                  FileTooSmall = 27;
}

constexpr uint8_t kFixedDiskMedia = 0xF8;
constexpr uint8_t kWriteProtectStatus = 0x03;
constexpr uint32_t kSmallestSource = 4096;

// The slot becomes 0 even when DOS refuses the close, so a second call answers true instead of
// closing the same handle number twice.
bool closeSlot(uint16_t& slot) {
    if (slot == 0)
        return true;
    uint16_t error = pc::dos::close(slot);
    slot = 0;
    return !dosFailed(error);
}

} // namespace

bool dosFailed(uint16_t error) {
    // Ask once, right after each DOS call: the flag is cleared whatever the answer, so a critical
    // error is charged to one call and does not spoil the next.
    bool failed = error != pc::dos::Ok || criticalErrorFlag != 0;
    criticalErrorFlag = 0;
    return failed;
}

bool closeCurrentFile() {
    return closeSlot(currentFileHandle);
}

bool closeOutputFile() {
    return closeSlot(outputFileHandle);
}

void closeAllSlots() {
    closeCurrentFile();
    closeOutputFile();
}

uint8_t currentDrive() {
    return uint8_t(pc::dos::getCurrentDrive() + 1);
}

DriveWrite checkWriteProtect() {
    uint16_t segment = 0, offset = 0;
    if (dosFailed(pc::dos::getDriveParameterBlock(0, segment, offset)))
        return DriveWrite::Writable;
    uint8_t version = block::bytes(pb::dosMajorVersion)[0];
    // The media descriptor moved by one byte in DOS 4, where the sectors-per-FAT field before it
    // grew from a byte to a word: offset 22 up to version 3, 23 from version 4.
    uint8_t media = pc::peek8(segment, uint16_t(offset + (version <= 3 ? 22 : 23)));
    if (media == kFixedDiskMedia)
        return DriveWrite::Writable;
    uint8_t biosDrive = uint8_t(currentDrive() - 1);
    uint8_t sector[512];
    // A failed read must end the check, because the buffer would not hold the sector's own bytes
    // and the write below would damage the disk.
    if (pc::bios::diskRead(biosDrive, 0, 0, 1, 1, sector) != 0)
        return DriveWrite::Writable;
    pc::bios::diskWrite(biosDrive, 0, 0, 1, 1, sector);
    uint8_t status = pc::bios::diskStatus(biosDrive);
    // Both low bits must be set: status 03h counts as write-protected, 01h or 02h does not.
    return (status & kWriteProtectStatus) == kWriteProtectStatus ? DriveWrite::WriteProtected
                                                                 : DriveWrite::Writable;
}

bool checkFreeSpace(uint32_t required) {
    uint16_t sectorsPerCluster = 0, freeClusters = 0, bytesPerSector = 0, totalClusters = 0;
    if (dosFailed(pc::dos::getFreeSpace(0, sectorsPerCluster, freeClusters, bytesPerSector,
                                        totalClusters))) {
        showErrorBox(message::InvalidDrive);
        return false;
    }
    // The cast makes the product 32 bits wide: 4 sectors of 512 bytes in 1000 free clusters give
    // 2,048,000.
    uint32_t free = uint32_t(sectorsPerCluster) * bytesPerSector * freeClusters;
    if (free >= required)
        return true;
    showErrorBox(message::NotEnoughSpace);
    return false;
}

ReadOnlyAnswer askOverwriteReadOnly(const char* name) {
    block::attributesChanged = 0;
    uint16_t attributes = 0;
    if (dosFailed(pc::dos::getAttributes(name, attributes)))
        return ReadOnlyAnswer::GiveUp;
    block::savedAttributes = uint8_t(attributes);
    if ((attributes & pc::dos::ReadOnly) == 0)
        return ReadOnlyAnswer::GiveUp;
    if (askYesNo(boxes::readOnly) != 1)
        return ReadOnlyAnswer::GiveUp;
    // Writing 0 drops the hidden, system and archive bits along with read-only, so
    // restoreAttributes depends on the value saved above.
    if (dosFailed(pc::dos::setAttributes(name, 0))) {
        showErrorBox(message::CannotChangeAttributes);
        return ReadOnlyAnswer::GiveUp;
    }
    block::attributesChanged = 1;
    return ReadOnlyAnswer::Retry;
}

void restoreAttributes(const char* name) {
    if (block::attributesChanged == 1 &&
        dosFailed(pc::dos::setAttributes(name, block::savedAttributes)))
        showErrorBox(message::CannotChangeAttributes);
    block::attributesChanged = 0;
}

bool checkSourceSize() {
    // The size is stored even when it is refused; 4096 bytes are refused, 4097 pass.
    requiredSpace = entryFileSize(browserEntry(block::listSelectedIndex));
    if (requiredSpace > kSmallestSource)
        return true;
    showErrorBox(message::FileTooSmall);
    return false;
}

void resetFileServices() {
    currentFileHandle = outputFileHandle = 0;
    requiredSpace = 0;
}

} // namespace kav
