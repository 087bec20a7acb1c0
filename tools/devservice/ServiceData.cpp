/*
 * Reads the reference service's data folder afresh on every call and turns it into reply bodies.
 * Accounts come from an INI file through the platform profile reader, the node list and its
 * version tag from text files, and pages from under "pages/". Free functions build the
 * account-check and IP-location replies in the ANSI code page and decode form bodies.
 */
#include "ServiceData.h"

#include "platform/FileStore.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"

#include <sstream>
#include <vector>

namespace devservice {
namespace {

// True only when the key exists and ParseLeadingInt of its value is non-zero; an absent key is
// false.
bool Flag(const std::string& path, const std::u16string& section, std::u16string_view key) {
    auto value = platform::ReadProfileString(path, section, key);
    return value && platform::ParseLeadingInt(*value) != 0;
}

// An absent key yields fallback.
std::u16string Text(const std::string& path, const std::u16string& section, std::u16string_view key,
                    std::u16string_view fallback = u"") {
    auto value = platform::ReadProfileString(path, section, key);
    return value ? *value : std::u16string(fallback);
}

// Strips trailing CR and spaces, so CRLF files read like LF ones; leading spaces are kept.
std::string TrimLine(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Returns -1 for a non-hex character so that DecodeComponent can reject the escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// '+' becomes a space and "%XY" becomes one byte, so "a%2Bb+c" gives "a+b c". A '%' without two
// hex digits after it fails the whole component.
std::optional<std::string> DecodeComponent(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // For example, "%E4" gives 14*16+4 = 228.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// The account exists only if its section has a "password" key. Other keys default to service "19",
// service2 "1", empty texts and false flags.
std::optional<Account> ServiceData::FindAccount(const std::u16string& userName) const {
    const std::string path = folder_ + "/accounts.ini";
    auto password = platform::ReadProfileString(path, userName, u"password");
    if (!password)
        return std::nullopt;
    Account account;
    account.password = *password;
    account.validity = Text(path, userName, u"validity");
    account.balance = Text(path, userName, u"balance");
    account.expired = Flag(path, userName, u"expired");
    account.onlineElsewhere = Flag(path, userName, u"online");
    account.serviceCode = Text(path, userName, u"service", u"19");
    account.serviceCode2 = Text(path, userName, u"service2", u"1");
    account.serviceText = Text(path, userName, u"servicetext");
    account.updatePending = Flag(path, userName, u"update");
    account.mustLogInAgain = Flag(path, userName, u"relogin");
    return account;
}

// Non-empty lines not starting with '#' are joined with ':', so the lines "a", "# x" and "b" give
// "a:b". The result is converted from UTF-8 to ANSI, and a missing file gives an empty body.
std::string ServiceData::NodeListReply() const {
    auto text = platform::ReadWholeFile(folder_ + "/nodes.txt");
    if (!text)
        return {};
    std::istringstream lines(*text);
    std::string line, joined;
    while (std::getline(lines, line)) {
        line = TrimLine(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (!joined.empty())
            joined += ':';
        joined += line;
    }
    return platform::ToAnsi(platform::FromUtf8(joined));
}

std::string ServiceData::NodeStampReply() const {
    auto text = platform::ReadWholeFile(folder_ + "/ipver.txt");
    // Only the first line, trimmed, is used; a missing file gives an empty string.
    return text ? TrimLine(text->substr(0, text->find('\n'))) : std::string();
}

std::optional<std::string> ServiceData::Page(const std::string& relative) const {
    // Any path containing ".." or a NUL byte is refused before it is joined to the folder.
    if (relative.find("..") != std::string::npos || relative.find('\0') != std::string::npos)
        return std::nullopt;
    return platform::ReadWholeFile(folder_ + "/pages/" + relative);
}

// An unknown user or a wrong password gives "D7RS1000#", and the relogin flag, checked after the
// password, gives "D7RS2000#". Otherwise, with validity "2027-12-31", balance "12.5", all flags
// clear and default codes, the reply is "D7RS0002027-12-31#|12.5#0|19#1#svc##".
std::string IdentityReply(const std::optional<Account>& account, const std::u16string& password) {
    std::u16string reply = u"D7RS";
    if (!account || account->password != password)
        return platform::ToAnsi(reply + u"1000#");
    if (account->mustLogInAgain)
        return platform::ToAnsi(reply + u"2000#");
    reply += u'0';
    reply += account->updatePending ? u'1' : u'0';
    reply += account->expired ? u'1' : u'0';
    reply += account->validity + u"#|" + account->balance + u"#";
    reply += account->onlineElsewhere ? u'1' : u'0';
    reply += u"|" + account->serviceCode + u"#" + account->serviceCode2 + u"#svc#" +
             account->serviceText + u"#";
    return platform::ToAnsi(reply);
}

std::string IpLocationReply(const std::string& callerAddress) {
    return platform::ToAnsi(u"<html><body>您的IP是：[" + platform::FromUtf8(callerAddress) +
                            u"] 来自：本机局域网</body></html>");
}

// Splits on '&' and each pair on its first '='; a pair without '=' gets an empty value. For
// example, "a=%41&b" gives ("a","A") and ("b",""), and an empty body gives no fields.
std::optional<std::vector<std::pair<std::string, std::string>>>
DecodeForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (body.empty())
        return fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        std::string pair = body.substr(start, end - start);
        std::size_t equals = pair.find('=');
        auto name = DecodeComponent(pair.substr(0, equals));
        auto value =
            DecodeComponent(equals == std::string::npos ? std::string() : pair.substr(equals + 1));
        if (!name || !value)
            return std::nullopt;
        fields.emplace_back(*name, *value);
        // After the last pair, start becomes size+1, which ends the loop.
        start = end + 1;
    }
    return fields;
}

} // namespace devservice
