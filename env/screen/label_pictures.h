// env/screen/label_pictures.h — the label pictures of the 30 button records, in table
// order, in the label-picture format (data made by tools/make_labels.py).
#pragma once
#include <cstdint>

namespace kav {

extern const uint8_t* const labelPictures[30];

} // namespace kav
