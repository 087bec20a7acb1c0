/*
 * Toggles in place only the first kSkinHeaderLength bytes, or fewer for a shorter file, so it
 * never reads past the end.
 */
#include "ui/SkinImageFile.h"

#include <algorithm>

namespace ui {

void ToggleSkinHeader(std::string& fileBytes) {
    constexpr auto key = SkinHeaderKey();
    const std::size_t count = std::min(fileBytes.size(), kSkinHeaderLength);
    for (std::size_t i = 0; i < count; ++i)
        fileBytes[i] = static_cast<char>(static_cast<std::uint8_t>(fileBytes[i]) ^ key[i]);
}

} // namespace ui
