#include "platform/CheckedProgramFile.h"

#include "platform/CStringArray.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {
namespace {

constexpr mode_t kRunnableByOwner = 0700;

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool SameFile(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

CheckedProgramFile::CheckedProgramFile(std::string path, int writeFd)
    : path_(std::move(path)), writeFd_(writeFd) {}

CheckedProgramFile::CheckedProgramFile(CheckedProgramFile&& other) noexcept
    : path_(std::move(other.path_)), writeFd_(other.writeFd_), runFd_(other.runFd_) {
    other.writeFd_ = -1;
    other.runFd_ = -1;
}

CheckedProgramFile::~CheckedProgramFile() {
    if (writeFd_ >= 0)
        ::close(writeFd_);
    if (runFd_ >= 0)
        ::close(runFd_);
}

std::optional<CheckedProgramFile> CheckedProgramFile::Create(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::nullopt;
    // Exclusive: a file that appears in between is not written into. The mode
    // is fixed here, whatever an earlier file of that name had.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kRunnableByOwner);
    if (fd < 0)
        return std::nullopt;
    if (::fchmod(fd, kRunnableByOwner) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return CheckedProgramFile(path, fd);
}

bool CheckedProgramFile::Write(std::string_view bytes) {
    if (writeFd_ < 0 || !WriteAll(writeFd_, bytes) || ::fsync(writeFd_) != 0)
        return false;
    // The file is opened again through the descriptor, not the path, so the
    // reading descriptor is this file whatever the path names by now. The
    // writing one must go: a file open for writing cannot be started.
    runFd_ = ::open(("/proc/self/fd/" + std::to_string(writeFd_)).c_str(), O_RDONLY | O_CLOEXEC);
    ::close(writeFd_);
    writeFd_ = -1;
    return runFd_ >= 0;
}

void CheckedProgramFile::Remove() {
    int fd = runFd_ >= 0 ? runFd_ : writeFd_;
    if (fd >= 0 && SameFile(fd, path_))
        ::unlink(path_.c_str());
}

bool CheckedProgramFile::Start(const std::vector<std::string>& arguments) const {
    if (runFd_ < 0)
        return false;
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(path_);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    const CStringArray argv(std::move(owned));

    // The child tells a failed start through this pipe; a successful one
    // closes it unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls here. The descriptor stays open across
        // the start so that a script's interpreter can read it as /dev/fd/N.
        ::fcntl(runFd_, F_SETFD, 0);
        ::fexecve(runFd_, argv.get(), environ);
        int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return got == 0;
}

} // namespace platform
