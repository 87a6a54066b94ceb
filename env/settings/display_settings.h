// env/settings/display_settings.h — the display settings of the main screen: the ten
// resolution and five depth buttons with the rules that keep them a valid pair, the mode
// table that names each pair's mode number (and VESA mode), the check of the VESA BIOS
// for the SuperVGA modes, the colour-mode and dither faces, and their drawing at start.
// The values live in the ParentBlock (resolutionButton, depthButton, viewerMode,
// vesaMode, colourMode, ditherOn).
#pragma once
#include <cstdint>

namespace kav {

struct ModeEntry {
    uint16_t viewerMode; // 0: the pair has no mode
    uint16_t vesaMode;   // 0 for the plain VGA modes
};

// The cell of the mode table for a resolution button (2 to 11) and a depth button (12 to
// 16); {0, 0} for a pair that has no mode or buttons outside the ranges.
ModeEntry modeFor(uint16_t resolutionButton, uint16_t depthButton);

// True when the VESA BIOS answers its controller information and lists the mode.
bool vesaModeListed(uint16_t mode);

void selectResolution(uint8_t button);
void selectDepth(uint8_t button);
bool validateMode();
void cycleColourMode();
void toggleDither();

// The selected resolution and depth drawn pressed in; with redrawFromBlock set the values
// come from a returned block (through resolutionScratch and depthScratch). The mode number
// of the stored pair is taken from the mode table, so a first start has one too.
void drawSettings();

} // namespace kav
