// Help pages: the markup interpreter, the nine pages, the navigation and the way back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "env/browser/scroll_box.h"
#include "env/buttons.h"
#include "env/help/help_pages.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env/startup.h"
#include "env_machine.h"
#include "pc/bios/mouse.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"

namespace kav {
namespace {

struct Markup : test::EnvMachine {
    void SetUp() override {
        EnvMachine::SetUp();
        setPalette();
        fillRect(0, 0, 639, 479, 8);
    }
};

TEST_F(Markup, PositionTakesColumnAndPixelRow) {
    drawHelpMarkup("@5:040Hi@12::100AB@4:9@X");
    auto shot = test::screen();
    EXPECT_TRUE(test::textAt(shot, "Hi", 40, 40, 7));
    EXPECT_TRUE(test::textAt(shot, "AB", 96, 100, 7));
    // A one-digit row followed by "@": that "@" is consumed and X is drawn at row 9.
    EXPECT_TRUE(test::textAt(shot, "X", 32, 9, 7));
}

TEST_F(Markup, ColourCommands) {
    drawHelpMarkup("@3:050~4 Red@3:070~12Pink@3:090~2Green");
    auto shot = test::screen();
    EXPECT_TRUE(test::textAt(shot, "Red", 24, 50, 4));
    EXPECT_TRUE(test::textAt(shot, "Pink", 24, 70, 12));
    // The byte after a one-digit colour is consumed, even when it is text.
    EXPECT_TRUE(test::textAt(shot, "reen", 24, 90, 2));
    EXPECT_TRUE(test::textAt(shot, " ", 56, 90, 2)); // nothing after it
}

TEST_F(Markup, RunsFollowOneAnotherAndSkipsCountFromTheEnd) {
    drawHelpMarkup("@3:050AB~4 CD&3 EF&12GH@3:070A\tB~1 C");
    auto shot = test::screen();
    EXPECT_TRUE(test::textAt(shot, "AB", 24, 50, 7));
    EXPECT_TRUE(test::textAt(shot, "CD", 40, 50, 4));
    // CD ends at column 7; "&3" starts two columns after it, "&12" eleven after EF.
    EXPECT_TRUE(test::textAt(shot, "  EF", 56, 50, 4));
    EXPECT_TRUE(test::textAt(shot, "GH", (11 + 11) * 8, 50, 4));
    // TAB advances eight columns, and the next run starts after it.
    // The colour stays from the last colour command.
    EXPECT_TRUE(test::textAt(shot, "A", 24, 70, 4));
    EXPECT_TRUE(test::textAt(shot, "B", 12 * 8, 70, 4));
    EXPECT_TRUE(test::textAt(shot, "C", 13 * 8, 70, 1));
}

TEST_F(Markup, ARunThatBeginsWithCarriageReturnIsDropped) {
    auto before = test::screen();
    drawHelpMarkup("@3:050\r\nNot drawn~4 ");
    EXPECT_EQ(test::screen(), before);
    // Unterminated commands at the end of a page stop at its end.
    drawHelpMarkup("@3:050AB~");
    drawHelpMarkup("@3:050AB&");
    drawHelpMarkup("@3:05");
    EXPECT_TRUE(test::textAt(test::screen(), "AB", 24, 50, 7));
}

TEST_F(Markup, NinePagesWithTheirTitleLine) {
    for (int page = 0; page < kHelpPages; ++page) {
        std::string text = helpPage(page);
        ASSERT_FALSE(text.empty()) << page;
        std::string number = "Page " + std::to_string(page + 1) + " of 9";
        EXPECT_NE(text.find(number), std::string::npos) << page;
        fillRect(0, 0, 639, 479, 8);
        drawHelpMarkup(text.c_str());
        auto shot = test::screen();
        EXPECT_TRUE(test::textAt(shot, "KAV Picture Presenter 1.0", 24, 3, 14)) << page;
        // Headings in colour 15 and body text in colour 7 from column 3, row 29 on.
        bool heading = false, body = false;
        for (int y = 29; y < 475; ++y)
            for (int x = 24; x < 640; ++x) {
                heading |= shot[size_t(y * 640 + x)] == 15;
                body |= shot[size_t(y * 640 + x)] == 7;
            }
        EXPECT_TRUE(heading && body) << page;
    }
    EXPECT_STREQ(helpPage(kHelpPages), "");
}

// showHelp with a list in memory, so that leaving can redraw the main screen.
struct Help : test::EnvMachine {
    std::filesystem::path folder;
    std::vector<std::vector<uint8_t>> pages;
    void SetUp() override {
        EnvMachine::SetUp();
        folder = std::filesystem::temp_directory_path() /
                 ("kav-help-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "PHOTO.GIF") << "GIF89a";
        std::string error;
        ASSERT_TRUE(pc::dos::mountFolder(2, folder.string(), error)) << error;
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(2, lastDrive);
        resetScrollBoxModule();
        // Each page as showHelp is to draw it.
        for (int page = 0; page < kHelpPages; ++page) {
            fillRect(0, 0, 639, 479, 8);
            drawOutline(0, 0, 639, 479, 7);
            drawHelpMarkup(helpPage(page));
            pages.push_back(test::screen());
        }
        initMouse();
        hookTimerTick();
        pc::mouse::moveTo(630, 470);
        pollMouse();
        drawMainScreen();
        loadList();
        block::listHasFocus = 0;
        block::focusNumber = focus::View;
        redrawMainScreen();
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        EnvMachine::TearDown();
    }
    // The page shown, compared above the mouse cursor's rows and outside the marker.
    int pageShown(const std::vector<uint8_t>& shot) {
        for (int page = 0; page < kHelpPages; ++page) {
            bool same = true;
            for (int y = 0; y < 460 && same; ++y)
                for (int x = 0; x < 640 && same; ++x)
                    if (!(x >= 300 && x <= 301 && y >= 300 && y <= 301))
                        same =
                            shot[size_t(y * 640 + x)] == pages[size_t(page)][size_t(y * 640 + x)];
            if (same)
                return page + 1;
        }
        return 0;
    }
};

TEST_F(Help, KeysTurnThePagesAndIgnoredMovesDrawNothing) {
    struct Step {
        uint16_t key;
        int page; // the page shown after the key
        bool ignored;
    };
    const Step steps[] = {
        {keys::Right, 2, false},
        {keys::Enter, 3, false},
        {keys::PageUp, 4, false},
        {keys::PageUp, 5, false},
        {keys::PageDown, 4, false},
        {keys::Left, 3, false},
        {keys::Home, 1, false},
        {keys::Home, 1, true},
        {keys::Left, 1, true},
        {keys::PageDown, 1, true},
        {'x', 1, true},
        {keys::End, 9, false},
        {keys::Right, 9, true},
        {keys::Enter, 9, true},
        {keys::End, 9, true},
    };
    const int count = int(sizeof steps / sizeof steps[0]);
    std::vector<std::vector<uint8_t>> shots(size_t(count + 1));
    for (int i = 0; i <= count; ++i)
        test::atTick(3 * (i + 1), [&, i] {
            shots[size_t(i)] = test::screen();
            // A mark that survives only when the next command redraws nothing.
            fillRect(300, 300, 301, 301, 4);
            test::pushKey(i < count ? steps[i].key : uint16_t(0x011B));
        });
    showHelp();
    EXPECT_EQ(pageShown(shots[0]), 1);
    for (int i = 0; i < count; ++i) {
        const auto& shot = shots[size_t(i + 1)];
        EXPECT_EQ(pageShown(shot), steps[i].page) << "step " << i;
        EXPECT_EQ(shot[300 * 640 + 300] == 4, steps[i].ignored) << "step " << i;
    }
}

TEST_F(Help, LeavingRedrawsTheMainScreenWithTheFocusOnHelp) {
    block::focusNumber = focus::HelpInfo;
    redrawMainScreen();
    hideCursor();
    auto before = test::screen();
    test::atTick(3, [] { test::pushKey(keys::PageUp); });
    test::atTick(6, [] { test::pushKey(0x011B); });
    showHelp();
    EXPECT_EQ(block::focusNumber, focus::HelpInfo);
    hideCursor();
    auto after = test::screen();
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], before[i]) << "pixel " << i % 640 << "," << i / 640;
    EXPECT_EQ(block::noDoubleClick, 0);
}

TEST_F(Help, MouseButtonsTurnPagesAfterTheButtonIsLetGo) {
    std::vector<uint8_t> held, released, previous;
    test::atTick(3, [] { pc::mouse::setButtons(2); });
    test::atTick(6, [&] { held = test::screen(); });
    test::atTick(7, [] { pc::mouse::setButtons(0); });
    test::atTick(10, [&] {
        released = test::screen();
        pc::mouse::setButtons(1);
    });
    test::atTick(11, [] { pc::mouse::setButtons(0); });
    test::atTick(14, [&] {
        previous = test::screen();
        test::pushKey(0x011B);
    });
    showHelp();
    // While the right button is held the text area is clear; page 2 follows its release.
    ASSERT_FALSE(held.empty());
    for (int y = 2; y <= 300; ++y)
        for (int x = 23; x <= 638; ++x)
            ASSERT_EQ(held[size_t(y * 640 + x)], 8) << x << "," << y;
    EXPECT_EQ(pageShown(released), 2);
    EXPECT_EQ(pageShown(previous), 1);
}

} // namespace
} // namespace kav
