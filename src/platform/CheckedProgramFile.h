#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A program file whose bytes were checked in memory before they were written,
// started through the descriptor kept from writing it rather than by its path:
// a file swapped in under the same name afterwards is never started.
namespace platform {

class CheckedProgramFile {
  public:
    // Removes whatever is at `path` and creates a new file there (exclusively,
    // owner-only, runnable by the owner); nothing when it cannot be created.
    static std::optional<CheckedProgramFile> Create(const std::string& path);

    CheckedProgramFile(CheckedProgramFile&& other) noexcept;
    CheckedProgramFile& operator=(CheckedProgramFile&&) = delete;
    CheckedProgramFile(const CheckedProgramFile&) = delete;
    CheckedProgramFile& operator=(const CheckedProgramFile&) = delete;
    ~CheckedProgramFile();

    // Writes the checked bytes, flushes them to disk and keeps a read-only
    // descriptor of this very file for starting it. False when a step fails.
    bool Write(std::string_view bytes);

    // Deletes the file (only when it is still the one created here).
    void Remove();

    // Starts the written file with `arguments` and returns at once; the child
    // is reaped in the background. False when it could not be started.
    bool Start(const std::vector<std::string>& arguments) const;

    const std::string& path() const { return path_; }

  private:
    CheckedProgramFile(std::string path, int writeFd);

    std::string path_;
    int writeFd_ = -1;
    int runFd_ = -1;
};

} // namespace platform
