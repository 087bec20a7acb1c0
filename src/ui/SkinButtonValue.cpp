/*
 * Parses a skin button's comma-separated value into up to kSkinButtonFieldCount non-empty fields.
 * The first field is the image and the second the tip; the next five are read as numbers for x, y,
 * width, height and border. Any number that is missing is 0.
 */
#include "ui/SkinButtonValue.h"

#include "platform/TextCodec.h"

#include <vector>

namespace ui {

SkinButtonValue ParseSkinButtonValue(std::u16string_view value) {
    std::vector<std::u16string_view> fields;
    std::size_t position = 0;
    while (position < value.size() && fields.size() < kSkinButtonFieldCount) {
        // Runs of commas are skipped, so empty fields vanish and later fields move forward:
        // "a,,b,3" gives a, b, 3.
        while (position < value.size() && value[position] == u',')
            ++position;
        if (position == value.size())
            break;
        std::size_t end = value.find(u',', position);
        if (end == std::u16string_view::npos)
            end = value.size();
        fields.push_back(value.substr(position, end - position));
        position = end;
    }

    SkinButtonValue result;
    // Counts only the non-empty fields that were kept, up to the field limit.
    result.fieldCount = fields.size();
    auto number = [&](std::size_t index) {
        // A field past the end of the list gives 0; a field that is present goes through
        // platform::ParseLeadingInt.
        return index < fields.size() ? platform::ParseLeadingInt(fields[index]) : 0;
    };
    if (!fields.empty())
        result.image = fields[0];
    if (fields.size() > 1)
        result.tip = fields[1];
    result.x = number(2);
    result.y = number(3);
    result.width = number(4);
    result.height = number(5);
    result.border = number(6);
    return result;
}

} // namespace ui
