/*
 * Reads and edits INI text as a list of raw UTF-8 lines, each kept with its own line break. A line
 * is classified only when it is looked at, by decoding it to UTF-16 and trimming it. Lookups find
 * the first matching section, then scan its key lines up to the next header. Writes change or
 * insert exactly one line and join the rest back unchanged. A leading UTF-8 byte-order mark is
 * kept, and new lines use the line ending of the first line.
 */
#include "platform/PrivateProfile.h"

#include "platform/FileStore.h"
#include "platform/TextCodec.h"

#include <vector>

namespace platform {
namespace {

// A line of the file without its line break, and what it holds.
struct ProfileLine {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    std::u16string name;  // section or key name, trimmed
    std::u16string value; // key value, trimmed and unquoted
};

bool IsBlank(char16_t c) {
    // '\r' counts as blank, so the '\r' of a CRLF line vanishes when the line is trimmed.
    return c == ' ' || c == '\t' || c == '\r';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::u16string Unquote(std::u16string_view value) {
    // Only matching quotes at both ends are removed: 'a' gives a, while a value opened by ' and
    // closed by " stays as it is, as does a lone quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::u16string(value);
}

ProfileLine Classify(std::u16string_view raw) {
    ProfileLine line;
    std::u16string_view text = Trim(raw);
    if (text.empty() || text.front() == ';')
        return line;
    if (text.front() == '[') {
        // Text after the first ']' is ignored, so "[Net] x" names Net; a line without ']' is
        // Other.
        std::size_t close = text.find(']');
        if (close == std::u16string_view::npos)
            return line;
        line.kind = ProfileLine::Kind::Section;
        line.name = Trim(text.substr(1, close - 1));
        return line;
    }
    // Split at the first '=': "a = b=c" gives key a and value b=c.
    std::size_t equals = text.find('=');
    if (equals == std::u16string_view::npos)
        return line;
    line.kind = ProfileLine::Kind::Key;
    line.name = Trim(text.substr(0, equals));
    line.value = Unquote(Trim(text.substr(equals + 1)));
    return line;
}

// The file split into lines, each kept with its own line break so that lines
// the writer does not touch are written back unchanged.
struct ProfileText {
    // Kept apart so Line never sees it and Join writes it back.
    std::string bom;
    std::vector<std::string> rawLines;
    // Line break used for the lines this code writes; it is CRLF only when the first line ends in
    // one.
    std::string newline = "\n";

    static ProfileText Parse(std::string_view bytes) {
        ProfileText text;
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            text.bom = "\xEF\xBB\xBF";
            bytes.remove_prefix(3);
        }
        std::size_t start = 0;
        // Each piece keeps its '\n' and only the last may lack one: "a\nb" gives "a\n" and "b";
        // empty input gives no lines.
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
            text.rawLines.emplace_back(bytes.substr(start, next - start));
            start = next;
        }
        if (!text.rawLines.empty()) {
            const std::string& first = text.rawLines.front();
            if (first.size() >= 2 && first.compare(first.size() - 2, 2, "\r\n") == 0)
                text.newline = "\r\n";
        }
        return text;
    }

    ProfileLine Line(std::size_t index) const {
        std::string_view raw = rawLines[index];
        if (!raw.empty() && raw.back() == '\n')
            raw.remove_suffix(1);
        // Decoded afresh on every call; nothing is cached.
        return Classify(FromUtf8(raw));
    }

    // Index of the first line of the first section named `section`, or size().
    std::size_t FindSection(std::u16string_view section) const {
        for (std::size_t i = 0; i < rawLines.size(); ++i) {
            ProfileLine line = Line(i);
            if (line.kind == ProfileLine::Kind::Section &&
                EqualsIgnoreAsciiCase(line.name, section))
                return i;
        }
        return rawLines.size();
    }

    std::string Join() const {
        std::string out = bom;
        for (const std::string& line : rawLines)
            out += line;
        return out;
    }
};

} // namespace

std::optional<std::u16string>
ReadProfileString(const std::string& path, std::u16string_view section, std::u16string_view key) {
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    return FindProfileString(*bytes, section, key);
}

std::optional<std::u16string> FindProfileString(std::string_view fileBytes,
                                                std::u16string_view section,
                                                std::u16string_view key) {
    ProfileText text = ProfileText::Parse(fileBytes);
    std::size_t sectionLine = text.FindSection(section);
    // When the section is missing, sectionLine is size(), so the loop starts past the end and
    // finds nothing.
    for (std::size_t i = sectionLine + 1; i < text.rawLines.size(); ++i) {
        ProfileLine line = text.Line(i);
        // The next header ends the search, so only the first section of that name counts.
        if (line.kind == ProfileLine::Kind::Section)
            break;
        if (line.kind == ProfileLine::Kind::Key && EqualsIgnoreAsciiCase(line.name, key))
            return line.value;
    }
    return std::nullopt;
}

bool WriteProfileString(const std::string& path, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value) {
    std::optional<std::string> bytes = ReadWholeFile(path);
    // When ReadWholeFile gives nothing, the text counts as empty, giving a new file with just the
    // section and the key.
    return WriteFileAtomically(
        path, SetProfileString(bytes ? *bytes : std::string(), section, key, value));
}

std::string SetProfileString(std::string_view fileBytes, std::u16string_view section,
                             std::u16string_view key, std::u16string_view value) {
    ProfileText text = ProfileText::Parse(fileBytes);
    // A line break inside a value would end the line early and let the rest of
    // the value pose as further keys; the value is cut there instead.
    value = value.substr(0, value.find_first_of(u"\r\n"));
    // Written as given: blanks around the value, or a matching pair of quotes, are stripped again
    // when it is read.
    const std::string keyLine = ToUtf8(key) + "=" + ToUtf8(value) + text.newline;

    // Gives the line a break if it has none, so a final "a=1" without one is not joined to the
    // line added after it.
    auto endWithNewline = [&](std::size_t index) {
        std::string& line = text.rawLines[index];
        if (line.empty() || line.back() != '\n')
            line += text.newline;
    };

    std::size_t sectionLine = text.FindSection(section);
    if (sectionLine == text.rawLines.size()) {
        if (!text.rawLines.empty())
            endWithNewline(text.rawLines.size() - 1);
        text.rawLines.push_back("[" + ToUtf8(section) + "]" + text.newline);
        text.rawLines.push_back(keyLine);
    } else {
        // Starts at the header, so a section with no keys gets the new key right below it;
        // comments and blank lines after the last key stay after the new one.
        std::size_t lastOfSection = sectionLine;
        bool replaced = false;
        for (std::size_t i = sectionLine + 1; i < text.rawLines.size(); ++i) {
            ProfileLine line = text.Line(i);
            if (line.kind == ProfileLine::Kind::Section)
                break;
            if (line.kind == ProfileLine::Kind::Key && EqualsIgnoreAsciiCase(line.name, key)) {
                // Only the first matching key changes; later duplicates stay.
                text.rawLines[i] = keyLine;
                replaced = true;
                break;
            }
            if (line.kind == ProfileLine::Kind::Key)
                lastOfSection = i;
        }
        if (!replaced) {
            endWithNewline(lastOfSection);
            // Example: header at 0, keys at 1 and 2, a comment at 3: the new key goes in at 3.
            text.rawLines.insert(
                text.rawLines.begin() + static_cast<std::ptrdiff_t>(lastOfSection) + 1, keyLine);
        }
    }
    return text.Join();
}

} // namespace platform
