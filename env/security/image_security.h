// env/security/image_security.h — the Image Security button: securing the selected
// picture (GIF, JPEG, PCX, PCC or TIFF) with a password into a secured file of the same
// base name, and restoring a secured file's picture when its password is given. Both
// write through a temporary file that takes the target's place only when complete.
#pragma once
#include <cstdint>

namespace kav {

// What one Image Security operation on the selected entry came to.
enum class SecurityOutcome : uint8_t {
    NoDialog,  // nothing to do for the entry, or refused before the password was asked
    Cancelled, // the dialog was left with Cancel
    Failed,    // ended after the dialog without a new file (its message shown)
    Written,   // the new file is in place
};

struct SecurityRun {
    SecurityOutcome outcome = SecurityOutcome::NoDialog;
    bool decrypting = false;
    char targetName[13] = {}; // the file written or to be written, once known
};

// Encrypts or decrypts the selected entry by its extension, with every check and question
// of the button, the button itself left alone: the screen under the dialog is saved and
// left for the caller to restore. The password is wiped before it returns.
SecurityRun secureSelectedEntry();

// The button's action (also Alt+M): secureSelectedEntry, then the screen restored and the
// file list rescanned so the new file shows.
void runImageSecurity();

} // namespace kav
