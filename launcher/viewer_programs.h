// launcher/viewer_programs.h — the format programs: which are installed, the read-only
// files JPEG.EXE, GIF.EXE, TIF.EXE and PCX.EXE that stand for them in the start
// directory, and the executables that a `viewerProgramPath` resolves to. The launcher
// runs nothing else.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/options.h"

namespace kav::launcher {

struct ViewerProgram {
    std::string role;       // "jpeg", "gif", "tif", "pcx"
    std::string dosName;    // "JPEG.EXE", ...
    std::string executable; // host path
};

// The folder that holds the programs kav runs (kav-window, kavenv, kavbatch, the viewers):
// PREFIX/libexec/kav when kav is installed as PREFIX/bin/kav, else kav's own folder.
std::string programFolder();

// The host executable for a role: the --program override, else ROLE beside `kav`.
std::string programExecutable(const LauncherOptions& options, const std::string& role);

// The installed viewers: --viewers when given, else every one whose executable exists.
std::vector<ViewerProgram> installedViewers(const LauncherOptions& options);

// Makes the installed viewers' files appear, read-only, in the given DOS directory.
void showViewerPrograms(const std::vector<ViewerProgram>& viewers, uint8_t drive,
                        const std::string& directory);

// The viewer that `viewerProgramPath` names: drive letter, ":\", the home directory, "\"
// and the program's file name, in any case. Null for any other path.
const ViewerProgram* resolveViewerProgramPath(const std::vector<ViewerProgram>& viewers,
                                              const std::string& path, uint8_t homeDrive,
                                              const std::string& homeDirectory);

// The viewer role for a picture's extension ("tif" for tif and eps, ...); for a secured
// picture, `securedFormat` holds the three letters of its header. Empty when none.
std::string viewerRoleFor(const std::string& extension, const std::string& securedFormat);

} // namespace kav::launcher
