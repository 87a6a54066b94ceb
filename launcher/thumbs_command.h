// launcher/thumbs_command.h — `kav thumbs`: the thumbnail of every picture of the targets
// that has none or whose thumbnail is older than the picture, made as New/Update Thumbnail
// makes it: the environment's checks and questions (kavbatch thumbcheck, the questions
// answered No unless --force), the picture's viewer with the thumbnail option line over
// the environment's 640x480 16-colour screen, and a lifted read-only attribute put back.
//
// The pictures are shared out among worker processes, each with a virtual PC of its own;
// the pictures of disk images all go to the first worker, so that one machine alone writes
// an image. Interrupted (SIGINT, SIGTERM, SIGHUP), the run hands out no more pictures and
// ends once the pictures under way are done; killed, it leaves at most a temporary file
// beside a picture, as every thumbnail takes its place only when complete.
#pragma once
#include <string>
#include <vector>

#include "launcher/batch_targets.h"
#include "launcher/options.h"

namespace kav::launcher {

int runThumbs(const LauncherOptions& options, std::vector<BatchTarget>& targets);

// The thumbnail's DOS name beside a picture ("PHOTO.TFT" for "PHOTO.TIF"); "" for a name
// without a picture extension.
std::string thumbnailNameFor(const std::string& dosName);

// "[#########...........]  90/200  31.5/s  0:03 left": the progress line of a terminal.
std::string progressLine(size_t done, size_t total, double seconds, size_t width);

} // namespace kav::launcher
