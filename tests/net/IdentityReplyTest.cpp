// Reading the account check's reply at its fixed positions.
#include "net/IdentityReply.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using net::IdentityResult;
using net::ReadIdentityReply;

namespace {

// A reply as the service sends it: CP936 bytes.
std::string Ansi(std::u16string_view text) {
    // Lets cases be written as UTF-16 literals, Chinese text included, while the reader still
    // receives encoded bytes.
    return platform::ToAnsi(text);
}

// update and expired default to 0, so most rows give only the first six fields.
struct Expected {
    std::u16string validity;
    std::u16string balance;
    int online;
    int code;
    int code2;
    std::u16string service;
    int update = 0;
    int expired = 0;
};

// Checks every field the reader fills with a non-fatal expectation, so one case reports all its
// mismatches.
void ExpectAccount(const app::AccountInfo& account, const Expected& e) {
    EXPECT_EQ(account.validityText, e.validity);
    EXPECT_EQ(account.balanceText, e.balance);
    EXPECT_EQ(account.onlineElsewhere, e.online);
    EXPECT_EQ(account.serviceCode, e.code);
    EXPECT_EQ(account.serviceCode2, e.code2);
    EXPECT_EQ(account.serviceText, e.service);
    EXPECT_EQ(account.updatePending, e.update);
    EXPECT_EQ(account.expired, e.expired);
}

} // namespace

TEST(IdentityReply, SuccessfulRepliesFillTheRecord) {
    struct Case {
        const char* name;
        std::string body;
        Expected expected;
    } cases[] = {
        {"the service's layout",
         Ansi(u"D7RS0002027-12-31#|35.5#0|19#1#svc#网游加速包月服务#"),
         {u"2027-12-31", u"35.5元", 0, 19, 1, u"网游加速包月服务"}},
        // Each flag on its own row, so that reading one position for the
        // other cannot pass.
        {"update flag alone (position 5)",
         Ansi(u"abcd010v#|12.5#0|3#4#x#s#"),
         {u"v", u"12.5元", 0, 3, 4, u"s", 1, 0}},
        {"expiry flag alone (position 6)",
         Ansi(u"abcd001v#|12.5#0|3#4#x#s#"),
         {u"v", u"12.5元", 0, 3, 4, u"s", 0, 1}},
        {"on-line flag alone",
         Ansi(u"abcd000v#|12.5#1|3#4#x#s#"),
         {u"v", u"12.5元", 1, 3, 4, u"s", 0, 0}},
        {"update and expiry flags together",
         Ansi(u"abcd011v#|12.5#0|3#4#x#s#"),
         {u"v", u"12.5元", 0, 3, 4, u"s", 1, 1}},
        {"any other flag character counts as set",
         Ansi(u"abcd0Z7v#|1#Q|3#4#x#s#"),
         {u"v", u"1元", 1, 3, 4, u"s", 1, 1}},
        {"empty balance", Ansi(u"abcd000v#|#0|19#1#x#s#"), {u"v", u"0 元", 0, 19, 1, u"s"}},
        {"a code starting with a minus means no service, whatever follows",
         Ansi(u"abcd000v#|8#0|-5x#7#x#不应显示#"),
         {u"v", u"8元", 0, -1, -1, u"未开通任何服务"}},
        {"a code field longer than three characters counts by its first three",
         Ansi(u"abcd000v#|8#0|12345#0678#x#s#"),
         {u"v", u"8元", 0, 123, 67, u"s"}},
        {"codes without digits are zero",
         Ansi(u"abcd000v#|8#0|ab#+#x#s#"),
         {u"v", u"8元", 0, 0, 0, u"s"}},
        {"'#' directly after the fifth are skipped",
         Ansi(u"abcd000v#|8#0|1#2#x###s#t"),
         {u"v", u"8元", 0, 1, 2, u"s"}},
        {"the service text runs to the end without a sixth '#'",
         Ansi(u"abcd000v#|8#0|1#2#x#服务"),
         {u"v", u"8元", 0, 1, 2, u"服务"}},
        {"fewer than five '#' leave the service text empty",
         Ansi(u"abcd000v#|8#0|1#2"),
         {u"v", u"8元", 0, 1, 2, u""}},
        {"validity in Chinese",
         Ansi(u"abcd000永久有效#|8#0|1#2#x#s#"),
         {u"永久有效", u"8元", 0, 1, 2, u"s"}},
        // The reply buffer is zero past the body: a missing on-line flag is
        // not "0", and missing fields are empty.
        {"a reply that ends after the flags", "abcd000", {u"", u"0 元", 1, 0, 0, u""}},
        {"a reply that ends inside the balance", "abcd000v#|12", {u"v", u"12元", 1, 0, 0, u""}},
        {"a zero byte ends a field's text",
         std::string("abcd000ab\0cd#|8#0|1#2#x#s#", 26),
         {u"ab", u"8元", 0, 1, 2, u"s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::AccountInfo account;
        // ASSERT so a row that fails to parse skips its field checks; the trace names the row.
        ASSERT_EQ(ReadIdentityReply(c.body, account), IdentityResult::Success);
        ExpectAccount(account, c.expected);
        EXPECT_EQ(account.message, u"欢迎使用D7overe"); // the login sets it
    }
}

TEST(IdentityReply, ValidityWithoutHashStopsAtPosition200) {
    // The 7 bytes of prefix and flags plus 193 'v' fill positions 0 to 199, so 'Z' sits at 200 and
    // 'F' at 201, and the balance "99" starts at 202.
    std::string body = "abcd000" + std::string(193, 'v') + "ZF" + "99#0|19#1#x#s#";
    app::AccountInfo account;
    ASSERT_EQ(ReadIdentityReply(body, account), IdentityResult::Success);
    // Positions 7 to 199; position 200 stands where the '#' would, 201 is the filler.
    EXPECT_EQ(account.validityText, std::u16string(193, u'v'));
    EXPECT_EQ(account.balanceText, u"99元");
    EXPECT_EQ(account.serviceCode, 19);

    // No '#' anywhere: every field ends at its limit and nothing reads past the body.
    std::string noHash(4095, '7');
    noHash.replace(0, 7, "abcd000");
    ASSERT_EQ(ReadIdentityReply(noHash, account), IdentityResult::Success);
    EXPECT_EQ(account.validityText.size(), 193u);
    // With no '#' the balance also runs to its limit of 98 characters before 元 is added.
    EXPECT_EQ(account.balanceText, std::u16string(98, u'7') + u"元");
    EXPECT_EQ(account.serviceText, u"");
}

TEST(IdentityReply, BytesOutsideTheCodePageBecomeReplacementCharacters) {
    // Each byte CP936 cannot map, including a lead byte whose next byte is a '#', becomes one
    // U+FFFD, and the '#' and '|' delimiters still split the fields.
    std::string body = "abcd000\xff\xff\xfe#|\x81#0|1#2#x#\xff\xff#";
    app::AccountInfo account;
    ASSERT_EQ(ReadIdentityReply(body, account), IdentityResult::Success);
    EXPECT_EQ(account.validityText, u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(account.balanceText, u"\uFFFD元");
    EXPECT_EQ(account.serviceText, u"\uFFFD\uFFFD");
    EXPECT_EQ(account.serviceCode, 1);
    EXPECT_EQ(account.serviceCode2, 2);
}

TEST(IdentityReply, FailuresLeaveTheRecordAlone) {
    // The byte at position 4 decides. '1' is a wrong password, and a byte other than '0' or '1',
    // such as a zero byte or an HTML page's, asks to log in again. A body too short to reach
    // position 4, or on success too short to hold both flags at 5 and 6, is unreadable.
    struct Case {
        const char* name;
        std::string body;
        IdentityResult result;
    } cases[] = {
        {"wrong password", "D7RS1000#", IdentityResult::WrongPassword},
        {"wrong password, nothing else", "D7RS1", IdentityResult::WrongPassword},
        {"wrong password, rest looks like a success", "D7RS1112027#|5#1|19#1#x#s#",
         IdentityResult::WrongPassword},
        {"log in again", "D7RS2000#", IdentityResult::LogInAgain},
        {"log in again, zero byte result", std::string("D7RS\0", 5), IdentityResult::LogInAgain},
        {"an error page", "<html><body>404</body></html>", IdentityResult::LogInAgain},
        {"empty", "", IdentityResult::Unreadable},
        {"ends before the result", "D7RS", IdentityResult::Unreadable},
        {"success without update flag", "D7RS0", IdentityResult::Unreadable},
        {"success without expiry flag", "D7RS00", IdentityResult::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::AccountInfo account;
        // Preset so that a failing read which wrote the record would show.
        account.validityText = u"kept";
        EXPECT_EQ(ReadIdentityReply(c.body, account), c.result);
        EXPECT_EQ(account.validityText, u"kept");
        EXPECT_EQ(account.serviceCode, 0);
        EXPECT_EQ(account.updatePending, 0);
        EXPECT_EQ(account.expired, 0);
        EXPECT_EQ(account.balanceText, u"");
    }
}
