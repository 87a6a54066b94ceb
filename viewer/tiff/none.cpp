// viewer/tiff/none.cpp — uncompressed strips: the strip bytes are the rows.
#include "viewer/tiff/strip_decoder.h"

namespace viewer {

void decodeUncompressed() {
    while (fillInputBuffer()) {
        if (!putDecodedBytes(input.bytes, input.length))
            return;
    }
}

} // namespace viewer
