// pc/hardware/processors.h — how many of the host's processors this process may run on.
#pragma once

namespace pc::processors {

// The processors in the process's CPU affinity (`taskset -c 0` gives 1), at least 1. Helper
// threads are worth starting only when this is more than one: on a single processor they
// would take turns with the thread they help and add their start and their buffers to its
// work.
unsigned usable();

} // namespace pc::processors
