#include "net/IdentityReply.h"

#include "platform/TextCodec.h"

#include <string>

namespace net {
namespace {

using Layout = IdentityReplyLayout;

// The body as the fixed-size, zero-filled reply buffer holds it: past its end
// every byte reads as zero.
char ByteAt(std::string_view body, std::size_t position) {
    return position < body.size() ? body[position] : '\0';
}

// The bytes from `position` up to the next '#', looking no further than
// `end`; `position` is left on the '#' (or at `end`).
std::string CollectField(std::string_view body, std::size_t& position, std::size_t end) {
    std::string field;
    while (position < end && ByteAt(body, position) != '#') {
        field += ByteAt(body, position);
        ++position;
    }
    return field;
}

// A field's bytes as text; the text ends at the first zero byte, as it would
// in the reply buffer.
std::u16string FieldText(std::string_view bytes) {
    return platform::FromAnsi(bytes.substr(0, bytes.find('\0')));
}

int CodeValue(std::string_view field) {
    return platform::ParseLeadingInt(FieldText(field.substr(0, Layout::kCodeChars)));
}

// The service code is the value of its leading digits, 0 when it starts with
// anything else: only a '-' in front means "no service", so a blank or a sign
// before the digits ("  -1") must not make a code of -1 that comes with a
// service text and a second code.
int ServiceCodeValue(std::string_view field) {
    int value = 0;
    for (char c : field.substr(0, Layout::kCodeChars)) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The text after the fifth '#' of the decoded reply (further '#' directly after
// it skipped) up to the next '#' or the end; empty when the reply has fewer
// than five '#'.
std::u16string ServiceText(std::string_view body) {
    std::u16string decoded = platform::CutText(platform::FromAnsi(body), Layout::kDecodedCapacity);
    std::size_t position = 0;
    for (int seen = 0; seen < Layout::kServiceTextField; ++seen) {
        position = decoded.find(u'#', position);
        if (position == std::u16string::npos)
            return {};
        ++position;
    }
    while (position < decoded.size() && decoded[position] == u'#')
        ++position;
    std::size_t end = decoded.find_first_of(std::u16string_view(u"#\0", 2), position);
    return decoded.substr(position,
                          end == std::u16string::npos ? std::u16string::npos : end - position);
}

} // namespace

IdentityResult ReadIdentityReply(std::string_view body, app::AccountInfo& account) {
    if (body.size() <= Layout::kResultAt)
        return IdentityResult::Unreadable;
    char result = body[Layout::kResultAt];
    if (result == '1')
        return IdentityResult::WrongPassword;
    if (result != '0')
        return IdentityResult::LogInAgain;
    // A success must at least carry its update and expiry flags: a reply cut
    // before them would otherwise read as "expired, update pending".
    if (body.size() <= Layout::kExpiryAt)
        return IdentityResult::Unreadable;

    std::size_t position = Layout::kValidityAt;
    std::string validity = CollectField(body, position, Layout::kValidityEnd);
    position += 2; // the '#' and the filler after it
    std::string balance = CollectField(body, position, Layout::kFieldEnd);
    ++position;
    bool online = ByteAt(body, position) != '0';
    position += 2; // the flag and the filler after it
    std::string code = CollectField(body, position, Layout::kFieldEnd);
    ++position;
    std::string code2 = CollectField(body, position, Layout::kFieldEnd);

    account.validityText = FieldText(validity);
    std::u16string balanceText = FieldText(balance);
    account.balanceText = balanceText.empty() ? u"0 元" : balanceText + u"元";
    account.onlineElsewhere = online ? 1 : 0;
    if (!code.empty() && code.front() == '-') {
        account.serviceCode = -1;
        account.serviceCode2 = -1;
        account.serviceText = u"未开通任何服务";
    } else {
        account.serviceCode = ServiceCodeValue(code);
        account.serviceCode2 = CodeValue(code2);
        account.serviceText = ServiceText(body);
    }
    account.updatePending = body[Layout::kUpdateAt] != '0' ? 1 : 0;
    account.expired = body[Layout::kExpiryAt] != '0' ? 1 : 0;
    return IdentityResult::Success;
}

} // namespace net
