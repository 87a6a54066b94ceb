// launcher/window.cpp — the SDL2 window over the running system.
#include "launcher/window.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "launcher/front_end/render.h"
#include "launcher/key_map.h"
#include "launcher/picture_place.h"
#include "launcher/screen_watch.h"
#include "pc/hardware/ports.h"
#include "pc/hardware/speaker.h"
#include "pc/machine.h"

namespace kav::launcher {

namespace {

constexpr int kAudioRate = 44100;

pc::HostEvent hostEvent(uint8_t kind, uint16_t value, uint16_t x = 0, uint16_t y = 0) {
    pc::HostEvent event{};
    event.kind = kind;
    event.value = value;
    event.x = x;
    event.y = y;
    return event;
}

// A full queue drops the event: the program is not reading.
void pushHostEvent(uint8_t kind, uint16_t value) {
    pc::postHostEvent(hostEvent(kind, value));
}

// The speaker: a square wave at the PIT channel 2 frequency while it sounds.
void speakerCallback(void* data, Uint8* stream, int length) {
    double& phase = *static_cast<double*>(data);
    uint16_t divisor = 0;
    bool on = pc::speakerTone(divisor);
    double frequency = double(pc::port::kTimerHertz) / (divisor == 0 ? 65536 : divisor);
    int16_t* samples = reinterpret_cast<int16_t*>(stream);
    int count = length / int(sizeof(int16_t));
    for (int i = 0; i < count; ++i) {
        if (!on || frequency > kAudioRate / 2) {
            samples[i] = 0;
            continue;
        }
        phase += frequency / kAudioRate;
        phase -= std::floor(phase);
        samples[i] = phase < 0.5 ? 6000 : -6000;
    }
}

// The sound device for the speaker, or 0 when there is none: the window then runs silently
// and says so in one line. The audio libraries under SDL report a missing sound card on
// standard error, a screenful of lines, so it is closed while they look for one.
SDL_AudioDeviceID openSpeaker(double& phase) {
    std::fflush(stderr);
    int savedError = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (savedError >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    if (null >= 0)
        close(null);
    SDL_AudioDeviceID audio = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec wanted{}, got{};
        wanted.freq = kAudioRate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = 512;
        wanted.callback = speakerCallback;
        wanted.userdata = &phase;
        audio = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    }
    std::string error = audio ? "" : SDL_GetError();
    std::fflush(stderr);
    if (savedError >= 0) {
        dup2(savedError, STDERR_FILENO);
        close(savedError);
    }
    if (!audio) {
        std::cerr << "kav: no sound" << (error.empty() ? "" : " (" + error + ")") << "\n";
        return 0;
    }
    SDL_PauseAudioDevice(audio, 0);
    return audio;
}

SDL_Rect toRect(const PicturePlace& place) {
    return {place.x, place.y, place.width, place.height};
}

std::string nextScreenshotName(const std::string& folder) {
    for (int number = 1;; ++number) {
        std::string name = folder + "/kav-screenshot-" + std::to_string(number) + ".png";
        if (!std::filesystem::exists(name))
            return name;
    }
}

// Window coordinates to the mouse driver's range.
void mouseToMachine(const SDL_Rect& picture, int x, int y, uint16_t& machineX, uint16_t& machineY) {
    const pc::MouseDevice& mouse = pc::machine().input.mouse;
    int spanX = mouse.maxX >= mouse.minX ? mouse.maxX - mouse.minX : 639;
    int spanY = mouse.maxY >= mouse.minY ? mouse.maxY - mouse.minY : 479;
    int relativeX = std::clamp(x - picture.x, 0, std::max(picture.w - 1, 0));
    int relativeY = std::clamp(y - picture.y, 0, std::max(picture.h - 1, 0));
    machineX = uint16_t(mouse.minX + (picture.w > 1 ? relativeX * spanX / (picture.w - 1) : 0));
    machineY = uint16_t(mouse.minY + (picture.h > 1 ? relativeY * spanY / (picture.h - 1) : 0));
}

// The machine's button bit of an SDL button (0 for the middle and other buttons).
uint16_t mouseButtonOf(uint8_t button) {
    return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : 0;
}

// The pointer's events on their way to the machine. A press stays down until the program
// has seen it: a press and its release that reach the window together (a touchpad tap, a
// synthetic click) would otherwise both be taken at one poll of the program, which would
// then never see the button down. So once a press is posted, the pointer's later events
// wait until the program took the press and a whole BIOS tick passed (a script's click
// holds its button for a tick); they follow in their order, each press holding the rest
// again. Presses keep their timing, so double clicks do too.
class PointerEvents {
  public:
    void post(const pc::HostEvent& event) {
        held_.push_back(event);
        release();
    }
    // Posts what waited once the press it waited for was seen.
    void release() {
        const pc::Machine& machine = pc::machine();
        while (!held_.empty()) {
            if (holding_) {
                uint32_t head = machine.input.hostHead.load(std::memory_order_acquire);
                if (!pressTaken_ && int32_t(head - pressSlot_) > 0) {
                    pressTaken_ = true;
                    pressTakenTick_ = machine.clock.ticksSincePowerOn;
                }
                // The tick count moving twice is a whole tick at the least.
                if (!pressTaken_ || machine.clock.ticksSincePowerOn < pressTakenTick_ + 2)
                    return;
                holding_ = false;
            }
            pc::HostEvent event = held_.front();
            held_.pop_front();
            uint32_t slot = machine.input.hostTail.load(std::memory_order_relaxed);
            pc::postHostEvent(event); // a full queue drops the event: the program is not reading
            if (event.kind == pc::HostMouseButtons && (event.value & ~buttons_)) {
                holding_ = true;
                pressTaken_ = false;
                pressSlot_ = slot;
            }
            if (event.kind == pc::HostMouseButtons)
                buttons_ = event.value;
        }
    }

  private:
    std::deque<pc::HostEvent> held_;
    uint16_t buttons_ = 0; // as last posted
    bool holding_ = false, pressTaken_ = false;
    uint32_t pressSlot_ = 0; // the press's place in the machine's queue
    uint64_t pressTakenTick_ = 0;
};

} // namespace

int runWindow(const LauncherOptions& options, const std::function<int(ChainControl&)>& system) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::cerr << "kav: cannot open a window: " << SDL_GetError() << "\n";
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("KAV", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * options.scale,
                         480 * options.scale, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::cerr << "kav: cannot open a window: " << SDL_GetError() << "\n";
        SDL_Quit();
        return 1;
    }
    SDL_ShowCursor(SDL_DISABLE);

    double phase = 0;
    SDL_AudioDeviceID audio = openSpeaker(phase);

    ChainControl control;
    std::atomic<bool> finished{false};
    int exitCode = 1;
    std::thread runner([&] {
        exitCode = system(control);
        finished = true;
    });

    std::string screenshotFolder = options.outDir.empty() ? "." : options.outDir;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    PointerEvents pointer;
    uint16_t buttons = 0;
    uint8_t lastShiftFlags = 0xFF;
    bool fullscreen = false;
    // The window is drawn again only when the screen changed or the window did (its size,
    // fullscreen, uncovered): an idle system costs next to nothing.
    ScreenWatch screen;
    bool windowChanged = true;
    // Looks at the screen every 15 ms while anything happens, every 100 ms once nothing
    // did for a second (a large direct-colour screen costs a little to compare); an input
    // event brings the quick looks back at once.
    int quietLooks = 0;
    constexpr int kQuietLooks = 66;
    // F11 and --fullscreen: the desktop's size, without changing the display's mode.
    auto setFullscreen = [&](bool on) {
        if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
            fullscreen = on;
            windowChanged = true;
        } else
            std::cerr << "kav: cannot switch to " << (on ? "fullscreen" : "the window") << ": "
                      << SDL_GetError() << "\n";
    };
    if (options.fullscreen)
        setFullscreen(true);
    while (!finished) {
        SDL_Event event;
        // The picture's place in output pixels (drawing) and in window units (the pointer),
        // which differ on a display that scales windows. In fullscreen it keeps the pixels
        // of the mode last shown whole where it can.
        int outputWidth = 0, outputHeight = 0, width = 0, height = 0;
        auto picturePlace = [&] {
            SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
            return toRect(fullscreen && texture ? fullscreenPlace(outputWidth, outputHeight,
                                                                  textureWidth, textureHeight)
                                                : fittedPlace(outputWidth, outputHeight));
        };
        SDL_Rect picture = picturePlace();
        SDL_GetWindowSize(window, &width, &height);
        SDL_Rect pointerArea = picture;
        if (outputWidth > 0 && outputHeight > 0 && (width != outputWidth || height != outputHeight))
            pointerArea = {picture.x * width / outputWidth, picture.y * height / outputHeight,
                           picture.w * width / outputWidth, picture.h * height / outputHeight};
        while (SDL_WaitEventTimeout(&event, quietLooks < kQuietLooks ? 15 : 100)) {
            quietLooks = 0;
            if (event.type == SDL_QUIT && !control.stop) {
                control.stop = true;
                pushHostEvent(pc::HostQuit, 0);
            } else if (event.type == SDL_WINDOWEVENT) {
                windowChanged = true;
            } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
                uint16_t modifiers = uint16_t(event.key.keysym.mod);
                uint8_t flags = biosShiftFlags(modifiers);
                if (flags != lastShiftFlags) {
                    pushHostEvent(pc::HostShiftFlags, flags);
                    lastShiftFlags = flags;
                }
                // F11 and F12 are the window's own keys, in every shift state: no program
                // of the system gives them a meaning, so the program never sees them.
                uint16_t key = 0;
                SDL_Scancode scancode = event.key.keysym.scancode;
                bool down = event.type == SDL_KEYDOWN;
                if (scancode == SDL_SCANCODE_F11) {
                    if (down && !event.key.repeat)
                        setFullscreen(!fullscreen);
                } else if (scancode == SDL_SCANCODE_F12) {
                    if (down) {
                        std::string name = nextScreenshotName(screenshotFolder);
                        if (pc::writePng(name, pc::renderForPng(pc::machine())))
                            std::cerr << "kav: screenshot " << name << "\n";
                    }
                } else if (down && biosKeyFor(scancode, modifiers, key)) {
                    pushHostEvent(pc::HostKey, key);
                }
            } else if (event.type == SDL_MOUSEMOTION) {
                uint16_t x = 0, y = 0;
                mouseToMachine(pointerArea, event.motion.x, event.motion.y, x, y);
                pointer.post(hostEvent(pc::HostMouseMove, 0, x, y));
            } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
                // The event's own button, not the state SDL has now: with a press and its
                // release in one batch, the state shows neither.
                uint16_t bit = mouseButtonOf(event.button.button);
                uint16_t now = event.type == SDL_MOUSEBUTTONDOWN ? uint16_t(buttons | bit)
                                                                 : uint16_t(buttons & ~bit);
                if (now != buttons) {
                    uint16_t x = 0, y = 0;
                    mouseToMachine(pointerArea, event.button.x, event.button.y, x, y);
                    pointer.post(hostEvent(pc::HostMouseButtons, now, x, y));
                    buttons = now;
                }
            }
            if (finished)
                break;
        }
        pointer.release();

        const bool screenChanged = screen.changed(pc::machine());
        quietLooks = screenChanged ? 0 : std::min(quietLooks + 1, kQuietLooks);
        if (!screenChanged && !windowChanged)
            continue;
        windowChanged = false;
        if (screenChanged) {
            pc::Image image = pc::render(pc::machine());
            if (image.width <= 0 || image.height <= 0)
                continue;
            if (!texture || image.width != textureWidth || image.height != textureHeight) {
                if (texture)
                    SDL_DestroyTexture(texture);
                texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24,
                                            SDL_TEXTUREACCESS_STREAMING, image.width, image.height);
                textureWidth = image.width;
                textureHeight = image.height;
            }
            if (texture)
                SDL_UpdateTexture(texture, nullptr, image.rgb.data(), image.width * 3);
        }
        picture = picturePlace(); // for this image, at the window's size of the moment
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (texture)
            SDL_RenderCopy(renderer, texture, nullptr, &picture);
        SDL_RenderPresent(renderer);
    }
    runner.join();
    if (audio)
        SDL_CloseAudioDevice(audio);
    if (texture)
        SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return exitCode;
}

} // namespace kav::launcher
