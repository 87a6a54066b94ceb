// launcher/options.cpp — parsing and checking the command line of `kav`.
#include "launcher/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/parent_block.h"
#include "pc/bios/vesa.h"
#include "pc/drives/fat_image.h"
#include "pc/machine.h"

namespace kav::launcher {

namespace {

// The exact, lower-case names --viewers accepts. The same four appear again in kRoles and in the
// messages of --viewers and --program, so a new format has to be added in each of those places.
const char* const kViewerNames[] = {"tif", "gif", "jpeg", "pcx"};
// The roles --program accepts on the left of its '=': the environment, the four viewers and the
// program behind the batch commands.
const char* const kRoles[] = {"kavenv", "tif", "gif", "jpeg", "pcx", "kavbatch"};

// Uses the overload that takes an error_code, so a path that is missing or cannot be examined
// gives false instead of throwing.
bool isDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Why a drive's value cannot be its disk, "" when it can: a folder, or a file that holds
// a FAT disk image.
std::string diskProblem(const std::string& path) {
    std::error_code error;
    if (isDirectory(path))
        return "";
    // A failed lookup also lands here, because is_regular_file then returns false. A device or a
    // socket gets the same message as a missing path, since it is neither a folder nor a regular
    // file.
    if (!std::filesystem::is_regular_file(path, error))
        return "folder or disk image not found";
    std::string why;
    // The reason from probeImage is passed on unchanged and ends up after the option and its value
    // in the error line.
    return pc::fat::probeImage(path, why) ? "" : why;
}

// "C" or "c" (optionally followed by ':') as a drive number 0 = A.
bool parseDriveLetter(const std::string& text, uint8_t& drive) {
    std::string letter = text;
    if (letter.size() == 2 && letter[1] == ':')
        letter.pop_back();
    // Exactly one letter must be left once the colon is gone, so "", ":" and "CD" are refused. The
    // cast to unsigned char matters because isalpha is undefined for negative char values.
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        return false;
    // Both cases give the same number: "d:" and "D" become 'D' - 'A' = 3.
    drive = uint8_t(std::toupper(static_cast<unsigned char>(letter[0])) - 'A');
    return true;
}

// "X=VALUE" into a drive and a value.
bool splitDriveValue(const std::string& text, uint8_t& drive, std::string& value) {
    // Splits at the first '=', so the value may contain more of them: "D=/tmp/a=b" gives drive 3
    // and "/tmp/a=b".
    size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    // The value is stored before the letter is checked, so a caller must not use it after a false
    // result. An empty value is accepted here; callers that need one test for it themselves.
    value = text.substr(equals + 1);
    return parseDriveLetter(text.substr(0, equals), drive);
}

// Reads plain decimal digits, with no sign, space or suffix, and refuses anything above `limit`.
// There is no lower bound, so callers that exclude 0 check it themselves. After false, `value` may
// hold the digits read so far.
bool parseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
    // The largest 64-bit number, 18446744073709551615, has 20 digits. Leading zeros count towards
    // this length too.
    if (text.empty() || text.size() > 20)
        return false;
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, so nothing can overflow even with limit UINT64_MAX. With limit
        // 31 and "32", value is 3 and 31 / 10 is 3, so the first test passes; then digit 2 > 31 -
        // 30 refuses it. The first test also keeps the subtraction in the second from wrapping
        // below zero.
        if (value > limit / 10 || digit > limit - value * 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// Empty parts are kept, so callers can refuse a stray comma: "" gives one empty part and "tif,"
// gives "tif" and "".
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets a trailing comma produce its empty part. For "tif," start becomes 4, equal to
    // the size, and one more pass adds "" before start moves to 5.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

// A mode number as the help and the messages write it: 100, 11B.
std::string hex(uint16_t number) {
    // A 16-bit number has at most four hexadecimal digits, so eight bytes hold it with its
    // terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%X", number);
    return text;
}

// Accepts "all", "none" or a comma list of hexadecimal mode numbers. The list is replaced, not
// extended, and after false it may hold the modes read before the bad one.
bool parseVesaList(const std::string& text, std::vector<uint16_t>& modes) {
    modes.clear();
    if (text == "all") {
        modes = allVesaModes();
        return true;
    }
    // The list was cleared above, so "none" succeeds with no modes at all.
    if (text == "none")
        return true;
    for (const std::string& part : splitCommas(text)) {
        // An empty part comes from a doubled or trailing comma, or from an empty value, which
        // therefore is an error and not another way to write "none".
        if (part.empty() || part.size() > 4)
            return false;
        size_t used = 0;
        unsigned long mode = 0;
        try {
            // stoul throws when the text does not begin with a number; the catch turns that into
            // an ordinary refusal.
            mode = std::stoul(part, &used, 16);
        } catch (...) {
            return false;
        }
        // stoul stops quietly at the first character it cannot use, so "10G" would pass as 10h
        // without the comparison with `used`. The upper bound also catches "-1", which stoul wraps
        // to a huge number. The range check must come before the casts to 16 bits below.
        if (used != part.size() || mode < pc::vesa::kFirstMode || mode > pc::vesa::kLastMode)
            return false;
        // A repeated mode is dropped and the order given is kept: "101,100,101" leaves 101, 100.
        if (std::find(modes.begin(), modes.end(), uint16_t(mode)) == modes.end())
            modes.push_back(uint16_t(mode));
    }
    return true;
}

// A drive that an earlier --drive or --floppy already mounts.
bool driveGivenTwice(const LauncherOptions& options, uint8_t drive) {
    // driveConfigured answers true for C: without any option, so C: must be left out here or it
    // would count as given twice.
    return drive != 2 && driveConfigured(options, drive);
}

// Sets what the option says from its value (empty for a flag); false with the reason in
// `why`, which the caller puts after the option and its value.
using Apply = bool (*)(const std::string& value, LauncherOptions& options, std::string& why);

// A section decides two things about an option: the commands it goes with (sectionAllows) and the
// heading it stands under in helpText. A new value needs a row in kSections, or its options are
// missing from the help, and, if it is restricted, a case in sectionAllows and a message in
// parseOptions.
enum class Section : uint8_t {
    Devices,
    FrontEnd,
    Tests,
    View,
    Info,
    Thumbs,
    Describe,
    Security,
    Batch, // the options of every batch command that writes files after questions
    Help
};

// Ties a command to the word that selects it. parseOptions looks up the word, commandName goes the
// other way, and helpText prints the synopses in table order.
struct CommandWord {
    Command command;
    const char* word;
    const char* usage; // the synopsis line of --help
};
// Command::Run has no row: it is what a command line without a command word means, so no word
// selects it and commandName gives "" for it.
const CommandWord kCommands[] = {
    {Command::View, "view", "kav view [OPTIONS] PICTURE"},
    {Command::Info, "info", "kav info [--json] [OPTIONS] PICTURE|FOLDER|IMAGE..."},
    {Command::Thumbs, "thumbs",
     "kav thumbs [--jobs N] [--force] [OPTIONS] FOLDER|IMAGE|PICTURE..."},
    {Command::Describe, "describe", "kav describe [--set -|FILE] [--force] [OPTIONS] PICTURE"},
    {Command::Secure, "secure",
     "kav secure [--password-file F] [--force] [OPTIONS] PICTURE|FOLDER|IMAGE..."},
    {Command::Restore, "restore",
     "kav restore [--password-file F] [--force] [OPTIONS] FILE.sec|FOLDER|IMAGE..."},
};

// Whether an option of `section` may be given with `command`.
bool sectionAllows(Section section, Command command) {
    switch (section) {
    case Section::View:
        return command == Command::View;
    case Section::Info:
        return command == Command::Info;
    case Section::Thumbs:
        return command == Command::Thumbs;
    case Section::Describe:
        return command == Command::Describe;
    case Section::Security:
        return command == Command::Secure || command == Command::Restore;
    // Info is left out because it asks no questions that --force could answer.
    case Section::Batch: // the options of every batch command that writes files
        return command == Command::Thumbs || command == Command::Describe ||
               command == Command::Secure || command == Command::Restore;
    // The window and script options go with a plain run and with view, the two commands that are
    // not batch commands.
    case Section::FrontEnd:
        return !isBatchCommand(command);
    // Devices, Tests and Help options go with every command. A new section without a case of its
    // own also ends up here and is allowed everywhere.
    default:
        return true;
    }
}

// One option of the command line: its name, the value it takes (null for a flag), where
// --help lists it, its help and what it does. View options belong to `kav view` alone.
struct Option {
    const char* name;
    // Besides being help text, this decides the parsing: when it is not null, parseOptions takes
    // the text after '=' or the next argument as the value; when it is null, an '=' is an error.
    const char* value;
    Section section;
    // A string and not a literal, because several help texts are put together from limits such as
    // kLargestXmsKb.
    std::string help;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get all
    // they work on through their parameters.
    Apply apply;
};

// Stores the reason and returns false, so that an option's function can refuse in a single return
// statement.
bool fail(std::string& why, const std::string& reason) {
    why = reason;
    return false;
}

// The one list behind both parsing and help. It is built on the first call and never changes
// afterwards, so the pointers findOption returns stay valid. Within a section, the order here is
// the order in --help.
const std::vector<Option>& optionTable() {
    // These two are static so that the captureless lambdas of --xms and --ems can name them in
    // their messages.
    static const std::string xmsRange = "0 to " + std::to_string(pc::kLargestXmsKb);
    static const std::string emsRange = "0 to " + std::to_string(pc::kLargestEmsKb);
    static const std::vector<Option> table = {
        {"--drive", "X=FOLDER", Section::Devices,
         "mount FOLDER, or the FAT disk image IMAGE (X=IMAGE), as drive X: (D: to Z:)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             uint8_t drive = 0;
             std::string disk;
             // The test for an empty disk is needed because splitDriveValue accepts "D=".
             if (!splitDriveValue(value, drive, disk) || disk.empty())
                 return fail(why, "expected X=FOLDER or X=IMAGE");
             if (drive < 3)
                 return fail(why,
                             "drives A: and B: are floppies (--floppy) and C: is the start folder");
             // diskProblem looks at the disk now, so a folder or image has to exist when the
             // command line is read. An empty reason means the disk can be used.
             if (why = diskProblem(disk); !why.empty())
                 return false;
             // Must run before the push below, otherwise the drive would find itself in the list
             // and always be refused.
             if (driveGivenTwice(options, drive))
                 return fail(why, std::string("drive ") + char('A' + drive) + ": is given twice");
             options.drives.push_back({drive, disk});
             return true;
         }},
        {"--floppy", "A=FOLDER", Section::Devices,
         "floppy drive A: or B: with FOLDER or a disk image (A=IMAGE) as its disk, or "
         "without a disk (A=empty)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             uint8_t drive = 0;
             std::string disk;
             if (!splitDriveValue(value, drive, disk) || disk.empty())
                 return fail(why, "expected A=FOLDER, A=IMAGE or A=empty");
             if (drive > 1)
                 return fail(why, "only A: and B: are floppy drives");
             // The word "empty" is stored as an empty path, which stands for a drive without a
             // disk, and skips the disk check. A folder of that name has to be written another
             // way, such as "./empty".
             if (disk == "empty")
                 disk.clear();
             else if (why = diskProblem(disk); !why.empty())
                 return false;
             if (driveGivenTwice(options, drive))
                 return fail(why, std::string("drive ") + char('A' + drive) + ": is given twice");
             options.floppies.push_back({drive, disk});
             return true;
         }},
        {"--write-protect", "X", Section::Devices, "drive X: refuses every write",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             uint8_t drive = 0;
             if (!parseDriveLetter(value, drive))
                 return fail(why, "expected a drive letter");
             // Whether the drive exists is not asked here, because its --drive may come later on
             // the line. checkDriveOptions does that once all options have been read.
             options.writeProtected.push_back(drive);
             return true;
         }},
        {"--quota", "X=BYTES", Section::Devices, "drive X: holds at most BYTES",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             uint8_t drive = 0;
             std::string rest;
             uint64_t bytes = 0;
             // With UINT64_MAX as the limit, any 64-bit byte count passes, 0 included: "D=1000"
             // stores drive 3 and 1000. As with --write-protect, the drive itself is checked later
             // by checkDriveOptions.
             if (!splitDriveValue(value, drive, rest) || !parseUnsigned(rest, UINT64_MAX, bytes))
                 return fail(why, "expected X=BYTES");
             options.quotas.push_back({drive, bytes});
             return true;
         }},
        {"--no-mouse", nullptr, Section::Devices, "no mouse driver",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.mouse = false;
             return true;
         }},
        {"--vesa", "all|none|100,101,...", Section::Devices,
         "the VESA modes the video BIOS offers (default all, " + hex(pc::vesa::kFirstMode) +
             "h to " + hex(pc::vesa::kLastMode) + "h)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             // Writes straight into the options, replacing the full list parseOptions starts with,
             // so the last --vesa on the line counts.
             if (!parseVesaList(value, options.vesaModes))
                 return fail(why, "expected all, none or a list of modes " +
                                      hex(pc::vesa::kFirstMode) + " to " +
                                      hex(pc::vesa::kLastMode));
             return true;
         }},
        {"--xms", "KB", Section::Devices,
         "XMS memory (default " + std::to_string(pc::kLargestXmsKb) + "; 0: no XMS driver)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             uint64_t kb = 0;
             if (!parseUnsigned(value, pc::kLargestXmsKb, kb))
                 return fail(why, "expected KB from " + xmsRange);
             options.xmsKb = uint32_t(kb);
             return true;
         }},
        {"--ems", "KB", Section::Devices,
         "EMS memory (default " + std::to_string(pc::kLargestEmsKb) + "; 0: no EMS driver)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             uint64_t kb = 0;
             if (!parseUnsigned(value, pc::kLargestEmsKb, kb))
                 return fail(why, "expected KB from " + emsRange);
             options.emsKb = uint32_t(kb);
             return true;
         }},
        {"--viewers", "tif,gif,jpeg,pcx", Section::Devices,
         "the format programs that exist (default: every one built; none for none)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             // Records that the option was used, since an empty list alone could not tell "none"
             // from an option that was not given.
             options.viewersGiven = true;
             // A later --viewers replaces an earlier one and does not add to it.
             options.viewers.clear();
             if (value == "none" || value.empty())
                 return true;
             for (const std::string& viewer : splitCommas(value)) {
                 // This also refuses the empty part of a list like "tif,", because "" matches no
                 // known name.
                 if (std::none_of(std::begin(kViewerNames), std::end(kViewerNames),
                                  [&](const char* known) { return viewer == known; }))
                     return fail(why, "expected a list of tif, gif, jpeg, pcx");
                 if (std::find(options.viewers.begin(), options.viewers.end(), viewer) ==
                     options.viewers.end())
                     options.viewers.push_back(viewer);
             }
             return true;
         }},
        {"--headless", nullptr, Section::FrontEnd,
         "run from an input script (--script) without a window; screenshots, the speaker log "
         "and the chain log go to the --out folder",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.headless = true;
             return true;
         }},
        {"--script", "FILE", Section::FrontEnd, "the input script of a headless run",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             // The file is opened just to learn now whether it can be read; what is kept is the
             // path. The folder test is needed because on some systems opening a folder for
             // reading succeeds.
             std::ifstream file(value);
             if (!file || isDirectory(value))
                 return fail(why, "cannot read the script");
             options.script = value;
             return true;
         }},
        {"--out", "DIR", Section::FrontEnd, "where a run's screenshots and logs go",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             // An empty outDir means "not given" to parseOptions, so an empty value must not get
             // through. The folder need not exist at this point.
             if (value.empty())
                 return fail(why, "expected a folder");
             options.outDir = value;
             return true;
         }},
        {"--scale", "N", Section::FrontEnd, "window size: N times 640x480, 1 to 8 (default 2)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             uint64_t scale = 0;
             // The limit refuses 9 and above; 0 needs its own test because parseUnsigned has no
             // lower bound.
             if (!parseUnsigned(value, 8, scale) || scale == 0)
                 return fail(why, "expected 1 to 8");
             options.scale = int(scale);
             return true;
         }},
        {"--fullscreen", nullptr, Section::FrontEnd,
         "start the window in fullscreen (F11 switches back)",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.fullscreen = true;
             return true;
         }},
        {"--block-in", "FILE", Section::Tests,
         "start from a saved " + std::to_string(kParentBlockSize) + "-byte ParentBlock",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             std::ifstream file(value, std::ios::binary);
             if (!file || isDirectory(value))
                 return fail(why, "cannot read the block");
             std::error_code failure;
             uintmax_t size = std::filesystem::file_size(value, failure);
             // Checking the length here stops a block of the wrong size while the command line is
             // read, before the machine is powered on.
             if (failure || size != uintmax_t(kParentBlockSize))
                 return fail(why, "a ParentBlock file holds " + std::to_string(kParentBlockSize) +
                                      " bytes, this one " + std::to_string(size));
             options.blockIn = value;
             return true;
         }},
        {"--block-out", "FILE", Section::Tests,
         "write the ParentBlock as it stands when the system ends",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             if (value.empty())
                 return fail(why, "expected a file");
             options.blockOut = value;
             return true;
         }},
        {"--program", "ROLE=PATH", Section::Tests,
         "run PATH as kavenv, as a viewer (tif, gif, jpeg, pcx) or as the batch commands' "
         "kavbatch",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             size_t equals = value.find('=');
             // Without an '=' the position is npos and substr returns the whole text, which is
             // harmless because the next test refuses that case before the role is used.
             std::string role = value.substr(0, equals);
             if (equals == std::string::npos || equals + 1 == value.size() ||
                 std::none_of(std::begin(kRoles), std::end(kRoles),
                              [&](const char* known) { return role == known; }))
                 return fail(why, "expected kavenv=PATH, VIEWER=PATH (tif, gif, jpeg, pcx) or "
                                  "kavbatch=PATH");
             // Everything after the first '=' is the path, which is not checked for existence
             // here. Repeated roles are all kept, in the order given.
             options.programs.push_back({role, value.substr(equals + 1)});
             return true;
         }},
        {"--mode", "N", Section::View,
         "mode number 1 to 31, not 14 (default 4: 640x480, 16 colours)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             uint64_t mode = 0;
             // parseUnsigned limits the number to 31; 0 and 14 lie inside its range and have to be
             // excluded separately.
             if (!parseUnsigned(value, 31, mode) || mode == 0 || mode == 14)
                 return fail(why, "expected a mode number from 1 to 31 (not 14)");
             options.viewOptions.mode = uint16_t(mode);
             return true;
         }},
        {"--onepass", nullptr, Section::View, "colour mode one-pass (the default)",
         [](const std::string&, LauncherOptions& options, std::string&) {
             // --onepass, --twopass and --greyscale write the same field with 0, 1 and 2, so the
             // last one given wins and giving several is no error.
             options.viewOptions.colourMode = 0;
             return true;
         }},
        {"--twopass", nullptr, Section::View, "colour mode two-pass",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.viewOptions.colourMode = 1;
             return true;
         }},
        {"--greyscale", nullptr, Section::View, "colour mode greyscale",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.viewOptions.colourMode = 2;
             return true;
         }},
        {"--dither", nullptr, Section::View, "dithering on (the default)",
         [](const std::string&, LauncherOptions& options, std::string&) {
             // The on and off flags for dithering, centring and aspect work in pairs on one field
             // each, so again the last one given wins.
             options.viewOptions.dither = true;
             return true;
         }},
        {"--nodither", nullptr, Section::View, "dithering off",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.viewOptions.dither = false;
             return true;
         }},
        {"--centre", nullptr, Section::View, "centre the picture (the default)",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.viewOptions.centre = true;
             return true;
         }},
        {"--no-centre", nullptr, Section::View, "the picture at the top left",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.viewOptions.centre = false;
             return true;
         }},
        {"--aspect", nullptr, Section::View, "fit the picture to the screen (the default)",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.viewOptions.aspect = true;
             return true;
         }},
        {"--no-aspect", nullptr, Section::View, "the picture at its own size",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.viewOptions.aspect = false;
             return true;
         }},
        {"--thumb", nullptr, Section::View,
         "make the picture's thumbnail file (headless: needs no display)",
         [](const std::string&, LauncherOptions& options, std::string&) {
             // parseOptions turns headless on when this is set, so the run does not need
             // --headless as well.
             options.viewOptions.thumb = true;
             return true;
         }},
        {"--png", "OUT", Section::View,
         "headless: save the screen as OUT when the viewer waits for its final key (OUT "
         "with .txt in text modes too), then end it",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             if (value.empty())
                 return fail(why, "expected a file");
             // Like --thumb, a file name here makes parseOptions switch to headless. An empty one
             // would mean the option was not given, which is why it is refused above.
             options.viewOptions.png = value;
             return true;
         }},
        {"--json", nullptr, Section::Info, "one JSON object per file, numbers as numbers",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.json = true;
             return true;
         }},
        {"--jobs", "N", Section::Thumbs,
         "make N thumbnails at a time, 1 to 256 (default: the processors kav may run on)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             uint64_t jobs = 0;
             if (!parseUnsigned(value, 256, jobs) || jobs == 0)
                 return fail(why, "expected 1 to 256");
             options.jobs = unsigned(jobs);
             return true;
         }},
        {"--set", "-|FILE", Section::Describe,
         "write the description from standard input (-) or FILE: at most six lines of at "
         "most 47 characters from 20h to 7Eh",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             if (value.empty())
                 return fail(why, "expected - or a file");
             options.describeSet = true;
             // "-" for standard input arrives here even as a separate argument, because
             // parseOptions takes the argument after a valued option without looking at its first
             // character.
             options.describeSource = value;
             return true;
         }},
        {"--password-file", "F", Section::Security,
         "the password is the first line of F (else it is asked for on the terminal, "
         "twice when securing, or read as the first line of standard input)",
         [](const std::string& value, LauncherOptions& options, std::string& why) {
             if (value.empty())
                 return fail(why, "expected a file");
             // Just the file's name is kept; nothing is opened or read while the command line is
             // parsed.
             options.passwordFile = value;
             return true;
         }},
        {"--force", nullptr, Section::Batch,
         "answer the environment's questions Yes (replace a file of the name that is not the "
         "kind the command writes, a read-only one, or when restoring an existing picture) "
         "instead of refusing",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.force = true;
             return true;
         }},
        {"--version", nullptr, Section::Help, "the version and the build's commit",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.version = true;
             return true;
         }},
        {"--help", nullptr, Section::Help, "this text",
         [](const std::string&, LauncherOptions& options, std::string&) {
             options.help = true;
             return true;
         }},
    };
    return table;
}

// Names must match in full, dashes included; abbreviations are not accepted. Null means there is
// no such option.
const Option* findOption(const std::string& name) {
    for (const Option& option : optionTable())
        if (name == option.name)
            return &option;
    return nullptr;
}

// The help text wrapped to lines of at most `width` characters, each after `indent`.
void appendWrapped(std::string& text, const std::string& help, size_t indent, size_t width) {
    // Counts the characters on the current line without the indent, which is why helpText passes
    // the width left over beside its first column.
    size_t lineLength = 0;
    size_t start = 0;
    while (start < help.size()) {
        size_t end = help.find(' ', start);
        if (end == std::string::npos)
            end = help.size();
        const std::string word = help.substr(start, end - start);
        // The 1 is the space before the word. With width 63, a line of 60 and a word of 3 make 64,
        // so the word moves down. The first word of a line is never moved, so a word longer than
        // the width runs over instead of leaving an empty line.
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            text += '\n' + std::string(indent, ' ');
            lineLength = 0;
        } else if (lineLength > 0) {
            text += ' ';
            ++lineLength;
        }
        text += word;
        lineLength += word.size();
        start = end + 1;
    }
    text += "\n";
}

} // namespace

// Drive 2 is C:, the start folder, which exists without any option. A floppy drive without a disk
// counts as configured too, so it can be write-protected or given a quota.
bool driveConfigured(const LauncherOptions& options, uint8_t drive) {
    if (drive == 2)
        return true;
    for (const FolderDrive& mounted : options.drives)
        if (mounted.drive == drive)
            return true;
    for (const FolderDrive& floppy : options.floppies)
        if (floppy.drive == drive)
            return true;
    return false;
}

std::vector<uint16_t> allVesaModes() {
    std::vector<uint16_t> modes;
    // The last mode is included. It must stay below FFFFh, or the 16-bit counter would wrap and
    // the loop would not end.
    for (uint16_t mode = pc::vesa::kFirstMode; mode <= pc::vesa::kLastMode; ++mode)
        modes.push_back(mode);
    return modes;
}

// Works in three stages: the command word, then the arguments in order through optionTable, then
// the checks that need the whole line. It stops at the first problem with a one-line `error`, and
// `options` may then be partly filled, so they are of use only after true.
bool parseOptions(const std::vector<std::string>& arguments, LauncherOptions& options,
                  std::string& error) {
    // Starts from the defaults, so nothing from an earlier use of `options` survives.
    options = LauncherOptions();
    options.vesaModes = allVesaModes();
    std::vector<std::string> positional;
    size_t index = 0;
    if (!arguments.empty()) {
        for (const CommandWord& command : kCommands) {
            // A command word counts only as the very first argument. In "kav --no-mouse view" the
            // word is a folder name, and a folder called "view" can be opened as "./view".
            if (arguments[0] == command.word) {
                options.command = command.command;
                index = 1;
            }
        }
    }
    options.view = options.command == Command::View;
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            // Everything after "--" is taken as it stands, so names that begin with a dash can be
            // given.
            positional.insert(positional.end(), arguments.begin() + long(index) + 1,
                              arguments.end());
            break;
        }
        // A lone "-" is positional here; as the value of an option it never gets this far, because
        // the option has already consumed it.
        if (argument.empty() || argument[0] != '-' || argument == "-") {
            positional.push_back(argument);
            continue;
        }
        if (argument.compare(0, 2, "--") != 0) {
            error = "unknown option '" + argument + "' (see kav --help)";
            return false;
        }
        std::string name = argument;
        std::string value;
        bool inlineValue = false;
        // Cuts at the first '=' and leaves later ones to the option: "--drive=D=/pics" becomes
        // "--drive" with the value "D=/pics", which splitDriveValue divides again.
        size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            // Kept apart from `value` because an empty value given as "--viewers=" is still a
            // value, and "--headless=" must still be refused.
            inlineValue = true;
        }
        const Option* option = findOption(name);
        if (!option) {
            error = "unknown option '" + name + "' (see kav --help)";
            return false;
        }
        // Comes before the value is fetched, so an option of another command is reported as such
        // even when its value is missing.
        if (!sectionAllows(option->section, options.command)) {
            // The last branch speaks for Section::Batch alone, since Devices, Tests and Help
            // options pass sectionAllows with every command.
            if (option->section == Section::View)
                error = name + " belongs to 'kav view PICTURE' (see kav --help)";
            else if (option->section == Section::FrontEnd)
                error = name + " does not go with 'kav " + commandName(options.command) +
                        "' (see kav --help)";
            else if (option->section == Section::Info)
                error = name + " belongs to 'kav info' (see kav --help)";
            else if (option->section == Section::Thumbs)
                error = name + " belongs to 'kav thumbs' (see kav --help)";
            else if (option->section == Section::Describe)
                error = name + " belongs to 'kav describe' (see kav --help)";
            else if (option->section == Section::Security)
                error = name + " belongs to 'kav secure' and 'kav restore' (see kav --help)";
            else
                error = name + " belongs to 'kav thumbs', 'kav describe', 'kav secure' and "
                               "'kav restore' (see kav --help)";
            return false;
        }
        if (option->value && !inlineValue) {
            if (index + 1 >= arguments.size()) {
                error = name + " needs a value (see kav --help)";
                return false;
            }
            // Takes the next argument whatever it looks like, so "--out --headless" names a folder
            // "--headless". The increment here leaves index on the value, and the loop's own
            // increment steps past it.
            value = arguments[++index];
        } else if (!option->value && inlineValue) {
            error = name + " takes no value";
            return false;
        }
        std::string why;
        // Options take effect in the order given, which driveGivenTwice relies on. A refusal reads
        // like "--scale 9: expected 1 to 8".
        if (!option->apply(value, options, why)) {
            error = name + " " + value + ": " + why;
            return false;
        }
    }
    // Help and version skip the checks below, so they need no picture, target or folder. A bad
    // option anywhere before "--" has already been reported by then.
    if (options.help || options.version)
        return true;

    if (isBatchCommand(options.command)) {
        if (positional.empty()) {
            error = std::string("kav ") + commandName(options.command) +
                    " needs a picture, folder or disk image (see kav --help)";
            return false;
        }
        options.targets = positional;
        // A batch command needs neither script nor output folder for this: the check near the end
        // asks for them only with Command::Run.
        options.headless = true;
    } else if (positional.size() > 1) {
        // Names the second one, the first that is too many.
        error = "more than one " + std::string(options.view ? "picture" : "folder") + ": '" +
                positional[1] + "'";
        return false;
    }
    if (options.view) {
        if (positional.empty()) {
            error = "kav view needs a picture (see kav --help)";
            return false;
        }
        options.viewOptions.picture = positional[0];
        std::error_code failure;
        if (isDirectory(positional[0])) {
            error = positional[0] + " is a folder, not a picture";
            return false;
        }
        if (!std::filesystem::is_regular_file(positional[0], failure)) {
            error = "picture not found: " + positional[0];
            return false;
        }
        std::filesystem::path folder = std::filesystem::path(positional[0]).parent_path();
        // The picture's own folder becomes the start folder, drive C:. "pics/A.TIF" gives "pics",
        // while a bare "A.TIF" has no parent path and gives ".".
        options.startFolder = folder.empty() ? "." : folder.string();
        // A thumbnail run draws nothing worth a window: it never needs a display.
        if (!options.viewOptions.png.empty() || options.viewOptions.thumb)
            options.headless = true;
    } else if (!positional.empty() && !isBatchCommand(options.command)) {
        options.startFolder = positional[0];
    }
    std::error_code failure;
    // Tells a file apart from a missing path so that each gets its own message. The test also runs
    // when no folder was named, on the default start folder, and for batch commands.
    if (!isDirectory(options.startFolder) &&
        std::filesystem::exists(options.startFolder, failure)) {
        error = options.startFolder + " is a file, not a folder";
        return false;
    }
    if (!isDirectory(options.startFolder)) {
        error = "folder not found: " + options.startFolder;
        return false;
    }
    // A batch command's disk images become drives only when its targets are read.
    if (!isBatchCommand(options.command) && !checkDriveOptions(options, error))
        return false;
    // A plain headless run needs both its input and a place for its results. A headless view may
    // go without either, as main then picks the output folder and lets the viewer's wait end by
    // itself.
    if (options.headless && options.command == Command::Run) {
        if (options.script.empty() || options.outDir.empty()) {
            error = "--headless needs --script FILE and --out DIR";
            return false;
        }
    } else if (!options.script.empty() && !options.headless) {
        error = "--script needs --headless";
        return false;
    }
    return true;
}

// Checks what --write-protect and --quota could not check themselves, so it must run once all
// drives are known. That makes the order on the line irrelevant: "--quota D=1000 --drive D=pics"
// is accepted. It stops at the first drive that is not configured; C: always passes.
bool checkDriveOptions(const LauncherOptions& options, std::string& error) {
    for (uint8_t drive : options.writeProtected) {
        if (!driveConfigured(options, drive)) {
            error = std::string("--write-protect ") + char('A' + drive) + ": no such drive";
            return false;
        }
    }
    for (const Quota& quota : options.quotas) {
        if (!driveConfigured(options, quota.drive)) {
            error = std::string("--quota ") + char('A' + quota.drive) + ": no such drive";
            return false;
        }
    }
    return true;
}

// The word as typed on the command line, for messages. It points into kCommands, so the caller
// need not copy or free it.
const char* commandName(Command command) {
    for (const CommandWord& word : kCommands)
        if (word.command == command)
            return word.word;
    return "";
}

// Defined by exclusion: a new Command counts as a batch command unless it is named here. This
// steers main, the front-end options and the checks at the end of parseOptions.
bool isBatchCommand(Command command) {
    return command != Command::Run && command != Command::View;
}

std::string helpText() {
    // The sections in the order they are printed. An empty heading, as for Help, leaves just the
    // blank line before its options.
    static const struct {
        Section section;
        const char* heading;
    } kSections[] = {
        {Section::Devices, "Drives and devices:"},
        {Section::FrontEnd, "Front end:"},
        {Section::Tests, "Tests:"},
        {Section::View, "kav view PICTURE shows one picture with its viewer, by default with the\n"
                        "environment's fresh settings (mode 4, one-pass, centred, fitted, "
                        "dithered):"},
        {Section::Info, "kav info PICTURE... prints each file's Picture Info facts:"},
        {Section::Thumbs, "kav thumbs FOLDER|IMAGE|PICTURE... makes every missing or older "
                          "thumbnail:"},
        {Section::Describe, "kav describe PICTURE prints the picture's description as text; with "
                            "--set it\nwrites the description file as the Editor saves it:"},
        {Section::Security,
         "kav secure PICTURE... secures pictures into NAME.SEC files; kav restore FILE.sec...\n"
         "writes their pictures back. The password is never an argument:"},
        {Section::Batch,
         "The commands that write files (kav thumbs, describe, secure and restore):"},
        {Section::Help, ""},
    };
    // The options' help starts after 25 columns, which leaves 88 - 25 = 63 characters per line for
    // appendWrapped.
    constexpr size_t kHelpColumn = 25, kWidth = 88;
    std::string text = "Usage: kav [OPTIONS] [FOLDER]\n";
    for (const CommandWord& command : kCommands)
        text += std::string("       ") + command.usage + "\n";
    text += "\n"
            "Starts the picture presentation system on a virtual PC. FOLDER (default: "
            "the current\ndirectory) is drive C: and the start directory; the format "
            "programs appear there.\n";
    for (const auto& section : kSections) {
        text += "\n";
        if (*section.heading)
            text += std::string(section.heading) + "\n";
        // Goes through the whole table once per section, so options are grouped by kSections even
        // where the table does not keep them together.
        for (const Option& option : optionTable()) {
            if (option.section != section.section)
                continue;
            std::string usage = "  ";
            usage += option.name;
            if (option.value) {
                usage += ' ';
                usage += option.value;
            }
            text += usage;
            // The 1 guarantees a space before the help. "  --no-mouse" has 12 characters and is
            // padded by 13, while "  --viewers tif,gif,jpeg,pcx" has 28, so its help starts on the
            // next line. The test also keeps the subtraction below from wrapping.
            if (usage.size() + 1 > kHelpColumn)
                text += '\n' + std::string(kHelpColumn, ' ');
            else
                text += std::string(kHelpColumn - usage.size(), ' ');
            appendWrapped(text, option.help, kHelpColumn, kWidth - kHelpColumn);
        }
    }
    text += "\nIn the window F11 switches to fullscreen and back and F12 saves a screenshot; "
            "the\nprograms never see these two keys. Every other key and the mouse go to the "
            "running\nprogram. Closing the window ends the system.\n";
    text += "\nA disk image (a file ending in .img or .ima) is a target of the batch commands as "
            "a whole\ndisk; a DOS path (A:, A:\\PICS, D:PHOTO.TIF) names what is on a drive "
            "that --floppy\nor --drive mounts.\n"
            "\nExit code: 0 after a confirmed Quit, 1 when the run ended otherwise, 2 for a bad "
            "command\nline; kav view gives the viewer's exit code (10 after its error, whose "
            "message goes to\nstandard error); kav info and kav thumbs 1 when a file is not a "
            "picture or was refused;\nkav describe, secure and restore 1 when one was refused "
            "and 2 when a target, the text or\nthe password cannot be read.\n";
    return text;
}

} // namespace kav::launcher
