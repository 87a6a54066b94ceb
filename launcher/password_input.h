// launcher/password_input.h — the password of `kav secure` and `kav restore`: from the
// file that --password-file names, else from the terminal without echo (asked twice when
// securing; the two must match), else the first line of standard input for scripts. It is
// never an argument, and never shown or written anywhere: it lives in a Secret, whose
// bytes are wiped when it goes.
#pragma once
#include <cstddef>
#include <string>

namespace kav::launcher {

// The password field of a secured file holds ten characters.
constexpr size_t kLongestPassword = 10;

// A password's bytes in a buffer of its own, wiped on destruction.
class Secret {
  public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();

    const char* data() const { return bytes_; }
    size_t size() const { return length_; }
    bool operator==(const Secret& other) const;

    // Adds one byte; false once the buffer is full (the byte is dropped).
    bool append(char byte);
    void dropLast();
    void clear();

  private:
    char bytes_[256] = {};
    size_t length_ = 0;
};

enum class PasswordUse { Secure, Restore };

// Reads the password for `use`: from `file` when it is not empty, else as the header says.
// False with a one-line message that never holds the password (unreadable file, no
// password, longer than ten characters, a character outside 20h to 7Eh, the two typed
// ones differ).
bool readPassword(PasswordUse use, const std::string& file, Secret& password, std::string& error);

// The checks of readPassword on a password from elsewhere.
bool checkPassword(PasswordUse use, const Secret& password, std::string& error);

} // namespace kav::launcher
