/*
 * Tests where the configuration, cache and state folders lie, and how private folders are made.
 * Also tests how a runtime folder is chosen: XDG_RUNTIME_DIR when only the user may enter it, else
 * a per-user folder under TMPDIR, else none with a reason. The last suite needs root, or a user
 * namespace, to give a folder to another user.
 */
#include "platform/UserFolders.h"
#include "support/NamespaceSuites.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // A value counts only when it is non-empty and absolute; each case's expected
        // configuration folder follows the same rule.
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
    // A second call on folders that already exist still succeeds.
    ASSERT_TRUE(MakePrivateFolders(deep));
    for (const char* folder : {"a", "a/b", "a/b/c"}) {
        struct stat info {};
        ASSERT_EQ(::stat(root.File(folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_TRUE(IsWritableFolder(deep));
    root.Write("file", "x");
    // A path through a regular file fails, as does an empty path, and a file is not a writable
    // folder.
    EXPECT_FALSE(MakePrivateFolders(root.File("file/sub")));
    EXPECT_FALSE(IsWritableFolder(root.File("file")));
    EXPECT_FALSE(MakePrivateFolders(""));
}

TEST(UserFolders, PrivateRuntimeFolderIsTheUsersAloneOrNone) {
    testsupport::TempFolder root;
    const std::string own = root.File("own");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    const std::string open = root.File("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ::chmod(open.c_str(), 0755);
    const std::string temporary = root.File("tmp");
    ASSERT_EQ(::mkdir(temporary.c_str(), 01777), 0);
    // The per-user fallback is the folder under TMPDIR named after the effective user id.
    const std::string fallback = temporary + "/d7overe-" + std::to_string(::geteuid());

    enum class Before { Nothing, OwnFolder, OpenFolder, LinkToOwnFolder };
    struct Case {
        const char* what;
        std::optional<std::string> runtime;
        Before before;
        std::string expected; // empty: no folder, a reason instead
    } cases[] = {
        {"the runtime folder", own, Before::Nothing, own},
        // After su: the runtime folder of the user one came from.
        {"a runtime folder others may enter", open, Before::Nothing, fallback},
        {"no runtime folder", std::nullopt, Before::Nothing, fallback},
        {"no runtime folder, ours there", std::nullopt, Before::OwnFolder, fallback},
        {"a temporary folder others may enter", std::nullopt, Before::OpenFolder, ""},
        {"a link put in its place", std::nullopt, Before::LinkToOwnFolder, ""},
    };
    ScopedEnv tmpdir("TMPDIR", temporary);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(fallback.c_str());
        ::rmdir(fallback.c_str());
        if (c.before == Before::OwnFolder || c.before == Before::OpenFolder) {
            ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
            if (c.before == Before::OpenFolder)
                ::chmod(fallback.c_str(), 0777);
        }
        if (c.before == Before::LinkToOwnFolder) {
            // A link in the fallback's place is refused, even though it points at a private
            // folder.
            ASSERT_EQ(::symlink(own.c_str(), fallback.c_str()), 0);
        }
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        std::string problem;
        EXPECT_EQ(PrivateRuntimeFolder(&problem), c.expected);
        // A reason is given exactly when no folder is returned.
        EXPECT_EQ(problem.empty(), !c.expected.empty()) << problem;
        if (c.expected == fallback) {
            struct stat info {};
            // lstat keeps a link from passing as the folder it points to; the fallback must be a
            // real folder with mode 0700.
            ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u);
        }
    }
    ::unlink(fallback.c_str());
    ::rmdir(fallback.c_str());
}

// Giving a folder to another user takes root: the host's, or a user namespace's
// that maps "nobody" (the test program enters one for this suite when not root).
D7_SUITE_MAKES_NAMESPACES(UserFoldersAcrossUsers);

TEST(UserFoldersAcrossUsers, AFolderOfAnotherUserIsNotPrivate) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "Skipped: giving a folder to another user needs root";
    testsupport::TempFolder root;
    const std::string theirs = root.File("theirs");
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    // Hands the folder to user and group 65534. The reason must name that owner, while the test's
    // own folder has no problem.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_NE(PrivateFolderProblem(theirs).find("belongs to user 65534"), std::string::npos)
        << PrivateFolderProblem(theirs);
    EXPECT_EQ(PrivateFolderProblem(root.path()), "");
}
