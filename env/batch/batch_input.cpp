// env/batch/batch_input.cpp — reading kavbatch's standard input.
#include "env/batch/batch_input.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kav::batch {

bool readBatchInput(uint8_t* into, size_t capacity, size_t& size) {
    size = 0;
    for (;;) {
        uint8_t byte = 0;
        // Once the buffer is full the next byte goes to a spare. With a capacity of 10, end of
        // input at that point is success with size 10, while an eleventh byte is a failure.
        uint8_t* target = size < capacity ? into + size : &byte;
        ssize_t got = read(STDIN_FILENO, target, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            return true;
        if (got < 0 || size >= capacity) {
            // explicit_bzero, because a plain memset before returning could be optimised away.
            explicit_bzero(into, capacity);
            explicit_bzero(&byte, 1);
            size = 0;
            return false;
        }
        ++size;
    }
}

} // namespace kav::batch
