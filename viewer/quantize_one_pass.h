// viewer/quantize_one_pass.h — the one-pass quantizer: a fixed colour map chosen without
// looking at the picture (an evenly spaced colour cube for colour output, a grey ramp for
// grey output), each group of rows mapped and shown at once by a sum of table entries,
// optionally with serpentine Floyd-Steinberg error diffusion. Dithered groups are mapped on
// helper threads, a component each, while the next groups are decoded, and are shown in
// order a few groups later or when the picture ends.
//
// Owns the level choice, the colour map and index tables, the group's output rows and the
// error rows; all of them come from the memory manager and go with release_all. The
// further sets of group planes and the rows of the groups on the helper threads are host
// memory of the module, kept for the next picture.
#pragma once
#include <cstdint>

#include "viewer/memory_manager.h"

namespace viewer {

// Installs the one-pass operations in `quantizer` and the mapping method: dithering when
// useDithering is not 0, else the three-component sum or the general sum.
void selectOnePass();

// Checks, level choice, colour map and index tables, palette, group planes, error rows.
void onePassStart(uint16_t columns, uint16_t rows);

// Levels per component for `components` components and `desired` colours; colour output
// with three components has its own starting table. Ends the run on the three checks.
// Returns the total number of colours.
uint16_t chooseOnePassLevels(uint16_t components, uint16_t desired, bool colourOutput,
                             uint16_t levels[]);

// Maps the `rowCount` rows of the group planes into onePassOutput, by the installed method,
// and returns once they are there (a dithered group is awaited from the helper threads).
void mapOnePassGroup(uint16_t rowCount);

// Maps the group and passes it to the display output.
void quantizeGroup(uint16_t rowCount);

// What onePassStart chose (read by tests and the display output).
extern uint16_t onePassComponents;
extern uint16_t onePassLevels[4];
extern uint16_t onePassColours;
extern SampleArray onePassColourMap;   // [component][colour number]: the level's value
extern uint8_t* colourIndexTable[4];   // [component][sample]: level index x block size
extern SampleArray onePassOutput;      // 16 rows of colour numbers of the group mapped last
extern bool onePassNextRowRightToLeft; // the serpentine direction, kept across groups

} // namespace viewer
