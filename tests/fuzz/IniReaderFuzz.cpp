// The settings reader and writer over any file: a key written reads back as
// written, and no other value of the file changes.
#include "FuzzCheck.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>

using platform::EqualsIgnoreAsciiCase;
using platform::FromUtf8;

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

bool HasBlankEnds(std::u16string_view text) {
    return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

// Names that stand on their line as themselves: no line break, no blank at
// either end, and nothing that ends or changes the line's meaning.
bool IsPlainSection(std::u16string_view name) {
    return !HasBlankEnds(name) && name.find_first_of(u"]\n") == std::u16string_view::npos;
}

bool IsPlainKey(std::u16string_view name) {
    return !HasBlankEnds(name) && name.find_first_of(u"=\n") == std::u16string_view::npos &&
           (name.empty() || (name.front() != u';' && name.front() != u'['));
}

// A value reads back as written when the reader has nothing to take off it.
bool IsPlainValue(std::u16string_view value) {
    return !HasBlankEnds(value) &&
           (value.empty() || (value.front() != u'"' && value.front() != u'\''));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::u16string section = FromUtf8(input.ConsumeRandomLengthString(24));
    const std::u16string key = FromUtf8(input.ConsumeRandomLengthString(24));
    const std::u16string value = FromUtf8(input.ConsumeRandomLengthString(64));
    const std::u16string otherSection = FromUtf8(input.ConsumeRandomLengthString(24));
    const std::u16string otherKey = FromUtf8(input.ConsumeRandomLengthString(24));
    const std::string file = input.ConsumeRemainingBytesAsString();

    const std::optional<std::u16string> otherBefore =
        platform::FindProfileString(file, otherSection, otherKey);
    const std::string written = platform::SetProfileString(file, section, key, value);
    const std::optional<std::u16string> readBack =
        platform::FindProfileString(written, section, key);

    // A value is cut at its first line break.
    const std::u16string stored = value.substr(0, value.find_first_of(u"\r\n"));
    if (IsPlainSection(section) && IsPlainKey(key)) {
        FUZZ_CHECK(readBack.has_value());
        if (IsPlainValue(stored))
            FUZZ_CHECK(*readBack == stored);
    }
    const bool sameValue =
        EqualsIgnoreAsciiCase(otherSection, section) && EqualsIgnoreAsciiCase(otherKey, key);
    if (!sameValue && IsPlainSection(section) && IsPlainKey(key))
        FUZZ_CHECK(platform::FindProfileString(written, otherSection, otherKey) == otherBefore);
    return 0;
}
