/*
 * Implements a folder made with mkdtemp and removed recursively when the object goes, with
 * whole-file binary Write and Read. It also implements a program folder that moves the program
 * paths and the working directory into such a folder and restores both in reverse order.
 */
#include "support/TempFolder.h"

#include "app/ProgramPaths.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "d7test.XXXXXX").string();
    // mkdtemp replaces the X's inside pattern's own buffer, so pattern then holds the real name.
    // On failure the test gets a non-fatal failure, and path_ still takes the pattern.
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr)
        ADD_FAILURE() << "cannot make a temporary folder";
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
    // Truncating replaces any earlier content of the file.
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ProgramFolder::ProgramFolder()
    : savedProgramPath_(app::ProgramPath()),
      savedWorkingDir_(std::filesystem::current_path().string()) {
    // The program paths are derived from a program file inside the temporary folder.
    app::SetProgramPaths(platform::FromUtf8(path() + "/D7overe"));
    std::filesystem::current_path(path());
}

ProgramFolder::~ProgramFolder() {
    // Restored in the reverse order of the constructor: the working directory first, then the
    // program paths.
    std::filesystem::current_path(savedWorkingDir_);
    app::SetProgramPaths(savedProgramPath_);
}

} // namespace testsupport
