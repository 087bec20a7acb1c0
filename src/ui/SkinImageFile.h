#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Skin image files (backgrounds, masks, button strips) keep a scrambled
// header: byte i of the first 32 bytes is XOR-ed with (a * i + b) mod m. The
// skin generator and the loader share these constants; XOR undoes itself, so
// one operation both scrambles and unscrambles.
namespace ui {

inline constexpr std::size_t kSkinHeaderLength = 32;
inline constexpr unsigned kSkinKeyFactor = 37;   // a
inline constexpr unsigned kSkinKeyOffset = 101;  // b
inline constexpr unsigned kSkinKeyModulus = 251; // m

constexpr std::array<std::uint8_t, kSkinHeaderLength> SkinHeaderKey() {
    std::array<std::uint8_t, kSkinHeaderLength> key{};
    for (unsigned i = 0; i < kSkinHeaderLength; ++i)
        key[i] = static_cast<std::uint8_t>((kSkinKeyFactor * i + kSkinKeyOffset) % kSkinKeyModulus);
    return key;
}

// XORs the first 32 bytes of `fileBytes` (all of them when shorter) with the key.
void ToggleSkinHeader(std::string& fileBytes);

} // namespace ui
