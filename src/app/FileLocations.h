#pragma once

#include <string>
#include <string_view>

// Where each of the program's files lives. Two cases, decided once at start-up
// from the program's folder:
//  - a writable folder holding the program and its shipped files (a build
//    folder, an unpacked archive): every file sits beside the program, the
//    data files included, each by its full path: the folder the program was
//    started from plays no part;
//  - an installed program (the folder is not writable, or the shipped files sit
//    in the installed data folder "<prefix>/share/d7overe/" instead of beside
//    it): shipped files are read from the data folder, and what the program
//    writes goes to the user's own folders: settings under $XDG_CONFIG_HOME,
//    the recent choices under $XDG_STATE_HOME, the node cache and the update
//    under $XDG_CACHE_HOME, each in a "D7overe" folder.
// Nothing outside this module knows which case it is in.
namespace app {

// What the decision rests on, gathered from the machine at start-up.
struct LocationFacts {
    std::u16string programDir;          // with its separator, as `ProgramDir` gives it
    bool programDirWritable = false;    // or missing: only a read-only folder counts
    bool settingsBesideProgram = false; // "setting.ini" next to the program
    bool installedDataPresent = false;  // "setting.ini" in `InstalledDataFolder`
    std::string configHome;             // the XDG base folders; empty when unknown
    std::string cacheHome;
    std::string stateHome;
};

// The chosen paths. Text paths in the file system's form, absolute for a
// program whose path is known; only a program without a folder (empty
// `programDir`) falls back to bare names.
struct FileLocations {
    std::u16string shippedFolder; // skin layout and images, with its separator
    std::string shippedSettingsFile;
    std::string settingsFile; // written at run time, read before the shipped one
    std::string nodeCacheFile;
    std::string recentStateFile;
    std::string gameCatalogueFile;
    std::string updateFolder; // private to the user when installed
    // Folders to make before the first write, readable by the user only.
    std::string userFolders[3];
};

// The name of the user's folders and of the installed data folder.
inline constexpr std::string_view kUserFolderName = "D7overe";
inline constexpr std::string_view kDataFolderName = "d7overe";

// "<prefix>/share/d7overe/" for a program in "<prefix>/bin/"; empty for a
// program without a folder.
std::string InstalledDataFolder(std::u16string_view programDir);

FileLocations ChooseFileLocations(const LocationFacts& facts);

// Gathers the facts for the current `ProgramDir` and the environment, chooses,
// and makes the user's folders when installed. Called whenever the program
// paths are set, before any worker thread exists.
void SettleFileLocations();

// The current choice, read from any thread.
const std::u16string& ShippedFolder();
const std::string& ShippedSettingsFile();
const std::string& WrittenSettingsFile();
const std::string& NodeCacheFile();
const std::string& RecentStateFile();
const std::string& GameCatalogueFile();
// The folder the update program is downloaded into, with its separator, and a
// file of that name in it.
const std::string& UpdateFolder();
std::string UpdateFile(std::u16string_view fileName);

} // namespace app
