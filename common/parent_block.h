// common/parent_block.h — the 930-byte state block that the launcher owns and kavenv
// copies in at every start and back at every end. Little-endian; offsets from the start
// of the block, which follows the three signature bytes "KAV".
#pragma once
#include <cstdint>
#include <cstring>

namespace kav {

constexpr int kParentBlockSize = 930;
constexpr char kParentSignature[3] = {'K', 'A', 'V'};

namespace pb {
// 8-bit fields are flags or small numbers, 16-bit fields little-endian words.
constexpr int returnFlag = 0x000;
constexpr int quitFlag = 0x001;
constexpr int redrawFromBlock = 0x002;
constexpr int resolutionScratch = 0x003;
constexpr int depthScratch = 0x004;
constexpr int listTopOffset = 0x005;
constexpr int listSelectedIndex = 0x007;
constexpr int listBarRow = 0x009;
constexpr int savedMouseY = 0x00b;
constexpr int savedMouseX = 0x00d;
constexpr int launchError = 0x00f;
constexpr int conventionalMemory = 0x011; // 32-bit
constexpr int viewerCommandTail = 0x015;  // 160 bytes
constexpr int viewerCommandTailSize = 160;
constexpr int viewerProgramPath = 0x0b5; // 98 bytes
constexpr int viewerProgramPathSize = 98;
constexpr int listHasFocus = 0x14b;
constexpr int ellipsisText = 0x14c; // 4 bytes "\..."
constexpr int currentDrivePrefix = 0x151; // 3 bytes
constexpr int currentDirectory = 0x154;   // 64 bytes
constexpr int focusNumber = 0x19f;
constexpr int thumbnailRun = 0x1a0;
constexpr int viewFromList = 0x1a1;
constexpr int resolutionButton = 0x1a2;
constexpr int depthButton = 0x1a4;
constexpr int colourMode = 0x1a6;
constexpr int ditherOn = 0x1a7;
constexpr int thumbnailShown = 0x1a8;
constexpr int shortcutWindowShown = 0x1a9;
constexpr int boxChoice = 0x1aa;
constexpr int cursorState = 0x1ab;
constexpr int noDoubleClick = 0x1ac;
constexpr int mouseX = 0x1ad;
constexpr int mouseY = 0x1af;
constexpr int mouseButtons = 0x1b1;
constexpr int cursorDrawnY = 0x1b3;
constexpr int cursorDrawnX = 0x1b5;
constexpr int cursorNotSaved = 0x1b7;
constexpr int clickState = 0x1b9;
constexpr int filterPatterns = 0x1ba; // 8 x 13 bytes
constexpr int filterPatternSize = 13;
constexpr int filterInclude = 0x222; // 8 flags
constexpr int savedAreaStack = 0x22b; // 13 x 10 bytes
constexpr int listBoxRect = 0x2ad;    // 4 words
constexpr int scrollState = 0x2b5;    // 42 bytes of scroll box working state
constexpr int trackLength = 0x2c1;
constexpr int frameStyle = 0x2c3;
constexpr int charsPerListRow = 0x2c4;
constexpr int scrollRequest = 0x2c6;
constexpr int clickedRow = 0x2c7;
constexpr int barEraseFlag = 0x2cb;
constexpr int savedBarRect = 0x2cc;
constexpr int thumbPos = 0x2d4;
constexpr int newThumbPos = 0x2d6;
constexpr int thumbDrawing = 0x2d8;
constexpr int dragging = 0x2db;
constexpr int pageUpHeld = 0x2dd;
constexpr int pageDownHeld = 0x2de;
constexpr int viewerMode = 0x2df;
constexpr int vesaMode = 0x2e1;
constexpr int hasGifViewer = 0x2e3;
constexpr int hasJpegViewer = 0x2e4;
constexpr int hasPcxViewer = 0x2e5;
constexpr int hasTifViewer = 0x2e6;
constexpr int dosMajorVersion = 0x2e7;
constexpr int homeDrive = 0x2ed;
constexpr int homeDirectory = 0x2ee; // up to 84 bytes
constexpr int homeDirectorySize = 84;
constexpr int descriptionRect = 0x33e; // 4 words
constexpr int attributesChanged = 0x346;
constexpr int savedAttributes = 0x347;
constexpr int thumbnailPath = 0x348; // 90 bytes
constexpr int thumbnailPathSize = 90;
} // namespace pb

inline uint16_t getWord(const uint8_t* block, int offset) {
    return uint16_t(block[offset] | (block[offset + 1] << 8));
}
inline void putWord(uint8_t* block, int offset, uint16_t value) {
    block[offset] = value & 0xFF;
    block[offset + 1] = value >> 8;
}
inline uint32_t getLong(const uint8_t* block, int offset) {
    return getWord(block, offset) | (uint32_t(getWord(block, offset + 2)) << 16);
}
inline void putLong(uint8_t* block, int offset, uint32_t value) {
    putWord(block, offset, value & 0xFFFF);
    putWord(block, offset + 2, value >> 16);
}

// A fresh block as the launcher hands it over at the first start: all zero except the
// values below. The launcher then fills conventionalMemory, dosMajorVersion, homeDrive
// and homeDirectory.
inline void makeFreshParentBlock(uint8_t* block) {
    std::memset(block, 0, kParentBlockSize);
    block[pb::resolutionScratch] = 8;
    block[pb::depthScratch] = 12;
    putWord(block, pb::listSelectedIndex, 1);
    putWord(block, pb::listBarRow, 1);
    putWord(block, pb::savedMouseY, 175);
    putWord(block, pb::savedMouseX, 320);
    block[pb::listHasFocus] = 1;
    std::memcpy(block + pb::ellipsisText, "\\...", 4);
    putWord(block, pb::resolutionButton, 8);
    putWord(block, pb::depthButton, 12);
    block[pb::ditherOn] = 1;
    static const char* const patterns[8] = {"*.gif", "*.jpg", "*.jif", "*.tif",
                                            "*.pcx", "*.pcc", "*.eps", "*.sec"};
    for (int i = 0; i < 8; ++i) {
        std::strncpy(reinterpret_cast<char*>(block + pb::filterPatterns + i * pb::filterPatternSize),
                     patterns[i], pb::filterPatternSize);
        block[pb::filterInclude + i] = 1;
    }
}

} // namespace kav
