// launcher/headless.cpp — setting the machine up for a scripted run.
#include "launcher/headless.h"

#include <cstring>
#include <filesystem>

#include "launcher/front_end/script.h"
#include "pc/machine.h"

namespace kav::launcher {

namespace {

bool copyPath(char* into, size_t size, const std::string& path, std::string& error) {
    if (path.size() + 1 > size) {
        error = "path too long: " + path;
        return false;
    }
    std::memset(into, 0, size);
    std::memcpy(into, path.data(), path.size());
    return true;
}

} // namespace

bool setUpHeadless(const std::string& script, const std::string& outDir, std::string& error) {
    namespace fs = std::filesystem;
    pc::InputState& input = pc::machine().input;
    input.headless = 1;
    if (!outDir.empty()) {
        std::error_code failure;
        fs::create_directories(outDir, failure);
        if (!fs::is_directory(outDir, failure)) {
            error = "cannot make the output folder " + outDir;
            return false;
        }
        if (!copyPath(input.outDir, sizeof input.outDir, fs::absolute(outDir).string(), error))
            return false;
    }
    if (script.empty())
        return true;
    return pc::script::load(script, error);
}

bool armFinalShot(const std::string& png, std::string& error) {
    // The shot goes into the output folder, which a view sets to the PNG's folder; the
    // shot's name is the file name without ".png".
    std::string name = std::filesystem::path(png).filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        name.resize(name.size() - 4);
    pc::InputState& input = pc::machine().input;
    return copyPath(input.shotOnWait, sizeof input.shotOnWait, name, error);
}

} // namespace kav::launcher
