// launcher/view_command.cpp — showing one picture with its viewer, outside the chain.
#include "launcher/view_command.h"

#include <cctype>
#include <filesystem>
#include <iostream>

#include "launcher/batch_session.h"
#include "launcher/batch_targets.h"
#include "launcher/front_end/script.h"
#include "launcher/headless.h"
#include "launcher/preset_video_mode.h"
#include "launcher/program_run.h"
#include "launcher/viewer_programs.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/machine.h"

namespace kav::launcher {

namespace {

namespace fs = std::filesystem;

// Shows one picture by running the viewer program that fits its format and turning the way it
// ended into an exit code and a message. runView finds the DOS name and prints the messages;
// runViewer does the work and prints nothing, so thumbnail making can use it as well. The video
// mode and the final screenshot are set up in the shared machine before the program starts, and
// the same machine is read again after it ends.
std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The three format letters at bytes 2 to 4 of a secured picture's header, read through
// DOS (the picture may lie in a disk image).
std::string securedFormatOf(const std::string& dosName) {
    uint16_t handle = 0;
    if (pc::dos::open(dosName.c_str(), 0, handle) != pc::dos::Ok)
        return "";
    // The header is read whole or not at all: a file shorter than five bytes gives an empty
    // format, as does one that cannot be opened.
    char header[5] = {};
    uint16_t done = 0;
    uint16_t error = pc::dos::read(handle, header, sizeof header, done);
    pc::dos::close(handle);
    if (error != pc::dos::Ok || done != sizeof header)
        return "";
    return std::string(header + 2, 3);
}

} // namespace

// Options are separated by single trailing spaces after the name and a lone slash. PHOTO.GIF in
// mode 2 with colour mode 1, centring and dithering, but no aspect, gives " photo.gif / /R 2
// /twopass /centre /dither ". A thumbnail request is fixed and ignores the other view settings.
std::string buildViewerRequest(const std::string& dosName, const ViewOptions& view) {
    std::string tail = " ";
    tail += lower(dosName);
    tail += " / ";
    if (view.thumb)
        return tail + "/R 4 /greyscale  /thumb ";
    tail += "/R " + std::to_string(view.mode) + " ";
    static const char* const kColourModes[3] = {"/onepass ", "/twopass ", "/greyscale "};
    // The remainder keeps the index inside the table: a colour mode of 4 selects /twopass like 1.
    tail += kColourModes[view.colourMode % 3];
    if (view.centre)
        tail += "/centre ";
    if (view.aspect)
        tail += "/aspect ";
    tail += view.dither ? "/dither " : "/nodither ";
    return tail;
}

// A relative path is resolved against the current host directory, so "out/a.png" gives the
// absolute path of "out"; without a PNG the result is empty.
std::string viewOutputFolder(const ViewOptions& view) {
    if (view.png.empty())
        return "";
    return fs::absolute(view.png).parent_path().string();
}

// Exit code 2 means the run could not be prepared, 1 that the viewer did not start, crashed or has
// no code of its own; otherwise it is the viewer's code. Without control there is no stop flag to
// watch.
ViewerOutcome runViewer(const LauncherOptions& options, const std::vector<ViewerProgram>& viewers,
                        const std::string& dosName, const ViewOptions& view,
                        ChainControl* control) {
    ViewerOutcome outcome;
    std::string extension = fs::path(dosName).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The extension of a secured file does not tell its picture format, so the letters from its
    // header go along to choose the role.
    std::string role =
        viewerRoleFor(extension, lower(extension) == "sec" ? securedFormatOf(dosName) : "");
    // Points into the caller's list, which must outlive the run. If several entries share the
    // role, the last one wins.
    const ViewerProgram* viewer = nullptr;
    for (const ViewerProgram& candidate : viewers)
        if (candidate.role == role)
            viewer = &candidate;
    if (!viewer) {
        outcome.exitCode = 2;
        outcome.launcherMessage = "no installed viewer for " + dosName;
        return outcome;
    }

    if (view.thumb) {
        pc::bios::setVideoMode(0x12); // the environment's own 640x480 16-colour screen
    } else {
        std::string reason;
        if (!presetVideoMode(view.mode, reason)) {
            outcome.exitCode = 2;
            outcome.launcherMessage =
                "mode " + std::to_string(view.mode) + " cannot be set: " + reason;
            return outcome;
        }
    }
    std::string error;
    if (!view.png.empty() && !armFinalShot(view.png, error)) {
        outcome.exitCode = 2;
        outcome.launcherMessage = error;
        return outcome;
    }

    // A DOS environment block ends with an empty string, so one that starts with zero bytes holds
    // no variables.
    std::string environment(16, '\0');
    std::string tail = buildViewerRequest(dosName, view);
    ProgramResult result =
        runProgram(viewer->executable, environment, tail, control ? &control->stop : nullptr);
    // A run that never waited (a thumbnail run, a crash) is saved as the viewer left it.
    pc::InputState& input = pc::machine().input;
    // A request still set here was not used up during the run. Clearing it keeps it from firing in
    // a later run on the same machine.
    if (input.shotOnWait[0]) {
        pc::script::shot(input.shotOnWait);
        input.shotOnWait[0] = 0;
    }
    (void)options;
    if (!result.started) {
        outcome.exitCode = 1;
        outcome.launcherMessage =
            "cannot start " + viewer->executable + ": DOS error " + std::to_string(result.dosError);
        return outcome;
    }
    if (result.crashed) {
        outcome.exitCode = 1;
        outcome.launcherMessage = viewer->dosName + " " + describeResult(result);
        return outcome;
    }
    // A negative code means there was no normal end, for instance because the launcher stopped the
    // program.
    outcome.exitCode = result.exitCode < 0 ? 1 : result.exitCode;
    // A viewer ends on an error with its message on the text screen.
    if (outcome.exitCode == kViewerErrorExit)
        outcome.viewerMessage = textScreenMessage();
    return outcome;
}

int runView(const LauncherOptions& options, ChainControl* control) {
    const ViewOptions& view = options.viewOptions;
    std::string dosName;
    if (!findDosName(view.picture, dosName)) {
        std::cerr << "kav: the picture " << view.picture << " is not visible in C:\\\n";
        return 2;
    }
    ViewerOutcome outcome = runViewer(options, installedViewers(options), dosName, view, control);
    // At most one of the two messages is set: the launcher's comes with an early return, the
    // viewer's only after a completed run.
    if (!outcome.launcherMessage.empty())
        std::cerr << "kav: " << outcome.launcherMessage << "\n";
    if (!outcome.viewerMessage.empty())
        std::cerr << "kav: " << view.picture << ": " << outcome.viewerMessage << "\n";
    return outcome.exitCode;
}

} // namespace kav::launcher
