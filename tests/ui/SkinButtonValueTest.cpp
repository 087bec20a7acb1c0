#include "ui/SkinButtonValue.h"

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using ui::ParseSkinButtonValue;

TEST(SkinButtonValue, SplitsSevenFieldsTreatingCommaRunsAsOneSeparator) {
    struct Case {
        std::u16string_view value;
        std::u16string_view image, tip;
        int x, y, width, height, border;
        std::size_t fields;
    };
    const Case cases[] = {
        {u"image\\b.bmp,提示,10,20,30,40,1", u"image\\b.bmp", u"提示", 10, 20, 30, 40, 1, 7},
        {u",,image\\b.bmp,,tip,,10,20,30,40,0,,", u"image\\b.bmp", u"tip", 10, 20, 30, 40, 0, 7},
        // An empty field shifts the following ones forward.
        {u"b.bmp,,10,20,30,40,1", u"b.bmp", u"10", 20, 30, 40, 1, 0, 6},
        // Numbers as the C runtime reads them: blanks, sign, digits up to the first other.
        {u"b.bmp,t, 12px,-3,7.9,x,2", u"b.bmp", u"t", 12, -3, 7, 0, 2, 7},
        // Fields past the seventh are not used.
        {u"b.bmp,t,1,2,3,4,5,6,7", u"b.bmp", u"t", 1, 2, 3, 4, 5, 7},
        {u"", u"", u"", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ui::SkinButtonValue v = ParseSkinButtonValue(c.value);
        const std::string label = platform::ToUtf8(c.value);
        EXPECT_EQ(v.image, c.image) << label;
        EXPECT_EQ(v.tip, c.tip) << label;
        EXPECT_EQ(v.x, c.x) << label;
        EXPECT_EQ(v.y, c.y) << label;
        EXPECT_EQ(v.width, c.width) << label;
        EXPECT_EQ(v.height, c.height) << label;
        EXPECT_EQ(v.border, c.border) << label;
        EXPECT_EQ(v.fieldCount, c.fields) << label;
    }
}
