#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text inside the program is UTF-16 (`std::u16string`), as the windows and the
// stored formats count characters in UTF-16 units. Service replies and data files
// use the ANSI code page of the Simplified-Chinese systems, CP936 (GBK); form
// bodies and remembered credentials use UTF-8.
namespace platform {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view bytes);

// Converts ANSI (CP936) bytes to UTF-16. Bytes that are not valid CP936 become
// U+FFFD each, so a damaged reply still gives text of a predictable length.
std::u16string FromAnsi(std::string_view bytes);
// Converts UTF-16 to ANSI (CP936). Characters CP936 lacks become '?'.
std::string ToAnsi(std::u16string_view text);

// UTF-16 text as UTF-8 bytes with its terminator in `buffer` of `capacity`
// bytes: cut to capacity - 1 bytes, never inside a character. Returns the number
// of bytes written without the terminator; 0 (and nothing written) for a zero
// capacity or a missing buffer.
std::size_t Utf8IntoBuffer(std::u16string_view text, char* buffer, std::size_t capacity);

// `text` cut to at most `maxUnits` UTF-16 units, never splitting a surrogate pair.
std::u16string CutText(std::u16string_view text, std::size_t maxUnits);
// `bytes` cut to at most `maxBytes` bytes of CP936, never splitting a
// double-byte character.
std::string CutAnsi(std::string_view bytes, std::size_t maxBytes);
// `bytes` cut to at most `maxBytes` bytes of UTF-8, never inside a character.
std::string CutUtf8(std::string_view bytes, std::size_t maxBytes);

// Decimal integer read the way the C runtime's wide-text conversion reads it:
// optional leading white space and sign, then digits up to the first other
// character; no digits give 0. Values beyond 32 bits saturate.
int ParseLeadingInt(std::u16string_view text);
int ParseLeadingInt(std::string_view text);

std::u16string ToText(long long value);

// Upper-case of ASCII letters only; other characters stay as they are.
std::u16string AsciiUpper(std::u16string_view text);
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);

} // namespace platform
