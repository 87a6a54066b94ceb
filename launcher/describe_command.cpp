// launcher/describe_command.cpp — kav describe, over kavbatch's describe and describeset.
#include "launcher/describe_command.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "launcher/batch_answers.h"
#include "launcher/batch_command.h"
#include "launcher/description_text.h"

namespace kav::launcher {

namespace {

// The cells of a "cells HEX" report line; false when it is not one.
bool cellsOf(const ReportLine& line, DescriptionCells& cells) {
    // Field 0 is the line's kind and field 1 the hex text, which must hold exactly two digits for
    // each cell. The empty line that stands for a missing report line fails here too.
    if (line.size() < 2 || line[1].size() != cells.size() * 2)
        return false;
    for (size_t i = 0; i < cells.size(); ++i) {
        char digits[3] = {line[1][2 * i], line[1][2 * i + 1], 0};
        char* end = nullptr;
        cells[i] = uint8_t(std::strtoul(digits, &end, 16));
        // strtoul stops at the first character that is no hex digit: for "4G" it ends after one
        // character instead of two, and the line is refused. Cells converted before that point are
        // already overwritten, so the caller must not use them after false.
        if (end != digits + 2)
            return false;
    }
    return true;
}

bool readSource(const std::string& source, std::string& text, std::string& error) {
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    // Binary mode hands the bytes on unchanged; line ends are dealt with in descriptionCells.
    std::ifstream file(source, std::ios::binary);
    if (!file) {
        error = "cannot read " + source;
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// A run of kavbatch that did not end as asked: why, on standard error, and exit code 1.
// `otherwise` stands for a refusal that said nothing; `after` follows a refusal's message.
int reportFailure(const BatchReport& report, const ReportLine& result, const std::string& name,
                  const std::string& otherwise, const std::string& after) {
    // Three cases are told apart by the result line: a file of the wrong kind, no result line at
    // all, where only the way kavbatch ended can be reported, and a refusal, whose message comes
    // from the report's own lines.
    if (result.size() >= 2 && result[1] == "not-a-picture")
        std::cerr << "kav: " << name << ": not a picture that has a description\n";
    else if (result.empty())
        std::cerr << "kav: " << name << ": kavbatch " << describeResult(report.run) << "\n";
    else
        std::cerr << "kav: " << name << ": " << refusalMessage(report, otherwise) << after << "\n";
    return 1;
}

// Two results count as success: "text" with readable cells, which is printed, and "none", which
// prints nothing. A "text" result whose cells can't be decoded goes to reportFailure like a
// refusal.
int printDescription(const LauncherOptions& options, BatchSession& session,
                     const BatchTarget& target, const std::string& name) {
    BatchReport report = runBatchProgram(
        session, std::string(" describe ") + (options.force ? "/force " : "") + target.dosName);
    // An absent result line comes back as an empty vector, so the size is checked before any field
    // is read.
    ReportLine result = report.first("result");
    DescriptionCells cells{};
    if (result.size() >= 2 && result[1] == "text" && cellsOf(report.first("cells"), cells)) {
        for (const std::string& line : descriptionLines(cells))
            std::cout << line << "\n";
        std::cout.flush();
        return 0;
    }
    if (result.size() >= 2 && result[1] == "none")
        return 0;
    return reportFailure(report, result, name, "the description could not be read", "");
}

// The text is read and converted before kavbatch is started, so text that does not fit leaves the
// picture untouched. An unreadable source gives 2; text that does not fit, or a refusal by
// kavbatch, gives 1.
int setDescription(const LauncherOptions& options, BatchSession& session, const BatchTarget& target,
                   const std::string& name) {
    std::string text, error;
    if (!readSource(options.describeSource, text, error)) {
        std::cerr << "kav: " << error << "\n";
        return 2;
    }
    DescriptionCells cells{};
    if (!descriptionCells(text, cells, error)) {
        std::cerr << "kav: " << name << ": the text does not fit a description (" << error
                  << "); nothing was written\n";
        return 1;
    }
    // Standard input carries the whole cell grid, not the user's text. Building the string from a
    // range keeps the zero cells, which a C string would cut off.
    BatchReport report = runBatchProgram(
        session, std::string(" describeset ") + (options.force ? "/force " : "") + target.dosName,
        std::string(cells.begin(), cells.end()));
    ReportLine result = report.first("result");
    // Success needs "written" with at least one more field after it; anything else is reported as
    // a failure.
    if (result.size() >= 3 && result[1] == "written")
        return 0;
    return reportFailure(report, result, name, "the description was not written",
                         "; nothing was written");
}

} // namespace

// Needs a started session and exactly one target. The target is entered first, because its DOS
// name, its display name and the directory kavbatch runs in all come from that step.
int runDescribe(const LauncherOptions& options, BatchSession& session,
                std::vector<BatchTarget>& targets) {
    if (targets.size() != 1) {
        std::cerr << "kav: kav describe takes one picture\n";
        return 2;
    }
    BatchTarget& target = targets[0];
    std::string error;
    if (!enterBatchTarget(options, target, error)) {
        std::cerr << "kav: " << error << "\n";
        return 2;
    }
    // After a successful entry an empty DOS name means the target is a directory: a host folder, a
    // whole disk or a DOS directory.
    if (target.dosName.empty()) {
        std::cerr << "kav: " << target.argument << ": kav describe takes a picture, not a "
                  << "folder or a disk\n";
        return 2;
    }
    std::string name = displayNameOf(target, target.dosName);
    return options.describeSet ? setDescription(options, session, target, name)
                               : printDescription(options, session, target, name);
}

} // namespace kav::launcher
