#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The program's data files ("seti.dat", "user.dat", "glist.dat") are stored
// scrambled: every byte is kept increased by `DataFileOffset` modulo 256.
namespace core {

inline constexpr unsigned char DataFileOffset = 0x37;

std::string Scramble(std::string_view plain);
std::string Unscramble(std::string_view scrambled);

// Reads a data file and returns its plain bytes (at most `maxBytes` of them), or
// nothing when it cannot be opened.
std::optional<std::string> ReadDataFile(const std::string& path,
                                        std::size_t maxBytes = static_cast<std::size_t>(-1));
// Writes `plain` scrambled, replacing the file atomically. False on failure.
bool WriteDataFile(const std::string& path, std::string_view plain);

} // namespace core
