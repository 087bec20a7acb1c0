/*
 * Reads and writes whole files with POSIX calls. ReadWholeFile reads in 64 KiB chunks up to a byte
 * cap. WriteFileAtomically writes to an mkstemp file beside the target, flushes it and renames it
 * over the target. It then syncs the folder so that the rename survives a crash. WriteAll,
 * FolderOf and SyncFolder serve only this write path.
 */
#include "platform/FileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // write may take fewer bytes than asked for, so the loop moves on by the amount written and
    // retries after EINTR.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    // "a.txt" gives ".", "/a" gives "/", and "/x/y/a" gives "/x/y".
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder sync is best effort: if the folder cannot be opened it is skipped, and the
    // renamed file is already in place.
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    std::vector<char> chunk(65536);
    // Each read asks for no more than the remaining allowance, so content never grows past
    // maxBytes. With maxBytes 100000, the first read asks for 65536 bytes and the next for at most
    // 34464.
    while (content.size() < maxBytes) {
        std::size_t want = std::min(chunk.size(), maxBytes - content.size());
        ssize_t got = ::read(fd, chunk.data(), want);
        // Any read error other than EINTR discards the bytes read so far.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        content.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    struct stat existing {};
    // An existing file keeps its permission bits: a 0600 file stays 0600 even when 0755 is asked
    // for.
    if (::stat(path.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;

    std::string tempPath = path + ".XXXXXX";
    // mkstemp replaces the XXXXXX in place and creates the file with owner-only permissions, so
    // fchmod sets the wanted mode next.
    int fd = ::mkstemp(tempPath.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close runs even when an earlier step failed, so the descriptor is always released; a failing
    // close also counts as failure.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tempPath.c_str(), path.c_str()) == 0;
    // On failure the temporary file is removed, and the target was never touched.
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

std::string NativePath(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

} // namespace platform
