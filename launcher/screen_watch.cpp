// launcher/screen_watch.cpp — the bytes a screen is drawn from, gathered and compared.
#include "launcher/screen_watch.h"

#include <algorithm>
#include <cstring>

#include "pc/bios/vesa.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace kav::launcher {

namespace {

constexpr size_t kVgaMemoryBytes = 256 * 1024; // four planes of 64 KiB
constexpr size_t kTextScreenBytes = 32 * 1024;

// The bytes a screen is drawn from, one piece after the other, compared with what was
// seen last in place: only a change copies them.
class Pieces {
  public:
    explicit Pieces(std::vector<uint8_t>& seen) : seen_(seen) {}
    void add(const void* from, size_t bytes) {
        const auto* begin = static_cast<const uint8_t*>(from);
        if (same_ && (at_ + bytes > seen_.size() || std::memcmp(&seen_[at_], begin, bytes) != 0)) {
            same_ = false;
            seen_.resize(at_);
        }
        if (!same_)
            seen_.insert(seen_.end(), begin, begin + bytes);
        at_ += bytes;
    }
    // Whether every piece was as seen before (and no more came last time).
    bool same() {
        if (same_ && at_ != seen_.size()) {
            same_ = false;
            seen_.resize(at_);
        }
        return same_;
    }

  private:
    std::vector<uint8_t>& seen_;
    size_t at_ = 0;
    bool same_ = true;
};

// The video memory the mode may show: the VGA's planes, or a VESA mode's lines.
size_t shownVideoBytes(const pc::Machine& machine) {
    pc::vesa::ModeGeometry mode{};
    if (!machine.vga.vesaMode || !pc::vesa::geometry(machine.vga.vesaMode, mode))
        return kVgaMemoryBytes;
    const size_t pitch = pc::vesa::bytesPerScanLine(machine.vga.vesaMode);
    const size_t bytes = pitch * mode.height * (mode.bitsPerPixel == 4 ? 4 : 1);
    return std::min<size_t>(bytes, pc::kVideoBytes);
}

} // namespace

bool ScreenWatch::changed(const pc::Machine& machine) {
    Pieces pieces(seen_);
    pieces.add(&machine.vga, sizeof machine.vga);
    pieces.add(machine.memory + pc::linear(pc::map::kTextScreen, 0), kTextScreenBytes);
    // Only the parts of video memory that may hold data: the rest reads as zero and is
    // not touched (reading it would make the system provide its pages). The parts' places
    // go in too, so that memory cleared or written anew shows.
    for (const pc::ByteRange& range : pc::heldBytes(machine.video, shownVideoBytes(machine))) {
        pieces.add(&range, sizeof range);
        pieces.add(machine.video + range.begin, range.end - range.begin);
    }
    const bool same = pieces.same() && !first_;
    first_ = false;
    return !same;
}

} // namespace kav::launcher
