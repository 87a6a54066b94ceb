// env/block.cpp — storage of kavenv's private ParentBlock copy.
#include "env/block.h"

namespace kav {

uint8_t parentCopy[kParentBlockSize];

} // namespace kav
