// launcher/batch_command.cpp — the batch commands' start, and `kav info`.
#include "launcher/batch_command.h"

#include "launcher/describe_command.h"
#include "launcher/secure_command.h"
#include "launcher/thumbs_command.h"

#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"

#include <cstdio>
#include <iostream>

namespace kav::launcher {

namespace {

// The JSON keys of rows 1 to 10 and of the second positions of rows 1, 2 and 7.
const char* const kRowKeys[10] = {"version",      "compression", "width",   "height",
                                  "bitsPerPlane", "planes",      "colours", "fileSize",
                                  "encryption",   "unpackedSize"};
// Rows whose value is always a number on the screen.
const bool kNumberRow[10] = {false, false, true, true, true, true, false, true, false, true};

// Takes one to ten ASCII digits. The upper bound keeps std::stoull in factsJson within range: the
// largest text let through, 9999999999, fits in 64 bits, so the conversion cannot throw.
bool allDigits(const std::string& text) {
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The space goes in only when both parts have text, so a line built up from an empty start gets no
// leading blank.
std::string joined(const std::string& first, const std::string& second) {
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    return first + " " + second;
}

} // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: as a signed char, a byte from 80h up would be negative, pass the
    // test for control characters and print as more than four hex digits.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Turns the report's tab-separated lines into the ten rows. Lines with too few fields or a row
// outside 1 to 10 are dropped; atoi gives 0 for text that is no number, so such a row falls out as
// well.
PictureFacts pictureFacts(const BatchReport& report) {
    PictureFacts facts;
    for (const ReportLine& line : report.all("label")) {
        if (line.size() < 3)
            continue;
        int row = std::atoi(line[1].c_str());
        if (row >= 1 && row <= 10)
            facts.label[row - 1] = line[2];
    }
    for (const ReportLine& line : report.all("row")) {
        if (line.size() < 4)
            continue;
        int row = std::atoi(line[1].c_str());
        if (row < 1 || row > 10)
            continue;
        // Field 2 is the position: "1" is the value column, and everything else counts as the
        // second position. Several texts for one position are joined in report order, so "16" and
        // then "million" give "16 million".
        std::string& into = line[2] == "1" ? facts.first[row - 1] : facts.second[row - 1];
        into = joined(into, line[3]);
    }
    ReportLine result = report.first("result");
    // Both signs are needed: a run can report "picture" while its first row reads "Not a", and
    // that file does not count as one.
    facts.picture = result.size() >= 2 && result[1] == "picture" && facts.first[0] != "Not a";
    facts.messages = report.messages();
    return facts;
}

std::string factsText(const std::string& name, const PictureFacts& facts) {
    size_t width = 0;
    for (const std::string& label : facts.label)
        width = std::max(width, label.size());
    std::string text = name + "\n";
    for (int row = 0; row < 10; ++row) {
        std::string value = joined(facts.first[row], facts.second[row]);
        std::string line = "  " + facts.label[row];
        // Lines the values up two columns after the longest label. With a longest label of 12, a
        // label of 5 gets 12 + 2 - 5 = 9 blanks. A row without a value ends at its label, with no
        // trailing blanks.
        if (!value.empty())
            line += std::string(width + 2 - facts.label[row].size(), ' ') + value;
        text += line + "\n";
    }
    return text;
}

std::string factsJson(const std::string& name, const std::string& dosPath,
                      const PictureFacts& facts) {
    std::string json = "{\"file\":" + jsonString(name) + ",\"dosName\":" + jsonString(dosPath) +
                       ",\"picture\":" + (facts.picture ? "true" : "false");
    // Every one of the ten keys is written, with null for an empty row, while the keys for second
    // positions appear only when they have text.
    for (int row = 0; row < 10; ++row) {
        json += ",\"";
        json += kRowKeys[row];
        json += "\":";
        const std::string& value = facts.first[row];
        // A number row that holds other text falls back to a string, and row 6, the colours, is a
        // number only when it is all digits. Going through stoull also drops leading zeros, which
        // JSON forbids: "007" becomes 7. Other rows stay strings even when they are all digits.
        if (value.empty())
            json += "null";
        else if ((kNumberRow[row] || row == 6) && allDigits(value))
            json += std::to_string(std::stoull(value));
        else
            json +=
                jsonString(row == 0 && value == "Not a" ? joined(value, facts.second[0]) : value);
        // The second positions: the byte order, the interlace and the photometric text.
        if (row == 0 && value != "Not a" && !facts.second[0].empty())
            json += ",\"byteOrder\":" + jsonString(facts.second[0]);
        if (row == 1 && !facts.second[1].empty())
            json += ",\"interlace\":" + jsonString(facts.second[1]);
        if (row == 6 && !facts.second[6].empty())
            json += ",\"photometric\":" + jsonString(facts.second[6]);
    }
    if (!facts.messages.empty())
        json += ",\"message\":" + jsonString(facts.messages);
    return json + "}";
}

// A failure sets the exit code to 1 and the loop goes on, so one bad file does not keep the rest
// from being shown.
int runInfo(const LauncherOptions& options, BatchSession& session,
            std::vector<BatchTarget>& targets) {
    int exitCode = 0;
    bool firstBlock = true;
    for (BatchTarget& target : targets) {
        std::string error;
        if (!enterBatchTarget(options, target, error)) {
            std::cerr << "kav: " << error << "\n";
            exitCode = 1;
            continue;
        }
        // A target without a file name stands for the pictures of the current directory; when
        // there are none, nothing is printed and the exit code stays as it was.
        std::vector<std::string> names;
        if (target.dosName.empty())
            names = picturesInCurrentDirectory();
        else
            names.push_back(target.dosName);
        for (const std::string& dosName : names) {
            BatchReport report = runBatchProgram(session, " info " + dosName);
            std::string name = displayNameOf(target, dosName);
            // A run without a result line counts as failed even if the program ended normally, as
            // there are no facts to print.
            if (!report.run.started || report.run.crashed || report.first("result").empty()) {
                std::cerr << "kav: " << name << ": kavbatch " << describeResult(report.run) << "\n";
                exitCode = 1;
                continue;
            }
            PictureFacts facts = pictureFacts(report);
            if (options.json) {
                // This tests the reported result and not facts.picture, so a file whose first row
                // reads "Not a" still shows its block before the error line below. In JSON mode
                // every file that gives a result gets its line.
                std::cout << factsJson(name, dosPathOf(target, dosName), facts) << "\n";
            } else if (report.first("result")[1] == "picture") {
                std::cout << (firstBlock ? "" : "\n") << factsText(name, facts);
                firstBlock = false;
            }
            if (!facts.picture) {
                std::cerr << "kav: " << name << ": not a picture\n";
                exitCode = 1;
            } else if (!facts.messages.empty()) {
                // The facts are already printed here; the boxes go to standard error, and the file
                // still counts as failed.
                std::cerr << "kav: " << name << ": " << facts.messages << "\n";
                exitCode = 1;
            }
        }
    }
    std::cout.flush();
    return exitCode;
}

int runBatchCommand(LauncherOptions& options) {
    std::vector<BatchTarget> targets;
    std::string error;
    // The drive options are checked only once the targets have been read, so error holds the first
    // failure. Both come before any machine is started.
    if (!parseBatchTargets(options.targets, options, targets, error) ||
        !checkDriveOptions(options, error)) {
        std::cerr << "kav: " << error << "\n";
        return 2;
    }
    // Thumbs branches off before the session starts, because runThumbs is given none.
    if (options.command == Command::Thumbs)
        return runThumbs(options, targets);
    BatchSession session;
    if (!startBatchSession(options, session, error)) {
        std::cerr << "kav: " << error << "\n";
        return 2;
    }
    switch (options.command) {
    case Command::Info:
        return runInfo(options, session, targets);
    case Command::Describe:
        return runDescribe(options, session, targets);
    case Command::Secure:
    case Command::Restore:
        return runSecurity(options, session, targets);
    default:
        return 2;
    }
}

} // namespace kav::launcher
