#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Whole-file reads and crash-safe whole-file writes. Every file the program
// writes goes through `WriteFileAtomically`: the bytes go to a temporary file in
// the same folder, are flushed to disk and then renamed over the old file, so a
// crash leaves either the old or the new complete content, never a half file.
namespace platform {

bool FileExists(const std::string& path);

// The file's bytes, or nothing when it cannot be opened. At most `maxBytes`
// are read; the rest of a longer file is left unread.
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         std::size_t maxBytes = static_cast<std::size_t>(-1));

// Replaces `path` with `bytes`. A new file gets `mode`; an existing file keeps
// its own permission bits. Returns false, leaving the old file as it was, when
// any step fails.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// Paths of the program's data carry Windows separators ("image\background.bmp");
// the file system wants forward slashes.
std::string NativePath(std::string_view path);

} // namespace platform
