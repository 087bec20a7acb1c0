// The HTTP client against the reference service and a scripted server, over
// real HTTP on loopback.
#include "net/CHttpClient.h"
#include "DrippingServer.h"
#include "ScriptedServer.h"
#include "platform/ProcessInfo.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/LoopbackPort.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using net::CHttpClient;

namespace {

// Results of one exchange: opened and read are the return values of Open and ReadReply.
struct Reply {
    int opened = 0;
    int read = 0;
    std::string body;        // the bytes reported by the body length
    std::string wholeBuffer; // the entire body buffer after the read
    std::u16string headers;
};

using Fields = std::vector<std::pair<std::u16string, std::u16string>>;

// Runs one request on a fresh client. The body buffer starts as 'x' and the header buffer as u'x'
// so bytes the client clears or leaves stand out, and length starts at 12345 so an unset length is
// seen; the body is kept only when the length fits. headerBytes is a byte count: 2048 gives 1,024
// char16_t units plus one extra unit the client is not told about, and the headers are cut at the
// first zero.
Reply Exchange(const std::string& url, net::RequestKind kind, const Fields& fields = {},
               std::size_t bodyCapacity = 4096, std::size_t headerBytes = 2048) {
    CHttpClient client;
    for (const auto& [name, value] : fields)
        client.AddField(name, value);
    Reply reply;
    reply.opened = client.Open(platform::FromUtf8(url), kind);
    std::vector<char> body(bodyCapacity, 'x');
    std::vector<char16_t> headers(headerBytes / 2 + 1, u'x');
    std::size_t length = 12345;
    reply.read = client.ReadReply(headers.data(), headerBytes, body.data(), body.size(), length);
    if (length <= body.size())
        reply.body.assign(body.data(), length);
    reply.wholeBuffer.assign(body.data(), body.size());
    reply.headers.assign(headers.data(), headers.size() - 1);
    reply.headers.resize(reply.headers.find(u'\0') == std::u16string::npos
                             ? reply.headers.size()
                             : reply.headers.find(u'\0'));
    return reply;
}

std::string Utf8(const std::u16string& text) {
    return platform::ToUtf8(text);
}

// Value of one hex digit; letters are lower-cased by setting bit 0x20.
int Hex(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Decodes a URL-encoded form the way a web server does.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    // '+' becomes a space and "%XX" a byte when two more characters follow; anything else is
    // copied.
    auto decode = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+')
                out += ' ';
            else if (text[i] == '%' && i + 2 < text.size())
                out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])), i += 2;
            else
                out += text[i];
        }
        return out;
    };
    // Pairs are split at '&', then at the first '='; a pair without '=' gets an empty value, and
    // the order of fields is kept.
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        std::string pair = body.substr(start, end - start);
        std::size_t equals = pair.find('=');
        fields.emplace_back(decode(pair.substr(0, equals)),
                            equals == std::string::npos ? "" : decode(pair.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

// One reference service for the whole suite, started before its first test and deleted after its
// last; the tests share it.
class CHttpClientService : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { service = new testsupport::DevService(); }
    static void TearDownTestSuite() { delete service; }
    static std::string Url(const std::string& path) { return service->origin() + path; }
    static testsupport::DevService* service;
};
testsupport::DevService* CHttpClientService::service = nullptr;

} // namespace

TEST_F(CHttpClientService, GetReadsBodyAndRawHeaders) {
    ASSERT_TRUE(service->running());
    // This page's body is ten bytes long, which the Content-Length header below also states.
    Reply reply = Exchange(Url("/IsUpdateIp.html"), net::kRequestGet);
    EXPECT_EQ(reply.opened, 1);
    EXPECT_EQ(reply.read, 1);
    EXPECT_EQ(reply.body, "20261216-1");
    // The byte after the body is zero: the client terminates it inside the buffer.
    EXPECT_EQ(reply.wholeBuffer[reply.body.size()], '\0');
    EXPECT_TRUE(Utf8(reply.headers).starts_with("HTTP/1.1 200")) << Utf8(reply.headers);
    EXPECT_NE(reply.headers.find(u"\r\nContent-Length: 10\r\n"), std::u16string::npos);
    EXPECT_TRUE(Utf8(reply.headers).ends_with("\r\n\r\n"));
}

TEST_F(CHttpClientService, FormValuesReachTheServiceExactlyAsTyped) {
    const Fields fields = {
        {u"userId", u"a&b=c+d%e f 中文用户"}, {u"userPasswd", u"%41+&=中 "}, {u"ver", u""}};
    Reply reply = Exchange(Url("/Checktheuseridentity.asp"), net::kRequestPost, fields);
    ASSERT_EQ(reply.read, 1);
    // The first four bytes of the reply are skipped; only what follows is compared.
    EXPECT_EQ(reply.body.substr(4), "1000#"); // no such account
    Reply seen = Exchange(Url("/_dev/last-form"), net::kRequestGet);
    // Expected escaping: spaces as '+'; '&', '=', '+' and '%' as %26, %3D, %2B, %25; each UTF-8
    // byte of the Chinese as %XX. Decoding it back must give the typed text.
    EXPECT_EQ(seen.body, "userId=a%26b%3Dc%2Bd%25e+f+%E4%B8%AD%E6%96%87%E7%94%A8%E6%88%B7"
                         "&userPasswd=%2541%2B%26%3D%E4%B8%AD+&ver=");
    auto decoded = DecodeForm(seen.body);
    ASSERT_EQ(decoded.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(decoded[i].first, Utf8(fields[i].first));
        EXPECT_EQ(decoded[i].second, Utf8(fields[i].second));
    }
}

TEST_F(CHttpClientService, ErrorPageWithBodyIsASuccessfulReply) {
    // An unknown page gives a 404 with a body, and the client counts that as a successful read.
    Reply reply = Exchange(Url("/no-such-page"), net::kRequestGet);
    EXPECT_EQ(reply.opened, 1);
    EXPECT_EQ(reply.read, 1);
    EXPECT_TRUE(Utf8(reply.headers).starts_with("HTTP/1.1 404")) << Utf8(reply.headers);
    EXPECT_NE(reply.body.find("404"), std::string::npos);
}

TEST_F(CHttpClientService, OpenAgainReplacesTheEarlierRequest) {
    CHttpClient client;
    // The first request is never read; Open on the same client replaces it, and only the second
    // page's reply comes back.
    ASSERT_EQ(client.Open(platform::FromUtf8(Url("/ip2city.asp")), net::kRequestGet), 1);
    ASSERT_EQ(client.Open(platform::FromUtf8(Url("/IsUpdateIp.html")), net::kRequestGet), 1);
    char body[64];
    char16_t headers[512];
    std::size_t length = 0;
    EXPECT_EQ(client.ReadReply(headers, sizeof headers, body, sizeof body, length), 1);
    EXPECT_EQ(std::string(body, length), "20261216-1");
    // The reply is read once; a second read finds no open request.
    EXPECT_EQ(client.ReadReply(headers, sizeof headers, body, sizeof body, length), 0);
    // The failed read resets length to zero.
    EXPECT_EQ(length, 0u);
}

TEST(CHttpClientReply, LongBodyArrivesWholeAcrossReadChunks) {
    testsupport::TempFolder folder;
    // 150,000 bytes from (i × 7919) >> 3 cast to char, so the content varies along the whole
    // length; the 204,800-byte buffer below holds it with room for the terminator.
    std::string program(150000, '\0');
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<char>((i * 7919) >> 3);
    folder.Write("big.bin", program);
    // The service is given the data folder and this file, which the request below fetches as
    // /update.exe.
    testsupport::DevService service(D7_DEVSERVICE_DATA, folder.File("big.bin"));
    Reply reply = Exchange(service.origin() + "/update.exe", net::kRequestGet, {}, 204800);
    EXPECT_EQ(reply.read, 1);
    EXPECT_TRUE(reply.body == program) << reply.body.size();
}

TEST(CHttpClientReply, BodyIsKeptToCapacityMinusOne) {
    const std::string page(100, 'p');
    nettest::ScriptedServer server(nettest::HttpResponse("200 OK", page));
    struct Case {
        std::size_t capacity;
        int read;
        std::size_t length;
    } cases[] = {{1000, 1, 100}, {101, 1, 100}, {100, 1, 99}, {2, 1, 1}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        Reply reply = Exchange(server.origin() + "/page", net::kRequestGet, {}, c.capacity);
        EXPECT_EQ(reply.opened, 1);
        EXPECT_EQ(reply.read, c.read);
        EXPECT_EQ(reply.body, page.substr(0, c.length));
        // Everything after the kept bytes is cleared: the body stays terminated.
        EXPECT_EQ(reply.wholeBuffer.find_first_not_of('\0', c.length), std::string::npos);
    }
}

TEST(CHttpClientReply, HeadersThatDoNotFitFailTheReadButTheBodyIsThere) {
    std::string manyHeaders;
    // 40 lines of 54 or 55 bytes ("X-Filler-", one or two digits, ": ", 40 'f', CRLF): 10×54 +
    // 30×55 = 2,190 bytes, over 1,024 and under 8,192.
    for (int i = 0; i < 40; ++i)
        manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
    nettest::ScriptedServer server(nettest::HttpResponse("200 OK", "body", manyHeaders));
    Reply small = Exchange(server.origin() + "/", net::kRequestGet, {}, 4096, 1024);
    EXPECT_EQ(small.opened, 1);
    // The read fails with empty headers, though the body is still filled.
    EXPECT_EQ(small.read, 0);
    EXPECT_EQ(small.body, "body");
    EXPECT_EQ(small.headers, u"");
    Reply large = Exchange(server.origin() + "/", net::kRequestGet, {}, 4096, 8192);
    EXPECT_EQ(large.read, 1);
    EXPECT_NE(large.headers.find(u"X-Filler-39: "), std::u16string::npos);
}

TEST(CHttpClientReply, EmptyOrCutOffBodiesAreFailedReads) {
    struct Case {
        const char* name;
        std::string response;
        int opened;
        std::string body;
    } cases[] = {
        {"empty", nettest::HttpResponse("200 OK", ""), 1, ""},
        // Once the headers are in, the request was sent: a reply cut off after
        // that is a failed read, not a failed request.
        {"cut after the headers", nettest::HttpResponse("200 OK", "", "", 5000), 1, ""},
        {"cut in the body", nettest::HttpResponse("200 OK", "partial", "", 5000), 1, "partial"},
        {"no reply at all", "", 0, ""},
    };
    // ReadReply fails in every case; only a server that sends nothing also fails Open, and
    // whatever body arrived is still in the buffer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::ScriptedServer server(c.response);
        Reply reply = Exchange(server.origin() + "/", net::kRequestGet);
        EXPECT_EQ(reply.opened, c.opened);
        EXPECT_EQ(reply.read, 0);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST(CHttpClientRequest, PostAndGetSendWhatTheServiceExpects) {
    nettest::ScriptedServer server(nettest::HttpResponse("200 OK", "ok"));
    // A POST without fields: an empty body, still declared as a form.
    EXPECT_EQ(Exchange(server.origin() + "/form.asp", net::kRequestPost).read, 1);
    // Fields added before a GET are not sent.
    EXPECT_EQ(Exchange(server.origin() + "/page.html?x=1", 1, {{u"userId", u"demo"}}).read, 1);
    // Kinds 1 and 0 are passed as plain numbers; the loop below checks that both went out as GET.
    EXPECT_EQ(Exchange(server.origin() + "/ip", 0, {{u"userId", u"demo"}}).read, 1);
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);

    const std::string agent = "User-Agent: " + platform::ApplicationName() + "\r\n";
    const std::string& post = requests[0];
    EXPECT_TRUE(post.starts_with("POST /form.asp HTTP/1.1\r\n")) << post;
    EXPECT_NE(post.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(post.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_TRUE(post.ends_with("\r\n\r\n"));
    for (const std::string& request : requests) {
        EXPECT_NE(request.find("Accept: */*\r\n"), std::string::npos) << request;
        EXPECT_NE(request.find(agent), std::string::npos) << request;
        EXPECT_EQ(request.find("Expect:"), std::string::npos) << request;
    }
    // Neither GET carries a Content-Type or the added field, and each ends with the blank line.
    for (const std::string& get : {requests[1], requests[2]}) {
        EXPECT_TRUE(get.starts_with("GET /")) << get;
        EXPECT_EQ(get.find("Content-Type"), std::string::npos) << get;
        EXPECT_EQ(get.find("userId"), std::string::npos) << get;
        EXPECT_TRUE(get.ends_with("\r\n\r\n"));
    }
    EXPECT_TRUE(requests[1].starts_with("GET /page.html?x=1 HTTP/1.1\r\n"));
    // An "https" address speaks TLS or nothing: a plain HTTP server gets a TLS
    // greeting and the exchange fails; the request never goes out in the clear.
    EXPECT_EQ(Exchange("https://127.0.0.1:" + std::to_string(server.port()) + "/s", 1).read, 0);
    // None of the requests the plain server received has the request line for /s.
    for (const std::string& request : server.requests())
        EXPECT_EQ(request.find("GET /s"), std::string::npos) << request;
}

TEST(CHttpClientRequest, RefusedConnectionAndOverLongRequestsFailToOpen) {
    testsupport::ClosedPort closed;
    CHttpClient refused;
    // A refused connection makes Open give 0; a later ReadReply also gives 0 and sets length from
    // 99 to 0.
    EXPECT_EQ(refused.Open(platform::FromUtf8(closed.origin() + "/"), net::kRequestGet), 0);
    char body[16];
    char16_t headers[16];
    std::size_t length = 99;
    EXPECT_EQ(refused.ReadReply(headers, sizeof headers, body, sizeof body, length), 0);
    EXPECT_EQ(length, 0u);

    nettest::ScriptedServer server(nettest::HttpResponse("200 OK", "ok"));
    const std::u16string origin = platform::FromUtf8(server.origin());
    struct Case {
        const char* name;
        std::u16string url;
        net::RequestKind kind;
        std::u16string value;
    } cases[] = {
        {"path of 1024", origin + u"/" + std::u16string(1023, u'a'), 1, u""},
        {"host of 128", u"http://" + std::u16string(128, u'h') + u"/", 1, u""},
        {"scheme of 16", u"abcdefghijklmnop://127.0.0.1/", 1, u""},
        {"no host", u"http:///a", 1, u""},
        {"port 0", u"http://127.0.0.1:0/a", 1, u""},
        // 45,239 characters pass the field limit, but escaped they exceed the body limit.
        {"form over its limit", origin + u"/f", net::kRequestPost, std::u16string(45239, u'&')},
    };
    // A path of 1,024 characters (the slash and 1,023 'a') fails while 1,023 passes; a host of 128
    // and a scheme of 16 characters fail, as do an empty host and port 0. Each of the 45,239 '&'
    // escapes to %26, so "v=" plus 135,717 bytes makes a 135,719-byte body.
    for (const Case& c : cases) {
        CHttpClient client;
        client.AddField(u"v", c.value);
        EXPECT_EQ(client.Open(c.url, c.kind), 0) << c.name;
    }
    // The cases addressed to the scripted server sent it nothing.
    EXPECT_TRUE(server.requests().empty());
    // The longest path that fits still goes out.
    CHttpClient longest;
    EXPECT_EQ(longest.Open(origin + u"/" + std::u16string(1022, u'a'), 1), 1);
}

TEST(CHttpClientRedirect, PostFollowsNoRedirectAndTheFormStaysWithTheFirstServer) {
    // The other server would see the password if the form followed.
    nettest::ScriptedServer other(nettest::HttpResponse("200 OK", "D7RS000x#"));
    for (const char* status : {"307 Temporary Redirect", "308 Permanent Redirect", "302 Found",
                               "301 Moved Permanently", "303 See Other"}) {
        SCOPED_TRACE(status);
        nettest::ScriptedServer first(nettest::HttpResponse(
            status, "moved", "Location: " + other.origin() + "/Checktheuseridentity.asp\r\n"));
        // Every redirect status, 307 and 308 included, is returned as the reply itself, and only
        // the first server saw the form with the password.
        Reply reply = Exchange(first.origin() + "/Checktheuseridentity.asp", net::kRequestPost,
                               {{u"userId", u"demo"}, {u"userPasswd", u"secret"}});
        EXPECT_EQ(reply.opened, 1);
        EXPECT_EQ(reply.read, 1);
        EXPECT_EQ(reply.body, "moved") << "the redirect itself is the reply";
        ASSERT_EQ(first.requests().size(), 1u);
        EXPECT_NE(first.requests()[0].find("userPasswd=secret"), std::string::npos);
    }
    // other is shared by all five statuses, so it must stay empty after the whole loop.
    EXPECT_TRUE(other.requests().empty()) << other.requests()[0];
}

TEST(CHttpClientRedirect, GetFollowsToAnotherServerAndReportsTheFinalReply) {
    // The final reply carries X-Final, so its headers can be told apart from the redirect's.
    nettest::ScriptedServer target(nettest::HttpResponse("200 OK", "20261216-2", "X-Final: 1\r\n"));
    for (const char* status : {"301 Moved Permanently", "302 Found", "307 Temporary Redirect",
                               "308 Permanent Redirect"}) {
        SCOPED_TRACE(status);
        nettest::ScriptedServer first(nettest::HttpResponse(
            status, "moved", "Location: " + target.origin() + "/IsUpdateIp.html\r\n"));
        CHttpClient client;
        ASSERT_EQ(
            client.Open(platform::FromUtf8(first.origin() + "/IsUpdateIp.html"), net::kRequestGet),
            1);
        char body[64];
        char16_t headers[512];
        std::size_t length = 0;
        EXPECT_EQ(client.ReadReply(headers, sizeof headers, body, sizeof body, length), 1);
        EXPECT_EQ(std::string(body, length), "20261216-2");
        // ReplyStatus gives the final status, 200, not the redirect's.
        EXPECT_EQ(client.ReplyStatus(), 200);
        const std::string seen = Utf8(headers);
        EXPECT_TRUE(seen.starts_with("HTTP/1.1 200 OK\r\n")) << "only the final reply's headers";
        EXPECT_NE(seen.find("X-Final: 1\r\n"), std::string::npos);
        EXPECT_EQ(seen.find("Location:"), std::string::npos);
    }
    // Only plain HTTP is followed.
    nettest::ScriptedServer elsewhere(nettest::HttpResponse(
        "302 Found", "moved",
        "Location: ftp://127.0.0.1:" + std::to_string(target.port()) + "/\r\n"));
    Reply refused = Exchange(elsewhere.origin() + "/", net::kRequestGet);
    // The ftp redirect is not taken as the reply either: Open itself gives 0.
    EXPECT_EQ(refused.opened, 0);
}

TEST(CHttpClientInterim, InterimRepliesAreSkippedAndTheFinalOneIsRead) {
    struct Case {
        const char* name;
        std::string interim;
        net::RequestKind kind;
    } cases[] = {
        {"100 Continue before a form reply", "HTTP/1.1 100 Continue\r\n\r\n", net::kRequestPost},
        {"two interim replies with headers",
         "HTTP/1.1 102 Processing\r\nX-Interim: a\r\n\r\n"
         "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n",
         net::kRequestGet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Interim replies come first, then a final 404 whose body ReadReply still reads with
        // result 1; ReplyStatus gives 404, and no header of an interim reply is kept.
        nettest::ScriptedServer server(c.interim +
                                       nettest::HttpResponse("404 Not Found", "D7RS100x#"));
        CHttpClient client;
        ASSERT_EQ(client.Open(platform::FromUtf8(server.origin() + "/x"), c.kind), 1);
        char body[64];
        char16_t headers[512];
        std::size_t length = 0;
        EXPECT_EQ(client.ReadReply(headers, sizeof headers, body, sizeof body, length), 1);
        EXPECT_EQ(std::string(body, length), "D7RS100x#");
        EXPECT_EQ(client.ReplyStatus(), 404);
        const std::string seen = Utf8(headers);
        EXPECT_TRUE(seen.starts_with("HTTP/1.1 404 Not Found\r\n")) << seen;
        EXPECT_EQ(seen.find("X-Interim"), std::string::npos);
        EXPECT_EQ(seen.find("Link:"), std::string::npos);
    }
}

// The limits the program runs with (the tests below set their own): a dead or
// dripping server costs a user at most these.
TEST(CHttpClientTime, ProgramKeepsItsDefaultLimits) {
    using namespace std::chrono_literals;
    // Both a default TimeLimits and the limits in force must be 60 s to connect, 30 s without
    // data, 60 s for the exchange and 120 s for a download; a test that changes the limits must
    // restore them, or this one fails when run after it.
    for (const CHttpClient::TimeLimits& limits :
         {CHttpClient::TimeLimits{}, CHttpClient::CurrentTimeLimits()}) {
        EXPECT_EQ(limits.connect, 60s);
        EXPECT_EQ(limits.stall, 30s);
        EXPECT_EQ(limits.exchange, 60s);
        EXPECT_EQ(limits.download, 120s);
    }
}

TEST(CHttpClientTime, DrippingServerIsCutOffByTheLimitOnTheWholeExchange) {
    // A byte every 100 ms: the connect and no-data limits never fire on the body.
    const CHttpClient::TimeLimits saved = CHttpClient::CurrentTimeLimits();
    // Fields in order: connect 5 s, no-data 1 s, exchange 1.5 s, download 3 s.
    CHttpClient::SetTimeLimits({std::chrono::seconds(5), std::chrono::seconds(1),
                                std::chrono::milliseconds(1500), std::chrono::seconds(3)});
    struct Case {
        const char* name;
        nettest::DrippingServer::Where where;
        bool download;
        int opened;
        std::chrono::milliseconds limit;
    } cases[] = {
        {"in the body", nettest::DrippingServer::Where::Body, false, 1,
         std::chrono::milliseconds(1500)},
        // Header bytes are no data to the no-data limit, which ends this first.
        {"in the headers", nettest::DrippingServer::Where::Headers, false, 0,
         std::chrono::milliseconds(1000)},
        {"in the body of a download", nettest::DrippingServer::Where::Body, true, 1,
         std::chrono::seconds(3)},
    };
    // Body drip: Open succeeds and ReadReply fails at the 1.5 s exchange limit. Header drip: Open
    // fails after the 1 s no-data limit. With AllowDownloadTime the whole exchange gets the 3 s
    // download limit instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::DrippingServer server(std::chrono::milliseconds(100), c.where);
        const auto start = std::chrono::steady_clock::now();
        CHttpClient client;
        if (c.download)
            client.AllowDownloadTime();
        EXPECT_EQ(client.Open(platform::FromUtf8(server.origin() + "/"), net::kRequestGet),
                  c.opened);
        std::vector<char> body(204800);
        char16_t headers[512];
        std::size_t length = 0;
        EXPECT_EQ(client.ReadReply(headers, sizeof headers, body.data(), body.size(), length), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        // Elapsed time must be at least the limit less 50 ms and under the limit plus 3 s.
        EXPECT_GE(took, c.limit - std::chrono::milliseconds(50));
        EXPECT_LT(took, c.limit + std::chrono::seconds(3));
    }
    // Restores the program's limits so later tests in the same process,
    // ProgramKeepsItsDefaultLimits among them, see them; the loop uses only EXPECT, so nothing
    // returns before this line.
    CHttpClient::SetTimeLimits(saved);
}
