// common/retrace_wait.h — waits on the VGA's vertical retrace, read from input status 1.
// Every read polls the machine, so these waits also pace the programs in virtual time;
// each keeps the order of its reads, which decides where the time stands when it returns.
#pragma once

namespace kav {

bool inVerticalRetrace();
// Returns once a vertical retrace is under way (at once when one is).
void waitForRetrace();
// `count` times: a retrace begins and then ends.
void waitRetrace(int count);
// `count` times: the retrace under way, if any, ends and the next begins.
void waitRetraceStarts(int count);

} // namespace kav
