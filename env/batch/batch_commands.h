// env/batch/batch_commands.h — kavbatch, the environment's operations for the shell: the
// launcher starts it like kavenv (the same ParentBlock behind "KAV", in the DOS current
// directory of the file it works on) with a command in its command tail:
//
//   info NAME               the Picture Info rows of NAME as the probes find them: a label
//                           line and the row lines for rows 1 to 10, then
//                           "result picture" or "result not-a-picture"
//   thumbcheck [/force] NAME
//                           the checks and questions of New/Update Thumbnail for NAME,
//                           up to the hand-over: "result ready LIFTED ATTRIBUTES" (LIFTED
//                           1 when a read-only thumbnail was made writable; ATTRIBUTES
//                           its attributes to put back) or "result refused"
//   thumbdone NAME ATTRIBUTES
//                           puts a lifted thumbnail's attributes back, as the environment
//                           does after the run
//   describe [/force] NAME, describeset [/force] NAME
//                           NAME's description read, or written from standard input
//                           (batch_description.h)
//   secure [/force] NAME, restore [/force] NAME
//                           Image Security on NAME with the password from standard input
//                           (batch_security.h)
//
// NAME is a DOS name in the current directory ("PHOTO.TIF"). /force answers every
// question Yes; without it every question is answered No. What the program meets comes
// back as the report lines of batch_report.h on standard output. Exit code: 0 when the
// command did its work, 1 when it refused or the file is not a picture, 2 for a command
// it does not know or a start without the launcher's block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kav::batch {

// The whole run: reads the command tail, does the command, ends the program.
[[noreturn]] void runBatchProgram();

// The words of a command tail, split at blanks.
std::vector<std::string> tailWords(const std::string& tail);

// The exit codes of kavbatch.
constexpr uint8_t kDone = 0, kRefused = 1, kUsage = 2;
// Ends the program with `code`.
[[noreturn]] void finish(uint8_t code);

// A one-entry list holding NAME, selected, as the scan would list it. False (its box
// reported) when there is no such file.
bool selectFile(const std::string& name);

} // namespace kav::batch
