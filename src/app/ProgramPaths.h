#pragma once

#include <string>
#include <string_view>

// Where the program lives. Both values are set once at start-up, before any
// window or worker thread exists, and only read afterwards.
namespace app {

// Longest program path kept, as the platform reports it into a 256-unit buffer.
inline constexpr std::size_t kProgramPathCapacity = 256;

// The directory part of a program path, with its separator: the text up to and
// including the last backslash, or else the last forward slash; empty when the
// path has neither.
std::u16string DeriveProgramDir(std::u16string_view programPath);

// Reads the running program's path and derives its directory, then settles
// where the program's files live (FileLocations.h). Called once.
void InitProgramPaths();
// For tests and tools that stand in for the running program.
void SetProgramPaths(std::u16string_view programPath);

const std::u16string& ProgramPath();
const std::u16string& ProgramDir();

// `ProgramDir` joined with a relative name such as "image\background.bmp", as a
// path the file system accepts.
std::string ProgramFile(std::u16string_view relativeName);

} // namespace app
