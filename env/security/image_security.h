// env/security/image_security.h — the Image Security button: securing the selected
// picture (GIF, JPEG, PCX, PCC or TIFF) with a password into a secured file of the same
// base name, and restoring a secured file's picture when its password is given. Both
// write through a temporary file that takes the target's place only when complete.
#pragma once

namespace kav {

// The button's action (also Alt+M): encrypt or decrypt by the selected entry's extension,
// then the file list rescanned so the new file shows.
void runImageSecurity();

} // namespace kav
