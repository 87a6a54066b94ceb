// launcher/options.cpp — parsing and checking the command line of `kav`.
#include "launcher/options.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "pc/fat_image.h"

namespace kav::launcher {

namespace {

const char* const kViewerNames[] = {"tif", "gif", "jpeg", "pcx"};
const char* const kRoles[] = {"kavenv", "tif", "gif", "jpeg", "pcx"};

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
    if (!std::filesystem::is_regular_file(path, error))
        return "folder or disk image not found";
    std::string why;
    return pc::fat::probeImage(path, why) ? "" : why;
}

// "C" or "c" (optionally followed by ':') as a drive number 0 = A.
bool parseDriveLetter(const std::string& text, uint8_t& drive) {
    std::string letter = text;
    if (letter.size() == 2 && letter[1] == ':')
        letter.pop_back();
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        return false;
    drive = uint8_t(std::toupper(static_cast<unsigned char>(letter[0])) - 'A');
    return true;
}

// "X=VALUE" into a drive and a value.
bool splitDriveValue(const std::string& text, uint8_t& drive, std::string& value) {
    size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    value = text.substr(equals + 1);
    return parseDriveLetter(text.substr(0, equals), drive);
}

bool parseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty() || text.size() > 20)
        return false;
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        uint64_t digit = uint64_t(c - '0');
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

bool parseVesaList(const std::string& text, std::vector<uint16_t>& modes) {
    modes.clear();
    if (text == "all") {
        modes = allVesaModes();
        return true;
    }
    if (text == "none")
        return true;
    for (const std::string& part : splitCommas(text)) {
        if (part.empty() || part.size() > 4)
            return false;
        size_t used = 0;
        unsigned long mode = 0;
        try {
            mode = std::stoul(part, &used, 16);
        } catch (...) {
            return false;
        }
        if (used != part.size() || mode < 0x100 || mode > 0x11B)
            return false;
        if (std::find(modes.begin(), modes.end(), uint16_t(mode)) == modes.end())
            modes.push_back(uint16_t(mode));
    }
    return true;
}

bool isViewOnly(const std::string& name) {
    static const char* const names[] = {"--mode",   "--onepass",  "--twopass", "--greyscale",
                                        "--dither", "--nodither", "--centre",  "--aspect",
                                        "--thumb",  "--png"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* known) { return name == known; });
}

bool takesValue(const std::string& name) {
    static const char* const names[] = {"--drive",  "--floppy",  "--write-protect", "--quota",
                                        "--vesa",   "--xms",     "--ems",           "--viewers",
                                        "--script", "--out",     "--block-in",      "--block-out",
                                        "--scale",  "--program", "--mode",          "--png"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* known) { return name == known; });
}

bool isFlag(const std::string& name) {
    static const char* const names[] = {"--no-mouse", "--headless",  "--help",   "--onepass",
                                        "--twopass",  "--greyscale", "--dither", "--nodither",
                                        "--centre",   "--aspect",    "--thumb"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* known) { return name == known; });
}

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

// One option with its value (empty for flags). False with the message in `error`.
bool applyOption(const std::string& name, const std::string& value, LauncherOptions& options,
                 std::string& error) {
    auto bad = [&](const std::string& why) {
        error = name + " " + value + ": " + why;
        return false;
    };
    uint8_t drive = 0;
    std::string rest;
    uint64_t number = 0;
    ViewOptions& view = options.viewOptions;

    if (name == "--drive") {
        if (!splitDriveValue(value, drive, rest) || rest.empty())
            return bad("expected X=FOLDER or X=IMAGE");
        if (drive < 3)
            return bad("drives A: and B: are floppies (--floppy) and C: is the start folder");
        if (std::string why = diskProblem(rest); !why.empty())
            return bad(why);
        options.drives.push_back({drive, rest});
    } else if (name == "--floppy") {
        if (!splitDriveValue(value, drive, rest) || rest.empty())
            return bad("expected A=FOLDER, A=IMAGE or A=empty");
        if (drive > 1)
            return bad("only A: and B: are floppy drives");
        if (rest == "empty")
            rest.clear();
        else if (std::string why = diskProblem(rest); !why.empty())
            return bad(why);
        options.floppies.push_back({drive, rest});
    } else if (name == "--write-protect") {
        if (!parseDriveLetter(value, drive))
            return bad("expected a drive letter");
        options.writeProtected.push_back(drive);
    } else if (name == "--quota") {
        if (!splitDriveValue(value, drive, rest) || !parseUnsigned(rest, UINT64_MAX, number))
            return bad("expected X=BYTES");
        options.quotas.push_back({drive, number});
    } else if (name == "--no-mouse") {
        options.mouse = false;
    } else if (name == "--vesa") {
        if (!parseVesaList(value, options.vesaModes))
            return bad("expected all, none or a list of modes 100 to 11B");
    } else if (name == "--xms" || name == "--ems") {
        if (!parseUnsigned(value, name == "--xms" ? 65535 : 32768, number))
            return bad(name == "--xms" ? "expected KB from 0 to 65535"
                                       : "expected KB from 0 to 32768");
        (name == "--xms" ? options.xmsKb : options.emsKb) = uint32_t(number);
    } else if (name == "--viewers") {
        options.viewersGiven = true;
        options.viewers.clear();
        if (value != "none" && !value.empty()) {
            for (const std::string& viewer : splitCommas(value)) {
                if (std::none_of(std::begin(kViewerNames), std::end(kViewerNames),
                                 [&](const char* known) { return viewer == known; }))
                    return bad("expected a list of tif, gif, jpeg, pcx");
                if (std::find(options.viewers.begin(), options.viewers.end(), viewer) ==
                    options.viewers.end())
                    options.viewers.push_back(viewer);
            }
        }
    } else if (name == "--headless") {
        options.headless = true;
    } else if (name == "--script") {
        std::ifstream file(value);
        if (!file || isDirectory(value))
            return bad("cannot read the script");
        options.script = value;
    } else if (name == "--out") {
        if (value.empty())
            return bad("expected a folder");
        options.outDir = value;
    } else if (name == "--block-in") {
        std::ifstream file(value, std::ios::binary);
        if (!file || isDirectory(value))
            return bad("cannot read the block");
        std::error_code failure;
        uintmax_t size = std::filesystem::file_size(value, failure);
        if (failure || size != 930)
            return bad("a ParentBlock file holds 930 bytes, this one " + std::to_string(size));
        options.blockIn = value;
    } else if (name == "--block-out") {
        if (value.empty())
            return bad("expected a file");
        options.blockOut = value;
    } else if (name == "--scale") {
        if (!parseUnsigned(value, 8, number) || number == 0)
            return bad("expected 1 to 8");
        options.scale = int(number);
    } else if (name == "--help") {
        options.help = true;
    } else if (name == "--program") {
        size_t equals = value.find('=');
        std::string role = value.substr(0, equals);
        if (equals == std::string::npos || equals + 1 == value.size() ||
            std::none_of(std::begin(kRoles), std::end(kRoles),
                         [&](const char* known) { return role == known; }))
            return bad("expected kavenv=PATH or VIEWER=PATH (tif, gif, jpeg, pcx)");
        options.programs.push_back({role, value.substr(equals + 1)});
    } else if (name == "--mode") {
        if (!parseUnsigned(value, 31, number) || number == 0 || number == 14)
            return bad("expected a mode number from 1 to 31 (not 14)");
        view.mode = uint16_t(number);
    } else if (name == "--onepass" || name == "--twopass" || name == "--greyscale") {
        view.colourMode = name == "--onepass" ? 0 : name == "--twopass" ? 1 : 2;
    } else if (name == "--dither" || name == "--nodither") {
        view.dither = name == "--dither";
    } else if (name == "--centre") {
        view.centre = true;
    } else if (name == "--aspect") {
        view.aspect = true;
    } else if (name == "--thumb") {
        view.thumb = true;
    } else if (name == "--png") {
        if (value.empty())
            return bad("expected a file");
        view.png = value;
    }
    return true;
}

} // namespace

std::vector<uint16_t> allVesaModes() {
    std::vector<uint16_t> modes;
    for (uint16_t mode = 0x100; mode <= 0x11B; ++mode)
        modes.push_back(mode);
    return modes;
}

bool parseOptions(const std::vector<std::string>& arguments, LauncherOptions& options,
                  std::string& error) {
    options = LauncherOptions();
    options.vesaModes = allVesaModes();
    std::vector<std::string> positional;
    size_t index = 0;
    if (!arguments.empty() && arguments[0] == "view") {
        options.view = true;
        index = 1;
    }
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            positional.insert(positional.end(), arguments.begin() + long(index) + 1,
                              arguments.end());
            break;
        }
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
        size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            inlineValue = true;
        }
        if (!takesValue(name) && !isFlag(name)) {
            error = "unknown option '" + name + "' (see kav --help)";
            return false;
        }
        if (isViewOnly(name) && !options.view) {
            error = name + " belongs to 'kav view PICTURE' (see kav --help)";
            return false;
        }
        if (takesValue(name) && !inlineValue) {
            if (index + 1 >= arguments.size()) {
                error = name + " needs a value (see kav --help)";
                return false;
            }
            value = arguments[++index];
        } else if (isFlag(name) && inlineValue) {
            error = name + " takes no value";
            return false;
        }
        if (!applyOption(name, value, options, error))
            return false;
    }
    if (options.help)
        return true;

    if (positional.size() > 1) {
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
        if (!std::filesystem::is_regular_file(positional[0], failure)) {
            error = "picture not found: " + positional[0];
            return false;
        }
        std::filesystem::path folder = std::filesystem::path(positional[0]).parent_path();
        options.startFolder = folder.empty() ? "." : folder.string();
        if (!options.viewOptions.png.empty())
            options.headless = true;
    } else if (!positional.empty()) {
        options.startFolder = positional[0];
    }
    if (!isDirectory(options.startFolder)) {
        error = "folder not found: " + options.startFolder;
        return false;
    }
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
    if (options.headless && !options.view) {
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

std::string helpText() {
    return R"(Usage: kav [OPTIONS] [FOLDER]
       kav view [OPTIONS] PICTURE

Starts the picture presentation system on a virtual PC. FOLDER (default: the current
directory) is drive C: and the start directory; the format programs appear there.

Drives and devices:
  --drive X=FOLDER       mount FOLDER as drive X: (D: to Z:)
  --floppy A=FOLDER      floppy drive A: or B: holding FOLDER as its disk
  --floppy A=empty       floppy drive without a disk
  --write-protect X      drive X: refuses every write
  --quota X=BYTES        drive X: holds at most BYTES
  --no-mouse             no mouse driver
  --vesa all|none|100,101,...
                         the VESA modes the video BIOS offers (default all)
  --xms KB               XMS memory (default 65535; 0: no XMS driver)
  --ems KB               EMS memory (default 32768; 0: no EMS driver)
  --viewers tif,gif,jpeg,pcx
                         the format programs that exist (default: every one built)

Front end:
  --headless --script FILE --out DIR
                         run from an input script; screenshots, the speaker log and
                         the chain log go to DIR
  --scale N              window size: N times 640x480 (default 2)

Tests:
  --block-in FILE        start from a saved 930-byte ParentBlock
  --block-out FILE       write the ParentBlock as it stands when the system ends
  --program ROLE=PATH    run PATH as kavenv or as a viewer (tif, gif, jpeg, pcx)

kav view PICTURE shows one picture with its viewer:
  --mode N               mode number 1 to 31, not 14 (default 4: 640x480, 16 colours)
  --onepass | --twopass | --greyscale     colour mode (default one-pass)
  --dither | --nodither  (default dither)
  --centre  --aspect     centre the picture, fit it to the screen
  --thumb                make the picture's thumbnail file
  --png OUT              headless: save the screen as OUT when the viewer waits for its
                         final key (OUT with .txt in text modes too), then end it

Exit code: 0 after a confirmed Quit, 1 when the run ended otherwise, 2 for a bad command
line; kav view gives the viewer's exit code.
  --help                 this text
)";
}

} // namespace kav::launcher
