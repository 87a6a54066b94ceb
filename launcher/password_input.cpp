// launcher/password_input.cpp — reading a password from a file, the terminal or standard
// input.
#include "launcher/password_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kav::launcher {

namespace {

// Reads one line from `descriptor` into `line`, without its "\n" (or "\r\n"): byte by
// byte, so that nothing past the line is taken from a terminal or a pipe. False when
// nothing at all came (end of input at once) or reading failed.
bool readLine(int descriptor, Secret& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;) {
        char byte = 0;
        ssize_t got = read(descriptor, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        any = true;
        if (byte == '\n')
            break;
        if (!line.append(byte))
            tooLong = true;
    }
    if (line.size() > 0 && line.data()[line.size() - 1] == '\r')
        line.dropLast();
    return any;
}

// The terminal's settings while echo is off, for the signal handlers that put them back.
termios savedTerminal;
volatile sig_atomic_t echoOff = 0;
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreTerminalAndDie(int signal) {
    if (echoOff)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void say(const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t wrote = write(STDERR_FILENO, text, length);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        text += wrote;
        length -= size_t(wrote);
    }
}

// Echo off on the terminal of standard input for the life of the guard, with the signals
// that end the program putting it back first. Echo goes off before any prompt is shown, so
// that nothing typed ahead of the prompt is shown, and stays off between the two asks when
// securing.
class QuietTerminal {
  public:
    QuietTerminal() {
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
            return;
        struct sigaction ending {};
        ending.sa_handler = restoreTerminalAndDie;
        sigemptyset(&ending.sa_mask);
        for (size_t i = 0; i < 4; ++i)
            sigaction(kEndingSignals[i], &ending, &previous_[i]);
        // A stop would leave the terminal without echo while the shell has it.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGTSTP, &ignore, &previousStop_);
        termios quiet = savedTerminal;
        quiet.c_lflag &= tcflag_t(~(ECHO | ECHOE | ECHOK));
        quiet.c_lflag |= ECHONL; // the line's end still shows
        echoOff = 1;
        // Input typed before this point, which may have been shown, is dropped.
        quiet_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        installed_ = true;
    }
    ~QuietTerminal() {
        if (!installed_)
            return;
        tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTerminal);
        echoOff = 0;
        sigaction(SIGTSTP, &previousStop_, nullptr);
        for (size_t i = 0; i < 4; ++i)
            sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    bool quiet() const { return quiet_; }

  private:
    bool installed_ = false, quiet_ = false;
    struct sigaction previous_[4]{};
    struct sigaction previousStop_ {};
};

// One line typed after `prompt`, which goes to standard error.
bool readTyped(const char* prompt, Secret& line, bool& tooLong) {
    say(prompt);
    return readLine(STDIN_FILENO, line, tooLong);
}

} // namespace

Secret::~Secret() {
    clear();
}

bool Secret::operator==(const Secret& other) const {
    return length_ == other.length_ && std::memcmp(bytes_, other.bytes_, length_) == 0;
}

bool Secret::append(char byte) {
    if (length_ >= sizeof bytes_)
        return false;
    bytes_[length_++] = byte;
    return true;
}

void Secret::dropLast() {
    if (length_ > 0)
        bytes_[--length_] = 0;
}

void Secret::clear() {
    explicit_bzero(bytes_, sizeof bytes_);
    length_ = 0;
}

bool checkPassword(PasswordUse use, const Secret& password, std::string& error) {
    if (password.size() > kLongestPassword) {
        error = "a password has at most " + std::to_string(kLongestPassword) + " characters";
        return false;
    }
    for (size_t i = 0; i < password.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(password.data()[i]);
        if (c < 0x20 || c > 0x7E) {
            error = "the password has a character that the password field does not take "
                    "(only 20h to 7Eh)";
            return false;
        }
    }
    if (use == PasswordUse::Secure && password.size() == 0) {
        error = "an empty password would secure nothing";
        return false;
    }
    return true;
}

bool readPassword(PasswordUse use, const std::string& file, Secret& password, std::string& error) {
    bool tooLong = false;
    if (!file.empty()) {
        int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            error = "cannot read the password file " + file + ": " + std::strerror(errno);
            return false;
        }
        bool read = readLine(descriptor, password, tooLong);
        close(descriptor);
        if (!read) {
            error = "the password file " + file + " is empty";
            return false;
        }
    } else if (isatty(STDIN_FILENO)) {
        QuietTerminal terminal;
        if (!terminal.quiet()) {
            error = "cannot turn the terminal's echo off";
            return false;
        }
        if (!readTyped("Password: ", password, tooLong)) {
            error = "no password was typed";
            return false;
        }
        if (tooLong || !checkPassword(use, password, error)) {
            if (tooLong)
                error =
                    "a password has at most " + std::to_string(kLongestPassword) + " characters";
            return false;
        }
        if (use == PasswordUse::Secure) {
            Secret again;
            bool tooLongAgain = false;
            if (!readTyped("Password again: ", again, tooLongAgain)) {
                error = "no password was typed";
                return false;
            }
            if (!(again == password)) {
                error = "the two passwords differ";
                return false;
            }
        }
    } else if (!readLine(STDIN_FILENO, password, tooLong)) {
        error = "no password on standard input";
        return false;
    }
    if (tooLong) {
        error = "a password has at most " + std::to_string(kLongestPassword) + " characters";
        return false;
    }
    return checkPassword(use, password, error);
}

} // namespace kav::launcher
