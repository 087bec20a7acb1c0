#pragma once

#include "app/AccountInfo.h"

#include <cstddef>
#include <string_view>

// The account check's reply. Its first part is read at fixed byte positions
// from the raw body (ANSI code page): bytes 0-3 unread, byte 4 the result,
// byte 5 the update flag, byte 6 the expiry flag, then '#'-ended fields:
//
//   validity '#' filler balance '#' online-flag filler code '#' code2 '#' ...
//
// The service text is the sixth '#'-separated field of the decoded reply.
namespace net {

enum class IdentityResult {
    Unreadable,    // too short to hold the flags it needs
    Success,       // result "0": `account` filled
    WrongPassword, // result "1"
    LogInAgain,    // any other result
};

struct IdentityReplyLayout {
    static constexpr std::size_t kResultAt = 4;
    static constexpr std::size_t kUpdateAt = 5;
    static constexpr std::size_t kExpiryAt = 6;
    static constexpr std::size_t kValidityAt = 7;
    // The '#' ending the validity is looked for before this position, the
    // other '#' before kFieldEnd.
    static constexpr std::size_t kValidityEnd = 200;
    static constexpr std::size_t kFieldEnd = 300;
    // Characters of a code field that count; a longer field still ends at its '#'.
    static constexpr std::size_t kCodeChars = 3;
    // '#' characters before the service text in the decoded reply.
    static constexpr int kServiceTextField = 5;
    static constexpr std::size_t kDecodedCapacity = 4096;
};

// Reads `body`; on `Success` every account field of `account` but `message`
// is set, otherwise `account` is left alone. A field that runs past the end of
// the body ends there; bytes above 127 in the fixed-position fields are read as
// the ANSI code page, undecodable ones becoming U+FFFD.
IdentityResult ReadIdentityReply(std::string_view body, app::AccountInfo& account);

} // namespace net
