#pragma once

#include <string>

// The user's own folders as the XDG base directories name them, and the few
// folder checks the program makes before it chooses where to keep its files.
namespace platform {

// $HOME, else the home folder of the user's account; empty when neither is known.
std::string HomeFolder();

// $XDG_CONFIG_HOME, $XDG_CACHE_HOME and $XDG_STATE_HOME, each falling back to
// its default under the home folder (~/.config, ~/.cache, ~/.local/state)
// when it is unset, empty or relative, as the base directory rules say.
// Empty when the home folder is unknown and the variable is not usable.
std::string ConfigHome();
std::string CacheHome();
std::string StateHome();

bool IsFolder(const std::string& path);
// True when this process may create files in the folder.
bool IsWritableFolder(const std::string& path);

// Creates the folder and any missing parents, new ones readable by the user
// only. True when the folder exists afterwards.
bool MakePrivateFolders(const std::string& path);

// Why `path` is no folder of this user's alone: empty when it is a real folder
// (no symbolic link) owned by the effective user that nobody else may enter
// or change; otherwise the reason, for a message.
std::string PrivateFolderProblem(const std::string& path);

// The folder for sockets only this user may reach: $XDG_RUNTIME_DIR when it
// passes `PrivateFolderProblem`, else "d7overe-UID" in the temporary folder,
// made 0700 if missing and checked like the runtime folder. Empty with
// `problem` set when neither can be trusted.
std::string PrivateRuntimeFolder(std::string* problem);

} // namespace platform
