// viewer/jpeg/jpeg_markers.h — the marker segments: start of image, the frame header with
// its refusals, quantization and Huffman tables, the restart interval, the JFIF and Adobe
// markers, the scan header, and the segments between the scans.
#pragma once
#include <cstdint>

namespace viewer::jpeg {

// The zigzag order: natural index of the k-th coefficient of the data.
extern const uint8_t zigzagToNatural[64];

// From the start of the file up to the first scan header.
void readHeaderSegments();
// After a scan: reads the segments from `marker` (0 when the next marker is still to be
// found) up to the next scan header (true) or the end of the picture (false). A broken
// segment there ends the picture as damaged.
bool readSegmentsToNextScan(uint8_t marker);

} // namespace viewer::jpeg
