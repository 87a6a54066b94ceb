// launcher/view_command.h — `kav view PICTURE`: one viewer run on one picture, with the
// screen preset for the mode number and the option line the environment would send.
#pragma once
#include <string>
#include <vector>

#include "launcher/chain.h"
#include "launcher/options.h"
#include "launcher/viewer_programs.h"

namespace kav::launcher {

// The option line for a picture whose DOS name is `dosName` ("PHOTO.TIF"): a normal view
// with the given settings, or the thumbnail run's fixed options.
std::string buildViewerRequest(const std::string& dosName, const ViewOptions& view);

// The folder where a headless view writes its logs: the folder of the --png file (none
// without one).
std::string viewOutputFolder(const ViewOptions& view);

// The exit code of a viewer that ended on an error, its message on the text screen.
constexpr int kViewerErrorExit = 10;

struct ViewerOutcome {
    int exitCode = 1;            // the viewer's; 1 when it crashed or did not start, 2 when
                                 // the picture has no installed viewer or the mode cannot be set
    std::string viewerMessage;   // after exit code 10: the text screen's message on one line
    std::string launcherMessage; // why the launcher did not run it or what became of it
};

// Runs the viewer of the picture `dosName` in the current DOS directory of a powered-on
// machine with the screen preset for the view and the view's option line.
ViewerOutcome runViewer(const LauncherOptions& options, const std::vector<ViewerProgram>& viewers,
                        const std::string& dosName, const ViewOptions& view, ChainControl* control);

// kav view: runViewer for the picture in C:\, the messages on standard error (the viewer's
// as "kav: PICTURE: MESSAGE"); returns the exit code.
int runView(const LauncherOptions& options, ChainControl* control);

} // namespace kav::launcher
