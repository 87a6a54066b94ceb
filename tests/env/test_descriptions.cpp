// Description files, the editor and the pasteboards on an in-process machine: the exact
// file bytes, the text in the panel, the questions and messages of loading and saving,
// the old file kept whole on every failure, and the editor's keys end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "browser_machine.h"
#include "description_file.h"
#include "env/description/description_files.h"
#include "env/description/pasteboards.h"
#include "env/description/text_editing.h"
#include "env/description/text_editor.h"
#include "env/screen/keyboard.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

using test::descriptionFile;

// Saves, loads, edits and pastes descriptions against real files in the folder behind C:, then
// checks the bytes on disk, the module's globals and the drawn pixels. The functions under test
// work on the selected list entry, so a test selects a picture before it shows or saves a
// description. Questions and messages wait for a key inside the call, so their answers are set as
// tick actions beforehand, while keys for the editor can be queued before runEditor. The
// description text and the pasteboards are globals that outlive a test, which is why SetUp resets
// them.
struct Descriptions : test::BrowserMachine {
    std::vector<uint8_t> shot;

    void SetUp() override {
        BrowserMachine::SetUp();
        startScreen();
        drawDescriptionPanel();
        resetDescriptionModule();
        resetPasteboards();
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so a comparison with the expected bytes fails
    // instead of throwing.
    std::string read(const std::string& name) {
        std::ifstream in(root / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Scans the folder and selects the file whose display field starts with `base`.
    void select(const std::string& base) {
        rescan();
        // Entries count from 1, with drives and directories up to lastDirIndex, so a folder named
        // like a picture is passed over. The blank after the base keeps "pic" from matching a
        // longer name such as "picture".
        for (uint16_t i = 1; i <= browserList.entryCount; ++i)
            if (std::string(browserEntry(i).displayName, 12).rfind(base + " ", 0) == 0 &&
                i > browserList.lastDirIndex) {
                block::listSelectedIndex = i;
                return;
            }
        FAIL() << "no entry " << base;
    }
    // After a few ticks: a picture of the screen, then the keys.
    void answerLater(std::vector<uint16_t> keys, int ticks = 3) {
        // The keys are captured by value because the action runs after answerLater has returned.
        // Each such action overwrites shot, so a test sees the last picture taken.
        test::atTick(ticks, [this, keys] {
            shot = test::screen();
            for (uint16_t key : keys)
                test::pushKey(key);
        });
    }
    static void type(const std::string& keys) {
        for (char c : keys)
            test::pushKey(test::charKey(c));
    }
    static void saveText(const std::string& text) {
        // Cells beyond the text stay zero, which is how empty cells are stored. The text must not
        // be longer than kTextBytes.
        uint8_t cells[kTextBytes] = {};
        std::memcpy(cells, text.data(), text.size());
        saveDescription(cells);
    }
    bool readOnly(const std::string& name) {
        // The DOS read-only attribute appears on the host as a missing owner write permission.
        return (fs::status(root / name).permissions() & fs::perms::owner_write) == fs::perms::none;
    }
    void makeReadOnly(const std::string& name) {
        fs::permissions(root / name, fs::perms::owner_write, fs::perm_options::remove);
    }
    // Host names in the folder, sorted and space-separated.
    std::string hostNames() {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(root))
            names.push_back(item.path().filename().string());
        // directory_iterator promises no order, so the names are sorted to compare them with one
        // fixed string. Listing the whole folder also reveals a temporary file that a save left
        // behind.
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& name : names)
            joined += (joined.empty() ? "" : " ") + name;
        return joined;
    }
    // Every pixel of the text area in the panel's blue.
    static bool panelEmpty(const std::vector<uint8_t>& pixels) {
        for (int y = 164; y <= 249; ++y)
            for (int x = 210; x <= 599; ++x)
                if (pixels[y * 640 + x] != 1)
                    return false;
        return true;
    }
};

TEST_F(Descriptions, TheFileIsNamedByThePicturesExtension) {
    // Most names are the first and last letter of the extension plus d, in lower case: jpg gives
    // jgd and TIF gives tfd. The exception is sec, which gives sed and not scd.
    const char* pairs[][2] = {{"jpg", "jgd"}, {"jif", "jfd"}, {"gif", "gfd"},
                              {"tif", "tfd"}, {"eps", "esd"}, {"sec", "sed"},
                              {"pcx", "pxd"}, {"pcc", "pcd"}, {"TIF", "tfd"}};
    for (auto& pair : pairs)
        EXPECT_STREQ(descriptionExtension(pair[0]), pair[1]) << pair[0];
    EXPECT_EQ(descriptionExtension("bmp"), nullptr);
    write("sunset.tif", "x");
    folder("album.tif");
    select("sunset");
    ASSERT_TRUE(buildDescriptionFileName());
    EXPECT_STREQ(descriptionFileName, "sunset.tfd");
    block::listSelectedIndex = 1; // the drive C:
    EXPECT_FALSE(buildDescriptionFileName());
    block::listSelectedIndex = 2; // the directory album.tif
    EXPECT_FALSE(buildDescriptionFileName());
}

TEST_F(Descriptions, HelloSavedIsThe287BytesAndLoadingShowsItInThePanel) {
    write("pic.tif", "x");
    select("pic");
    showDescription();
    EXPECT_TRUE(descriptionEditable);
    EXPECT_FALSE(descriptionLoaded);
    saveText("Hello");
    EXPECT_EQ(read("pic.tfd"), descriptionFile("Hello"));
    EXPECT_EQ(hostNames(), "pic.tfd pic.tif");
    EXPECT_EQ(test::pixel(304, 260), 7); // "Writing to file..." erased again

    // A row holds 47 cells: 10 letters and 37 zeros fill the first one, so "Second" starts the
    // next row, 14 pixels lower at y 180.
    write("pic.tfd", descriptionFile(std::string("First line") + std::string(37, '\0') + "Second"));
    // With the area cleared, the texts found below can only come from this reload.
    clearDescriptionArea();
    reloadDescription();
    auto pixels = test::screen();
    EXPECT_TRUE(test::textAt(pixels, "First line", 216, 166, 15));
    EXPECT_TRUE(test::textAt(pixels, "Second", 216, 180, 15));
    EXPECT_TRUE(descriptionLoaded);
}

TEST_F(Descriptions, SelectingTheSameEntryAgainDoesNotReadTheFileAgain) {
    write("pic.tif", "x");
    write("pic.tfd", descriptionFile("Before"));
    select("pic");
    showDescription();
    write("pic.tfd", descriptionFile("After"));
    // The selection has not changed, so this call keeps the text already in memory although the
    // file is new. reloadDescription reads the file regardless.
    showDescription();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(descriptionText), 6), "Before");
    reloadDescription();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(descriptionText), 5), "After");
}

TEST_F(Descriptions, AHeaderlessFileIsAskedAboutOncePerSelectionAndDrawsOnlyInThePanel) {
    write("pic.tif", "x");
    std::string foreign;
    // Each turn adds 17 bytes, so the loop ends at 289, enough for a whole description. The
    // control characters would move the output position if they were printed as such, hence the
    // comparison of all pixels outside the panel.
    while (foreign.size() < 287)
        foreign += std::string(12, '\n') + "Out\r\t";
    write("pic.tfd", foreign);
    select("pic");
    showSelection = reloadDescription; // as the main loop refreshes the panel
    // Makes refreshSelection treat the current entry as a new one, so that it calls the
    // showSelection hook.
    forgetShownSelection();
    auto before = test::screen();
    answerLater({'y'});
    refreshSelection();
    EXPECT_TRUE(test::textAt(shot, "KAV Text file found but header", 25 * 8, 205, 4));
    hideCursor();
    auto after = test::screen();
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (x < 210 || x > 599 || y < 164 || y > 249) {
                ASSERT_EQ(after[y * 640 + x], before[y * 640 + x]) << x << "," << y;
            }
    // The line feeds, returns and tabs are empty cells: "Out" stands where its cells are.
    EXPECT_TRUE(test::textAt(after, "Out", 216 + 8 * 12, 166, 15));
    answerLater({'n'});
    reloadDescription();
    int askedAgain = 0; // every question that comes is answered No, and counted
    // The action sets itself again every three ticks. Ticks pass while a question waits for its
    // key, so a count of zero means that none of the calls below stopped to ask.
    std::function<void()> answerNo = [&] {
        ++askedAgain;
        test::pushKey('n');
        test::atTick(3, answerNo);
    };
    test::atTick(3, answerNo);
    for (int pass = 0; pass < 3; ++pass) {
        refreshSelection();
        showDescription();
    }
    EXPECT_EQ(askedAgain, 0);
    // The repeating action refers to locals of this test, so it must be gone before they are. The
    // hook is global and is reset for the same reason: later tests must not inherit it.
    test::clearTickActions();
    showSelection = nullptr;
}

TEST_F(Descriptions, AHeaderlessFileAnsweredYesShowsItsFirst282BytesAndNoShowsNothing) {
    write("pic.tif", "x");
    write("pic.tfd", "Plain words" + std::string(300, 'z'));
    select("pic");
    answerLater({'y'});
    showDescription();
    EXPECT_TRUE(test::textAt(test::screen(), "Plain words", 216, 166, 15));
    // The file has 311 bytes, all z after the first 11. Cell 281 is the last one filled, and the
    // zero at 282 shows that the rest was cut off.
    EXPECT_EQ(descriptionText[281], 'z');
    EXPECT_EQ(descriptionText[282], 0);
    answerLater({'n'});
    reloadDescription();
    EXPECT_TRUE(panelEmpty(test::screen()));
    EXPECT_FALSE(descriptionLoaded);
}

TEST_F(Descriptions, AReadOnlyDescriptionIsOverwrittenAfterYesAndIsReadOnlyAgain) {
    write("pic.tif", "x");
    write("pic.tfd", descriptionFile("Old"));
    makeReadOnly("pic.tfd");
    select("pic");
    answerLater({'y'});
    saveText("New");
    EXPECT_TRUE(test::textAt(shot, "File Error! File is marked as", 25 * 8, 205, 4));
    EXPECT_EQ(read("pic.tfd"), descriptionFile("New"));
    // The attribute had to be lifted for the write, so finding it set again proves that the save
    // put it back.
    EXPECT_TRUE(readOnly("pic.tfd"));
    EXPECT_EQ(block::attributesChanged, 0);
}

TEST_F(Descriptions, NoToTheReadOnlyQuestionLeavesTheFileWithTheCannotCreateMessage) {
    write("pic.tif", "x");
    write("pic.tfd", descriptionFile("Old"));
    makeReadOnly("pic.tfd");
    select("pic");
    answerLater({'n'});
    // One saveText call waits twice, first for the question and then for the message, so both
    // answers are set before it starts. This later picture replaces that of the question.
    test::atTick(40, [this] {
        shot = test::screen();
        test::pushKey(keys::Enter);
    });
    saveText("New");
    EXPECT_TRUE(test::textAt(shot, "File Error!, Cannot create/open", 24 * 8, 210, 4));
    EXPECT_EQ(read("pic.tfd"), descriptionFile("Old"));
    EXPECT_TRUE(readOnly("pic.tfd"));
    EXPECT_EQ(hostNames(), "pic.tfd pic.tif");
}

TEST_F(Descriptions, AFullDiskInTheMiddleOfASaveKeepsTheOldDescriptionAndItsAttributes) {
    write("pic.tif", "x");
    write("pic.tfd", descriptionFile("Old"));
    makeReadOnly("pic.tfd");
    select("pic");
    // Yes to the read-only question, and the disk is full from then on.
    test::atTick(3, [this] {
        // The 1 byte of pic.tif and the 287 of the old description use up all 288, so no new byte
        // fits. A drive that is too small from the outset gets the "Not enough space" message
        // instead, so the quota drops only while the question is up.
        pc::dos::setQuota(2, 288);
        test::pushKey('y');
        test::atTick(20, [this] {
            shot = test::screen();
            test::pushKey(keys::Enter);
        });
    });
    saveText("New");
    EXPECT_TRUE(test::textAt(shot, "File Error!, Cannot Write", 27 * 8, 210, 4));
    EXPECT_EQ(read("pic.tfd"), descriptionFile("Old"));
    EXPECT_TRUE(readOnly("pic.tfd"));
    EXPECT_EQ(hostNames(), "pic.tfd pic.tif");
}

TEST_F(Descriptions, AFileThatIsNotADescriptionIsOverwrittenOnlyAfterAQuestion) {
    write("pic.tif", "x");
    write("pic.tfd", "abc"); // too short to hold the header
    select("pic");
    answerLater({'n'});
    saveText("New");
    EXPECT_TRUE(test::textAt(shot, "File already exists and is not", 25 * 8, 205, 4));
    EXPECT_EQ(read("pic.tfd"), "abc");
    answerLater({'y'});
    saveText("New");
    EXPECT_EQ(read("pic.tfd"), descriptionFile("New"));
}

TEST_F(Descriptions, AWriteProtectedFloppyOrAFullDriveIsReportedAndNothingIsWritten) {
    fs::create_directories(root / "floppy");
    std::ofstream(root / "floppy" / "pic.tif") << "x";
    std::string error;
    ASSERT_TRUE(pc::dos::mountFloppy(0, (root / "floppy").string(), error)) << error;
    pc::dos::setWriteProtected(0, true);
    uint8_t lastDrive = 0;
    // The drive is changed before select, whose rescan then lists the floppy's files. Drive 0 is
    // A: and drive 2 is C:.
    pc::dos::setCurrentDrive(0, lastDrive);
    select("pic");
    answerLater({keys::Enter});
    saveText("New");
    EXPECT_TRUE(test::textAt(shot, "Disk Error! Disk is Write-protected", 22 * 8, 210, 4));
    EXPECT_FALSE(fs::exists(root / "floppy" / "pic.tfd"));

    pc::dos::setCurrentDrive(2, lastDrive);
    write("pic.tif", "x");
    // A description needs 287 bytes, so a drive of 200 cannot take one and no partial file may
    // remain.
    pc::dos::setQuota(2, 200);
    select("pic");
    answerLater({keys::Enter});
    saveText("New");
    EXPECT_TRUE(test::textAt(shot, "Disk Error! Not enough space", 26 * 8, 210, 4));
    EXPECT_FALSE(fs::exists(root / "pic.tfd"));
}

TEST_F(Descriptions, ALongNamedPictureKeepsItsDescriptionWhenASimilarNameIsAdded) {
    write("sunset_over_the_bay.tif", "x");
    select("sunset~1");
    saveText("The bay");
    EXPECT_EQ(read("sunset_over_the_bay.tfd"), descriptionFile("The bay"));
    // This name sorts ahead of the first and takes over sunset~1, so the bay becomes sunset~2. Its
    // description is still found because the file carries the long host name, not the short one.
    write("sunset_at_dawn.tif", "x");
    select("sunset~2");
    reloadDescription();
    EXPECT_TRUE(descriptionLoaded);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(descriptionText), 7), "The bay");
    select("sunset~1");
    reloadDescription();
    EXPECT_FALSE(descriptionLoaded);
}

TEST_F(Descriptions, EscLeavesTheFileUntouchedAndShowsItsTextAgain) {
    write("pic.tif", "x");
    write("pic.tfd", descriptionFile("Saved"));
    // The bytes alone would not reveal a rewrite with the same text; an unchanged time does.
    fs::file_time_type written = fs::last_write_time(root / "pic.tfd");
    select("pic");
    showDescription();
    type("Changed ");
    test::pushKey(keys::Escape);
    runEditor();
    EXPECT_EQ(read("pic.tfd"), descriptionFile("Saved"));
    EXPECT_EQ(fs::last_write_time(root / "pic.tfd"), written);
    auto pixels = test::screen();
    EXPECT_TRUE(test::textAt(pixels, "Saved", 216, 166, 15));
    EXPECT_EQ(pixels[155 * 640 + 570], 4); // the indicator red again
    EXPECT_EQ(hostNames(), "pic.tfd pic.tif");
}

TEST_F(Descriptions, EveryOpeningIsInInsertModeAtTheFirstCell) {
    write("pic.tif", "x");
    select("pic");
    showDescription();
    // The first run leaves the cursor on the second cell and the insert mode switched, and the
    // next opening must inherit neither.
    test::pushKey(keys::Right);
    test::pushKey(keys::Insert);
    test::pushKey(keys::Escape);
    runEditor();
    answerLater({keys::Escape});
    runEditor();
    EXPECT_TRUE(test::textAt(shot, " Insert", 65 * 8, 256, 4));
    EXPECT_EQ(shot[178 * 640 + 217], 10); // the green cursor under row 1, column 1
    EXPECT_EQ(shot[155 * 640 + 570], 2);  // the indicator green while editing
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(test::textAt(shot, "Empty", 45 * 8, pasteboardRow(n), 1)) << n;
    EXPECT_TRUE(test::textAt(shot, "Save & finish", 58 * 8, 382, 4));
}

TEST_F(Descriptions, TheEditedTextIsKeptWhenASaveIsRefused) {
    write("pic.tif", "x");
    write("pic.tfd", descriptionFile("Old"));
    makeReadOnly("pic.tfd");
    select("pic");
    showDescription();
    // Typed in insert mode at the first cell, this turns "Old" into "My Old". The refused save
    // leaves the file alone, and the next opening must still offer the edited text.
    type("My ");
    test::pushKey(keys::F10);
    answerLater({'n'}, 20);                               // No to the read-only question
    test::atTick(60, [] { test::pushKey(keys::Enter); }); // the cannot-create message
    runEditor();
    EXPECT_EQ(read("pic.tfd"), descriptionFile("Old"));
    std::string reopened;
    // editorText is read while the editor is open, before Escape gives the edit up.
    test::atTick(3, [&] {
        reopened.assign(reinterpret_cast<char*>(editorText), 6);
        test::pushKey(keys::Escape);
    });
    runEditor();
    EXPECT_EQ(reopened, "My Old");
}

TEST_F(Descriptions, PasteboardsCarryATextToAnotherPictureAndUndoPasteBringsTheOldBack) {
    write("a.tif", "x");
    write("a.tfd", descriptionFile("From A"));
    write("b.tif", "x");
    write("b.tfd", descriptionFile("B text"));
    select("a");
    showDescription();
    test::pushKey(keys::F1);
    answerLater({keys::Escape}, 10); // once the editor is open and has taken the keys
    runEditor();
    EXPECT_EQ(shot[305 * 640 + 365], 7); // the "Empty" of pasteboard 1 erased
    EXPECT_TRUE(test::textAt(shot, "Empty", 45 * 8, pasteboardRow(2), 1));

    select("b");
    showDescription();
    // For function keys the high byte holds the BIOS scan code and the low byte is zero: 3Fh is
    // F5, 40h is F6 and 43h is F9.
    test::pushKey(0x4000); // F6: pasteboard 2 holds nothing
    test::pushKey(0x4300); // F9: nothing was pasted yet
    test::pushKey(0x3F00); // F5
    answerLater({keys::F10}, 10);
    runEditor();
    // A paste replaces the whole text: nothing of "B text" is left beside it.
    EXPECT_TRUE(test::textAt(shot, "From A", 216, 166, 15));
    EXPECT_EQ(read("b.tfd"), descriptionFile("From A"));

    test::pushKey(0x3F00); // F5 pastes "From A" over "From A"; then type and paste again
    type("x");
    test::pushKey(0x3F00);
    // Undo goes back one paste, not to the start: the text runs from "From A" to "xFrom A", back
    // to "From A" by the second paste, and F9 restores "xFrom A".
    test::pushKey(0x4300); // F9: the text before that paste, "xFrom A"
    test::pushKey(keys::F10);
    runEditor();
    EXPECT_EQ(read("b.tfd"), descriptionFile("xFrom A"));
}

TEST_F(Descriptions, ACopiedEmptyTextMarksItsBoardButPastesNothing) {
    std::memset(editorText, 0, sizeof editorText);
    copyToPasteboard(3);
    // Boards are numbered from 1 but the array from 0, so board 3 is element 2. Being filled and
    // having text to paste are separate things.
    EXPECT_TRUE(pasteboardFilled[2]);
    std::memcpy(editorText, "keep", 4);
    EXPECT_FALSE(pasteFromPasteboard(3));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(editorText), 4), "keep");
    // A refused paste saves nothing to undo, so this too must leave the text as it is.
    EXPECT_FALSE(undoPaste()); // no paste made in this run
    EXPECT_EQ(std::string(reinterpret_cast<char*>(editorText), 4), "keep");
}

TEST_F(Descriptions, TheEditorIsNotOpenedForAnEntryThatIsNotAPicture) {
    write("notes.txt", "x");
    rescan();
    block::listSelectedIndex = 1; // C:
    showDescription();
    EXPECT_FALSE(descriptionEditable);
    auto before = test::screen();
    // No key is queued, so runEditor has to return by itself, without drawing anything.
    runEditor();
    EXPECT_EQ(test::screen(), before);
}

} // namespace
} // namespace kav
