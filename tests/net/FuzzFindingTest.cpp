// Replies the fuzz targets (tests/fuzz) found mishandled, kept as cases.
#include "net/IdentityReply.h"

#include <gtest/gtest.h>

#include <string>

TEST(FuzzFinding, OnlyALeadingMinusMakesTheServiceCodeMinusOne) {
    // A code of -1 means "no service": it comes with the second code -1 and
    // the text "未开通任何服务". A blank before the minus is no such code; it
    // has no leading digits and reads as 0, the reply's texts kept.
    struct Case {
        const char* name;
        std::string body;
        int code;
        int code2;
        std::u16string service;
    } cases[] = {
        {"blanks before the minus", "abcd000v#|8#0|  -1#7#x#s#", 0, 7, u"s"},
        {"a plus before the digits", "abcd000v#|8#0|+19#7#x#s#", 0, 7, u"s"},
        {"the minus itself", "abcd000v#|8#0|-1#7#x#s#", -1, -1, u"未开通任何服务"},
        {"digits", "abcd000v#|8#0|019#7#x#s#", 19, 7, u"s"},
        {"the reply the fuzzer found",
         std::string("0JT\0"
                     "0 JT\0"
                     "0 0#30#1  -12-\x10\0\x13M\0 +",
                     30),
         0, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::AccountInfo account;
        ASSERT_EQ(net::ReadIdentityReply(c.body, account), net::IdentityResult::Success);
        EXPECT_EQ(account.serviceCode, c.code);
        EXPECT_EQ(account.serviceCode2, c.code2);
        EXPECT_EQ(account.serviceText, c.service);
    }
}
