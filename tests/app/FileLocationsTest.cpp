/*
 * Tests where the program keeps its shipped files, settings, caches and state. ChooseFileLocations
 * maps LocationFacts (the program folder, its writability, whether settings sit beside it, whether
 * a data folder is installed, and the user's config, cache and state homes) to a FileLocations
 * record, checked case by case. The InstalledTree fixture builds a prefix on disk, points the XDG
 * variables at temporary homes and sets the program path, so the real settings, catalogue, node
 * cache and recent-state code runs. A snapshot of usr taken before and after each test shows that
 * nothing was written there.
 */
#include "app/FileLocations.h"
#include "app/ProgramPaths.h"
#include "app/Settings.h"
#include "core/DataFile.h"
#include "core/GameCatalogue.h"
#include "core/NodeCache.h"
#include "core/NodeTable.h"
#include "core/RecentState.h"
#include "platform/FileStore.h"
#include "platform/TextCodec.h"
#include "support/FakeMainWindow.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>

using namespace app;

namespace {

// Builds facts for a program folder with fixed home folders, so the expected user paths below can
// be spelled out in full.
LocationFacts Facts(std::u16string dir, bool writable, bool besideProgram, bool installedData) {
    LocationFacts facts;
    facts.programDir = std::move(dir);
    facts.programDirWritable = writable;
    facts.settingsBesideProgram = besideProgram;
    facts.installedDataPresent = installedData;
    facts.configHome = "/home/u/.config";
    facts.cacheHome = "/home/u/.cache";
    facts.stateHome = "/home/u/.local/state";
    return facts;
}

} // namespace

TEST(FileLocations, InstalledDataFolderSitsInTheSharedFolderOfThePrefix) {
    struct Case {
        const char16_t* programDir;
        const char* data;
    } cases[] = {
        {u"/usr/bin/", "/usr/share/d7overe/"},
        {u"/usr/local/bin//", "/usr/local/share/d7overe/"},
        {u"/opt/d7/bin/", "/opt/d7/share/d7overe/"},
        {u"C:\\A\\B\\", "C:/A/share/d7overe/"},
        // A program at the root or without a folder has no prefix to share.
        {u"/", ""},
        {u"", ""},
        {u"bin/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstalledDataFolder(c.programDir), c.data) << platform::ToUtf8(c.programDir);
}

// Everything beside the program, each file by its full path: the layout of a
// build folder or an unpacked archive.
TEST(FileLocations, WritableProgramFolderKeepsEveryFileBesideTheProgram) {
    struct Case {
        const char* what;
        LocationFacts facts;
    } cases[] = {
        {"build folder", Facts(u"/work/build/src/", true, true, false)},
        {"test folder without settings", Facts(u"/tmp/d7test.x/", true, false, false)},
        {"archive unpacked over an installed prefix", Facts(u"/usr/local/bin/", true, true, true)},
        {"Windows separators", Facts(u"C:\\A\\", true, true, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A writable program folder with settings beside it wins in every case, even with an
        // installed data folder present, and so does a writable program folder with no settings
        // beside it and no data folder.
        const FileLocations chosen = ChooseFileLocations(c.facts);
        // File paths are native UTF-8 strings built from the program folder, while shippedFolder
        // keeps the folder's original UTF-16 form.
        const std::string dir = platform::NativePath(platform::ToUtf8(c.facts.programDir));
        EXPECT_EQ(chosen.shippedFolder, c.facts.programDir);
        EXPECT_EQ(chosen.shippedSettingsFile, dir + "setting.ini");
        // Settings are written back into the shipped file itself, so there is no separate user
        // copy.
        EXPECT_EQ(chosen.settingsFile, chosen.shippedSettingsFile);
        EXPECT_EQ(chosen.nodeCacheFile, dir + "seti.dat");
        EXPECT_EQ(chosen.recentStateFile, dir + "user.dat");
        EXPECT_EQ(chosen.gameCatalogueFile, dir + "glist.dat");
        EXPECT_EQ(chosen.updateFolder, dir);
        // Every user folder is empty: with everything beside the program there is nothing to
        // create.
        for (const std::string& folder : chosen.userFolders)
            EXPECT_EQ(folder, "");
    }
}

TEST(FileLocations, InstalledProgramReadsTheDataFolderAndWritesTheUsersFolders) {
    struct Case {
        const char* what;
        LocationFacts facts;
        std::u16string shipped;
    } cases[] = {
        {"read-only program folder", Facts(u"/usr/bin/", false, false, true),
         u"/usr/share/d7overe/"},
        // Root may write to /usr/bin, but must leave nothing among the programs.
        {"writable by root", Facts(u"/usr/bin/", true, false, true), u"/usr/share/d7overe/"},
        // A read-only copy with its shipped files beside it and no data folder.
        {"read-only archive", Facts(u"/media/cd/d7/", false, true, false), u"/media/cd/d7/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shipped files come from the data folder when there is one; only the read-only archive,
        // with settings beside it and no data folder, reads its own folder.
        const FileLocations chosen = ChooseFileLocations(c.facts);
        const std::string shipped = platform::ToUtf8(c.shipped);
        EXPECT_EQ(chosen.shippedFolder, c.shipped);
        EXPECT_EQ(chosen.shippedSettingsFile, shipped + "setting.ini");
        EXPECT_EQ(chosen.gameCatalogueFile, shipped + "glist.dat");
        // Settings go under the config home, recent state under the state home, and the node cache
        // and update folder under the cache home, each in a D7overe folder.
        EXPECT_EQ(chosen.settingsFile, "/home/u/.config/D7overe/setting.ini");
        EXPECT_EQ(chosen.recentStateFile, "/home/u/.local/state/D7overe/user.dat");
        EXPECT_EQ(chosen.nodeCacheFile, "/home/u/.cache/D7overe/seti.dat");
        EXPECT_EQ(chosen.updateFolder, "/home/u/.cache/D7overe/update/");
        EXPECT_EQ(chosen.userFolders[0], "/home/u/.config/D7overe");
        EXPECT_EQ(chosen.userFolders[1], "/home/u/.local/state/D7overe");
        EXPECT_EQ(chosen.userFolders[2], "/home/u/.cache/D7overe/update");
    }
}

TEST(FileLocations, InstalledProgramWithoutAHomeFolderStaysBesideItself) {
    LocationFacts facts = Facts(u"/usr/bin/", false, false, true);
    // Without a cache home the user layout is dropped: settings stay in the shipped file and the
    // node cache sits beside the program, while shipped files still come from the data folder.
    facts.cacheHome.clear();
    const FileLocations chosen = ChooseFileLocations(facts);
    EXPECT_EQ(chosen.shippedFolder, u"/usr/share/d7overe/");
    EXPECT_EQ(chosen.settingsFile, chosen.shippedSettingsFile);
    EXPECT_EQ(chosen.nodeCacheFile, "/usr/bin/seti.dat");
}

// An installed tree in a temporary prefix: the program's folder holds only the
// program, the data folder the shipped files, and the user's folders start empty.
class InstalledTree : public ::testing::Test {
  protected:
    // Members are built in declaration order, so root_ exists before the three ScopedEnv members
    // use it, and savedProgramPath_ records the current program path before the body replaces it.
    InstalledTree()
        : config_("XDG_CONFIG_HOME", root_.File("home/config")),
          cache_("XDG_CACHE_HOME", root_.File("home/cache")),
          state_("XDG_STATE_HOME", root_.File("home/state")), savedProgramPath_(ProgramPath()) {
        // Only the prefix is created here; this constructor makes nothing under home.
        std::filesystem::create_directories(root_.File("usr/bin"));
        std::filesystem::create_directories(root_.File("usr/share/d7overe/image"));
        root_.Write("usr/bin/D7overe", "program");
        root_.Write(
            "usr/share/d7overe/setting.ini",
            "[Information]\nversion=1.0.0\nipver=shipped\n[login_win]\nmask=image\\m.bmp\n");
        root_.Write("usr/share/d7overe/image/m.bmp", "BM");
        core::WriteDataFile(root_.File("usr/share/d7overe/glist.dat"), "CF 穿越火线 x 101 ");
        // The temporary bin folder is writable, but with no settings beside the program and a data
        // folder present the installed layout is chosen, like the writable-by-root case above.
        SetProgramPaths(platform::FromUtf8(root_.File("usr/bin/D7overe")));
        before_ = Snapshot("usr");
    }
    ~InstalledTree() override { SetProgramPaths(savedProgramPath_); }

    // Every file under `folder` with its bytes.
    std::map<std::string, std::string> Snapshot(const std::string& folder) const {
        std::map<std::string, std::string> files;
        // Directories map to an empty string, so a new empty folder under usr also changes the
        // snapshot.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.File(folder)))
            files[entry.path().string()] =
                entry.is_regular_file() ? *platform::ReadWholeFile(entry.path().string()) : "";
        return files;
    }

    testsupport::TempFolder root_;
    testsupport::ScopedEnv config_;
    testsupport::ScopedEnv cache_;
    testsupport::ScopedEnv state_;
    std::u16string savedProgramPath_;
    std::map<std::string, std::string> before_;
};

// Reads look in the user's settings file and fall back to the shipped one; ReadSettingInt returns
// its default 7 when neither has the key.
TEST_F(InstalledTree, WrittenSettingsLayerOverTheShippedDefaults) {
    EXPECT_EQ(SettingsPath(), root_.File("home/config/D7overe/setting.ini"));
    EXPECT_EQ(ReadSetting(kInformationSection, u"version", u"", kShortSettingCapacity), u"1.0.0");
    EXPECT_EQ(ReadSetting(kInformationSection, u"ipver", u"", kShortSettingCapacity), u"shipped");
    EXPECT_EQ(ReadSettingInt(kInformationSection, u"shortcut", 7), 7);

    WriteSetting(kInformationSection, u"ipver", u"v2");
    WriteSetting(kInformationSection, u"shortcut", u"1");
    EXPECT_EQ(ReadSetting(kInformationSection, u"ipver", u"", kShortSettingCapacity), u"v2");
    EXPECT_EQ(ReadSettingInt(kInformationSection, u"shortcut", 0), 1);
    // The written file holds only what was written; the defaults stay shipped.
    EXPECT_EQ(root_.Read("home/config/D7overe/setting.ini"),
              "[Information]\nipver=v2\nshortcut=1\n");
    EXPECT_EQ(ReadSetting(kInformationSection, u"version", u"", kShortSettingCapacity), u"1.0.0");
    EXPECT_EQ(Snapshot("usr"), before_);
}

// The user's file may set a publisher that ReadSetting then returns, but ReadShippedSetting reads
// the shipped file alone, where the key is absent, giving an empty string.
TEST_F(InstalledTree, TrustedPublisherIsReadFromTheShippedSettingsOnly) {
    root_.Write("home/config/D7overe/setting.ini",
                "[Information]\npublisher=Someone Else\npublisherkey=00ff\n");
    EXPECT_EQ(ReadSetting(kInformationSection, u"publisher", u"", 64), u"Someone Else");
    EXPECT_EQ(ReadShippedSetting(kInformationSection, u"publisher", 64), u"");
    EXPECT_EQ(ReadShippedSetting(kInformationSection, u"version", 64), u"1.0.0");
    // Capacity 4 keeps 3 characters plus the terminator, so 1.0.0 becomes 1.0.
    EXPECT_EQ(ReadShippedSetting(kInformationSection, u"version", 4), u"1.0");
}

TEST_F(InstalledTree, SkinAndGamesComeFromTheDataFolder) {
    const IniFile skin(ShippedFolder(), kSettingsFileName);
    char16_t buffer[128];
    // Get joins login and _win into the section name login_win, which the shipped settings file
    // holds.
    ASSERT_TRUE(skin.Get(buffer, 128, u"login", u"_win", u"mask", u""));
    EXPECT_EQ(std::u16string(buffer), u"image\\m.bmp");
    // The relative image path is resolved against the shipped folder and must name the image
    // written in the data folder.
    EXPECT_TRUE(
        platform::FileExists(platform::NativePath(platform::ToUtf8(ShippedFolder() + buffer))));

    auto catalogue = std::make_unique<core::GameCatalogue>();
    // Though passed u"missing", the catalogue still loads, and its one game matches the single
    // entry in the data folder's glist.dat.
    core::LoadGameCatalogue(u"missing", *catalogue);
    EXPECT_TRUE(catalogue->gamesLoaded);
    EXPECT_EQ(catalogue->Count(), 1u);
}

TEST_F(InstalledTree, DataFilesAndTheUpdateGoToPrivateUserFolders) {
    core::NodeTable table;
    table.AddNode(u"电信一区", u"127.0.0.1", u"", u"", 12);
    table.SetLastNode(u"127.0.0.1", u"电信一区");
    EXPECT_EQ(core::SaveNodeCache(table), 1);
    testsupport::FakeMainWindow window;
    window.gameCombo.items = {u"穿越火线"};
    window.gameCombo.Select(0);
    core::SaveRecentState(window, table);
    // The node cache lands under the cache home and the recent state under the state home, not
    // beside the program.
    EXPECT_TRUE(platform::FileExists(root_.File("home/cache/D7overe/seti.dat")));
    EXPECT_TRUE(platform::FileExists(root_.File("home/state/D7overe/user.dat")));

    core::NodeTable fresh;
    EXPECT_EQ(core::LoadNodeCache(fresh), 1);
    EXPECT_EQ(fresh.Nodes().size(), 1u);
    testsupport::FakeMainWindow restored;
    // Restoring into a fresh window and table brings back both the selected game and the last
    // node.
    core::RestoreRecentState(restored, fresh);
    EXPECT_EQ(restored.gameCombo.Text(), u"穿越火线");
    EXPECT_EQ(fresh.lastNode().name, u"电信一区");
    EXPECT_EQ(UpdateFile(u"update.exe"), root_.File("home/cache/D7overe/update/update.exe"));

    for (const char* folder : {"home/config/D7overe", "home/state/D7overe", "home/cache/D7overe",
                               "home/cache/D7overe/update"}) {
        struct stat info {};
        ASSERT_EQ(::stat(root_.File(folder).c_str(), &info), 0) << folder;
        // Masking with 0777 keeps only the permission bits; each folder must be readable, writable
        // and searchable by its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(Snapshot("usr"), before_);
}

// With settings beside a program folder of its own, a written key is added to that file after the
// keys already there, and the XDG homes receive nothing.
TEST(FileLocations, ProgramFolderOfItsOwnMakesNoUserFolders) {
    testsupport::TempFolder home;
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", home.File("config"));
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", home.File("cache"));
    testsupport::ScopedEnv state("XDG_STATE_HOME", home.File("state"));
    testsupport::ProgramFolder folder;
    folder.Write("setting.ini", "[Information]\nversion=1.0.0\n");
    WriteSetting(kInformationSection, u"ipver", u"v1");
    EXPECT_EQ(SettingsPath(), folder.File("setting.ini"));
    EXPECT_EQ(folder.Read("setting.ini"), "[Information]\nversion=1.0.0\nipver=v1\n");
    // Nothing, not even an empty folder, was created under the temporary homes.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// Started from a folder someone else may write to: the files planted there
// choose nothing, and nothing is written there.
TEST(FileLocations, ProgramFolderCopyStartedFromAnotherFolderIgnoresThatFolder) {
    testsupport::ProgramFolder folder;
    folder.Write("setting.ini", "[Information]\nversion=1.0.0\n");
    core::WriteDataFile(folder.File("glist.dat"), "CF 穿越火线 x 101 ");
    testsupport::TempFolder elsewhere;
    core::WriteDataFile(elsewhere.File("glist.dat"), "XX 假游戏 y 999 ");
    core::WriteDataFile(elsewhere.File("seti.dat"), "planted-6.6.6.6---5;");
    core::WriteDataFile(elsewhere.File("user.dat"), "假游戏\n");
    const std::filesystem::path home = std::filesystem::current_path();
    // Working from a folder whose glist.dat, seti.dat and user.dat hold other data must change
    // none of the lookups below.
    std::filesystem::current_path(elsewhere.path());
    const std::string plantedCache = elsewhere.Read("seti.dat");

    auto catalogue = std::make_unique<core::GameCatalogue>();
    core::LoadGameCatalogue(u"missing", *catalogue);
    EXPECT_TRUE(catalogue->gamesLoaded);
    EXPECT_EQ(catalogue->Count(), 1u);

    core::NodeTable cached;
    // LoadNodeCache returns 0: the program folder has no node cache yet, and the one in the
    // working folder is not read.
    EXPECT_EQ(core::LoadNodeCache(cached), 0) << "the planted cache was read";
    core::NodeTable table;
    table.AddNode(u"电信一区", u"127.0.0.1", u"", u"", 12);
    EXPECT_EQ(core::SaveNodeCache(table), 1);
    testsupport::FakeMainWindow window;
    window.gameCombo.items = {u"穿越火线"};
    window.gameCombo.Select(0);
    core::SaveRecentState(window, table);
    // The working directory is restored before the checks, so later tests start where they began.
    std::filesystem::current_path(home);

    EXPECT_TRUE(platform::FileExists(folder.File("seti.dat")));
    EXPECT_TRUE(platform::FileExists(folder.File("user.dat")));
    // The saves went to the program folder; the working folder still holds exactly its three
    // planted files, with the cache unchanged.
    EXPECT_EQ(elsewhere.Read("seti.dat"), plantedCache);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(elsewhere.path()))
        ++entries;
    EXPECT_EQ(entries, 3u);
}
