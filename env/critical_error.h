// env/critical_error.h — the DOS critical-error handler (interrupt 24h): the box with the
// extended error's code, class and suggested action in the program's words, the alarm,
// and the buttons that decide between failing the call (Abort), retrying and ending.
#pragma once
#include <cstdint>

namespace kav {

// Set to 1 by the handler when the user chose Abort; every DOS caller treats its call as
// failed when DOS reports an error or this flag is 1, and clears it.
extern uint8_t criticalErrorFlag;

void installCriticalErrorHandler();

// The program's texts for an extended error code (0 to 90), class (0 to 13) and suggested
// action (0 to 9); larger values give the last entry.
const char* errorCodeText(uint16_t code);
const char* errorClassText(uint8_t errorClass);
const char* errorActionText(uint8_t action);

} // namespace kav
