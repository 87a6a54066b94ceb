// The window draws again only when what the screen shows changed: the watch over the
// video state, the text screen and the video memory a mode shows.
#include <gtest/gtest.h>

#include "launcher/screen_watch.h"
#include "pc/bios/bios.h"
#include "pc/hardware/ports.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace {

using kav::launcher::ScreenWatch;

class ScreenWatchTest : public ::testing::Test {
  protected:
    // Every test gets its own fixture object, so its watch has seen nothing yet when the new
    // machine is made.
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
    }
    ScreenWatch watch;
};

TEST_F(ScreenWatchTest, NothingChangedMeansNothingToDraw) {
    pc::bios::setVideoMode(0x12);
    EXPECT_TRUE(watch.changed(pc::machine())); // the first look draws
    EXPECT_FALSE(watch.changed(pc::machine()));
    // The third look shows that looking does not itself count as a change.
    EXPECT_FALSE(watch.changed(pc::machine()));
}

TEST_F(ScreenWatchTest, EveryKindOfChangeIsSeenOnce) {
    pc::bios::setVideoMode(0x12);
    ASSERT_TRUE(watch.changed(pc::machine()));
    // The order matters, as each change acts on the screen the one before left: the character
    // needs mode 03h and the last byte needs mode 13h. Mode 12h shows 80 * 480 = 38,400 bytes of
    // each plane, so offset 0xFFFF lies beyond the picture and still has to be noticed.
    const struct {
        const char* what;
        void (*change)();
    } changes[] = {
        {"a byte of the planes", [] { pc::vga::write(80 * 200 + 10, 0xFF); }},
        {"the last byte of the planes", [] { pc::vga::write(0xFFFF, 0x81); }},
        {"a DAC colour",
         [] {
             // Port 3C8h selects the DAC entry; the three writes to 3C9h are its red, green and
             // blue.
             pc::outb(0x3C8, 7);
             pc::outb(0x3C9, 63), pc::outb(0x3C9, 0), pc::outb(0x3C9, 0);
         }},
        {"the mode", [] { pc::bios::setVideoMode(0x03); }},
        {"a character on the text screen",
         [] { pc::poke8(pc::map::kTextScreen, 2 * (80 * 24 + 79), 'x'); }},
        {"the 256-colour mode", [] { pc::bios::setVideoMode(0x13); }},
        {"a byte of a 256-colour screen", [] { pc::vga::write(320 * 199 + 319, 9); }},
    };
    for (const auto& c : changes) {
        c.change();
        EXPECT_TRUE(watch.changed(pc::machine())) << c.what;
        // A change must be reported once only, or the window would go on drawing a still screen.
        EXPECT_FALSE(watch.changed(pc::machine())) << c.what << ", looked at again";
    }
}

} // namespace
