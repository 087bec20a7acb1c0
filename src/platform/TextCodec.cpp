/*
 * Converts text between UTF-16, UTF-8 and the CP936 code page, and cuts, parses and compares text
 * for the rest of the platform layer. UTF-8 is encoded and decoded by hand, and each malformed
 * sequence or unpaired surrogate becomes U+FFFD. CP936 goes through iconv, using one descriptor
 * per thread and direction that is reset before each use; when iconv cannot open one, only ASCII
 * passes. The cutting functions shorten text to a limit without splitting a character of the
 * encoding concerned, and number parsing clamps to the int range.
 */
#include "platform/TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Encodes one code point in 1 to 4 bytes; U+20AC gives E2 82 AC. Callers pass at most 0x10FFFF,
// which keeps the lead byte at or below 0xF4.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// U+1F600 minus 0x10000 is 0xF600, which gives the pair 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200
// = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// Length of the UTF-8 sequence that starts with `lead`, or 0 when `lead` cannot
// start one.
std::size_t Utf8SequenceLength(unsigned char lead) {
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and up would start code
    // points past 0x10FFFF. Continuation bytes 0x80 to 0xBF cannot lead either, so all of these
    // give 0.
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// One iconv descriptor per thread and direction: opening one costs more than
// converting a short reply, and descriptors must not be shared across threads.
class Converter {
  public:
    // iconv_open returns (iconv_t)-1 on failure; ok() reports that, and the destructor then closes
    // nothing.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    iconv_t get() {
        // Clears any shift state an earlier conversion on this thread left behind, including one
        // that stopped on an error.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr); // reset shift state
        return cd_;
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  private:
    iconv_t cd_;
};

Converter& AnsiToUtf16() {
    // Each thread opens its own descriptor on first use and closes it when the thread exits.
    thread_local Converter converter("UTF-16LE", "CP936");
    return converter;
}

Converter& Utf16ToAnsi() {
    thread_local Converter converter("CP936", "UTF-16LE");
    return converter;
}

// A byte in this range starts a two-byte CP936 character, so CutAnsi steps two bytes at it.
bool IsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

} // namespace

// The pair D83D DE00 becomes the code point 0x1F600 and four bytes; a surrogate without its
// partner becomes U+FFFD (EF BF BD). Three bytes a unit covers the worst case, since a pair takes
// four bytes for two units.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            char32_t cp =
                0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// A bad lead byte, a truncated or malformed sequence, an overlong form or a surrogate gives one
// U+FFFD and moves on a single byte, so the bytes after it are tried again as leads.
std::u16string FromUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = Utf8SequenceLength(lead);
        if (length == 0 || i + length > bytes.size()) {
            out += kReplacement;
            ++i;
            continue;
        }
        // 0x7F >> length keeps the lead's payload bits: the mask is 0x1F for 2 bytes, 0x0F for 3
        // and 0x07 for 4.
        char32_t cp = length == 1 ? lead : (lead & (0x7F >> length));
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are rejected like any other bad byte.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // E0 80 80 decodes to 0, below kMinimum[3] of 0x800, so it is refused as an overlong form.
        if (!valid || cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += kReplacement;
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += length;
    }
    return out;
}

std::u16string FromAnsi(std::string_view bytes) {
    std::u16string out;
    Converter& converter = AnsiToUtf16();
    // Without a descriptor each byte from 0x80 up becomes U+FFFD, since its meaning is unknown.
    if (!converter.ok()) {
        for (char c : bytes)
            out += static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : kReplacement;
        return out;
    }
    iconv_t cd = converter.get();
    out.reserve(bytes.size());
    std::array<char, 1024> chunk; // on the stack: most texts are a short field
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* dst = chunk.data();
        std::size_t dstLeft = chunk.size();
        // iconv writes little-endian UTF-16 into the chunk, and the loop above appends it two
        // bytes a unit.
        std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        std::size_t produced = chunk.size() - dstLeft;
        for (std::size_t k = 0; k + 1 < produced; k += 2)
            out += static_cast<char16_t>(static_cast<unsigned char>(chunk[k]) |
                                         (static_cast<unsigned char>(chunk[k + 1]) << 8));
        if (rc == static_cast<std::size_t>(-1)) {
            // E2BIG only means the chunk filled up; the loop drains it and goes on from where
            // iconv stopped.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (a lead byte cut off at the end): one replacement
            // per bad byte, then carry on with the next.
            out += kReplacement;
            ++in;
            --inLeft;
            // After one byte is skipped and the state reset, the next byte is tried as the start
            // of a character. A lead cut off at the end uses up the last byte and ends the loop.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// The text is laid out as UTF-16LE bytes for iconv. Without a descriptor each non-ASCII unit
// becomes '?'.
std::string ToAnsi(std::u16string_view text) {
    std::string out;
    Converter& converter = Utf16ToAnsi();
    if (!converter.ok()) {
        for (char16_t c : text)
            out += c < 0x80 ? char(c) : '?';
        return out;
    }
    iconv_t cd = converter.get();
    out.reserve(text.size() * 2);
    std::string input;
    input.reserve(text.size() * 2);
    for (char16_t c : text) {
        input += static_cast<char>(c & 0xFF);
        input += static_cast<char>(c >> 8);
    }
    std::array<char, 1024> chunk; // on the stack: most texts are a short field
    char* in = input.data();
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* dst = chunk.data();
        std::size_t dstLeft = chunk.size();
        std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(chunk.data(), chunk.size() - dstLeft);
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // A character CP936 cannot hold (or a lone surrogate): '?' for it.
            std::size_t skip = 2;
            // Four bytes must remain before the second unit can be read. A valid pair is skipped
            // whole, so a character CP936 lacks gives one '?' rather than two.
            if (inLeft >= 4) {
                char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(in[0]) |
                                                      (static_cast<unsigned char>(in[1]) << 8));
                char16_t next = static_cast<char16_t>(static_cast<unsigned char>(in[2]) |
                                                      (static_cast<unsigned char>(in[3]) << 8));
                if (IsHighSurrogate(unit) && IsLowSurrogate(next))
                    skip = 4;
            }
            skip = std::min(skip, inLeft);
            out += '?';
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// Writes at most capacity - 1 bytes and a terminating zero, cut at a character boundary. With
// capacity 4, "aé€" (1 + 2 + 3 bytes) keeps only "aé" and returns 3.
std::size_t Utf8IntoBuffer(std::u16string_view text, char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return 0;
    std::string cut = CutUtf8(ToUtf8(text), capacity - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    return cut.size();
}

std::u16string CutText(std::u16string_view text, std::size_t maxUnits) {
    if (text.size() <= maxUnits)
        return std::u16string(text);
    std::size_t end = maxUnits;
    // A cut that would keep a high surrogate without its low half backs off one unit, and a
    // maxUnits of 0 gives empty text.
    if (end > 0 && IsHighSurrogate(text[end - 1]))
        --end;
    return std::u16string(text.substr(0, end));
}

std::string CutAnsi(std::string_view bytes, std::size_t maxBytes) {
    if (bytes.size() <= maxBytes)
        return std::string(bytes);
    // Walks the characters from the start to know which bytes are leads. A two-byte character that
    // would end past the limit is left out, so "a" followed by two two-byte characters, cut at 4,
    // keeps 3 bytes.
    std::size_t i = 0;
    while (i < maxBytes) {
        std::size_t step = IsGbkLead(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        if (i + step > maxBytes)
            break;
        i += step;
    }
    return std::string(bytes.substr(0, i));
}

std::string CutUtf8(std::string_view bytes, std::size_t maxBytes) {
    if (bytes.size() <= maxBytes)
        return std::string(bytes);
    std::size_t end = maxBytes;
    // bytes[end] exists because the text is longer than maxBytes. While it is a continuation byte
    // the cut moves back, landing on the start of the split character.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    return std::string(bytes.substr(0, end));
}

namespace {
// Skips leading blanks (space and tab through carriage return), takes one optional sign and the
// digits that follow, and ignores the rest, so no digits give 0. The value stops at INT_MAX + 1
// while digits are read: "-2147483648" comes out as INT_MIN exactly, and "99999999999" clamps to
// INT_MAX.
template <typename Char> int ParseLeadingIntImpl(std::basic_string_view<Char> text) {
    std::size_t i = 0;
    auto isSpace = [](Char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
} // namespace

int ParseLeadingInt(std::u16string_view text) {
    return ParseLeadingIntImpl(text);
}
int ParseLeadingInt(std::string_view text) {
    return ParseLeadingIntImpl(text);
}

// Digits and sign are ASCII, so widening each char gives the same text in UTF-16.
std::u16string ToText(long long value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Only a to z change, so the result does not depend on a locale.
std::u16string AsciiUpper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char16_t>(c - 'a' + 'A');
    return out;
}

// Applies the same rule as AsciiUpper to both sides without making copies; texts of different
// lengths never match.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char16_t>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char16_t>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace platform
