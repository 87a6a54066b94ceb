// launcher/view_command.cpp — showing one picture with its viewer, outside the chain.
#include "launcher/view_command.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "launcher/headless.h"
#include "launcher/preset_video_mode.h"
#include "launcher/program_run.h"
#include "launcher/viewer_programs.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/machine.h"
#include "pc/script.h"

namespace kav::launcher {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The DOS name under which the picture appears in C:\ (an alias when its host name is not
// an 8.3 name).
bool findDosName(const std::string& picture, std::string& dosName) {
    std::error_code error;
    fs::path wanted = fs::canonical(picture, error);
    if (error)
        return false;
    pc::dos::FindData found{};
    pc::dos::setDta(&found);
    uint16_t result = pc::dos::findFirst("C:\\*.*", pc::dos::ReadOnly | pc::dos::Hidden |
                                                        pc::dos::System | pc::dos::Archive);
    bool seen = false;
    while (result == pc::dos::Ok) {
        std::string host;
        std::string candidate = found.name;
        if (pc::dos::hostPath(("C:\\" + candidate).c_str(), host) &&
            fs::equivalent(host, wanted, error)) {
            dosName = candidate;
            seen = true;
            break;
        }
        result = pc::dos::findNext();
    }
    pc::dos::setDta(nullptr); // the search record lives on this stack frame only
    return seen;
}

// The three format letters at bytes 2 to 4 of a secured picture's header.
std::string securedFormatOf(const std::string& picture) {
    std::ifstream file(picture, std::ios::binary);
    char header[5] = {};
    if (!file.read(header, sizeof header))
        return "";
    return std::string(header + 2, 3);
}

} // namespace

std::string buildViewerRequest(const std::string& dosName, const ViewOptions& view) {
    std::string tail = " ";
    tail += lower(dosName);
    tail += " / ";
    if (view.thumb)
        return tail + "/R 4 /greyscale  /thumb ";
    tail += "/R " + std::to_string(view.mode) + " ";
    static const char* const kColourModes[3] = {"/onepass ", "/twopass ", "/greyscale "};
    tail += kColourModes[view.colourMode % 3];
    if (view.centre)
        tail += "/centre ";
    if (view.aspect)
        tail += "/aspect ";
    tail += view.dither ? "/dither " : "/nodither ";
    return tail;
}

std::string viewOutputFolder(const ViewOptions& view) {
    if (view.png.empty())
        return "";
    return fs::absolute(view.png).parent_path().string();
}

int runView(const LauncherOptions& options, ChainControl* control) {
    const ViewOptions& view = options.viewOptions;
    std::string dosName;
    if (!findDosName(view.picture, dosName)) {
        std::cerr << "kav: the picture " << view.picture << " is not visible in C:\\\n";
        return 2;
    }
    std::string extension = fs::path(dosName).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::string role =
        viewerRoleFor(extension, lower(extension) == "sec" ? securedFormatOf(view.picture) : "");
    const ViewerProgram* viewer = nullptr;
    std::vector<ViewerProgram> viewers = installedViewers(options);
    for (const ViewerProgram& candidate : viewers)
        if (candidate.role == role)
            viewer = &candidate;
    if (!viewer) {
        std::cerr << "kav: no installed viewer for " << dosName << "\n";
        return 2;
    }

    if (view.thumb) {
        pc::bios::setVideoMode(0x12); // the environment's own 640x480 16-colour screen
    } else {
        std::string reason;
        if (!presetVideoMode(view.mode, reason)) {
            std::cerr << "kav: mode " << view.mode << " cannot be set: " << reason << "\n";
            return 2;
        }
    }
    std::string error;
    if (!view.png.empty() && !armFinalShot(view.png, error)) {
        std::cerr << "kav: " << error << "\n";
        return 2;
    }

    std::string environment(16, '\0');
    std::string tail = buildViewerRequest(dosName, view);
    ProgramResult result =
        runProgram(viewer->executable, environment, tail, control ? &control->stop : nullptr);
    // A run that never waited (a thumbnail run, a crash) is saved as the viewer left it.
    pc::InputState& input = pc::machine().input;
    if (input.shotOnWait[0]) {
        pc::script::shot(input.shotOnWait);
        input.shotOnWait[0] = 0;
    }
    if (!result.started) {
        std::cerr << "kav: cannot start " << viewer->executable << ": DOS error " << result.dosError
                  << "\n";
        return 1;
    }
    if (result.crashed) {
        std::cerr << "kav: " << viewer->dosName << " " << describeResult(result) << "\n";
        return 1;
    }
    return result.exitCode < 0 ? 1 : result.exitCode;
}

} // namespace kav::launcher
