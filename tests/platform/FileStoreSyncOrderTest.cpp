// The order in which an atomic write reaches the disk. A crash (SIGKILL) shows
// only what the process did, not what the disk kept: after a power loss, a
// rename that reached the disk before the new file's bytes leaves an empty or
// torn file. So this test program puts its own `fsync` and `rename` in front
// of the C library's and records what the writer asks for, and when.
#include "platform/FileStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Call {
    std::string what;    // "fsync" or "rename"
    std::string path;    // the file synced, or the rename's source
    std::string to;      // the rename's target
    long long size = -1; // the synced file's size at that moment
};

std::mutex callsMutex;
bool recording = false;
std::vector<Call> calls;

std::string PathOf(int fd) {
    char buffer[PATH_MAX] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

void Record(Call call) {
    std::lock_guard<std::mutex> lock(callsMutex);
    if (recording)
        calls.push_back(std::move(call));
}

class Recording {
  public:
    Recording() {
        std::lock_guard<std::mutex> lock(callsMutex);
        calls.clear();
        recording = true;
    }
    ~Recording() { Stop(); }
    std::vector<Call> Stop() {
        std::lock_guard<std::mutex> lock(callsMutex);
        recording = false;
        return calls;
    }
};

} // namespace

extern "C" int fsync(int fd) {
    using Real = int (*)(int);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    Record({"fsync", PathOf(fd), {}, known && S_ISREG(info.st_mode) ? info.st_size : -1});
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using Real = int (*)(const char*, const char*);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "rename"));
    Record({"rename", from, to});
    return real(from, to);
}

TEST(FileStoreSyncOrder, NewBytesReachTheDiskBeforeTheRenameAndTheRenameAfter) {
    testsupport::TempFolder folder;
    const std::string path = folder.File("seti.dat");
    ASSERT_TRUE(platform::WriteFileAtomically(path, "old content"));
    const std::string bytes(5000, 'n');

    Recording recording;
    ASSERT_TRUE(platform::WriteFileAtomically(path, bytes));
    const std::vector<Call> seen = recording.Stop();

    ASSERT_EQ(seen.size(), 3u) << "the file, the rename, the folder";
    const std::string temporary = seen[1].path;
    EXPECT_EQ(seen[0].what, "fsync");
    EXPECT_EQ(seen[0].path, temporary) << "the temporary file is synced, not another";
    EXPECT_EQ(seen[0].size, static_cast<long long>(bytes.size())) << "after all its bytes";
    EXPECT_EQ(seen[1].what, "rename");
    EXPECT_EQ(seen[1].to, path);
    EXPECT_NE(temporary, path);
    EXPECT_EQ(seen[2].what, "fsync");
    EXPECT_EQ(seen[2].path, folder.path()) << "the folder keeps the rename";
    EXPECT_EQ(platform::ReadWholeFile(path), bytes);
}
