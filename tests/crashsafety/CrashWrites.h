#pragma once

// The writes the crash-safety test interrupts: each saves one of two versions
// of a file the program keeps, through the program's own code. Shared by the
// writer program, which repeats them until it is killed, and by the test,
// which makes every complete version once to compare against.
#include "app/ProgramPaths.h"
#include "app/Settings.h"
#include "core/NodeCache.h"
#include "core/NodeTable.h"
#include "core/RecentState.h"
#include "net/CAccountStore.h"
#include "platform/TextCodec.h"
#include "support/ListCombo.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace crashsafety {

enum class Kind { Cache, Recent, Settings, Credentials };

inline constexpr std::string_view kKindNames[] = {"cache", "recent", "settings", "credentials"};

// The file each kind writes, relative to the folder it runs in.
inline std::string FileOf(Kind kind) {
    switch (kind) {
    case Kind::Cache:
        return core::kNodeCacheFileName;
    case Kind::Recent:
        return core::kRecentStateFileName;
    case Kind::Settings:
        return "setting.ini";
    case Kind::Credentials:
        return "config/D7overe/registry.ini";
    }
    return {};
}

// Makes `folder` the program's folder, current directory and configuration
// home, as the program sees them when it runs from there.
inline void EnterFolder(const std::string& folder) {
    app::SetProgramPaths(platform::FromUtf8(folder + "/D7overe"));
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    ::chdir(folder.c_str());
}

class RecentWindow : public core::RecentChoicesWindow {
  public:
    RecentWindow(std::vector<std::u16string> games, int selected)
        : games_(std::move(games), selected), nodes_({}, -1) {}
    core::ComboBoxControl& GameCombo() override { return games_; }
    core::ComboBoxControl& NodeCombo() override { return nodes_; }
    std::int32_t ServiceCode() const override { return 0; }

  private:
    testsupport::ListCombo games_;
    testsupport::ListCombo nodes_;
};

enum class CredentialPart { UserName, Password };

inline void WriteCredential(CredentialPart part, int version) {
    if (part == CredentialPart::UserName)
        net::CAccountStore::WriteUserName(version == 0 ? "demo" : "玩家一");
    else
        net::CAccountStore::WritePassword(version == 0 ? "demo123"
                                                       : "a-much-longer-password-of-version-1");
}

// Saves version `version` (0 or 1) of the kind's file. The two versions differ
// in length and all through, so that any mix or cut of them shows.
inline void WriteVersion(Kind kind, int version) {
    switch (kind) {
    case Kind::Cache: {
        core::NodeTable table;
        const int count = version == 0 ? 200 : 120;
        for (int i = 0; i < count; ++i) {
            std::u16string name = version == 0 ? u"电信节点" : u"网通";
            name += platform::ToText(i) + std::u16string(version == 0 ? 40 : 5, u'x');
            table.AddNode(name,
                          u"127.0." + platform::ToText(i / 250 + version) + u"." +
                              platform::ToText(i % 250 + 1),
                          u"", version == 0 ? u"" : u"b", 30 + i + version);
        }
        core::SaveNodeCache(table);
        break;
    }
    case Kind::Recent: {
        core::NodeTable table;
        if (version == 0) {
            RecentWindow window({u"魔兽世界", u"英雄联盟", u"地下城与勇士", u"穿越火线",
                                 u"梦幻西游", u"天涯明月刀", u"剑网三"},
                                2);
            table.SetLastNode(u"127.0.0.11", u"电信一区");
            core::SaveRecentState(window, table);
        } else {
            RecentWindow window({u"CS", u"Dota"}, -1);
            table.SetLastNode(u"127.0.0.200", u"");
            core::SaveRecentState(window, table);
        }
        break;
    }
    case Kind::Settings:
        app::WriteSetting(app::kInformationSection, u"ipver",
                          version == 0 ? u"20261216-0001" : u"20261217-0002-rebuilt");
        break;
    case Kind::Credentials:
        // Two writes, as the login window makes them: the user name, then the
        // password. Each leaves a whole file; a kill between them a mixed pair.
        WriteCredential(CredentialPart::UserName, version);
        WriteCredential(CredentialPart::Password, version);
        break;
    }
}

} // namespace crashsafety
