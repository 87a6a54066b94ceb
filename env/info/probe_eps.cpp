// env/info/probe_eps.cpp — probeEps: the preview header of an EPS file and the probe of
// its TIFF preview, whose offsets count from the preview's start.
#include "env/info/header_probes.h"
#include "env/info/probe_common.h"
#include "env/info/probe_file.h"

namespace kav {

namespace {
constexpr uint16_t kPreviewHeaderEnd = 24; // the TIFF preview's offset is at bytes 20 to 23
}

void probeEps() {
    probe::ProbeScope scope;
    probe::rebuildName("eps");
    if (!probe::openFile() || !probe::readBuffer(kProbeBufferSize))
        return;
    if (probeBytesRead < 2 || probeBuffer[0] != 0xC5 || probeBuffer[1] != 0xD0) {
        probe::drawNotA("EPS");
        return;
    }
    if (probeBytesRead < kPreviewHeaderEnd)
        return;
    uint32_t preview = uint32_t(probeBuffer[20] | probeBuffer[21] << 8 | probeBuffer[22] << 16) |
                       uint32_t(probeBuffer[23]) << 24;
    uint16_t done = 0;
    if (!probe::readAt(preview, probeBuffer, kProbeBufferSize, done))
        return;
    probeBytesRead = done;
    embeddedTiffOffset = preview;
    probe::probeTiffData();
}

} // namespace kav
