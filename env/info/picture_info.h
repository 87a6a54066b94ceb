// env/info/picture_info.h — the picture information screen: a modal panel over the main
// screen with the header facts of the selected file and the machine's memory, drive space
// and VESA driver, closed by OK or any key with the pixels under it restored.
#pragma once

namespace kav {

// The Picture Info button's action (also Alt+D).
void showPictureInfo();

// The five rows about the machine: XMS, EMS, conventional memory, free space on the
// current drive and the VESA driver.
void drawSystemRows();

} // namespace kav
