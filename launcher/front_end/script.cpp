// launcher/front_end/script.cpp — headless input scripts: parsing a script file into the machine's
// script slots, and delivering its steps at the running program's polls.
//
// Delivery is paced like a person at the keyboard: an input step is taken only once the
// program has taken the previous key out of the BIOS buffer and a short pause has
// passed since then (and since the previous step); keys and shots also wait until the
// program looks for a key again. A wait step starts as soon as the step before it was
// taken. Pauses are counted in BIOS ticks, so the timing that programs measure
// with their tick counters (double clicks) is exact. A script that has run out while the program
// keeps polling ends the run after a grace period: a last screenshot, the failure flag, exit
// code 1.
#include "launcher/front_end/script.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "launcher/front_end/render.h"
#include "pc/bios/key_codes.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/mouse.h"
#include "pc/dos/drive_mounts.h"
#include "pc/hardware/clock.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"

namespace pc::script {

namespace {

constexpr uint32_t kStepPauseTicks = 2;        // between input steps
constexpr uint32_t kButtonHoldTicks = 1;       // press to release within a click
constexpr uint32_t kDoubleClickTicks = 3;      // first press to second press
constexpr uint64_t kGraceMicros = 30000000;    // a run-out script waits this long
constexpr uint64_t kWaitingFallbackTicks = 18; // a key for a program that does not ask

enum WaitUnit : uint32_t { Ticks = 0, Milliseconds = 1, Seconds = 2, Frames = 3 };

uint64_t ticksNow() {
    return machine().clock.ticksSincePowerOn;
}

bool parseNumber(const std::string& word, uint32_t limit, uint32_t& value) {
    if (word.empty() || word.size() > 9)
        return false;
    for (char c : word)
        if (!std::isdigit(uint8_t(c)))
            return false;
    value = uint32_t(std::stoul(word));
    return value <= limit;
}

bool parseButton(const std::string& word, uint32_t& button) {
    if (word == "left")
        button = 1;
    else if (word == "right")
        button = 2;
    else
        return false;
    return true;
}

bool copyText(ScriptStep& step, const std::string& text) {
    if (text.size() >= sizeof step.text)
        return false;
    std::memcpy(step.text, text.c_str(), text.size() + 1);
    return true;
}

// Parses one line (without its comment) into `step`; an empty line gives kind 0.
bool parseLine(const std::string& line, ScriptStep& step, std::string& error) {
    std::istringstream in(line);
    std::string verb;
    std::vector<std::string> words;
    in >> verb;
    for (std::string word; in >> word;)
        words.push_back(word);
    step = ScriptStep{};
    if (verb.empty())
        return true;
    auto expect = [&](size_t count) {
        if (words.size() == count)
            return true;
        error =
            "'" + verb + "' takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s");
        return false;
    };
    auto position = [&](StepKind kind) {
        if (!expect(2))
            return false;
        step.kind = kind;
        if (!parseNumber(words[0], 0xFFFF, step.a) || !parseNumber(words[1], 0xFFFF, step.b)) {
            error = "bad position '" + words[0] + " " + words[1] + "'";
            return false;
        }
        return true;
    };
    if (verb == "key") {
        if (!expect(1))
            return false;
        uint16_t code = 0;
        if (!keyboard::keyCode(words[0], 0, code)) {
            error = "unknown key '" + words[0] + "'";
            return false;
        }
        step.kind = StepKey;
        return copyText(step, words[0]);
    }
    if (verb == "type") {
        size_t first = line.find('"'), last = line.rfind('"');
        if (first == std::string::npos || last == first) {
            error = "'type' takes a text in double quotes";
            return false;
        }
        std::string text = line.substr(first + 1, last - first - 1);
        for (char c : text) {
            uint16_t code = 0;
            if (!keyboard::characterKey(c, code)) {
                error = "cannot type the character '" + std::string(1, c) + "'";
                return false;
            }
        }
        step.kind = StepType;
        if (!copyText(step, text)) {
            error = "text too long";
            return false;
        }
        return true;
    }
    if (verb == "hold" || verb == "release") {
        if (!expect(1))
            return false;
        if (verb == "release" && parseButton(words[0], step.a)) {
            step.kind = StepReleaseButton;
            return true;
        }
        uint8_t flag = 0;
        if (!keyboard::shiftFlagOf(words[0], flag)) {
            error = "unknown shift key '" + words[0] + "'";
            return false;
        }
        step.kind = verb == "hold" ? StepHold : StepRelease;
        step.a = flag;
        return true;
    }
    if (verb == "press") {
        if (!expect(1))
            return false;
        if (!parseButton(words[0], step.a)) {
            error = "unknown button '" + words[0] + "'";
            return false;
        }
        step.kind = StepPress;
        return true;
    }
    if (verb == "move")
        return position(StepMove);
    if (verb == "click")
        return position(StepClick);
    if (verb == "dblclick")
        return position(StepDoubleClick);
    if (verb == "wait") {
        if (!expect(2))
            return false;
        static const struct {
            const char* name;
            WaitUnit unit;
        } kUnits[] = {{"ticks", Ticks}, {"tick", Ticks},    {"ms", Milliseconds},
                      {"s", Seconds},   {"frames", Frames}, {"frame", Frames}};
        step.kind = StepWait;
        if (!parseNumber(words[0], 100000000, step.a)) {
            error = "bad duration '" + words[0] + "'";
            return false;
        }
        for (const auto& unit : kUnits) {
            if (words[1] == unit.name) {
                step.b = unit.unit;
                return true;
            }
        }
        error = "unknown unit '" + words[1] + "'";
        return false;
    }
    if (verb == "shot") {
        if (!expect(1))
            return false;
        step.kind = StepShot;
        if (words[0].find('/') != std::string::npos || !copyText(step, words[0])) {
            error = "bad shot name '" + words[0] + "'";
            return false;
        }
        return true;
    }
    if (verb == "disk") {
        if (!expect(2))
            return false;
        if (words[0].size() != 1 || !std::isalpha(uint8_t(words[0][0]))) {
            error = "bad drive '" + words[0] + "'";
            return false;
        }
        step.kind = StepDisk;
        step.a = uint32_t(std::toupper(uint8_t(words[0][0])) - 'A');
        if (!copyText(step, words[1] == "empty" ? "" : words[1])) {
            error = "folder name too long";
            return false;
        }
        return true;
    }
    error = "unknown step '" + verb + "'";
    return false;
}

// A script's text as a message shows it: control bytes, bytes above 7Eh and the
// backslash written as \xNN, so that no byte of a script reaches a terminal as it stands.
std::string escaped(const std::string& text) {
    std::string shown;
    for (char c : text) {
        uint8_t byte = uint8_t(c);
        if (byte < 0x20 || byte > 0x7E || byte == '\\') {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string stripComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

void pauseTicks(uint32_t ticks) {
    machine().input.scriptDueTicks = ticksNow() + ticks;
}

void finishStep() {
    InputState& input = machine().input;
    ++input.scriptPosition;
    input.scriptPhase = 0;
}

// A wait runs from the moment the step before it was taken; it does not shorten the
// pause that the next input step keeps from the one before.
bool waitDone(const ScriptStep& step) {
    InputState& input = machine().input;
    uint64_t now = clock::nowMicros();
    if (input.scriptPhase == 0) {
        input.scriptPhase = 1;
        input.scriptWaitMicros = now;
        input.scriptWaitTicks = ticksNow();
        input.scriptFramesLeft = 0;
        switch (step.b) {
        case Ticks:
            input.scriptWaitTicks += step.a;
            break;
        case Milliseconds:
            input.scriptWaitMicros += uint64_t(step.a) * 1000;
            break;
        case Seconds:
            input.scriptWaitMicros += uint64_t(step.a) * 1000000;
            break;
        case Frames:
            input.scriptFramesLeft = step.a;
            input.scriptSawRetrace = vga::inRetrace() ? 1 : 0;
            break;
        }
    }
    if (input.scriptFramesLeft > 0) {
        bool retrace = vga::inRetrace();
        if (retrace && !input.scriptSawRetrace)
            --input.scriptFramesLeft;
        input.scriptSawRetrace = retrace ? 1 : 0;
        return false;
    }
    return now >= input.scriptWaitMicros && ticksNow() >= input.scriptWaitTicks;
}

void changeDiskStep(const ScriptStep& step) {
    std::string folder = step.text;
    if (!folder.empty() && folder[0] != '/')
        folder = std::string(machine().input.scriptDir) + "/" + folder;
    std::string error;
    if (!dos::changeDisk(uint8_t(step.a), folder, error))
        std::fprintf(stderr, "script: disk %c: %s\n", 'A' + int(step.a), escaped(error).c_str());
}

// The shift flags named by the prefixes of a key name ("Alt+X", "Ctrl+Shift+F1").
uint8_t modifiersOf(const std::string& name) {
    uint8_t flags = 0;
    size_t start = 0;
    for (size_t plus = name.find('+'); plus != std::string::npos && plus + 1 < name.size();
         plus = name.find('+', start)) {
        uint8_t flag = 0;
        if (keyboard::shiftFlagOf(name.substr(start, plus - start), flag))
            flags |= flag;
        start = plus + 1;
    }
    return flags;
}

// Takes the current input step (or its next phase).
void take(const ScriptStep& step) {
    InputState& input = machine().input;
    uint32_t& phase = input.scriptPhase;
    switch (step.kind) {
    case StepKey: {
        // A key named with Alt+, Ctrl+ or Shift+ is pressed as a person does: the shift
        // key goes down a tick before the key, stays down while the key is in the buffer
        // and is let go once the program took it.
        if (phase == 0) {
            uint8_t shift = uint8_t(modifiersOf(step.text) & ~keyboard::shiftFlags());
            if (shift) {
                input.scriptKeyShift = shift;
                keyboard::setShiftFlags(uint8_t(keyboard::shiftFlags() | shift));
                ++phase;
                pauseTicks(1);
                return;
            }
        }
        // The code follows the shift state as it stands, as the keyboard's would: a held
        // Alt, Num Lock for the keypad, Caps Lock for the letters.
        uint16_t code = 0;
        if (keyboard::keyCode(step.text, keyboard::shiftFlags(), code))
            keyboard::pushKey(code);
        finishStep();
        pauseTicks(kStepPauseTicks);
        return;
    }
    case StepType: {
        uint16_t code = 0;
        keyboard::characterKey(step.text[phase], code);
        keyboard::pushKey(code);
        if (step.text[++phase] == '\0')
            finishStep();
        pauseTicks(kStepPauseTicks);
        return;
    }
    case StepHold:
        keyboard::setShiftFlags(uint8_t(keyboard::shiftFlags() | step.a));
        break;
    case StepRelease:
        keyboard::setShiftFlags(uint8_t(keyboard::shiftFlags() & ~step.a));
        break;
    case StepMove:
        mouse::moveTo(uint16_t(step.a), uint16_t(step.b));
        break;
    case StepPress:
        mouse::setButtons(uint16_t(input.mouse.buttons | step.a));
        break;
    case StepReleaseButton:
        mouse::setButtons(uint16_t(input.mouse.buttons & ~step.a));
        break;
    case StepClick:
    case StepDoubleClick: {
        // Phases: press, release, (second press, second release). The second press
        // follows the first by kDoubleClickTicks.
        bool pressPhase = phase % 2 == 0;
        if (phase == 0)
            mouse::moveTo(uint16_t(step.a), uint16_t(step.b));
        mouse::setButtons(
            uint16_t(pressPhase ? input.mouse.buttons | 1 : input.mouse.buttons & ~1));
        ++phase;
        uint32_t phases = step.kind == StepClick ? 2 : 4;
        if (phase == phases) {
            finishStep();
            pauseTicks(kStepPauseTicks);
        } else {
            pauseTicks(pressPhase ? kButtonHoldTicks : kDoubleClickTicks - kButtonHoldTicks);
        }
        return;
    }
    case StepShot:
        shot(step.text);
        finishStep();
        return;
    case StepDisk:
        changeDiskStep(step);
        break;
    }
    finishStep();
    pauseTicks(kStepPauseTicks);
}

} // namespace

bool load(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = path + ": cannot read the script";
        return false;
    }
    InputState& input = machine().input;
    uint32_t count = 0;
    int lineNumber = 0;
    for (std::string line; std::getline(file, line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ScriptStep step;
        std::string message;
        if (!parseLine(stripComment(line), step, message)) {
            error = path + ":" + std::to_string(lineNumber) + ": " + escaped(message);
            return false;
        }
        // A disk change needs a floppy drive, which the machine has from power-on.
        if (step.kind == StepDisk && machine().dos.drives[step.a].kind != DriveFloppy) {
            error = path + ":" + std::to_string(lineNumber) + ": drive " + char('A' + step.a) +
                    ": is not a floppy drive";
            return false;
        }
        if (step.kind == 0)
            continue;
        if (count == kScriptSlots) {
            error = path + ":" + std::to_string(lineNumber) + ": too many steps";
            return false;
        }
        input.script[count++] = step;
    }
    std::string folder = ".";
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        folder = slash == 0 ? "/" : path.substr(0, slash);
    char absolute[4096];
    if (realpath(folder.c_str(), absolute))
        folder = absolute;
    if (folder.size() >= sizeof input.scriptDir) {
        error = path + ": the script's folder name is too long";
        return false;
    }
    std::memcpy(input.scriptDir, folder.c_str(), folder.size() + 1);
    input.headless = 1;
    input.scriptCount = count;
    input.scriptPosition = 0;
    input.scriptPhase = 0;
    input.scriptKeyShift = 0;
    input.scriptDueMicros = 0;
    input.scriptDueTicks = 0;
    input.scriptFramesLeft = 0;
    input.scriptExhausted = 0;
    input.scriptExhaustedMicros = 0;
    input.scriptFailed = 0;
    return true;
}

bool takeDueSteps() {
    InputState& input = machine().input;
    // A `key Alt+X` lets its shift key go as soon as the program took the key, whatever
    // step comes next (a wait included), and alone at that poll: the program sees ALT up
    // before any later key, as after a hand's key, and reads that key normally.
    bool shiftedKeyToCome = input.scriptPosition < input.scriptCount &&
                            input.script[input.scriptPosition].kind == StepKey &&
                            input.scriptPhase > 0;
    if (input.scriptKeyShift && !shiftedKeyToCome && keyboard::bufferEmpty()) {
        keyboard::setShiftFlags(uint8_t(keyboard::shiftFlags() & ~input.scriptKeyShift));
        input.scriptKeyShift = 0;
        return true;
    }
    while (input.scriptPosition < input.scriptCount) {
        const ScriptStep& step = input.script[input.scriptPosition];
        if (step.kind == StepWait) {
            if (!waitDone(step))
                return true;
            finishStep();
            continue;
        }
        bool midClick =
            input.scriptPhase > 0 && (step.kind == StepClick || step.kind == StepDoubleClick);
        if (!midClick && !keyboard::bufferEmpty()) {
            // The pause runs from the moment the program takes the key.
            input.scriptDueTicks = ticksNow() + kStepPauseTicks;
            return true;
        }
        if (clock::nowMicros() < input.scriptDueMicros || ticksNow() < input.scriptDueTicks)
            return true;
        // Keys and shots wait until the program is back at asking for a key, so a key
        // does not arrive in the middle of the previous one's work (where a flush could
        // drop it) and a shot shows the finished screen. A program that does not ask
        // gets them a second later all the same.
        bool needsWaitingProgram =
            step.kind == StepKey || step.kind == StepType || step.kind == StepShot;
        if (needsWaitingProgram && !input.waitingForKey &&
            ticksNow() < input.scriptDueTicks + kWaitingFallbackTicks)
            return true;
        input.waitingForKey = 0;
        take(step);
        if (step.kind != StepShot)
            return true; // one input step per poll, so the program sees each one
    }
    if (!input.scriptExhausted) {
        input.scriptExhausted = 1;
        input.scriptExhaustedMicros = clock::nowMicros();
    }
    if (clock::nowMicros() - input.scriptExhaustedMicros < kGraceMicros)
        return true;
    if (!input.scriptFailed) {
        input.scriptFailed = 1;
        std::fprintf(stderr, "script: ran out while the program waited for input\n");
        shot("last");
    }
    return false;
}

void shot(const std::string& name) {
    const InputState& input = machine().input;
    std::string base = input.outDir[0] ? std::string(input.outDir) : std::string(".");
    base += "/" + name;
    if (!writePng(base + ".png", renderForPng(machine())))
        std::fprintf(stderr, "script: cannot write %s.png\n", base.c_str());
    if (isTextMode(machine())) {
        std::FILE* text = std::fopen((base + ".txt").c_str(), "w");
        if (text) {
            std::string screen = renderText(machine());
            std::fwrite(screen.data(), 1, screen.size(), text);
            std::fclose(text);
        }
    }
}

void takeShotOnWait() {
    InputState& input = machine().input;
    if (!input.shotOnWait[0] && !input.endWaitWithEsc)
        return;
    if (input.shotOnWait[0])
        shot(input.shotOnWait);
    input.shotOnWait[0] = 0;
    keyboard::pushKey(0x011B); // Esc
}

} // namespace pc::script
