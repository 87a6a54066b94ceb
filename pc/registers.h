// pc/registers.h — the numbers of the indexed registers behind the VGA's ports (sequencer,
// graphics controller, CRTC, attribute controller) and the CMOS's, for the programs that
// set them and the devices that keep them.
#pragma once
#include <cstdint>

namespace pc {

namespace sequencer {
constexpr uint8_t kReset = 0x00, kClockingMode = 0x01, kMapMask = 0x02, kMemoryMode = 0x04;
} // namespace sequencer

namespace graphics {
constexpr uint8_t kSetReset = 0x00, kEnableSetReset = 0x01, kColourCompare = 0x02,
                  kDataRotate = 0x03, kReadMapSelect = 0x04, kGraphicsMode = 0x05,
                  kMiscellaneous = 0x06, kColourDontCare = 0x07, kBitMask = 0x08;
} // namespace graphics

namespace crtc {
constexpr uint8_t kHorizontalTotal = 0x00, kHorizontalDisplayEnd = 0x01, kVerticalTotal = 0x06,
                  kOverflow = 0x07, kMaximumScanLine = 0x09, kStartHigh = 0x0C, kStartLow = 0x0D,
                  kCursorHigh = 0x0E, kCursorLow = 0x0F, kRetraceStart = 0x10;
constexpr uint8_t kRetraceEnd = 0x11; // bit 7 write-protects registers 0 to 7
constexpr uint8_t kVerticalDisplayEnd = 0x12, kOffset = 0x13, kUnderlineLocation = 0x14,
                  kModeControl = 0x17;
} // namespace crtc

namespace attribute {
constexpr uint8_t kModeControl = 0x10, kOverscan = 0x11;
} // namespace attribute

namespace cmos {
constexpr uint8_t kSeconds = 0x00, kMinutes = 0x02, kHours = 0x04, kWeekday = 0x06,
                  kDayOfMonth = 0x07, kMonth = 0x08, kYear = 0x09, kStatusA = 0x0A, kStatusB = 0x0B,
                  kStatusD = 0x0D, kFloppyTypes = 0x10, kEquipment = 0x14, kBaseMemoryLow = 0x15,
                  kBaseMemoryHigh = 0x16, kCentury = 0x32;
} // namespace cmos

} // namespace pc
