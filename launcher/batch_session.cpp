// launcher/batch_session.cpp — the batch commands' machine and their program runs.
#include "launcher/batch_session.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "common/parent_block.h"
#include "launcher/front_end/render.h"
#include "launcher/headless.h"
#include "launcher/power_on.h"
#include "pc/machine.h"

namespace kav::launcher {

namespace {

// An anonymous file with `text` in it, at its start (-1 when none can be made).
int fileWith(const std::string& text) {
    int descriptor = memfd_create("kav-batch", MFD_CLOEXEC);
    if (descriptor < 0)
        return -1;
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from where it stopped.
    while (done < text.size()) {
        ssize_t wrote = write(descriptor, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            close(descriptor);
            return -1;
        }
        done += size_t(wrote);
    }
    // The offset moves with the writes and is shared with duplicates of the descriptor; without
    // the rewind a reader would start at the end and find no input.
    lseek(descriptor, 0, SEEK_SET);
    return descriptor;
}

// Rewinds first, since whoever wrote the file through a shared offset left it at the end. A read
// error ends the loop like the end of the file, and the text read so far is returned.
std::string wholeFile(int descriptor) {
    std::string text;
    lseek(descriptor, 0, SEEK_SET);
    char buffer[4096];
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    return text;
}

// Gives at least one field, even for an empty line, and keeps empty fields: "row<tab>3<tab><tab>x"
// gives four, the third empty.
ReportLine splitTabs(const std::string& line) {
    ReportLine fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // Without a further tab, the count is npos - start, which is still past the end, and
        // substr cuts it to the rest of the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

bool startBatchSession(const LauncherOptions& options, BatchSession& session, std::string& error) {
    // Only the pointer is kept, so the options must outlive the session; runBatchProgram reads
    // them on each run.
    session.options = &options;
    // A copy, so that the caller's options keep their own headless setting.
    LauncherOptions machineOptions = options;
    machineOptions.headless = true; // virtual time: nothing waits for the clock
    if (!powerOnMachine(machineOptions, error))
        return false;
    if (!setUpHeadless("", "", error))
        return false;
    pc::machine().input.endWaitWithEsc = 1;
    if (!allocateLauncherBlock("", session.block, error))
        return false;
    // The copy is taken before any program has run; runBatchProgram puts it back before each run,
    // so what one run leaves in the block does not reach the next.
    const uint8_t* block = parentBlock(session.block);
    session.freshBlock.assign(block, block + kParentBlockSize);
    session.environment = launcherEnvironment(session.block);
    session.viewers = installedViewers(options);
    showViewerPrograms(session.viewers, 2, "");
    return true;
}

std::vector<ReportLine> BatchReport::all(const std::string& kind) const {
    std::vector<ReportLine> found;
    for (const ReportLine& line : lines)
        if (!line.empty() && line[0] == kind)
            found.push_back(line);
    return found;
}

// Returns an empty line when the kind is absent, so callers must check the size before they index
// it.
ReportLine BatchReport::first(const std::string& kind) const {
    for (const ReportLine& line : lines)
        if (!line.empty() && line[0] == kind)
            return line;
    return {};
}

// Joins boxes, questions and critical errors in report order; other kinds and empty texts leave no
// stray separator. A question "Overwrite" answered "no" gives "Overwrite" alone, or with answers
// "Overwrite? answered No (--force answers Yes)". A question without an answer field also counts
// as No.
std::string BatchReport::messages(bool withAnswers) const {
    std::string text;
    for (const ReportLine& line : lines) {
        if (line.size() < 2)
            continue;
        std::string message;
        if (line[0] == "box")
            message = line[1];
        else if (line[0] == "question" && !withAnswers)
            message = line[1];
        else if (line[0] == "question")
            message = line[1] + "? answered " +
                      (line.size() >= 3 && line[2] == "yes" ? "Yes" : "No (--force answers Yes)");
        else if (line[0] == "critical" && line.size() >= 3)
            message = "Critical Error " + line[1] + " (" + line[2] + ")";
        if (message.empty())
            continue;
        if (!text.empty())
            text += "; ";
        text += message;
    }
    return text;
}

BatchReport runBatchProgram(BatchSession& session, const std::string& commandTail,
                            const std::string& input) {
    BatchReport report;
    // Each run starts from a fresh block, as a first start of the environment would.
    std::memcpy(parentBlock(session.block), session.freshBlock.data(), session.freshBlock.size());

    int in = fileWith(input);
    int out = memfd_create("kav-batch-report", MFD_CLOEXEC);
    std::string executable = programExecutable(*session.options, "kavbatch");
    report.run = runProgram(executable, session.environment, commandTail, nullptr, in, out);
    if (in >= 0)
        close(in);
    // If the report file could not be made, the report has no lines, and runInfo takes the missing
    // result as a failed run.
    if (out >= 0) {
        std::string text = wholeFile(out);
        close(out);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // A last line without a newline is still taken, while a closing newline adds no empty
            // line: "a\nb\n" gives two lines.
            if (end == std::string::npos)
                end = text.size();
            report.lines.push_back(splitTabs(text.substr(start, end - start)));
            start = end + 1;
        }
    }
    return report;
}

// Gathers the text screen into one line: each row is trimmed, blank rows are skipped, and the rest
// are joined by single blanks. Rows "  Out of", "" and " memory" give "Out of memory". Blanks
// inside a row stay, and a graphics mode gives an empty string.
std::string textScreenMessage() {
    const pc::Machine& machine = pc::machine();
    if (!pc::isTextMode(machine))
        return "";
    std::string screen = pc::renderText(machine), message;
    size_t start = 0;
    while (start < screen.size()) {
        size_t end = screen.find('\n', start);
        if (end == std::string::npos)
            end = screen.size();
        std::string line = screen.substr(start, end - start);
        size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            size_t last = line.find_last_not_of(' ');
            if (!message.empty())
                message += ' ';
            message += line.substr(first, last - first + 1);
        }
        start = end + 1;
    }
    return message;
}

} // namespace kav::launcher
