#include "app/Endpoints.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace app;

namespace {
// rfind with position 0 only tries a match at the start, so it yields 0 exactly when text begins
// with prefix.
bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
    return text.rfind(prefix, 0) == 0;
}
} // namespace

TEST(Endpoints, BuiltInAddressesAreHttpAndEndWithTheirPaths) {
    // The checks below assume the built-in addresses, so the test stops if a development origin is
    // set.
    ASSERT_EQ(std::getenv("D7OVERE_DEV_ORIGIN"), nullptr);
    for (const std::u16string& base :
         {ServiceBaseUrl(), HomeSiteUrl(), NewsSiteUrl(), PartnerSiteUrl()}) {
        EXPECT_TRUE(StartsWith(base, u"http://"));
        EXPECT_EQ(base.back(), u'/');
    }
    EXPECT_EQ(NodeListUrl(), ServiceBaseUrl() + u"avpn_srv_list.asp");
    EXPECT_EQ(IdentityUrl(), ServiceBaseUrl() + u"Checktheuseridentity.asp");
    EXPECT_EQ(NodeStampUrl(), ServiceBaseUrl() + u"IsUpdateIp.html");
    EXPECT_EQ(UpdateExeUrl(), ServiceBaseUrl() + u"update.exe");
    EXPECT_TRUE(IpLocationUrl().ends_with(u"/ip2city.asp"));
    EXPECT_EQ(MemberCentreUrl(), HomeSiteUrl() + u"hyzx.html");
    EXPECT_EQ(ContactUrl(), HomeSiteUrl() + u"lxwm.html");
    EXPECT_EQ(TechCentreUrl(), HomeSiteUrl() + u"jszx.html");
    EXPECT_EQ(ContactPageUrl(), HomeSiteUrl() + u"lxwm.asp");
    EXPECT_EQ(PartnerHomeUrl(), PartnerSiteUrl()); // the root, no path
    EXPECT_EQ(TopUpUrl(), PartnerSiteUrl() + u"login2.asp");
    EXPECT_EQ(NewsPageUrl(), NewsSiteUrl() + u"rssnew.html");
}

TEST(Endpoints, DevelopmentOriginMovesEveryServiceRequestTogether) {
    testsupport::DevOrigin origin("http://127.0.0.1:8080/");
    EXPECT_EQ(ServiceBaseUrl(), u"http://127.0.0.1:8080/");
    EXPECT_EQ(NodeListUrl(), u"http://127.0.0.1:8080/avpn_srv_list.asp");
    EXPECT_EQ(NodeStampUrl(), u"http://127.0.0.1:8080/IsUpdateIp.html");
    EXPECT_EQ(IdentityUrl(), u"http://127.0.0.1:8080/Checktheuseridentity.asp");
    EXPECT_EQ(UpdateExeUrl(), u"http://127.0.0.1:8080/update.exe");
    EXPECT_EQ(IpLocationUrl(), u"http://127.0.0.1:8080/ip2city.asp");
    // Under the development origin, the news and partner sites become the news/ and partner/
    // folders of that origin.
    EXPECT_EQ(NewsPageUrl(), u"http://127.0.0.1:8080/news/rssnew.html");
    EXPECT_EQ(PartnerHomeUrl(), u"http://127.0.0.1:8080/partner/");
}

TEST(Endpoints, OpenInBrowserHandsTheAddressOverUnchangedWithoutWaiting) {
    testsupport::TempFolder folder;
    const std::string opener = folder.File("opener.sh");
    const std::string record = folder.File("opened.txt");
    // The handler sleeps: the caller must not wait for it.
    folder.Write("opener.sh", "#!/bin/sh\nsleep 1\nprintf '%s|' \"$@\" > '" + record +
                                  ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n");
    ::chmod(opener.c_str(), 0755);
    ::setenv("D7OVERE_URL_OPENER", opener.c_str(), 1);
    // The URL holds a space, query separators and shell substitution syntax, all of which must
    // reach the opener as they are.
    const std::u16string url = u"http://127.0.0.1:1/a b.html?x=1&y=$(touch pwned);`id`";
    auto start = std::chrono::steady_clock::now();
    OpenInBrowser(url);
    // The opener sleeps a second, so returning within 500 ms shows the call did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ::unsetenv("D7OVERE_URL_OPENER");
    // Polls up to 100 times at 50 ms each; the opener writes a .tmp file and renames it, so the
    // record never appears half written.
    for (int i = 0; i < 100 && !folder.Read("opened.txt").size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // printf writes each argument followed by '|', so a single trailing '|' means the URL arrived
    // as exactly one argument, in UTF-8.
    EXPECT_EQ(folder.Read("opened.txt"), platform::ToUtf8(url) + "|");
    EXPECT_FALSE(std::filesystem::exists(folder.File("pwned")));
}
