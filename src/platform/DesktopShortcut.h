#pragma once

#include <string>
#include <string_view>

// A launcher for the program on the user's desktop: a freedesktop Desktop
// Entry file ("NAME.desktop") in the desktop folder that the desktop shows.
namespace platform {

// The desktop folder as `xdg-user-dir DESKTOP` names it: XDG_DESKTOP_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs ($HOME/.config when XDG_CONFIG_HOME is not
// set), else $HOME/Desktop. Empty when the home folder is unknown.
std::string DesktopFolder();

// The value of XDG_DESKTOP_DIR in the text of a "user-dirs.dirs" file, with
// $HOME replaced by `home`; empty when the file does not set it, or sets it to
// something other than a path under $HOME or an absolute path.
std::string DesktopDirFromUserDirs(std::string_view userDirs, const std::string& home);

// The Desktop Entry text of a launcher that starts `program`, without
// arguments, in `workingDir`, and is shown as `name`.
std::string DesktopEntryText(std::string_view name, std::string_view program,
                             std::string_view workingDir);

// Writes the launcher `linkName` (leading separators dropped; it must name a
// file, not a path) + ".desktop" into `folder`, replacing one of that name.
// False when the name is unusable, the folder does not exist, or the file
// cannot be written.
bool WriteDesktopShortcut(const std::string& folder, std::string_view linkName,
                          std::string_view program, std::string_view workingDir);

} // namespace platform
