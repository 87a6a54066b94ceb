// launcher/screen_watch.h — whether the screen the window shows has changed since it was
// last drawn: the video state (registers, palette, DAC, VESA mode), the text screen and
// the video memory the mode shows, compared with a copy of what was drawn. An idle
// program leaves them alone, so the window draws nothing while it waits.
#pragma once
#include <cstdint>
#include <vector>

namespace pc {
struct Machine;
}

namespace kav::launcher {

class ScreenWatch {
  public:
    // True the first time and whenever what the screen shows may have changed since the
    // last call; keeps what it saw.
    bool changed(const pc::Machine& machine);

  private:
    std::vector<uint8_t> seen_;
    bool first_ = true;
};

} // namespace kav::launcher
