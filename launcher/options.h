// launcher/options.h — the command line of `kav`: the drives and devices of the virtual PC,
// the front end (window or headless script), the ParentBlock files, the programs that
// stand in for the environment or a viewer, and the `kav view PICTURE` command.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace kav::launcher {

struct FolderDrive {
    uint8_t drive = 0;  // 0 = A
    std::string folder; // empty for a floppy drive without a disk
};

struct Quota {
    uint8_t drive = 0;
    uint64_t bytes = 0;
};

// The program that takes a role in the chain ("kavenv", "tif", "gif", "jpeg", "pcx").
struct ProgramOverride {
    std::string role;
    std::string path;
};

// What `kav` does: run the system (no command word), or one of the commands named by the
// first argument. The batch commands (every one but Run and View) work on targets
// (batch_targets.h) and run on a machine of their own (batch_session.h); to add one, give
// it a value here, its word in the command table of options.cpp and its entry in
// runBatchCommand (batch_command.cpp).
enum class Command : uint8_t { Run, View, Info, Thumbs, Describe, Secure, Restore };

// What `kav view PICTURE` sends to the viewer and does around it.
struct ViewOptions {
    std::string picture;    // host path
    uint16_t mode = 4;      // mode number 1 to 31 (not 14)
    uint8_t colourMode = 0; // 0 one-pass, 1 two-pass, 2 greyscale
    bool dither = true;
    bool centre = true; // the environment's fresh settings: centred and fitted
    bool aspect = true;
    bool thumb = false;
    std::string png; // headless: where the screen goes when the viewer waits for its key
};

struct LauncherOptions {
    std::string startFolder = ".";     // drive C: and the start directory
    std::vector<FolderDrive> drives;   // --drive, D: to Z:
    std::vector<FolderDrive> floppies; // --floppy, A: and B:
    std::vector<uint8_t> writeProtected;
    std::vector<Quota> quotas;
    bool mouse = true;
    std::vector<uint16_t> vesaModes; // the modes the VESA BIOS offers; empty: none
    uint32_t xmsKb = pc::kLargestXmsKb;
    uint32_t emsKb = pc::kLargestEmsKb;
    bool viewersGiven = false;
    std::vector<std::string> viewers; // "tif", "gif", "jpeg", "pcx"
    bool headless = false;
    std::string script;
    std::string outDir;
    std::string blockIn;
    std::string blockOut;
    int scale = 2;
    bool fullscreen = false; // the window starts in fullscreen (F11 switches)
    bool help = false;
    std::vector<ProgramOverride> programs;

    Command command = Command::Run;
    bool view = false; // `kav view PICTURE` (command View)
    ViewOptions viewOptions;

    // The batch commands.
    std::vector<std::string> targets; // the arguments after the command's options
    bool json = false;                // kav info --json
    unsigned jobs = 0;                // kav thumbs --jobs N; 0: the machine's cores
    bool force = false;               // questions answered Yes instead of refused
    bool describeSet = false;         // kav describe --set SOURCE
    std::string describeSource;       // "-" for standard input, else a file
    std::string passwordFile;         // kav secure and restore --password-file
    bool version = false;             // --version
};

// Parses the arguments after the program name. False with a one-line message on a bad
// option, a missing folder or an unreadable script.
bool parseOptions(const std::vector<std::string>& arguments, LauncherOptions& options,
                  std::string& error);

// Whether drive `drive` (0 = A:) exists: C:, or one that --drive or --floppy mounts.
bool driveConfigured(const LauncherOptions& options, uint8_t drive);

// That every drive --write-protect and --quota name is mounted. False with the message.
bool checkDriveOptions(const LauncherOptions& options, std::string& error);

// The word of a command ("view", "info", ...; "" for Run) and whether it is a batch command.
const char* commandName(Command command);
bool isBatchCommand(Command command);

// The text of `kav --help`.
std::string helpText();

// All VESA modes the BIOS knows: pc::vesa::kFirstMode to kLastMode.
std::vector<uint16_t> allVesaModes();

} // namespace kav::launcher
