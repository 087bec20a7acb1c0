#include "platform/UserFolders.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

using namespace platform;
using testsupport::ScopedEnv;

TEST(UserFolders, BaseFoldersFollowTheEnvironmentOrTheirDefaultsUnderHome) {
    struct Case {
        std::optional<std::string> value;
        const char* config;
    } cases[] = {
        {"/x/conf", "/x/conf"},
        {std::nullopt, "/h/.config"},
        {"", "/h/.config"},
        // Relative paths are invalid and ignored.
        {"conf", "/h/.config"},
    };
    ScopedEnv home("HOME", "/h");
    for (const Case& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.value);
        ScopedEnv cache("XDG_CACHE_HOME", c.value);
        ScopedEnv state("XDG_STATE_HOME", c.value);
        const bool own = c.value && c.value->size() > 0 && c.value->front() == '/';
        EXPECT_EQ(ConfigHome(), c.config);
        EXPECT_EQ(CacheHome(), own ? *c.value : "/h/.cache");
        EXPECT_EQ(StateHome(), own ? *c.value : "/h/.local/state");
    }
}

TEST(UserFolders, MadeFoldersArePrivateAndAnExistingOneIsFine) {
    testsupport::TempFolder root;
    const std::string deep = root.File("a/b/c");
    ASSERT_TRUE(MakePrivateFolders(deep));
    ASSERT_TRUE(MakePrivateFolders(deep));
    for (const char* folder : {"a", "a/b", "a/b/c"}) {
        struct stat info {};
        ASSERT_EQ(::stat(root.File(folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_TRUE(IsWritableFolder(deep));
    root.Write("file", "x");
    EXPECT_FALSE(MakePrivateFolders(root.File("file/sub")));
    EXPECT_FALSE(IsWritableFolder(root.File("file")));
    EXPECT_FALSE(MakePrivateFolders(""));
}
