/*
 * Runs IsNodeAddress over a table of inputs. Dotted addresses pass only with four parts of 0 to
 * 255. Host names pass with letters, digits and inner hyphens, labels of at most 63 characters, at
 * most 253 characters in all, and one trailing dot allowed. Whitespace, control or zero
 * characters, other punctuation, non-ASCII letters, ports and prefixes are all refused.
 */
#include "core/NodeAddress.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <string>

using core::IsNodeAddress;

// The loop appends 63-character labels with their dots while another 64 characters still fit.
// Three rounds reach 192, and a fourth would reach 256, so 61 'b's bring the name to exactly 253.
TEST(NodeAddress, PlainAddressesPassAndEverythingElseIsRefused) {
    const std::u16string longestLabel(63, u'a');
    std::u16string longestName;
    while (longestName.size() + 64 <= 253)
        longestName += longestLabel + u".";
    longestName += std::u16string(253 - longestName.size(), u'b');
    ASSERT_EQ(longestName.size(), 253u);
    struct Case {
        std::u16string address;
        bool accepted;
    } cases[] = {
        {u"198.18.0.1", true},
        {u"0.0.0.0", true},
        {u"255.255.255.255", true},
        {u"vpn1.example.com", true},
        {u"VPN-hk-2.Example.net.", true},
        {u"localhost", true},
        {u"3com.net", true},
        {longestLabel + u".com", true},
        {longestName, true},
        {longestName + u"b", false},
        {std::u16string(64, u'a') + u".com", false},
        {u"", false},
        {u".", false},
        {u"256.1.1.1", false},
        {u"1.2.3", false},
        {u"1.2.3.4.5", false},
        {u"1.2.3.04444", false},
        {u"1..2.3", false},
        {u"a..b", false},
        {u".a", false},
        {u"-a.b", false},
        {u"a-.b", false},
        {u"198.18.0.1 ", false},
        {u" 198.18.0.1", false},
        {u"vpn.example.com\nremote evil", false},
        {u"vpn example", false},
        {u"vpn\texample", false},
        {u"vpn_1.example", false},
        {u"vpn.例子.com", false},
        {u"user@host", false},
        {u"host:1723", false},
        {u"a;b", false},
        {u"1.2.3.4/24", false},
        {std::u16string(u"a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNodeAddress(c.address), c.accepted) << platform::ToUtf8(c.address);
}
