// A skin button value as the skin layer reads it from "setting.ini": UTF-8
// text, at most kSkinValueCapacity - 1 units, split into its seven fields.
#include "FuzzCheck.h"
#include "platform/TextCodec.h"
#include "ui/SkinButtonValue.h"

#include <cstdint>
#include <string>

using namespace ui;

namespace {

std::u16string Number(int value) {
    return platform::ToText(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string value = platform::CutText(
        platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)),
        kSkinValueCapacity - 1);
    const SkinButtonValue button = ParseSkinButtonValue(value);

    FUZZ_CHECK(button.fieldCount <= kSkinButtonFieldCount);
    FUZZ_CHECK(button.image.find(u',') == std::u16string::npos);
    FUZZ_CHECK(button.tip.find(u',') == std::u16string::npos);
    FUZZ_CHECK((button.fieldCount >= 1) == !button.image.empty());
    FUZZ_CHECK((button.fieldCount >= 2) == !button.tip.empty());

    // A complete value written out again reads back the same.
    if (button.fieldCount == kSkinButtonFieldCount) {
        const std::u16string again = button.image + u"," + button.tip + u"," + Number(button.x) +
                                     u"," + Number(button.y) + u"," + Number(button.width) + u"," +
                                     Number(button.height) + u"," + Number(button.border);
        const SkinButtonValue reread = ParseSkinButtonValue(again);
        FUZZ_CHECK(reread.fieldCount == kSkinButtonFieldCount);
        FUZZ_CHECK(reread.image == button.image && reread.tip == button.tip);
        FUZZ_CHECK(reread.x == button.x && reread.y == button.y && reread.width == button.width &&
                   reread.height == button.height && reread.border == button.border);
    }
    return 0;
}
