// The checks on a password for secured files, and where a password may come from. The
// terminal's side (no echo, asked twice) is tested through a pseudo-terminal in the
// whole-process tests of `kav secure`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "launcher/password_input.h"

namespace {

using kav::launcher::checkPassword;
using kav::launcher::PasswordUse;
using kav::launcher::readPassword;
using kav::launcher::Secret;

// Checks which passwords are accepted and how one is read from a file. This helper loads a Secret
// one character at a time, clearing it first, and checkPassword then judges it for securing or
// restoring. The file test goes through readPassword, which both reads the first line and applies
// the rules. The use matters because an empty password is refused for securing but allowed for
// restoring.
void fill(Secret& secret, const std::string& text) {
    secret.clear();
    for (char c : text)
        secret.append(c);
}

TEST(PasswordInputTest, APasswordIsUpToTenCharactersOfTheFieldsRange) {
    // The limits sit next to each other: "ten chars!" has exactly 10 characters and "eleven char"
    // has 11. Length is not what fails the tab and accented rows, which are 8 and 5 bytes long.
    const struct {
        std::string password;
        PasswordUse use;
        bool taken;
        const char* message;
    } cases[] = {
        {"a", PasswordUse::Secure, true, ""},
        {"ten chars!", PasswordUse::Secure, true, ""},
        {" ~spaces ~", PasswordUse::Restore, true, ""},
        {"eleven char", PasswordUse::Secure, false, "at most 10 characters"},
        {"tab\there", PasswordUse::Restore, false, "only 20h to 7Eh"},
        {"caf\xC3\xA9", PasswordUse::Secure, false, "only 20h to 7Eh"},
        {"", PasswordUse::Secure, false, "empty password"},
        // A file secured in the dialog with the field left empty can still be restored.
        {"", PasswordUse::Restore, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        Secret secret;
        fill(secret, c.password);
        std::string error;
        EXPECT_EQ(checkPassword(c.use, secret, error), c.taken);
        // An empty expected message is found in any string, so for accepted rows this line checks
        // nothing more.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // An error must not repeat the password. The empty one is left out because searching for
        // an empty string always succeeds.
        if (!c.password.empty()) {
            EXPECT_EQ(error.find(c.password), std::string::npos) << "the message shows it";
        }
    }
}

TEST(PasswordInputTest, APasswordFileGivesItsFirstLine) {
    namespace fs = std::filesystem;
    fs::path file = fs::temp_directory_path() / ("kav_password_" + std::to_string(getpid()));
    const struct {
        std::string contents;
        bool taken;
        std::string password;
    } cases[] = {
        {"secret\n", true, "secret"},
        {"secret", true, "secret"},
        {"secret\r\nsecond line\n", true, "secret"},
        {"", false, ""},
        {"much too long a password\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        // Truncates the file so no bytes of a longer earlier row remain, and closes it before it
        // is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.contents;
        Secret secret;
        std::string error;
        EXPECT_EQ(readPassword(PasswordUse::Secure, file.string(), secret, error), c.taken)
            << error;
        if (c.taken) {
            // Built from pointer and length, so the check does not rely on a terminating zero.
            EXPECT_EQ(std::string(secret.data(), secret.size()), c.password);
        }
    }
    fs::remove(file);
    Secret secret;
    std::string error;
    // Restoring allows an empty password, so this shows that a missing file is an error and is not
    // read as an empty one.
    EXPECT_FALSE(readPassword(PasswordUse::Restore, file.string(), secret, error));
    EXPECT_NE(error.find("cannot read the password file"), std::string::npos) << error;
}

} // namespace
