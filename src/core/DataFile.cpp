/*
 * Stores data files with each byte shifted up by DataFileOffset modulo 256 and reads them back by
 * shifting down, around whole-file reads and atomic writes.
 */
#include "core/DataFile.h"

#include "platform/FileStore.h"

namespace core {
namespace {
std::string Shift(std::string_view bytes, unsigned char by) {
    std::string out(bytes);
    for (char& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) + by);
    return out;
}
} // namespace

std::string Scramble(std::string_view plain) {
    return Shift(plain, DataFileOffset);
}
std::string Unscramble(std::string_view scrambled) {
    // The two shifts add up to 256, which wraps back to the original byte.
    return Shift(scrambled, static_cast<unsigned char>(256 - DataFileOffset));
}

std::optional<std::string> ReadDataFile(const std::string& path, std::size_t maxBytes) {
    std::optional<std::string> bytes = platform::ReadWholeFile(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    return Unscramble(*bytes);
}

bool WriteDataFile(const std::string& path, std::string_view plain) {
    return platform::WriteFileAtomically(path, Scramble(plain));
}

} // namespace core
