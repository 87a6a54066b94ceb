// The window front end under Xvfb: it starts, a key reaches the running program, F12 saves a
// screenshot, and closing the window ends the system.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "launcher/front_end/render.h"
#include "tests/launcher/kav_runner.h"

// Xlib last: its macros would otherwise clash with names in the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace kavtest;
using namespace std::chrono_literals;

namespace {

// A window manager of the least kind, for the fullscreen test: Xvfb has none, and a window
// goes fullscreen by asking the window manager (the _NET_WM_STATE message of the desktop
// standard). This one maps windows, grants their configure requests and carries out that
// message as a desktop's window manager does: the window covers the screen, and gets its
// old place back when it leaves fullscreen.
class LeastWindowManager {
  public:
    // Takes the screen's windows over (the fresh Xvfb has no other manager).
    void start(Display* x) {
        display_ = x;
        state_ = XInternAtom(x, "_NET_WM_STATE", False);
        fullscreen_ = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
        Window root = DefaultRootWindow(x);
        XSelectInput(x, root, SubstructureRedirectMask | SubstructureNotifyMask);
        Atom supported[] = {state_, fullscreen_};
        XChangeProperty(x, root, XInternAtom(x, "_NET_SUPPORTED", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(supported), 2);
        XSync(x, False);
    }
    // Handles what has come.
    void pump() {
        while (XPending(display_)) {
            XEvent event{};
            XNextEvent(display_, &event);
            if (event.type == MapRequest) {
                XMapWindow(display_, event.xmaprequest.window);
            } else if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent& request = event.xconfigurerequest;
                XWindowChanges changes{};
                changes.x = request.x;
                changes.y = request.y;
                changes.width = request.width;
                changes.height = request.height;
                changes.border_width = request.border_width;
                changes.sibling = request.above;
                changes.stack_mode = request.detail;
                XConfigureWindow(display_, request.window, unsigned(request.value_mask), &changes);
            } else if (event.type == ClientMessage && event.xclient.message_type == state_ &&
                       (Atom(event.xclient.data.l[1]) == fullscreen_ ||
                        Atom(event.xclient.data.l[2]) == fullscreen_)) {
                Window window = event.xclient.window;
                long action = event.xclient.data.l[0]; // 0 remove, 1 add, 2 toggle
                bool on = action == 1 || (action == 2 && !saved_.count(window));
                setFullscreen(window, on);
            }
        }
        XFlush(display_);
    }

  private:
    void setFullscreen(Window window, bool on) {
        if (on && !saved_.count(window)) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, window, &attributes))
                return;
            saved_[window] = {short(attributes.x), short(attributes.y),
                              static_cast<unsigned short>(attributes.width),
                              static_cast<unsigned short>(attributes.height)};
            Screen* screen = DefaultScreenOfDisplay(display_);
            XMoveResizeWindow(display_, window, 0, 0, unsigned(WidthOfScreen(screen)),
                              unsigned(HeightOfScreen(screen)));
            XChangeProperty(display_, window, state_, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&fullscreen_), 1);
        } else if (!on && saved_.count(window)) {
            XRectangle old = saved_[window];
            saved_.erase(window);
            XMoveResizeWindow(display_, window, old.x, old.y, old.width, old.height);
            XChangeProperty(display_, window, state_, XA_ATOM, 32, PropModeReplace, nullptr, 0);
        }
    }

    Display* display_ = nullptr;
    Atom state_ = 0, fullscreen_ = 0;
    std::map<Window, XRectangle> saved_; // the place of each window in fullscreen
};

// The manager of the test that runs one; the waits keep it answering.
LeastWindowManager* windowManager = nullptr;

// Calls `done` every 20 ms until it holds or the time is up.
template <typename Condition> bool waitFor(Condition done, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (windowManager)
            windowManager->pump();
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

bool haveXvfb() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// Xvfb with a screen of `screen` (WIDTHxHEIGHTxDEPTH) on a display number it chooses
// itself; the number comes back through a pipe.
pid_t startXvfb(std::string& display, const std::string& screen) {
    int report[2];
    if (pipe(report) != 0)
        return -1;
    pid_t server = fork();
    if (server == 0) {
        close(report[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL); // the server ends with the test, however it ends
        std::string fd = std::to_string(report[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(report[1]);
    // The number ends with a newline; it may come in more than one piece.
    std::string number;
    char piece[16];
    while (number.find('\n') == std::string::npos) {
        ssize_t got = read(report[0], piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        number.append(piece, size_t(got));
    }
    close(report[0]);
    if (number.find('\n') == std::string::npos) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        return -1;
    }
    display = ":" + number.substr(0, number.find('\n'));
    return server;
}

// Xvfb and a connection to it. On a busy machine a server now and then fails to report its
// display number or to take the first connection; a fresh server is then tried, three times
// at most.
pid_t startXvfbAndConnect(std::string& name, Display*& display, const std::string& screen) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        pid_t server = startXvfb(name, screen);
        if (server <= 0)
            continue;
        display = XOpenDisplay(name.c_str());
        if (display)
            return server;
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    }
    return -1;
}

// A request to a window that has just gone is not worth ending the test for.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The viewable top-level window with the title.
Window findWindow(Display* x, const char* title) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(x, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(x, children[i], &name) && name) {
                if (std::strcmp(name, title) == 0 &&
                    XGetWindowAttributes(x, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        XFree(children);
    }
    return found;
}

// A press and a release, each with a time of its own as a hand's would have: a release and
// the next press of the key at the same time are taken for the key's auto-repeat.
void sendKey(Display* x, Window window, KeySym symbol) {
    static Time time = 1000;
    XKeyEvent event{};
    event.display = x;
    event.window = window;
    event.root = DefaultRootWindow(x);
    event.subwindow = 0;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(x, symbol);
    event.type = KeyPress;
    event.time = time += 100;
    XSendEvent(x, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
    event.type = KeyRelease;
    event.time = time += 100;
    XSendEvent(x, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    XFlush(x);
}

// The pointer to (x, y) in the window, then the left button down (or, with `release`,
// up again).
void sendButton(Display* x, Window window, int pointerX, int pointerY, bool release) {
    XEvent enter{};
    enter.xcrossing.type = EnterNotify;
    enter.xcrossing.display = x;
    enter.xcrossing.window = window;
    enter.xcrossing.root = DefaultRootWindow(x);
    enter.xcrossing.x = pointerX;
    enter.xcrossing.y = pointerY;
    enter.xcrossing.mode = NotifyNormal;
    enter.xcrossing.detail = NotifyAncestor;
    enter.xcrossing.same_screen = True;
    XSendEvent(x, window, True, EnterWindowMask, &enter);
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = x;
    event.xmotion.window = window;
    event.xmotion.root = DefaultRootWindow(x);
    event.xmotion.x = pointerX;
    event.xmotion.y = pointerY;
    event.xmotion.same_screen = True;
    XSendEvent(x, window, True, PointerMotionMask, &event);
    XEvent button{};
    button.xbutton.type = ButtonPress;
    button.xbutton.display = x;
    button.xbutton.window = window;
    button.xbutton.root = DefaultRootWindow(x);
    button.xbutton.x = pointerX;
    button.xbutton.y = pointerY;
    button.xbutton.button = Button1;
    button.xbutton.same_screen = True;
    if (release) {
        button.xbutton.type = ButtonRelease;
        button.xbutton.state = Button1Mask;
    }
    XSendEvent(x, window, True, release ? ButtonReleaseMask : ButtonPressMask, &button);
    XFlush(x);
}

// The window's size, 0 by 0 when it has gone.
std::pair<int, int> windowSize(Display* x, Window window) {
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(x, window, &attributes))
        return {0, 0};
    return {attributes.width, attributes.height};
}

// The colour of the pixel at (x, y) in the window as 0xRRGGBB on a 24-bit screen; -1 when
// it cannot be read.
long pixelAt(Display* x, Window window, int pixelX, int pixelY) {
    XImage* image = XGetImage(x, window, pixelX, pixelY, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    long pixel = long(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

void closeWindow(Display* x, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
}

class WindowTest : public KavFixture {
  protected:
    void TearDown() override {
        windowManager = nullptr;
        if (display)
            XCloseDisplay(display);
        if (kav > 0) {
            kill(kav, SIGKILL);
            waitpid(kav, nullptr, 0);
        }
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        KavFixture::TearDown();
    }
    // Xvfb, then kav in a window on it with the stand-in as kavenv, `environment` set and
    // `extra` among its options; its standard error goes to the file `errors` when one is
    // named. Returns the window once the program runs (kav opens its window before it
    // starts the chain, so the window is then the final one; one found earlier may still be
    // replaced while SDL sets up).
    Window startKavWindow(const std::vector<std::pair<std::string, std::string>>& environment,
                          const fs::path& errors = {}, const std::vector<std::string>& extra = {},
                          const std::string& screen = "1024x768x24", bool managed = false) {
        std::string name;
        server = startXvfbAndConnect(name, display, screen);
        if (server <= 0) {
            ADD_FAILURE() << "Xvfb did not start";
            return 0;
        }
        if (managed) {
            manager.start(display);
            windowManager = &manager;
        }
        kav = fork();
        if (kav == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", name.c_str(), 1);
            unsetenv("SDL_AUDIODRIVER");
            for (const auto& [variable, value] : environment)
                setenv(variable.c_str(), value.c_str(), 1);
            setenv("KAV_STAND_IN", (root / "plan").c_str(), 1);
            if (!errors.empty())
                freopen(errors.c_str(), "w", stderr);
            std::vector<std::string> arguments = {
                "kav",     "--program=kavenv=" + binary("kav_stand_in"),
                "--out",   (root / "out").string(),
                "--scale", "1"};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            arguments.push_back((root / "c").string());
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(binary("kav").c_str(), argv.data());
            _exit(127);
        }
        XSetErrorHandler(ignoreXError);
        Window window = 0;
        if (!waitFor([&] { return !record().empty(); }, 10s))
            ADD_FAILURE() << "the program did not start";
        else if (!waitFor([&] { return (window = findWindow(display, "KAV")) != 0; }, 10s))
            ADD_FAILURE() << "no window titled KAV";
        return window;
    }

    // Closes the window and waits until kav ended; its exit status, or -1.
    int closeAndWait(Window window) {
        closeWindow(display, window);
        int status = 0;
        if (!waitFor([&] { return waitpid(kav, &status, WNOHANG) == kav; }, 10s))
            return -1;
        kav = -1;
        return status;
    }

    pid_t server = -1, kav = -1;
    Display* display = nullptr;
    LeastWindowManager manager;
};

TEST_F(WindowTest, StartsTakesAKeySavesAScreenshotAndEndsWhenClosed) {
    if (!haveXvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    plan("1 key\n1 click\n1 key\n");
    Window window = startKavWindow({{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_NE(window, Window(0));

    sendKey(display, window, XK_a);
    ASSERT_TRUE(waitFor(
        [&] {
            auto lines = record();
            return lines.size() >= 2 && lines[1] == "key=1E61";
        },
        10s))
        << "the key did not reach the program";

    fs::path screenshot = root / "out" / "kav-screenshot-1.png";
    fs::create_directories(root / "out");
    sendKey(display, window, XK_F12);
    ASSERT_TRUE(waitFor([&] { return fs::exists(screenshot); }, 10s)) << "no screenshot";
    pc::Image image;
    ASSERT_TRUE(waitFor([&] { return pc::readPng(screenshot.string(), image); }, 5s));
    EXPECT_GT(image.width, 0);
    EXPECT_EQ(record().size(), 2u); // F12 is the window's own key: the program never saw it

    // The middle of the 640x480 window is the middle of the mouse range, which after a
    // reset in a text mode is 640 by 200.
    sendButton(display, window, 320, 240, false);
    ASSERT_TRUE(waitFor(
        [&] {
            auto lines = record();
            return lines.size() >= 3 && lines[2].rfind("click=", 0) == 0;
        },
        10s))
        << "the click did not reach the program";
    EXPECT_EQ(record()[2], "click=320,99,1");
    sendButton(display, window, 320, 240, true);

    int status = closeAndWait(window);
    ASSERT_NE(status, -1) << "closing the window did not end the system";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1); // ended, but not by a confirmed Quit
}

// A press and its release that reach the window together, as a tap or a synthetic click
// does, still reach the program as a press.
TEST_F(WindowTest, AnInstantClickReachesTheProgram) {
    if (!haveXvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    plan("1 key\n1 click\n1 click\n");
    Window window = startKavWindow({{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_NE(window, Window(0));
    // A key first: once it has arrived the window takes input, so a click that goes missing
    // afterwards was lost by the front end, not sent while the window was still being set up.
    sendKey(display, window, XK_a);
    ASSERT_TRUE(waitFor([&] { return record().size() >= 2; }, 10s))
        << "the key did not reach the program";
    for (size_t click = 1; click <= 2; ++click) {
        sendButton(display, window, 320, 240, false);
        sendButton(display, window, 320, 240, true);
        ASSERT_TRUE(waitFor([&] { return record().size() >= 2 + click; }, 10s))
            << "click " << click << " did not reach the program";
        EXPECT_EQ(record()[1 + click], "click=320,99,1");
    }
    EXPECT_NE(closeAndWait(window), -1);
}

// F11 switches between the window and fullscreen, and --fullscreen starts in fullscreen.
// In fullscreen the 640x480 picture is shown at twice its size where that fits, with black
// bars around it. The running program never sees F11.
TEST_F(WindowTest, F11AndTheFullscreenOptionSwitchFullscreenAndTheProgramNeverSeesF11) {
    if (!haveXvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    // Mode 12h (640x480) with a blue background, then a key.
    plan("1 mode 12\n1 backdrop\n1 key\n");
    constexpr long kBlue = 0x0000FF, kBlack = 0;
    Window window =
        startKavWindow({{"SDL_AUDIODRIVER", "dummy"}}, {}, {"--fullscreen"}, "1400x1050x24", true);
    ASSERT_NE(window, Window(0));
    auto current = [&] { return window = findWindow(display, "KAV"); };
    auto sizeIs = [&](int width, int height) {
        return waitFor(
            [&] {
                return windowSize(display, current()) == std::pair{width, height};
            },
            10s);
    };
    ASSERT_TRUE(sizeIs(1400, 1050)) << "--fullscreen did not cover the screen";
    // 1280x960 at (60, 45).
    ASSERT_TRUE(waitFor([&] { return pixelAt(display, current(), 700, 525) == kBlue; }, 10s))
        << "the picture was not drawn: " << std::hex << pixelAt(display, window, 700, 525);
    const struct {
        int x, y;
        long colour;
    } samples[] = {
        {60, 45, kBlue},   {1339, 1004, kBlue}, {59, 525, kBlack}, {1340, 525, kBlack},
        {700, 44, kBlack}, {700, 1005, kBlack}, {0, 0, kBlack},    {1399, 1049, kBlack},
    };
    // The frames drawn while the window grew may show it otherwise for a moment.
    auto allSamplesHold = [&] {
        for (const auto& sample : samples)
            if (pixelAt(display, window, sample.x, sample.y) != sample.colour)
                return false;
        return true;
    };
    if (!waitFor(allSamplesHold, 5s)) {
        for (const auto& sample : samples)
            EXPECT_EQ(pixelAt(display, window, sample.x, sample.y), sample.colour)
                << "at " << sample.x << "," << sample.y;
    }

    sendKey(display, window, XK_F11);
    ASSERT_TRUE(sizeIs(640, 480)) << "F11 did not leave fullscreen";
    EXPECT_TRUE(waitFor([&] { return pixelAt(display, current(), 0, 0) == kBlue; }, 10s))
        << "the picture does not fill the window again";
    sendKey(display, window, XK_F11);
    ASSERT_TRUE(sizeIs(1400, 1050)) << "F11 did not return to fullscreen";

    // The program's first key is the one after the two F11 presses.
    sendKey(display, window, XK_a);
    ASSERT_TRUE(waitFor([&] { return record().size() >= 2; }, 10s))
        << "the key did not reach the program";
    EXPECT_EQ(record()[1], "key=1E61");
    EXPECT_NE(closeAndWait(window), -1);
}

// Without a sound device the audio libraries would fill the terminal with their errors;
// the window runs silently with at most one line of its own saying so.
TEST_F(WindowTest, WithoutASoundDeviceTheWindowSaysSoInOneLine) {
    if (!haveXvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    plan("1 key\n");
    const fs::path errors = root / "errors";
    // The ALSA driver on a device that no machine has.
    Window window =
        startKavWindow({{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "kav_no_such_pcm"}}, errors);
    ASSERT_NE(window, Window(0));
    ASSERT_NE(closeAndWait(window), -1);
    int soundLines = 0;
    for (const std::string& line : readLines(errors)) {
        EXPECT_EQ(line.rfind("kav: ", 0), 0u) << "not kav's own line: " << line;
        soundLines += line.find("sound") != std::string::npos;
    }
    EXPECT_LE(soundLines, 1);
}

} // namespace
