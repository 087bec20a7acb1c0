/*
 * Finds the user's home and XDG base folders and checks or creates folders the program keeps
 * private. The home folder comes from the environment first and from the account database after
 * that. BaseFolder and the three *Home functions share one rule: an absolute environment value
 * wins, else a fixed suffix under HomeFolder. MakePrivateFolders creates a path one prefix at a
 * time, and PrivateFolderProblem judges a folder with lstat. PrivateRuntimeFolder tries the
 * runtime folder first, then creates and checks a per-user folder in the temporary folder, and
 * reports both reasons when neither passes.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The base directory rules ask for 0700 on folders the program creates there.
constexpr mode_t kPrivateFolderMode = 0700;

// Only an absolute value counts. An unset, empty or relative value falls back to the home folder
// plus `underHome`: HOME=/home/a with XDG_CACHE_HOME=cache gives /home/a/.cache. An unknown home
// gives an empty string rather than the bare suffix, which would read as a folder at the root.
std::string BaseFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + underHome;
}

} // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    // sysconf may return -1 when the system sets no limit; a 16384-byte buffer is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r can return 0 with `found` null when the account has no entry, so both are checked
    // before the home folder is read.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

std::string ConfigHome() {
    return BaseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string CacheHome() {
    return BaseFolder("XDG_CACHE_HOME", "/.cache");
}

std::string StateHome() {
    return BaseFolder("XDG_STATE_HOME", "/.local/state");
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsWritableFolder(const std::string& path) {
    return IsFolder(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool MakePrivateFolders(const std::string& path) {
    if (path.empty())
        return false;
    // The search starts at index 1 so a leading '/' does not give an empty first part. Each slash
    // ends a prefix to create, and the last pass, with npos, creates the whole path: "/a/b" gives
    // "/a" then "/a/b". A doubled slash repeats a prefix, which EEXIST lets through.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // EEXIST is accepted for any kind of file; the IsFolder check after the loop is what
        // rejects a plain file at the path. New folders get 0700, further reduced by the process
        // umask.
        if (!part.empty() && ::mkdir(part.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return IsFolder(path);
}

std::string PrivateFolderProblem(const std::string& path) {
    struct stat info {};
    // lstat, not stat, so a symbolic link is reported as not a folder instead of being judged by
    // its target.
    if (::lstat(path.c_str(), &info) != 0)
        return path + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return path + " is not a folder";
    // The owner is compared with the effective user, the same id used in the fallback folder's
    // name.
    if (info.st_uid != ::geteuid())
        return path + " belongs to user " + std::to_string(info.st_uid) + ", not to user " +
               std::to_string(::geteuid());
    // Any group or other permission bit fails the check. The mode is printed as three octal
    // digits, so 0755 reads "mode 755".
    if ((info.st_mode & 0077) != 0)
        return path + " may be entered by other users (mode " +
               std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) +
               std::to_string(info.st_mode & 7) + ")";
    return {};
}

std::string PrivateRuntimeFolder(std::string* problem) {
    std::string runtimeProblem;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute runtime folder is considered. Its problem is kept so it can be reported
    // together with the fallback's.
    if (runtime != nullptr && runtime[0] == '/') {
        runtimeProblem = PrivateFolderProblem(runtime);
        if (runtimeProblem.empty())
            return runtime;
    }
    const char* temporary = std::getenv("TMPDIR");
    // An unset or relative TMPDIR falls back to /tmp; the folder name ends in the effective user
    // id.
    std::string folder = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    folder += "/d7overe-" + std::to_string(::geteuid());
    // mkdir never follows a link or takes over a folder that is there already;
    // the check below says whether what is there can be trusted.
    ::mkdir(folder.c_str(), kPrivateFolderMode);
    std::string folderProblem = PrivateFolderProblem(folder);
    if (folderProblem.empty())
        return folder;
    // `problem` is optional. When the runtime folder was tried and failed, both reasons are joined
    // with "; ".
    if (problem != nullptr)
        *problem = runtimeProblem.empty() ? folderProblem : runtimeProblem + "; " + folderProblem;
    return {};
}

} // namespace platform
