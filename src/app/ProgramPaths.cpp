/*
 * Keeps the program's path and directory in file-level strings; setting them always resettles the
 * file locations, which read the directory back.
 */
#include "app/ProgramPaths.h"

#include "app/FileLocations.h"

#include "platform/FileStore.h"
#include "platform/ProcessInfo.h"
#include "platform/TextCodec.h"

namespace app {
namespace {
std::u16string programPath;
std::u16string programDir;
} // namespace

std::u16string DeriveProgramDir(std::u16string_view path) {
    std::size_t separator = path.find_last_of(u'\\');
    // A backslash wins wherever it sits: "a\b/c" gives "a\", while "a/b" gives "a/".
    if (separator == std::u16string_view::npos)
        separator = path.find_last_of(u'/');
    if (separator == std::u16string_view::npos)
        return {};
    return std::u16string(path.substr(0, separator + 1));
}

void SetProgramPaths(std::u16string_view path) {
    // Capped at 255 units, matching the 256-unit platform buffer with its terminator.
    programPath = platform::CutText(path, kProgramPathCapacity - 1);
    programDir = DeriveProgramDir(programPath);
    // Must come after both assignments, since the location choice reads ProgramDir.
    SettleFileLocations();
}

void InitProgramPaths() {
    SetProgramPaths(platform::FromUtf8(platform::ExecutablePath()));
}

const std::u16string& ProgramPath() {
    return programPath;
}
const std::u16string& ProgramDir() {
    return programDir;
}

std::string ProgramFile(std::u16string_view relativeName) {
    return platform::NativePath(platform::ToUtf8(programDir) + platform::ToUtf8(relativeName));
}

} // namespace app
