// viewer/jpeg/jpeg_upsample.h — bringing a subsampled component row to the picture's
// width and rows: the triangle filter, each output sample 3/4 of the nearer input sample
// and 1/4 of the next one on the other side (in each direction that is subsampled), with
// the edge samples repeated.
#pragma once
#include <cstdint>

namespace viewer::jpeg {

// One output row of `outputWidth` samples from the component rows `near` (the row the
// output row lies in) and `far` (the neighbouring row on the output row's side; `near`
// again at the top and bottom), `inputWidth` samples each. `horizontal` and `vertical`
// are the ratios 1 or 2; `far` is not read when `vertical` is 1.
void upsampleRow(const uint8_t* near, const uint8_t* far, uint32_t inputWidth, uint8_t* output,
                 uint32_t outputWidth, int horizontal, int vertical);

} // namespace viewer::jpeg
