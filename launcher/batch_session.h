// launcher/batch_session.h — the virtual PC of a batch command and the runs of the
// system's own programs on it, so that a file made from the shell is byte for byte the
// file the environment makes.
//
// A session is one powered-on machine in virtual time (no window, no script): the
// launcher's "KAV" block with a fresh ParentBlock, the format programs visible in C:\, and
// every viewer's final wait ended with Esc. On it:
//   - runBatchProgram runs kavbatch (env/batch/batch_commands.h lists its commands) in
//     the current DOS directory and hands back its report lines;
//   - runViewerOn runs a picture's viewer as `kav view` does, with the viewer's message
//     when it ends on an error.
// Use: startBatchSession once, then for each target enterBatchTarget (batch_targets.h)
// and the runs. A process holds one session; `kav thumbs` gives each of its worker
// processes a session of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_block.h"
#include "launcher/options.h"
#include "launcher/program_run.h"
#include "launcher/viewer_programs.h"

namespace kav::launcher {

struct BatchSession {
    const LauncherOptions* options = nullptr;
    LauncherBlock block;
    std::string environment;         // the environment block with the far pointer to the block
    std::vector<uint8_t> freshBlock; // the block as the launcher filled it, for each run
    std::vector<ViewerProgram> viewers;
};

// Powers the machine on as the options describe. False with a one-line message.
bool startBatchSession(const LauncherOptions& options, BatchSession& session, std::string& error);

// One report line of kavbatch, split at its tabs: {"box", "File Error!, Cannot open file"}.
using ReportLine = std::vector<std::string>;

struct BatchReport {
    ProgramResult run;
    std::vector<ReportLine> lines;

    // The lines of a kind, and the first one's fields (empty when there is none).
    std::vector<ReportLine> all(const std::string& kind) const;
    ReportLine first(const std::string& kind) const;
    // What the program said to the user (boxes, questions, critical errors), one text each,
    // joined by "; "; with `withAnswers`, each question with the answer it was given
    // ("...? answered No (--force answers Yes)").
    std::string messages(bool withAnswers = false) const;
};

// Runs kavbatch with `commandTail` (" info PHOTO.TIF") in the current DOS directory, with
// `input` on its standard input. The ParentBlock is made fresh before each run.
BatchReport runBatchProgram(BatchSession& session, const std::string& commandTail,
                            const std::string& input = "");

// The text screen's message as one line: its lines that are not blank, trimmed and joined
// by one space ("" when the screen is not in a text mode).
std::string textScreenMessage();

} // namespace kav::launcher
