// The desktop services the player uses: the screen saver and display sleep held
// off while playing, a file shown in the file manager, text on the clipboard.
// D-Bus calls only; never a shell command line.
#pragma once

#include <string>

namespace kamvor {

// False inhibits the screen saver (once: one cookie is held), True releases it.
// Without a session bus nothing happens.
void AllowScreenSaver(bool Allow);
bool ScreenSaverInhibited();
// Opens the file manager with the file selected
// (org.freedesktop.FileManager1.ShowItems); a missing file, or no file
// manager on the bus, opens its folder.
void ShowInExplorer(const std::string& FileName);
void CopyToClipboardUnicode(const std::string& Text);

}  // namespace kamvor
