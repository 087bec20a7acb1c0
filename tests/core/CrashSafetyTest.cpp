// Crash safety of the files the program keeps: a writer saving the node cache,
// "user.dat", the settings or the remembered credentials in a loop is killed
// (SIGKILL) at a random moment, 200 times for each file. Afterwards the file
// must be one of its complete versions, never a cut or mixed one.
#include "crashsafety/CrashWrites.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>

extern char** environ;

using crashsafety::Kind;

namespace {

constexpr int kKills = 200;
// The kill lands after 0 to this many further saves, at a random moment of
// the save in progress.
constexpr int kMostSavesBeforeKill = 3;

using Clock = std::chrono::steady_clock;

std::string ShippedSettings() {
    std::ifstream in(std::string(D7_SOURCE_DIR) + "/res/setting.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every complete content the file can have, named, made by the same code in
// a folder of its own.
std::map<std::string, std::string> CompleteVersions(Kind kind, const std::string& settings) {
    testsupport::ProgramFolder scratch;
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", scratch.path() + "/config");
    scratch.Write("setting.ini", settings);
    std::map<std::string, std::string> versions;
    const std::string file = crashsafety::FileOf(kind);
    if (kind == Kind::Credentials) {
        using crashsafety::CredentialPart;
        for (int user : {0, 1})
            for (int password : {0, 1}) {
                crashsafety::WriteCredential(CredentialPart::UserName, user);
                crashsafety::WriteCredential(CredentialPart::Password, password);
                versions[scratch.Read(file)] =
                    "user " + std::to_string(user) + ", password " + std::to_string(password);
            }
    } else {
        for (int version : {0, 1}) {
            crashsafety::WriteVersion(kind, version);
            versions[scratch.Read(file)] = "version " + std::to_string(version);
        }
    }
    return versions;
}

// Removes the temporary files of writes cut short (the file's name with a
// random suffix) and says how many there were.
int RemoveLeftovers(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string prefix = file.filename().string() + ".";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
            std::filesystem::remove(entry.path());
            ++count;
        }
    }
    return count;
}

// The writer, started in `folder`; its output tells when it is ready.
class Writer {
  public:
    Writer(Kind kind, const std::string& folder) {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return;
        readEnd_ = pipeEnds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        const std::string kindName(crashsafety::kKindNames[static_cast<int>(kind)]);
        char* argv[] = {const_cast<char*>(D7_CRASH_WRITER), const_cast<char*>(kindName.c_str()),
                        const_cast<char*>(folder.c_str()), nullptr};
        if (::posix_spawn(&pid_, D7_CRASH_WRITER, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
    }
    ~Writer() {
        Kill();
        if (readEnd_ >= 0)
            ::close(readEnd_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // True once the writer has saved a whole version and goes on saving.
    bool WaitUntilReady() { return ReadExactly("ready\n"); }
    // Waits for `count` more saves; false when they do not come.
    bool WaitForSaves(int count) {
        for (int i = 0; i < count; ++i)
            if (!ReadExactly("."))
                return false;
        return true;
    }
    // Kills the writer and reaps it; true when it was still running.
    bool Kill() {
        if (pid_ <= 0)
            return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

  private:
    bool ReadExactly(std::string_view expected) {
        std::string got;
        while (pid_ > 0 && got.size() < expected.size()) {
            pollfd entry{readEnd_, POLLIN, 0};
            char byte = 0;
            if (::poll(&entry, 1, 30000) != 1 || ::read(readEnd_, &byte, 1) != 1)
                return false;
            got += byte;
        }
        return got == expected;
    }

    pid_t pid_ = -1;
    int readEnd_ = -1;
};

class CrashSafetyTest : public ::testing::TestWithParam<Kind> {};

} // namespace

TEST_P(CrashSafetyTest, KilledWriterLeavesTheOldOrTheNewWholeFile) {
    const Kind kind = GetParam();
    const std::string settings = ShippedSettings();
    ASSERT_FALSE(settings.empty());
    const std::map<std::string, std::string> complete = CompleteVersions(kind, settings);
    ASSERT_EQ(complete.size(), kind == Kind::Credentials ? 4u : 2u) << "versions differ";

    testsupport::TempFolder folder;
    folder.Write("setting.ini", settings);
    const std::string file = folder.File(crashsafety::FileOf(kind));
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> savesFirst(0, kMostSavesBeforeKill);
    std::uniform_real_distribution<double> intoTheSave(0.0, 1.0);
    SCOPED_TRACE("seed " + std::to_string(seed));

    std::map<std::string, int> seen;
    int cutShort = 0;
    Clock::duration save{};
    for (int kill = 0; kill < kKills; ++kill) {
        Writer writer(kind, folder.path());
        ASSERT_TRUE(writer.WaitUntilReady()) << "kill " << kill;
        // How long one save takes here, from the first writer's saves.
        if (kill == 0) {
            const auto start = Clock::now();
            ASSERT_TRUE(writer.WaitForSaves(4));
            save = (Clock::now() - start) / 4;
        }
        ASSERT_TRUE(writer.WaitForSaves(savesFirst(random)));
        std::this_thread::sleep_for(
            std::chrono::duration_cast<Clock::duration>(save * intoTheSave(random)));
        ASSERT_TRUE(writer.Kill()) << "the writer had stopped by itself";

        const auto found = complete.find(folder.Read(crashsafety::FileOf(kind)));
        ASSERT_NE(found, complete.end()) << "kill " << kill << " left a damaged file";
        ++seen[found->second];
        cutShort += RemoveLeftovers(file);
    }

    std::string summary;
    for (const auto& [version, count] : seen)
        summary += version + ": " + std::to_string(count) + "; ";
    summary += "writes cut short: " + std::to_string(cutShort) + "; one save takes " +
               std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(save).count()) +
               " us";
    std::cout << crashsafety::kKindNames[static_cast<int>(kind)] << " after " << kKills
              << " kills: " << summary << "\n";
    RecordProperty("outcome", summary);
    // Kills at random moments must have found the file in each state.
    EXPECT_EQ(seen.size(), complete.size()) << summary;
}

INSTANTIATE_TEST_SUITE_P(Files, CrashSafetyTest,
                         ::testing::Values(Kind::Cache, Kind::Recent, Kind::Settings,
                                           Kind::Credentials),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(
                                 crashsafety::kKindNames[static_cast<int>(info.param)]);
                         });
