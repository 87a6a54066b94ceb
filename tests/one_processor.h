// tests/one_processor.h — runs the calling thread, and the programs it starts, on one
// processor while a OneProcessor lives, so that the code under test counts one usable
// processor (pc::processors::usable) and starts no helper threads.
#pragma once
#include <sched.h>

namespace test_support {

class OneProcessor {
  public:
    // On the first processor the thread may run on now.
    OneProcessor() {
        sched_getaffinity(0, sizeof saved, &saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof saved, &saved); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

  private:
    cpu_set_t saved;
};

} // namespace test_support
