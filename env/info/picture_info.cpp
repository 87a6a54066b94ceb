// env/info/picture_info.cpp — showPictureInfo and the rows about the machine.
#include "env/info/picture_info.h"

#include <cstdint>

#include "env/block.h"
#include "env/buttons.h"
#include "env/critical_error.h"
#include "env/files/file_services.h"
#include "env/info/header_probes.h"
#include "env/info/info_rows.h"
#include "env/info/probe_common.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/mouse.h"
#include "pc/bios/ems.h"
#include "pc/bios/vesa.h"
#include "pc/bios/xms.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace kav {

namespace {

// Draws the information panel, fills its rows, waits for OK and puts the covered pixels back. The
// file's rows come from probeFile, the machine's from drawSystemRows, which queries each service
// in turn. A failed memory or drive query leaves its row blank, while a missing memory driver
// shows as 0.
constexpr uint16_t kOkRow = 378;
constexpr uint32_t kEmsPageBytes = 16384;

void drawXmsRow() {
    if (!pc::xms::installed()) {
        // Drawn as text because drawRowNumber draws nothing for 0.
        drawRowText(infoRow::Xms, "0");
        return;
    }
    uint16_t largestKb = 0, totalKb = 0;
    uint8_t error = 0;
    // Nonzero means success here, unlike the EMS call below. The largest free block is shown, not
    // the total: 2048 KB gives 2097152.
    if (pc::xms::queryFree(largestKb, totalKb, error) != 0)
        drawRowNumber(infoRow::Xms, uint32_t(largestKb) * 1024);
}

// The driver is there when the device header at the segment of the EMS interrupt's vector
// carries 'M' at offset 11, the second letter of its driver name.
void drawEmsRow() {
    // A vector is four bytes, offset then segment, so this reads the word at 0:019E.
    uint16_t segment = pc::peek16(0, 0x67 * 4 + 2);
    if (pc::peek8(segment, 11) != 'M') {
        drawRowText(infoRow::Ems, "0");
        return;
    }
    uint16_t unallocated = 0, total = 0;
    if (pc::ems::getPageCounts(unallocated, total) == 0)
        drawRowNumber(infoRow::Ems, uint32_t(unallocated) * kEmsPageBytes);
}

void drawDriveSpaceRow() {
    uint16_t sectorsPerCluster = 0, freeClusters = 0, bytesPerSector = 0, totalClusters = 0;
    // Cleared first so that an earlier critical error does not blank this row.
    criticalErrorFlag = 0;
    uint16_t error =
        pc::dos::getFreeSpace(0, sectorsPerCluster, freeClusters, bytesPerSector, totalClusters);
    bool critical = criticalErrorFlag != 0;
    criticalErrorFlag = 0;
    if (error != pc::dos::Ok || critical)
        return;
    // 8 sectors per cluster, 10000 free clusters and 512 bytes per sector give 40960000.
    drawRowNumber(infoRow::DriveSpace,
                  probe::product(uint32_t(sectorsPerCluster) * freeClusters, bytesPerSector));
}

void drawVesaRow() {
    uint8_t information[256] = {};
    bool found = (pc::vesa::controllerInfo(information) & 0xFF) == 0x4F;
    drawRowText(infoRow::Vesa, found ? "Found" : "Not found");
}

} // namespace

void drawSystemRows() {
    drawXmsRow();
    drawEmsRow();
    drawRowNumber(infoRow::ConventionalMemory, getLong(parentCopy, pb::conventionalMemory));
    drawDriveSpaceRow();
    drawVesaRow();
}

void showPictureInfo() {
    hideCursor();
    drawButtonPressed(records::PictureInfo);
    // Must precede drawPanel, since restoreArea brings back the pixels saved here.
    saveArea(23, 148, 60, 415); // x 184 to 479, y 148 to 414
    drawPanel(192, 149, 270, 250);
    drawSunkenFrame(360, 160, 90, 215); // the box of the values
    drawInfoLabels();
    probeFile();
    drawSystemRows();
    waitOk(kOkRow);
    hideCursor();
    restoreArea();
    showCursor();
    drawButtonRaised(records::PictureInfo);
    showCursor();
}

} // namespace kav
