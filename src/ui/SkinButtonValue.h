#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One button line of a skin section: "image,tip,x,y,width,height,border".
namespace ui {

// Each skin value is read into a buffer of this many characters (one kept for
// the terminator).
inline constexpr std::size_t kSkinValueCapacity = 128;
inline constexpr std::size_t kSkinButtonFieldCount = 7;

struct SkinButtonValue {
    std::u16string image; // strip file, relative to the program folder
    std::u16string tip;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int border = 0;
    // Fields found, at most seven; missing trailing fields keep the values above.
    std::size_t fieldCount = 0;
};

// Splits at commas; a run of commas is one separator and commas at either end
// are ignored, so an empty field shifts the following ones forward. Numbers are
// read like the C runtime's wide-text-to-int conversion.
SkinButtonValue ParseSkinButtonValue(std::u16string_view value);

} // namespace ui
