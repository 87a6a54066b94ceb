// env/help/help_pages.cpp — the HelpStore, its markup and the page navigation.
#include "env/help/help_pages.h"

#include <cstring>

#include "env/block.h"
#include "env/buttons.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"
#include "env/startup.h"
#include "pc/hardware/clock.h"

namespace kav {

namespace {

// Title in colour 14 at column 3, row 3; headings in colour 15; body text in colour 7 at
// column 3, 14 pixel rows apart from row 29.
const char helpStore[] =
    // Page 1
    "@3:03~14KAV Picture Presenter 1.0\tIntroduction\tPage 1 of 9\r\n"
    "@3:029~15What KAV is for\r\n"
    "@3:043~7 KAV hands out scanned pictures together with everything needed to\r\n"
    "@3:057look at them. You browse drives and directories for pictures, read\r\n"
    "@3:071and edit a six-line description kept beside each picture, make and\r\n"
    "@3:085look at small greyscale thumbnails, read a picture's header facts\r\n"
    "@3:099and the facts of the machine, secure a picture with a password, and\r\n"
    "@3:113view any picture full screen in the resolution, colour depth and\r\n"
    "@3:127colour mode you choose.\r\n"
    "@3:155~15Picture formats\r\n"
    "@3:169~7 GIF, JPEG and JFIF (jpg, jif), TIFF (tif), PCX and PCC, EPS files\r\n"
    "@3:183with a TIFF preview, and KAV's own secured pictures (sec).\r\n"
    "@3:211~15How it runs here\r\n"
    "@3:225~7 KAV runs on a small virtual PC of its own. The launcher kav powers\r\n"
    "@3:239it on, makes the folder it was started on drive C:, starts this\r\n"
    "@3:253environment program and, whenever a picture is to be shown, runs\r\n"
    "@3:267the format viewer that the environment asks for. When the viewer\r\n"
    "@3:281ends, the environment comes back where you left it.\r\n"
    "@3:309~15The main screen\r\n"
    "@3:323~7 The file list is on the left, the description panel at the top\r\n"
    "@3:337right, the thumbnail panel in the middle and the buttons at the\r\n"
    "@3:351bottom right. Press Enter or the right mouse button for the next\r\n"
    "@3:365page, Esc to leave the help.\r\n\0"
    // Page 2
    "@3:03~14KAV Picture Presenter 1.0\tInstallation\tPage 2 of 9\r\n"
    "@3:029~15Hard disk or floppy\r\n"
    "@3:043~7 kav FOLDER makes FOLDER drive C: and the start directory; the\r\n"
    "@3:057format programs JPEG.EXE, GIF.EXE, TIF.EXE and PCX.EXE appear there\r\n"
    "@3:071for every viewer that is installed (--viewers chooses them). A\r\n"
    "@3:085picture disk goes into a floppy drive with --floppy A=FOLDER, and\r\n"
    "@3:099--floppy A=empty gives a drive without a disk. More drives come\r\n"
    "@3:113with --drive X=FOLDER.\r\n"
    "@3:141~15Extended and expanded memory\r\n"
    "@3:155~7 The TIFF viewer keeps large pictures in extended memory (XMS),\r\n"
    "@3:169then in expanded memory (EMS), then in a temporary file in the\r\n"
    "@3:183current directory. --xms KB and --ems KB set their sizes; 0 leaves\r\n"
    "@3:197the driver out.\r\n"
    "@3:225~15VESA drivers\r\n"
    "@3:239~7 The SuperVGA modes (640x400 in 256 colours, 800x600 and above, and\r\n"
    "@3:253every mode of more than 256 colours) need a VESA BIOS extension.\r\n"
    "@3:267The virtual PC has one; --vesa all, --vesa none or a list such as\r\n"
    "@3:281--vesa 100,101 chooses the modes it offers. Without them the\r\n"
    "@3:295settings buttons tell you that the mode cannot be used.\r\n"
    "@3:323~15Mouse\r\n"
    "@3:337~7 --no-mouse runs the system by the keyboard alone.\r\n\0"
    // Page 3
    "@3:03~14KAV Picture Presenter 1.0\tConditions\tPage 3 of 9\r\n"
    "@3:029~15Conditions of use\r\n"
    "@3:043~7 The pictures on a KAV disk belong to their authors. Look at them,\r\n"
    "@3:057but do not copy or pass them on without the author's permission.\r\n"
    "@3:085A secured picture can be turned back into its source file only\r\n"
    "@3:099with its password. Keep the password safe: nobody can restore the\r\n"
    "@3:113picture without it.\r\n"
    "@3:141The software is provided as it is, without any warranty. Work on\r\n"
    "@3:155copies of your pictures when you try the editor or the image\r\n"
    "@3:169security for the first time.\r\n"
    "@3:197~15Acknowledgements\r\n"
    "@3:211~7 Thanks to the photographers who lent their pictures for testing,\r\n"
    "@3:225and to everybody who reported a problem or asked for a feature.\r\n\0"
    // Page 4
    "@3:03~14KAV Picture Presenter 1.0\tOperating\tPage 4 of 9\r\n"
    "@3:029~15Mouse and keyboard\r\n"
    "@3:043~7 A single click or a cursor key moves the focus, the frame around a\r\n"
    "@3:057button. Enter, or a double click on the button that has the focus,\r\n"
    "@3:071runs it. The keypad digits move the focus as the cursor keys do.\r\n"
    "@3:099Hold ALT for a moment and the shortcut window shows the key of\r\n"
    "@3:113every button; ALT with the key runs the button at once.\r\n"
    "@3:141~15The scroll box\r\n"
    "@3:155~7 The lamp above the list is green while the list has the keyboard\r\n"
    "@3:169and red while a button has it. Click into the list, or press ALT+B,\r\n"
    "@3:183to give the list the keyboard.\r\n"
    "@3:211Up and Down move the bar one entry, Page Up and Page Down one page,\r\n"
    "@3:225Home and End to the first and the last entry. Drag the square on\r\n"
    "@3:239the scroll bar, or click the bar above or below it to move a page.\r\n"
    "@3:267The list shows the drives first, then .. for the directory above,\r\n"
    "@3:281then the directories and the pictures. Enter or a double click on\r\n"
    "@3:295the bar opens a drive or directory, or views the picture.\r\n\0"
    // Page 5
    "@3:03~14KAV Picture Presenter 1.0\tModes and Thumbnails\tPage 5 of 9\r\n"
    "@3:029~15Resolution and colour depth\r\n"
    "@3:043~7 Ten buttons choose the resolution and five the colour depth; the\r\n"
    "@3:057chosen ones are drawn pressed in. Not every pair exists:\r\n"
    "@3:071  320x400 and 360x480 have 256 colours only,\r\n"
    "@3:085  640x200 and 640x350 have 16 colours only,\r\n"
    "@3:099  640x400 has 256 colours only, with a VESA driver,\r\n"
    "@3:113  32K, 64K and 16M colours need 320x200 or 640x480 and above.\r\n"
    "@3:127A pair that does not exist gives \"Mode and Colour Depth do not\r\n"
    "@3:141match\". The SuperVGA modes need a VESA driver that offers them:\r\n"
    "@3:155otherwise you see \"No VESA driver detected\" or \"Mode not\r\n"
    "@3:169supported by your VESA driver\", and the old choice stays.\r\n"
    "@3:197~15Thumbnails\r\n"
    "@3:211~7 New/Update Thumbnail makes a small greyscale picture of the\r\n"
    "@3:225selected file and keeps it in a file beside it; Show Thumbnail\r\n"
    "@3:239shows it in the thumbnail panel.\r\n"
    "@3:267~15Colour and greyscale\r\n"
    "@3:281~7 The colour button cycles Colour Onepass (quick), Colour Twopass\r\n"
    "@3:295(colours chosen for the picture, slower) and Greyscale.\r\n\0"
    // Page 6
    "@3:03~14KAV Picture Presenter 1.0\tDescription Editor\tPage 6 of 9\r\n"
    "@3:029~15Descriptions\r\n"
    "@3:043~7 Every picture may have a description of six lines, kept in a\r\n"
    "@3:057small file beside the picture and named after it. The panel at\r\n"
    "@3:071the top right shows the description of the selected picture.\r\n"
    "@3:099~15Editing\r\n"
    "@3:113~7 The Editor button opens the description for editing. Type to\r\n"
    "@3:127write; the cursor keys, Home and End move the cursor; Ins switches\r\n"
    "@3:141between insert and overwrite, shown as INS or OVR. Leaving the\r\n"
    "@3:155editor keeps what you wrote.\r\n"
    "@3:183A description on a write-protected disk or in a read-only file\r\n"
    "@3:197can be read but not changed.\r\n\0"
    // Page 7
    "@3:03~14KAV Picture Presenter 1.0\tFilter and Dither\tPage 7 of 9\r\n"
    "@3:029~15File filter\r\n"
    "@3:043~7 The Filter button opens a dialog of eight rows, one for each kind\r\n"
    "@3:057of picture: GIF, JPG, JIF, TIF, PCX, PCC, EPS and SEC. The switch\r\n"
    "@3:071of a row includes or leaves out its pictures; the name part limits\r\n"
    "@3:085the names, so ab* lists only the pictures whose names begin with\r\n"
    "@3:099ab. OK keeps the changes and lists the directory again, Cancel\r\n"
    "@3:113forgets them.\r\n"
    "@3:141~15Dither\r\n"
    "@3:155~7 With Dither the viewer spreads the difference between a picture's\r\n"
    "@3:169colours and the colours of the screen over the neighbouring dots,\r\n"
    "@3:183so that shades look smooth; NoDither takes the nearest colour of\r\n"
    "@3:197each dot. The button switches between the two.\r\n\0"
    // Page 8
    "@3:03~14KAV Picture Presenter 1.0\tPicture Info 1\tPage 8 of 9\r\n"
    "@3:029~15The image facts\r\n"
    "@3:043~7 Picture Info shows the facts of the selected picture from its\r\n"
    "@3:057header: the format and its version, the width and height in dots,\r\n"
    "@3:071the colours or bits per dot, the compression, the byte order of a\r\n"
    "@3:085TIFF file, and for a secured picture the format it had before it\r\n"
    "@3:099was secured.\r\n"
    "@3:127The facts come from the header alone; a picture whose header\r\n"
    "@3:141cannot be read is reported as such.\r\n"
    "@3:448~7 ....continued\r\n\0"
    // Page 9
    "@3:03~14KAV Picture Presenter 1.0\tPicture Info 2\tPage 9 of 9\r\n"
    "@3:029~15The system facts\r\n"
    "@3:043~7 The second half of the screen shows the machine: the free\r\n"
    "@3:057conventional memory, the DOS version, the VESA driver and its\r\n"
    "@3:071video memory, and the extended and expanded memory that is free.\r\n"
    "@3:099~15Image encryption\r\n"
    "@3:113~7 Image Security secures the selected picture with a password of up\r\n"
    "@3:127to ten characters: the picture is written enciphered into a file\r\n"
    "@3:141with the extension sec, which other software cannot import. The\r\n"
    "@3:155viewers show a secured picture directly. Choose a secured picture\r\n"
    "@3:169and give its password to turn it back into its source file.\r\n";

// The start of each page in the store, found once by walking its NUL bytes.
const uint16_t* pageOffsets() {
    // The table is filled on the first call and reused afterwards. Offsets are 16 bits wide, so
    // the whole store has to stay below 65,536 bytes.
    static uint16_t offsets[kHelpPages];
    static bool found = false;
    if (!found) {
        uint16_t offset = 0;
        for (int page = 0; page < kHelpPages; ++page) {
            offsets[page] = offset;
            // The length stops at the page's NUL and the 1 steps over it to the next page. Pages 1
            // to 8 carry an explicit NUL and the last one ends with the literal's own, so
            // kHelpPages must equal the number of pages in the store; a larger value would walk
            // past its end.
            offset = uint16_t(offset + std::strlen(helpStore + offset) + 1);
        }
        found = true;
    }
    return offsets;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Up to `most` decimal digits at `text`; `count` says how many there were.
uint16_t readNumber(const char*& text, int most, int& count) {
    // The caller's pointer moves past the digits read and stays on the first character that is not
    // one. The limit lets text that begins with a digit follow a full-length number: with most =
    // 3, "0571st" gives 57 and leaves "1st".
    uint16_t value = 0;
    // The count separates a missing number from a written 0, since both return 0, and tells
    // drawHelpMarkup how many digits a row had.
    count = 0;
    while (count < most && isDigit(*text)) {
        value = uint16_t(value * 10 + (*text - '0'));
        ++text;
        ++count;
    }
    return value;
}

// The number of a colour or skip command: one digit and a consumed character, or two
// digits.
uint16_t readShortNumber(const char*& text) {
    // "~14KAV" gives 14 and leaves "KAV", while "~7 KAV" gives 7 and swallows the space. After a
    // one-digit number the separator is therefore required: without it the first letter of the
    // text would be lost, or a first digit would be taken into the number. With no digit at all
    // the value is 0 and one character is still swallowed.
    int count = 0;
    uint16_t value = readNumber(text, 1, count);
    if (isDigit(*text))
        value = uint16_t(value * 10 + (*text++ - '0'));
    else if (*text != 0)
        ++text;
    return value;
}

// Columns that drawText moves on over a run.
uint16_t runEndColumn(const char* run, size_t length, uint16_t column) {
    // This has to agree with how drawText moves, or text placed after a run would overlap it or
    // leave a gap. A tab adds a fixed eight columns and does not go to a tab stop: "ab", a tab and
    // "c" from column 3 end at 3 + 2 + 8 + 1 = 14. CR goes back to the run's first column and LF
    // changes nothing, so a run that ends in CR LF returns the column it started from.
    uint16_t end = column;
    for (size_t i = 0; i < length; ++i) {
        if (run[i] == '\t')
            end = uint16_t(end + 8);
        else if (run[i] == '\r')
            end = column;
        else if (run[i] != '\n')
            ++end;
    }
    return end;
}

enum class HelpCommand { None, Leave, Next, Previous, First, Last };

HelpCommand commandForKey(uint16_t key) {
    // Escape is recognised by its character alone, whatever the rest of the key code holds; the
    // keys below must match the full code.
    if (keyCharacter(key) == keys::Escape)
        return HelpCommand::Leave;
    switch (key) {
    case keys::Enter:
    case keys::Right:
    case keys::PageUp:
        return HelpCommand::Next;
    case keys::Left:
    case keys::PageDown:
        return HelpCommand::Previous;
    case keys::Home:
        return HelpCommand::First;
    case keys::End:
        return HelpCommand::Last;
    default:
        return HelpCommand::None;
    }
}

// The next command, from a waiting key or else from the mouse buttons held; None when
// there is neither.
HelpCommand nextCommand() {
    // A waiting key goes before the mouse. It is read even when it has no command, so an unknown
    // key is used up and gives None.
    if (keyWaiting())
        return commandForKey(readKey());
    if (mousePresent()) {
        MouseReport mouse = pollMouse();
        // The right button is bit 1 and is tested first, so with both buttons held (value 3) the
        // page moves forward. These are buttons held at this moment, not clicks: a button kept
        // down gives a command on every call, which is why showHelp waits for its release.
        if (mouse.buttons & 2)
            return HelpCommand::Next;
        if (mouse.buttons & 1)
            return HelpCommand::Previous;
    }
    // Reached when no key waits and no button is held; showHelp calls this function in a loop with
    // no other pause while nothing happens.
    pc::clock::idle();
    return HelpCommand::None;
}

void showPage(int page) {
    drawHelpMarkup(helpPage(page));
    showCursor();
}

} // namespace

const char* helpPage(int page) {
    // The test has to come before the table is indexed, as the table has just kHelpPages entries.
    if (page < 0 || page >= kHelpPages)
        return "";
    return helpStore + pageOffsets()[page];
}

void drawHelpMarkup(const char* text) {
    // These settings serve every run of the page and are not put back at the end, so later users
    // of the request must set what they need.
    TextRequest& request = textRequest();
    request.font = &fixedFont;
    request.columnUnits = 1;
    request.fullColour = 1;
    // Place and colour last until a command changes them: in "~7 KAV hands out" followed by
    // "@3:057look", the second line is still drawn in colour 7. Text before any command would
    // start at column 0, row 0.
    uint16_t column = 0, row = 0, previousEnd = 0;
    uint8_t colour = 7;
    const char* at = text;
    while (*at != 0) {
        int count = 0;
        if (*at == '@') {
            ++at;
            // A one-digit column needs the colon after it: "@3:043" gives column 3 and row 43, but
            // "@3043" would be read as column 30 and row 43. The loop below accepts any number of
            // colons, including none.
            column = readNumber(at, 2, count);
            while (*at == ':')
                ++at;
            row = readNumber(at, 3, count);
            // With a one-digit row the next "@" merely closes the number: "@3:5@text" draws "text"
            // at row 5. After two or three digits an "@" is left in place and starts a new
            // position, so two position commands in a row need a row of at least two digits in the
            // first, as in "03".
            if (count == 1 && *at == '@')
                ++at;
            continue;
        }
        if (*at == '~') {
            ++at;
            // The mask keeps the colour within 0 to 15, so "~16" would give colour 0.
            colour = uint8_t(readShortNumber(at) & 0x0F);
            continue;
        }
        if (*at == '&') {
            ++at;
            uint16_t skip = readShortNumber(at);
            // Counting starts at 1, so "&1" followed by a separator continues right at the end of
            // the previous run and "&05" leaves four columns free. The test for 0 keeps the
            // subtraction from going below zero, which makes 0 act like 1. The row stays as it
            // was.
            column = uint16_t(previousEnd + (skip > 0 ? skip - 1 : 0));
            continue;
        }
        // The first character is neither NUL nor a command sign here, so a run has at least one
        // character and the loop moves on each time. The three signs cannot be written as ordinary
        // text, because there is no escape for them.
        const char* run = at;
        while (*at != 0 && *at != '@' && *at != '~' && *at != '&')
            ++at;
        // The whole run is dropped, including anything after the CR, and neither the column nor
        // previousEnd changes.
        if (*run == '\r')
            continue;
        size_t length = size_t(at - run);
        drawTextAt(run, uint16_t(length), column, row, colour);
        // The column moves to the end of the run so that a colour change within a line goes on
        // where the text stopped: "@3:029~15ab~7 cd" draws "ab" at column 3 and "cd" at column 5.
        // previousEnd keeps the same value for "&", even if an "@" moves the column in between.
        previousEnd = column = runEndColumn(run, length, column);
    }
}

void showHelp() {
    fillRect(0, 0, kScreenWidth - 1, kScreenHeight - 1, colour::DarkGrey);
    drawOutline(0, 0, kScreenWidth - 1, kScreenHeight - 1, colour::Grey);
    int page = 0;
    showPage(page);
    // The old value is kept and put back after the loop instead of assuming 0. The break on Leave
    // is the one way out; a return from inside the loop would leave the flag set.
    uint8_t doubleClicks = block::noDoubleClick;
    block::noDoubleClick = 1;
    for (;;) {
        HelpCommand command = nextCommand();
        if (command == HelpCommand::Leave)
            break;
        // Whatever has no effect ends with target equal to page: None, Next on the last page,
        // Previous or First on the first, Last on the last. The test below then skips the drawing,
        // so the page is not repainted on every idle turn or while a button is held at either end.
        int target = page;
        if (command == HelpCommand::Next && page < kHelpPages - 1)
            target = page + 1;
        else if (command == HelpCommand::Previous && page > 0)
            target = page - 1;
        else if (command == HelpCommand::First)
            target = 0;
        else if (command == HelpCommand::Last)
            target = kHelpPages - 1;
        if (target == page)
            continue;
        // Clearing from x 23 and y 2 removes the old text but spares the left and top lines of the
        // outline, which is drawn once on entry.
        fillRect(23, 2, 638, 475, colour::DarkGrey);
        // Without the wait a held button would race through the pages, as nextCommand reports it
        // on every call. Page 0 needs none: the mouse gets there through the left button alone,
        // and Previous does nothing on that page. The wait comes before the drawing, so the new
        // page appears once the button is let go.
        if (target > 0)
            waitMouseRelease();
        page = target;
        showPage(page);
    }
    block::noDoubleClick = doubleClicks;
    // The main screen is drawn first and the focus set afterwards, on the screen that is back in
    // place.
    redrawMainScreen();
    setFocus(focus::HelpInfo);
}

} // namespace kav
