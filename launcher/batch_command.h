// launcher/batch_command.h — the batch commands of `kav`: reads their targets, starts the
// machine they run on and runs the command. `kav info` is here.
#pragma once
#include "launcher/batch_session.h"
#include "launcher/batch_targets.h"
#include "launcher/options.h"

namespace kav::launcher {

// Runs options.command, a batch command; returns kav's exit code (2 for a target that
// cannot be read or a machine that cannot be made, with one line on standard error).
int runBatchCommand(LauncherOptions& options);

// kav info: the Picture Info facts of every target, as text blocks or JSON lines.
int runInfo(const LauncherOptions& options, BatchSession& session,
            std::vector<BatchTarget>& targets);

// The facts of one file as kavbatch's info command reports them.
struct PictureFacts {
    std::string label[10];  // the screen's labels, rows 1 to 10
    std::string first[10];  // the text at the value column ("" for an empty row)
    std::string second[10]; // the text at the row's second position
    bool picture = false;   // the probes know the extension and found their format
    std::string messages;   // the boxes the probe showed, "; " between them
};
PictureFacts pictureFacts(const BatchReport& report);

// The facts as an aligned text block (the file's name, then a line per row), and as one
// JSON object on one line.
std::string factsText(const std::string& name, const PictureFacts& facts);
std::string factsJson(const std::string& name, const std::string& dosPath,
                      const PictureFacts& facts);

// A JSON string literal.
std::string jsonString(const std::string& text);

} // namespace kav::launcher
