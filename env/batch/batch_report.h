// env/batch/batch_report.h — how the environment's own operations talk to the shell when
// kavbatch runs them: while `active` is set, a message box is not drawn and not waited
// for; its text goes to the launcher as a report line, an OK box counts as read and a
// question gets `answer` (No unless the command was given --force). The picture
// information rows are reported the same way instead of drawn.
//
// A report line is fields separated by tabs and ended by a newline, written to standard
// output, which the launcher reads once the program has ended:
//   box      TEXT                 an OK box or an error message
//   question TEXT ANSWER          a Yes/No question and the answer given (yes, no)
//   critical CODE TEXT            a critical DOS error, answered with Abort (the call fails)
//   row      INDEX POSITION TEXT  an information row (1 to 15) and its first or second
//                                 position (1, 2), as the screen would show it
//   label    INDEX TEXT           the label of an information row
//   result   WORDS...             what the command did, by command
// A text field is the box's text on one line: its line breaks and runs of blanks become
// one space, tabs and other control bytes a space, and it is trimmed.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kav::batch {

extern bool active;
extern uint8_t answer; // boxChoice for every question: 1 Yes, 2 No

// One report line from its fields.
void reportLine(std::initializer_list<std::string_view> fields);
// A stored text of a box as one line.
std::string oneLine(const char* text, size_t length);

void reportBox(const char* text, uint16_t length);
uint8_t reportQuestion(const char* text, uint16_t length);
void reportRow(uint16_t x, uint16_t y, const char* text, uint16_t length);

} // namespace kav::batch
