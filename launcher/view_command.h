// launcher/view_command.h — `kav view PICTURE`: one viewer run on one picture, with the
// screen preset for the mode number and the option line the environment would send.
#pragma once
#include <string>

#include "launcher/chain.h"
#include "launcher/options.h"

namespace kav::launcher {

// The option line for a picture whose DOS name is `dosName` ("PHOTO.TIF"): a normal view
// with the given settings, or the thumbnail run's fixed options.
std::string buildViewerRequest(const std::string& dosName, const ViewOptions& view);

// The folder where a headless view writes its logs: the folder of the --png file (none
// without one).
std::string viewOutputFolder(const ViewOptions& view);

// Runs the picture's viewer on a powered-on machine; returns the viewer's exit code (1
// when it crashed, 2 when the picture has no installed viewer or the mode cannot be set).
int runView(const LauncherOptions& options, ChainControl* control);

} // namespace kav::launcher
