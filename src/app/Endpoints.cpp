/*
 * Builds every address from five built-in bases or, when the development origin is set, from that
 * origin plus a fixed folder per base; request and page addresses append their file names to these
 * bases, so each call reads the environment afresh.
 */
#include "app/Endpoints.h"

#include "platform/Launcher.h"
#include "platform/TextCodec.h"

#include <cstdlib>

namespace app {
namespace {

// The service serves plain HTTP today; a build for a service that serves TLS
// moves every address to https (-DD7_HTTPS_SERVICE=ON).
#if D7_HTTPS_SERVICE
#define D7_SCHEME "https://"
#else
#define D7_SCHEME "http://"
#endif
// The empty u"" prefix makes the whole concatenation, narrow scheme macro included, a UTF-16
// literal.
constexpr char16_t kServiceBase[] = u"" D7_SCHEME "vpn.d7overe.com/";
constexpr char16_t kHomeSite[] = u"" D7_SCHEME "www.d7overe.com/";
constexpr char16_t kNewsSite[] = u"" D7_SCHEME "news.d7overe.com/";
constexpr char16_t kPartnerSite[] = u"" D7_SCHEME "www.d7pay.com/";
constexpr char16_t kIpLocation[] = u"" D7_SCHEME "ip.d7overe.com/ip2city.asp";
#undef D7_SCHEME

// The development origin, without a trailing '/', or empty when not set.
std::u16string DevOrigin() {
    // Unset and empty both mean no override, so the built-in bases stay in use.
    const char* origin = std::getenv("D7OVERE_DEV_ORIGIN");
    if (origin == nullptr || *origin == '\0')
        return {};
    std::u16string text = platform::FromUtf8(origin);
    // Trailing slashes are stripped because each folder starts with '/': an origin ending in "//"
    // still yields a single separator before "home/".
    while (!text.empty() && text.back() == u'/')
        text.pop_back();
    return text;
}

std::u16string Base(const char16_t* builtIn, const char16_t* devFolder) {
    std::u16string origin = DevOrigin();
    // With an origin O, the service base becomes O + "/" and the news base O + "/news/"; the IP
    // lookup's folder is the script itself, so it ends without a slash.
    return origin.empty() ? std::u16string(builtIn) : origin + devFolder;
}

} // namespace

std::u16string ServiceBaseUrl() {
    return Base(kServiceBase, u"/");
}
std::u16string HomeSiteUrl() {
    return Base(kHomeSite, u"/home/");
}
std::u16string NewsSiteUrl() {
    return Base(kNewsSite, u"/news/");
}
std::u16string PartnerSiteUrl() {
    return Base(kPartnerSite, u"/partner/");
}

std::u16string NodeListUrl() {
    return ServiceBaseUrl() + u"avpn_srv_list.asp";
}
std::u16string IdentityUrl() {
    return ServiceBaseUrl() + u"Checktheuseridentity.asp";
}
std::u16string NodeStampUrl() {
    return ServiceBaseUrl() + u"IsUpdateIp.html";
}
std::u16string UpdateExeUrl() {
    return ServiceBaseUrl() + u"update.exe";
}
std::u16string IpLocationUrl() {
    return Base(kIpLocation, u"/ip2city.asp");
}

std::u16string MemberCentreUrl() {
    return HomeSiteUrl() + u"hyzx.html";
}
std::u16string ContactUrl() {
    return HomeSiteUrl() + u"lxwm.html";
}
std::u16string TechCentreUrl() {
    return HomeSiteUrl() + u"jszx.html";
}
std::u16string ContactPageUrl() {
    return HomeSiteUrl() + u"lxwm.asp";
}
std::u16string PartnerHomeUrl() {
    return PartnerSiteUrl();
}
std::u16string TopUpUrl() {
    return PartnerSiteUrl() + u"login2.asp";
}
std::u16string NewsPageUrl() {
    return NewsSiteUrl() + u"rssnew.html";
}

void OpenInBrowser(const std::u16string& url) {
    // The address is converted to UTF-8 before it reaches the platform launcher.
    platform::OpenUrl(platform::ToUtf8(url));
}

} // namespace app
