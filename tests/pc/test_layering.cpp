// The rooms of the virtual PC use only the rooms below them: every #include in the source
// tree is read and checked against the table of what each room may use, the same table as
// pc/CMakeLists.txt links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file's place in the machine: "" outside pc/.
std::string roomOf(const std::string& path) {
    if (path.rfind("pc/", 0) != 0)
        return "";
    // The machine as a whole, above every room: power-on, a program's start, the heartbeat and
    // the script hooks at the poll. The rest of pc/ is the ground.
    static const std::set<std::string> kWholeMachine = {"pc/power.h", "pc/power.cpp", "pc/poll.cpp",
                                                        "pc/script_hooks.h", "pc/script_hooks.cpp"};
    if (kWholeMachine.count(path))
        return "machine as a whole";
    size_t slash = path.find('/', 3);
    return slash == std::string::npos ? "ground" : path.substr(3, slash - 3);
}

// What each room may include besides itself.
const std::vector<std::string>* usableBy(const std::string& room) {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> kRooms = {
        {"ground", {}},
        {"hardware", {"ground"}},
        {"drives", {"ground"}},
        {"bios", {"ground", "hardware", "drives"}},
        {"dos", {"ground", "hardware", "drives", "bios"}},
        {"machine as a whole", {"ground", "hardware", "drives", "bios", "dos"}},
    };
    for (const auto& [name, usable] : kRooms)
        if (name == room)
            return &usable;
    return nullptr;
}

// Empty when `file` may include `included` (both paths from the project root), else why not.
std::string checkInclude(const std::string& file, const std::string& included) {
    std::string from = roomOf(file);
    if (from.empty())
        return ""; // the programs, tests and tools may use every room
    std::string to = roomOf(included);
    if (to.empty())
        return "leaves the virtual PC";
    const std::vector<std::string>* usable = usableBy(from);
    if (!usable)
        return "lies in pc/" + from + "/, which is no room of the machine";
    if (!usableBy(to))
        return "names pc/" + to + "/, which is no room of the machine";
    if (to == from || std::count(usable->begin(), usable->end(), to))
        return "";
    std::string allowed;
    for (const std::string& room : *usable)
        allowed += (allowed.empty() ? "" : ", ") + room;
    return "runs from " + from + " up to " + to + " (" + from + " may use " +
           (allowed.empty() ? "no other room" : "only " + allowed) + ")";
}

TEST(Layering, TheRuleOfTheRooms) {
    struct Case {
        const char* file;
        const char* included;
        bool allowed;
    };
    const Case cases[] = {
        {"pc/bios/vesa.cpp", "pc/hardware/video_modes.h", true},
        {"pc/bios/bios_disk.cpp", "pc/drives/fat_image.h", true},
        {"pc/dos/dos_files.cpp", "pc/dos/dos_names.h", true},
        {"pc/drives/fat_volume.cpp", "pc/dos_state.h", true},
        {"pc/power.cpp", "pc/dos/interrupts.h", true},
        {"pc/poll.cpp", "pc/power.h", true},
        {"viewer/errors.cpp", "pc/script_hooks.h", true},
        {"tests/pc/test_vga.cpp", "pc/hardware/vga.h", true},
        {"pc/hardware/vga.cpp", "pc/bios/vesa.h", false},
        {"pc/drives/fat_volume.cpp", "pc/dos/dos.h", false},
        {"pc/bios/keyboard.cpp", "pc/dos/dos.h", false},
        {"pc/hardware/clock.cpp", "pc/drives/drive.h", false}, // side by side, neither above
        {"pc/machine.cpp", "pc/power.h", false},
        {"pc/dos_state.h", "pc/dos/dos.h", false},
        {"pc/dos/dos.h", "launcher/front_end/script.h", false},
        {"pc/hardware/vga.cpp", "common/vga_io.h", false},
        {"pc/video/vga.cpp", "pc/machine.h", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkInclude(c.file, c.included).empty(), c.allowed)
            << c.file << " including " << c.included << ": " << checkInclude(c.file, c.included);
}

TEST(Layering, NoIncludeRunsUpward) {
    const fs::path root = KAV_SOURCE_DIR;
    std::vector<std::string> faults;
    int machineIncludes = 0;
    for (const char* top :
         {"pc", "common", "env", "viewer", "launcher", "tests", "tools", "bench", "fuzz"}) {
        if (!fs::exists(root / top))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
            std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::string file = fs::relative(entry.path(), root).generic_string();
            std::ifstream in(entry.path());
            int lineNumber = 0;
            for (std::string line; std::getline(in, line);) {
                ++lineNumber;
                size_t start = line.find_first_not_of(" \t");
                if (start == std::string::npos || line.compare(start, 9, "#include ") != 0)
                    continue;
                size_t open = line.find('"', start);
                size_t close = open == std::string::npos ? open : line.find('"', open + 1);
                if (close == std::string::npos)
                    continue; // a system header
                std::string included = line.substr(open + 1, close - open - 1);
                std::string where =
                    file + ":" + std::to_string(lineNumber) + ": #include \"" + included + "\" ";
                if (included.rfind("pc/", 0) == 0) {
                    ++machineIncludes;
                    if (!fs::exists(root / included))
                        faults.push_back(where + "names no file");
                }
                std::string fault = checkInclude(file, included);
                if (!fault.empty())
                    faults.push_back(where + fault);
            }
        }
    }
    // The tree was read: the machine's files alone include one another more than a hundred
    // times.
    EXPECT_GT(machineIncludes, 100);
    std::string report;
    for (const std::string& fault : faults)
        report += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << faults.size() << " include(s) against the rooms:" << report;
}

} // namespace
