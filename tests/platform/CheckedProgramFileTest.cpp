// Starting a program by the descriptor its checked bytes were written through:
// whatever the folder holds under that name by the time it starts, the checked
// program is the one that runs.
#include "platform/CheckedProgramFile.h"
#include "platform/FileStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using platform::CheckedProgramFile;

namespace {

// A program that writes its own word into `marker`.
std::string Program(const std::string& word, const std::string& marker) {
    // The echo ends its line with a newline, so Program("checked", m) leaves exactly "checked\n"
    // in the marker file, the value the tests compare against.
    return "#!/bin/sh\necho " + word + " > '" + marker + "'\n";
}

std::string WaitForMarker(const testsupport::TempFolder& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // A marker not yet written reads as empty, and only text ending in '\n' counts, so a
        // half-written marker is never taken as the answer; polling stops after 10 s with a
        // readable failure text.
        std::string text = platform::ReadWholeFile(folder.File("marker")).value_or("");
        if (!text.empty() && text.back() == '\n')
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(nothing ran)";
}

} // namespace

// Each case swaps what the name update.exe points to after the checked bytes are written and
// before Start; the marker must still read "checked\n", so Start runs the bytes written through
// the descriptor and not whatever the folder holds by then.
TEST(CheckedProgramFile, FileReplacedAfterTheCheckIsNotStarted) {
    struct Case {
        const char* name;
        void (*replace)(const testsupport::TempFolder& folder, const std::string& other);
    } cases[] = {
        {"renamed over",
         [](const testsupport::TempFolder& folder, const std::string& other) {
             // The new file is made executable and then renamed over update.exe, so the name now
             // points to a different file while the checked descriptor keeps its own.
             folder.Write("swap", other);
             ::chmod(folder.File("swap").c_str(), 0755);
             std::filesystem::rename(folder.File("swap"), folder.File("update.exe"));
         }},
        {"deleted and written anew",
         [](const testsupport::TempFolder& folder, const std::string& other) {
             // The checked file is unlinked first and a new file is written under the same name.
             std::filesystem::remove(folder.File("update.exe"));
             folder.Write("update.exe", other);
             ::chmod(folder.File("update.exe").c_str(), 0755);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder;
        const std::string marker = folder.File("marker");
        std::optional<CheckedProgramFile> file =
            CheckedProgramFile::Create(folder.File("update.exe"));
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->Write(Program("checked", marker)));

        c.replace(folder, Program("swapped", marker));
        ASSERT_TRUE(file->Start({}));
        EXPECT_EQ(WaitForMarker(folder), "checked\n");

        // Removing it leaves the file that is not its own alone.
        file->Remove();
        EXPECT_EQ(folder.Read("update.exe"), Program("swapped", marker));
    }
}

TEST(CheckedProgramFile, NewFileIsOwnerOnlyAndReplacesTheOldOne) {
    testsupport::TempFolder folder;
    folder.Write("update.exe", "old");
    ::chmod(folder.File("update.exe").c_str(), 0777);
    std::optional<CheckedProgramFile> file = CheckedProgramFile::Create(folder.File("update.exe"));
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->Write(Program("new", folder.File("marker"))));
    struct stat info {};
    ASSERT_EQ(::stat(folder.File("update.exe").c_str(), &info), 0);
    // The 07777 mask also covers the setuid, setgid and sticky bits, so the mode must be exactly
    // owner read, write and run.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.Read("update.exe"), Program("new", folder.File("marker")));
    file->Remove();
    EXPECT_FALSE(platform::FileExists(folder.File("update.exe")));

    // With no parent folder, Create gives no object at all.
    EXPECT_FALSE(CheckedProgramFile::Create(folder.File("missing/update.exe")).has_value());
}
