/*
 * Checks the file helpers. WriteFileAtomically replaces a file whole, keeps an existing mode and
 * leaves no temporary file behind, even when it fails. ReadWholeFile reads up to a limit and gives
 * nothing for a missing file.
 */
#include "platform/FileStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace platform;

TEST(FileStore, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
    testsupport::TempFolder folder;
    const std::string path = folder.File("seti.dat");
    ASSERT_TRUE(WriteFileAtomically(path, "old content"));
    // The explicit length keeps the embedded NUL, so all 9 bytes must survive the write.
    ASSERT_TRUE(WriteFileAtomically(path, std::string("new\0bytes", 9)));
    EXPECT_EQ(ReadWholeFile(path), std::string("new\0bytes", 9));
    // Exactly one entry left means no temporary file remains beside seti.dat.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(FileStore, AtomicWriteKeepsExistingPermissionsAndUsesModeForNewFiles) {
    testsupport::TempFolder folder;
    const std::string secret = folder.File("store");
    ASSERT_TRUE(WriteFileAtomically(secret, "a", 0600));
    struct stat info {};
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No mode is given here: the existing 0600 is kept rather than a default.
    ASSERT_TRUE(WriteFileAtomically(secret, "b"));
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileStore, FailedWriteReportsFalseAndLeavesNoTemporaryFile) {
    testsupport::TempFolder folder;
    EXPECT_FALSE(WriteFileAtomically(folder.File("missing/x.dat"), "a"));
    std::filesystem::create_directory(folder.File("taken"));
    EXPECT_FALSE(WriteFileAtomically(folder.File("taken"), "a")); // a folder cannot be replaced
    // The one entry is the folder "taken": neither failed write left a file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(FileStore, ReadStopsAtLimitAndMissingFileIsNothing) {
    testsupport::TempFolder folder;
    folder.Write("big", std::string(100, 'z'));
    EXPECT_EQ(ReadWholeFile(folder.File("big"), 10), std::string(10, 'z'));
    EXPECT_FALSE(ReadWholeFile(folder.File("none")).has_value());
    EXPECT_FALSE(FileExists(folder.File("none")));
    EXPECT_FALSE(FileExists(folder.path())); // a folder is not a file
}

TEST(FileStore, NativePathTurnsBackslashes) {
    EXPECT_EQ(NativePath("/p/image\\background.bmp"), "/p/image/background.bmp");
}
