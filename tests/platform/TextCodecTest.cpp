/*
 * Tests conversion between UTF-16 and the CP936 code page or UTF-8, and the replacement of bytes
 * or characters that cannot be converted. Also covers cutting text at character boundaries and a
 * C-runtime-like reading of a leading integer.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace platform;

TEST(TextCodec, AnsiRoundTripsChineseThroughCp936) {
    const std::u16string text = u"电信一区 网游加速 D7overe";
    std::string ansi = ToAnsi(text);
    // Eight Chinese characters at two bytes each, two spaces and seven ASCII letters make 25
    // bytes.
    EXPECT_EQ(ansi.size(), 4 * 2 + 1 + 4 * 2 + 1 + 7u); // two bytes per Chinese character
    EXPECT_EQ(ansi.substr(0, 2), "\xB5\xE7");           // 电 in GBK
    EXPECT_EQ(FromAnsi(ansi), text);
}

TEST(TextCodec, BadAnsiBytesBecomeOneReplacementEach) {
    // 0xFF is never valid in CP936; a lead byte at the very end is cut off.
    EXPECT_EQ(FromAnsi(std::string("a\xFF"
                                   "b",
                                   3)),
              u"a\uFFFDb");
    EXPECT_EQ(FromAnsi(std::string("ab\xB5", 3)), u"ab\uFFFD");
    // An embedded NUL is converted like any other byte, not taken as the end.
    EXPECT_EQ(FromAnsi(std::string("\0x", 2)), std::u16string(u"\0x", 2));
}

TEST(TextCodec, CharactersOutsideCp936BecomeQuestionMarks) {
    EXPECT_EQ(ToAnsi(u"a\U0001F600b"), "a?b");
    // A lone high surrogate cannot be encoded and becomes one question mark.
    EXPECT_EQ(ToAnsi(std::u16string(1, char16_t(0xD800)) + u"x"), "?x");
}

TEST(TextCodec, Utf8RoundTripAndBadBytes) {
    const std::u16string text = u"用户&=+% \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(u"中"), "\xE4\xB8\xAD");
    EXPECT_EQ(FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD"); // overlong '/'
    EXPECT_EQ(FromUtf8("\xE4\xB8"), u"\uFFFD\uFFFD"); // cut-off sequence
}

TEST(TextCodec, Utf8IntoBufferCutsAtCharacterBoundaryAndTerminates) {
    char buffer[5];
    std::memset(buffer, 'x', sizeof buffer);
    // "中文" is six bytes; four fit, so only the first character is kept.
    EXPECT_EQ(Utf8IntoBuffer(u"中文", buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "\xE4\xB8\xAD");
    // A zero-size or null buffer receives nothing and returns 0.
    EXPECT_EQ(Utf8IntoBuffer(u"abc", buffer, 0), 0u);
    EXPECT_EQ(Utf8IntoBuffer(u"abc", nullptr, 5), 0u);
}

TEST(TextCodec, CutsNeverSplitACharacter) {
    // The limit counts UTF-16 units; the emoji takes two, so three units would split it and it is
    // dropped.
    EXPECT_EQ(CutText(u"ab\U0001F600", 3), u"ab");
    EXPECT_EQ(CutText(u"abc", 5), u"abc");
    // "a电信" is five CP936 bytes, and four hold "a电" whole. "a中" is four UTF-8 bytes, and three
    // would split "中".
    EXPECT_EQ(CutAnsi(ToAnsi(u"a电信"), 4), ToAnsi(u"a电"));
    EXPECT_EQ(CutUtf8(ToUtf8(u"a中"), 3), "a");
}

TEST(TextCodec, LeadingIntegerReadsLikeTheCRuntime) {
    struct Case {
        const char16_t* text;
        int value;
    } cases[] = {
        {u"19", 19},
        {u"  -1#", -1},
        {u"+7x", 7},
        {u"abc", 0},
        {u"", 0},
        {u"\t42", 42},
        {u"-", 0},
        {u"99999999999", INT_MAX},
        {u"-99999999999", INT_MIN},
    };
    // Leading blanks and one sign are skipped, reading stops at the first non-digit, and overflow
    // clamps to INT_MAX or INT_MIN.
    for (const Case& c : cases)
        EXPECT_EQ(ParseLeadingInt(std::u16string_view(c.text)), c.value) << ToUtf8(c.text);
}
