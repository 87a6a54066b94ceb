// env/block.h — kavenv's private copy of the ParentBlock and its named fields.
//
// The run works on this copy only: startup copies the launcher's 930 bytes in at the
// start and back at the end. Each field is a small accessor at its offset in the block,
// so code reads and writes `block::focusNumber` as a plain variable.
#pragma once
#include <cstdint>

#include "common/parent_block.h"

namespace kav {

extern uint8_t parentCopy[kParentBlockSize];

struct ByteField {
    int offset;
    operator uint8_t() const { return parentCopy[offset]; }
    const ByteField& operator=(uint8_t value) const {
        parentCopy[offset] = value;
        return *this;
    }
};

struct WordField {
    int offset;
    operator uint16_t() const { return getWord(parentCopy, offset); }
    const WordField& operator=(uint16_t value) const {
        putWord(parentCopy, offset, value);
        return *this;
    }
};

namespace block {
inline constexpr ByteField returnFlag{pb::returnFlag};
inline constexpr ByteField quitFlag{pb::quitFlag};
inline constexpr ByteField redrawFromBlock{pb::redrawFromBlock};
inline constexpr ByteField resolutionScratch{pb::resolutionScratch};
inline constexpr ByteField depthScratch{pb::depthScratch};
inline constexpr WordField listTopOffset{pb::listTopOffset};
inline constexpr WordField listSelectedIndex{pb::listSelectedIndex};
inline constexpr WordField listBarRow{pb::listBarRow};
inline constexpr WordField savedMouseY{pb::savedMouseY};
inline constexpr WordField savedMouseX{pb::savedMouseX};
inline constexpr WordField launchError{pb::launchError};
inline constexpr ByteField listHasFocus{pb::listHasFocus};
inline constexpr ByteField focusNumber{pb::focusNumber};
inline constexpr ByteField thumbnailRun{pb::thumbnailRun};
inline constexpr ByteField viewFromList{pb::viewFromList};
inline constexpr WordField resolutionButton{pb::resolutionButton};
inline constexpr WordField depthButton{pb::depthButton};
inline constexpr ByteField colourMode{pb::colourMode};
inline constexpr ByteField ditherOn{pb::ditherOn};
inline constexpr ByteField thumbnailShown{pb::thumbnailShown};
inline constexpr ByteField shortcutWindowShown{pb::shortcutWindowShown};
inline constexpr ByteField boxChoice{pb::boxChoice};
inline constexpr ByteField cursorState{pb::cursorState};
inline constexpr ByteField noDoubleClick{pb::noDoubleClick};
inline constexpr WordField mouseX{pb::mouseX};
inline constexpr WordField mouseY{pb::mouseY};
inline constexpr WordField mouseButtons{pb::mouseButtons};
inline constexpr WordField cursorDrawnY{pb::cursorDrawnY};
inline constexpr WordField cursorDrawnX{pb::cursorDrawnX};
inline constexpr WordField cursorNotSaved{pb::cursorNotSaved};
inline constexpr ByteField clickState{pb::clickState};
inline constexpr WordField trackLength{pb::trackLength};
inline constexpr WordField charsPerListRow{pb::charsPerListRow};
inline constexpr ByteField pageUpHeld{pb::pageUpHeld};
inline constexpr ByteField pageDownHeld{pb::pageDownHeld};
inline constexpr WordField viewerMode{pb::viewerMode};
inline constexpr WordField vesaMode{pb::vesaMode};
inline constexpr ByteField hasGifViewer{pb::hasGifViewer};
inline constexpr ByteField hasJpegViewer{pb::hasJpegViewer};
inline constexpr ByteField hasPcxViewer{pb::hasPcxViewer};
inline constexpr ByteField hasTifViewer{pb::hasTifViewer};
inline constexpr ByteField attributesChanged{pb::attributesChanged};
inline constexpr ByteField savedAttributes{pb::savedAttributes};

// Byte arrays inside the block.
inline uint8_t* bytes(int offset) {
    return parentCopy + offset;
}
// Word i of a run of 16-bit values starting at `offset` (rectangles, saved-area records).
inline WordField wordAt(int offset, int index) {
    return WordField{offset + 2 * index};
}
} // namespace block

} // namespace kav
