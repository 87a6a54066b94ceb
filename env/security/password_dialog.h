// env/security/password_dialog.h — the password dialog of image security: the panel with
// its title, the password field (ten cells, each typed character shown as '*'), the OK and
// Cancel buttons with their focus frames, keys and mouse rules; the progress panel with
// its bar that follows the bytes written; and the verdict of the password compare.
#pragma once
#include <cstdint>

#include "common/secured_format.h"

namespace kav {

enum class SecurityMode : uint8_t { Encrypt, Decrypt };
enum class DialogResult : uint8_t { Accept, Cancel };

// The password as the dialog left it: ten bytes, the trailing cells not typed as spaces.
extern char passwordField[secured::passwordFieldSize];

// Runs the dialog until OK or Cancel. The screen under it is saved when `saveScreen` is
// set (the first time in an operation); the caller restores it. On leaving, the panel
// becomes the progress panel with an empty bar. In a batch run nothing is drawn: the
// password given with the command is taken once, and a second ask is a Cancel.
DialogResult askPassword(SecurityMode mode, bool saveScreen);

// The progress bar: `total` is the selected file's size; each call of progressWritten adds
// the bytes just written and fills the bar as far as they reach (226 steps).
void startProgress(uint32_t total);
void progressWritten(uint32_t bytes);

// "Valid!" or "Invalid!" beside the field for 30 timer ticks; "Invalid!" is erased again.
void showPasswordVerdict(bool valid);

} // namespace kav
