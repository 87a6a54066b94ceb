// launcher/viewer_programs.cpp — the table of format programs and the resolution of a
// requested program path.
#include "launcher/viewer_programs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unistd.h>

#include "pc/dos/drive_mounts.h"

namespace kav::launcher {

namespace {

// The role ties the table together: it is the key of a program override, the entry looked up in
// the given viewer list, the executable's file name on the host and the value viewerRoleFor
// returns, so a changed role must change there too.
struct ViewerName {
    const char* role;
    const char* dosName;
};
// In the order the environment looks for them.
const ViewerName kViewerNames[] = {
    {"jpeg", "JPEG.EXE"}, {"gif", "GIF.EXE"}, {"tif", "TIF.EXE"}, {"pcx", "PCX.EXE"}};

// Works on its own copy; the cast matters because toupper is undefined for a negative char.
std::string upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string programFolder() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return ".";
    // Installed, kav is in PREFIX/bin and the programs it runs in PREFIX/libexec/kav; in
    // the build folder they are all beside it.
    std::filesystem::path installed =
        (self.parent_path() / KAV_PROGRAMS_FROM_BIN).lexically_normal();
    // The presence of kavenv decides between the two layouts; with the error argument a failed
    // lookup counts as absent instead of throwing.
    if (std::filesystem::exists(installed / "kavenv", error))
        return installed.string();
    return self.parent_path().string();
}

std::string programExecutable(const LauncherOptions& options, const std::string& role) {
    // Searched from the back, so the last override given for a role wins; a relative path is
    // resolved against the host's current directory at this call.
    for (auto it = options.programs.rbegin(); it != options.programs.rend(); ++it)
        if (it->role == role)
            return std::filesystem::absolute(it->path).string();
    return programFolder() + "/" + role;
}

std::vector<ViewerProgram> installedViewers(const LauncherOptions& options) {
    std::vector<ViewerProgram> viewers;
    for (const ViewerName& name : kViewerNames) {
        std::string executable = programExecutable(options, name.role);
        // A given list is taken as it stands, without checking that the executable exists; an
        // empty one yields no viewers.
        bool installed = options.viewersGiven
                             ? std::find(options.viewers.begin(), options.viewers.end(),
                                         name.role) != options.viewers.end()
                             : access(executable.c_str(), X_OK) == 0;
        if (installed)
            viewers.push_back({name.role, name.dosName, executable});
    }
    return viewers;
}

void showViewerPrograms(const std::vector<ViewerProgram>& viewers, uint8_t drive,
                        const std::string& directory) {
    for (const ViewerProgram& viewer : viewers) {
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(viewer.executable, error);
        // The DOS file size has 32 bits, so a size that is unreadable or too large shows as 0 and
        // the file still appears.
        if (error || size > UINT32_MAX)
            size = 0;
        pc::dos::addVirtualFile(drive, directory, viewer.dosName, uint32_t(size));
    }
}

// The result points into `viewers`, so it holds only while that vector lives unchanged.
const ViewerProgram* resolveViewerProgramPath(const std::vector<ViewerProgram>& viewers,
                                              const std::string& path, uint8_t homeDrive,
                                              const std::string& homeDirectory) {
    // Drive 2 with "KAV" gives "C:\KAV\"; an empty directory gives "C:\", which already ends in
    // the backslash.
    std::string folder = std::string(1, char('A' + homeDrive)) + ":\\" + homeDirectory;
    if (folder.back() != '\\')
        folder += '\\';
    std::string wanted = upper(path);
    for (const ViewerProgram& viewer : viewers)
        if (wanted == upper(folder + viewer.dosName))
            return &viewer;
    return nullptr;
}

std::string viewerRoleFor(const std::string& extension, const std::string& securedFormat) {
    // The extension comes without its dot: ".TIF" would match nothing and return an empty role.
    std::string kind = upper(extension);
    if (kind == "SEC") {
        kind = upper(securedFormat);
        if (kind == "EPS")
            kind = "TIF";
    }
    if (kind == "JPG" || kind == "JIF")
        return "jpeg";
    if (kind == "GIF")
        return "gif";
    if (kind == "TIF" || kind == "EPS")
        return "tif";
    if (kind == "PCX" || kind == "PCC")
        return "pcx";
    return "";
}

} // namespace kav::launcher
