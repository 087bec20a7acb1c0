/*
 * Checks two static helpers of CHttpClient: how SplitUrl breaks an address into scheme, host, port
 * and path, and how EncodeForm escapes form fields.
 */
#include "net/CHttpClient.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using net::CHttpClient;

TEST(CHttpClientSplitUrl, SchemeHostPortAndPath) {
    struct Case {
        const char16_t* url;
        const char16_t* scheme;
        const char16_t* host;
        int port;
        const char16_t* path;
    } cases[] = {
        {u"http://svc.example/a.asp", u"http", u"svc.example", 80, u"/a.asp"},
        {u"http://svc.example:8080/a.asp", u"http", u"svc.example", 8080, u"/a.asp"},
        {u"svc.example/dir/a.asp?x=1", u"http", u"svc.example", 80, u"/dir/a.asp?x=1"},
        {u"https://svc.example/a", u"https", u"svc.example", 443, u"/a"},
        {u"HTTPS://svc.example/a", u"HTTPS", u"svc.example", 80, u"/a"}, // case matters
        {u"http://svc.example", u"http", u"svc.example", 80, u""},
        {u"svc.example:81", u"http", u"svc.example", 81, u""}, // no "/" after ":": no scheme
    };
    // The port defaults to 443 only for the lowercase scheme "https", else 80; an address without
    // a scheme gets "http", and a missing path stays empty.
    for (const auto& c : cases) {
        net::UrlParts parts = CHttpClient::SplitUrl(c.url);
        SCOPED_TRACE(platform::ToUtf8(c.url));
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
    }
}

TEST(CHttpClientForm, EncodingKeepsUnreservedAndEscapesEverythingElse) {
    std::vector<net::FormField> fields = {
        {u"userId", u"a&b=c+d%e f"}, {u"userPasswd", u"中*-._~"}, {u"ver", u""}};
    // '*', '-', '.' and '_' pass unchanged while '~' becomes %7E, a space '+', and Chinese its
    // UTF-8 bytes as %XX; no fields give an empty string.
    EXPECT_EQ(CHttpClient::EncodeForm(fields),
              "userId=a%26b%3Dc%2Bd%25e+f&userPasswd=%E4%B8%AD*-._%7E&ver=");
    EXPECT_EQ(CHttpClient::EncodeForm({}), "");
}
