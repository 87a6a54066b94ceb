// env/settings/display_settings.cpp — resolution, depth, colour mode and dither.
#include "env/settings/display_settings.h"

#include "env/block.h"
#include "env/buttons.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/mouse.h"
#include "pc/bios/vesa.h"
#include "pc/machine.h"

namespace kav {

namespace {

// Keeps the resolution and depth buttons a pair that has a mode, and derives the viewer and VESA
// mode numbers from them. selectResolution and selectDepth store the new button in the block first
// and then call validateMode, which reads the pair from there, looks it up in modeTable and asks
// the VESA BIOS where needed. When it refuses, the caller puts the old button back. drawSettings
// takes the mode from the table without that check. The button ranges here must match the rows and
// columns of the table.
constexpr uint8_t kFirstResolution = 2, kLastResolution = 11;
constexpr uint8_t kFirstDepth = 12, kLastDepth = 16;
constexpr uint8_t k640x200 = 5, k640x350 = 6, k640x400 = 7, k320x400 = 3, k360x480 = 4;
constexpr uint8_t k256Colours = 13;
constexpr int kFaceFeedbackRetraces = 24;

// Rows: 320x200, 320x400, 360x480, 640x200, 640x350, 640x400, 640x480, 800x600,
// 1024x768, 1280x1024. Columns: 16, 256, 32K, 64K, 16M colours.
const ModeEntry modeTable[10][5] = {
    {{1, 0}, {5, 0}, {17, 0x10D}, {18, 0x10E}, {19, 0x10F}},
    {{0, 0}, {6, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 0}, {7, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{2, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{3, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 0}, {8, 0x100}, {0, 0}, {0, 0}, {0, 0}},
    {{4, 0}, {9, 0x101}, {20, 0x110}, {21, 0x111}, {22, 0x112}},
    {{10, 0x102}, {11, 0x103}, {23, 0x113}, {24, 0x114}, {25, 0x115}},
    {{12, 0x104}, {13, 0x105}, {26, 0x116}, {27, 0x117}, {28, 0x118}},
    {{15, 0x106}, {16, 0x107}, {29, 0x119}, {30, 0x11A}, {31, 0x11B}},
};

// The two failures are kept apart so that validateMode can show a different box for each.
enum class VesaCheck { Listed, NoDriver, NotListed };

// Controller information (4F00h); the mode list it points to holds 16-bit mode numbers
// ended by FFFFh.
VesaCheck checkVesaMode(uint16_t mode) {
    uint8_t information[256] = {};
    if (pc::vesa::controllerInfo(information) != pc::vesa::kSuccess)
        return VesaCheck::NoDriver;
    using pc::vesa::recordWord, pc::vesa::controllerRecord::kModeList;
    // The list is given as a far pointer, offset word first and segment word after it.
    uint16_t offset = recordWord(information, kModeList);
    uint16_t segment = recordWord(information, kModeList + 2);
    // A list that runs to the end of conventional memory without FFFFh ends there.
    for (uint32_t address = pc::linear(segment, offset); address + 1 < pc::kConventionalBytes;
         address += 2) {
        // Each entry is put together from two bytes, low byte first; the loop's address + 1 keeps
        // the second one inside conventional memory too.
        uint16_t listed =
            uint16_t(pc::machine().memory[address] | pc::machine().memory[address + 1] << 8);
        if (listed == 0xFFFF)
            break;
        if (listed == mode)
            return VesaCheck::Listed;
    }
    return VesaCheck::NotListed;
}

void setModeOfPair() {
    ModeEntry entry = modeFor(block::resolutionButton, block::depthButton);
    // A pair without a mode leaves the block as it was and shows no box, so drawing the settings
    // never stops on a message.
    if (entry.viewerMode == 0)
        return;
    block::viewerMode = entry.viewerMode;
    if (entry.vesaMode != 0)
        block::vesaMode = entry.vesaMode;
}

} // namespace

ModeEntry modeFor(uint16_t resolutionButton, uint16_t depthButton) {
    if (resolutionButton < kFirstResolution || resolutionButton > kLastResolution ||
        depthButton < kFirstDepth || depthButton > kLastDepth)
        return {0, 0};
    // Resolution button 8 and depth button 13 give row 6, column 1: 640x480 in 256 colours, viewer
    // mode 9 with VESA mode 101h.
    return modeTable[resolutionButton - kFirstResolution][depthButton - kFirstDepth];
}

bool vesaModeListed(uint16_t mode) {
    return checkVesaMode(mode) == VesaCheck::Listed;
}

bool validateMode() {
    // Kept for the way back: the new numbers go into the block before the VESA check.
    uint16_t keptMode = block::viewerMode, keptVesa = block::vesaMode;
    ModeEntry entry = modeFor(block::resolutionButton, block::depthButton);
    if (entry.viewerMode == 0) {
        // Nothing has been written yet, so this refusal has nothing to restore.
        showBox(boxes::modeMismatch);
        return false;
    }
    // A plain VGA mode replaces only viewerMode; vesaMode keeps its earlier value.
    block::viewerMode = entry.viewerMode;
    if (entry.vesaMode != 0)
        block::vesaMode = entry.vesaMode;
    // Table modes 1 to 7 have no VESA number and need no BIOS check; those from 8 on all have one.
    if (entry.viewerMode < 8)
        return true;
    VesaCheck check = checkVesaMode(block::vesaMode);
    if (check == VesaCheck::Listed)
        return true;
    showBox(check == VesaCheck::NoDriver ? boxes::noVesa : boxes::vesaModeMissing);
    block::viewerMode = keptMode;
    block::vesaMode = keptVesa;
    return false;
}

void selectResolution(uint8_t button) {
    if (button == block::resolutionButton)
        return;
    // Buttons count from 1 and their drawing records from 0, hence the - 1 here and below.
    drawButtonPressed(button - 1);
    showCursor();
    uint16_t old = block::resolutionButton;
    // This has to be stored before selectDepth, which validates the new depth against the
    // resolution in the block.
    block::resolutionButton = button;
    // These resolutions have a single depth in the table, so it is selected along with them: going
    // from 640x480 in 256 colours to 640x350 moves the depth to 16 colours. For 640x400 that
    // happens only if the BIOS lists mode 100h; otherwise the depth stays and validateMode below
    // decides.
    if (button == k640x350 || button == k640x200)
        selectDepth(kFirstDepth);
    else if (button == k320x400 || button == k360x480)
        selectDepth(k256Colours);
    else if (button == k640x400 && vesaModeListed(0x100))
        selectDepth(k256Colours);
    // Needed even after selectDepth, which returns at once when that depth was already selected.
    if (validateMode()) {
        drawButtonRaised(old - 1);
        showCursor();
        return;
    }
    block::resolutionButton = old;
    // Run again for the restored pair, so that the mode numbers in the block are derived from the
    // old resolution.
    validateMode();
    drawButtonRaised(button - 1);
    showCursor();
}

void selectDepth(uint8_t button) {
    if (button == block::depthButton)
        return;
    drawButtonPressed(button - 1);
    showCursor();
    uint16_t old = block::depthButton;
    block::depthButton = button;
    if (validateMode()) {
        drawButtonRaised(old - 1);
        showCursor();
        return;
    }
    // Only the button needs restoring: a failed validateMode leaves both mode numbers as they
    // were.
    block::depthButton = old;
    drawButtonRaised(button - 1);
    showCursor();
}

// The shared faces: sunken with the current label shifted, the wait, the new value, the
// face raised with the new label (drawButtonRaised fills the inside with colour 7 first,
// which the narrower Dither label needs).
void cycleColourMode() {
    uint8_t mode = uint8_t(colourModeRecord() - records::ColourOnePass);
    drawButtonPressed(colourModeRecord());
    showCursor();
    waitRetrace(kFaceFeedbackRetraces);
    // The modes go round 0, 1, 2 and back to 0. The record is asked for again afterwards, so the
    // raised face belongs to the new mode.
    block::colourMode = uint8_t((mode + 1) % 3);
    drawButtonRaised(colourModeRecord());
    showCursor();
}

void toggleDither() {
    drawButtonPressed(ditherRecord());
    showCursor();
    waitRetrace(kFaceFeedbackRetraces);
    block::ditherOn = uint8_t(block::ditherOn ? 0 : 1);
    drawButtonRaised(ditherRecord());
    showCursor();
}

void drawSettings() {
    // The scratch copies are made before drawSelectedSettings runs, and only for a redraw from the
    // block.
    if (block::redrawFromBlock == 1) {
        block::resolutionScratch = uint8_t(block::resolutionButton);
        block::depthScratch = uint8_t(block::depthButton);
    }
    setModeOfPair();
    drawSelectedSettings();
}

} // namespace kav
