#include "app/FileLocations.h"

#include "app/ProgramPaths.h"
#include "platform/FileStore.h"
#include "platform/TextCodec.h"
#include "platform/UserFolders.h"

namespace app {
namespace {

constexpr std::string_view kSettingsName = "setting.ini";
constexpr std::string_view kNodeCacheName = "seti.dat";
constexpr std::string_view kRecentStateName = "user.dat";
constexpr std::string_view kGameCatalogueName = "glist.dat";
constexpr std::string_view kUpdateFolderName = "update/";

FileLocations current;

std::string UserFolder(const std::string& base) {
    return base + "/" + std::string(kUserFolderName);
}

} // namespace

std::string InstalledDataFolder(std::u16string_view programDir) {
    std::string folder = platform::NativePath(platform::ToUtf8(programDir));
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const std::size_t slash = folder.find_last_of('/');
    if (folder.empty() || slash == std::string::npos)
        return {};
    return folder.substr(0, slash + 1) + "share/" + std::string(kDataFolderName) + "/";
}

FileLocations ChooseFileLocations(const LocationFacts& facts) {
    const std::string programDir = platform::ToUtf8(facts.programDir);
    // A writable folder without its shipped files next to an installed data
    // folder is an installed program run by a user who may write there (root):
    // it must not leave files among the system's programs either.
    const bool useDataFolder =
        facts.installedDataPresent && (!facts.programDirWritable || !facts.settingsBesideProgram);
    const bool useUserFolders = (useDataFolder || !facts.programDirWritable) &&
                                !facts.configHome.empty() && !facts.cacheHome.empty() &&
                                !facts.stateHome.empty();

    FileLocations chosen;
    const std::string shipped =
        useDataFolder ? InstalledDataFolder(facts.programDir) : platform::NativePath(programDir);
    chosen.shippedFolder = useDataFolder ? platform::FromUtf8(shipped) : facts.programDir;
    chosen.shippedSettingsFile = shipped + std::string(kSettingsName);
    if (!useUserFolders) {
        chosen.settingsFile = chosen.shippedSettingsFile;
        // Every file by its full path beside the program: the folder the
        // program was started from belongs to whoever started it, and files
        // planted there must not choose the gateway or the account.
        const std::string beside = platform::NativePath(programDir);
        chosen.nodeCacheFile = beside + std::string(kNodeCacheName);
        chosen.recentStateFile = beside + std::string(kRecentStateName);
        chosen.gameCatalogueFile = shipped + std::string(kGameCatalogueName);
        chosen.updateFolder = beside;
        return chosen;
    }
    const std::string config = UserFolder(facts.configHome);
    const std::string cache = UserFolder(facts.cacheHome);
    const std::string state = UserFolder(facts.stateHome);
    chosen.settingsFile = config + "/" + std::string(kSettingsName);
    chosen.nodeCacheFile = cache + "/" + std::string(kNodeCacheName);
    chosen.recentStateFile = state + "/" + std::string(kRecentStateName);
    chosen.gameCatalogueFile = shipped + std::string(kGameCatalogueName);
    chosen.updateFolder = cache + "/" + std::string(kUpdateFolderName);
    chosen.userFolders[0] = config;
    chosen.userFolders[1] = state;
    chosen.userFolders[2] = chosen.updateFolder.substr(0, chosen.updateFolder.size() - 1);
    return chosen;
}

void SettleFileLocations() {
    LocationFacts facts;
    facts.programDir = ProgramDir();
    const std::string programDir = platform::NativePath(platform::ToUtf8(facts.programDir));
    const std::string folder = programDir.empty() ? "." : programDir;
    // A folder that is not there is no installation either (a stand-in for
    // the program): its files stay where they always were.
    facts.programDirWritable = !platform::IsFolder(folder) || platform::IsWritableFolder(folder);
    facts.settingsBesideProgram = platform::FileExists(programDir + std::string(kSettingsName));
    const std::string data = InstalledDataFolder(facts.programDir);
    facts.installedDataPresent =
        !data.empty() && platform::FileExists(data + std::string(kSettingsName));
    facts.configHome = platform::ConfigHome();
    facts.cacheHome = platform::CacheHome();
    facts.stateHome = platform::StateHome();
    current = ChooseFileLocations(facts);
    // A folder that cannot be made shows up as the failed write of its file.
    for (const std::string& folder : current.userFolders)
        if (!folder.empty())
            platform::MakePrivateFolders(folder);
}

const std::u16string& ShippedFolder() {
    return current.shippedFolder;
}
const std::string& ShippedSettingsFile() {
    return current.shippedSettingsFile;
}
const std::string& WrittenSettingsFile() {
    return current.settingsFile;
}
const std::string& NodeCacheFile() {
    return current.nodeCacheFile;
}
const std::string& RecentStateFile() {
    return current.recentStateFile;
}
const std::string& GameCatalogueFile() {
    return current.gameCatalogueFile;
}
const std::string& UpdateFolder() {
    return current.updateFolder;
}

std::string UpdateFile(std::u16string_view fileName) {
    return current.updateFolder + platform::NativePath(platform::ToUtf8(fileName));
}

} // namespace app
