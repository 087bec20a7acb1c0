// The reference service answers every address with the layouts the client
// reads, over real HTTP on loopback.
#include "support/DevService.h"
#include "ReplyDelays.h"
#include "ServiceData.h"
#include "net/CHttpClient.h"
#include "platform/FileStore.h"
#include "platform/TextCodec.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// What one request gave back: the return codes of the client's Open and ReadReply, the body bytes
// actually read, and the reply's header text.
struct Reply {
    int opened = 0;
    int read = 0;
    std::string body;
    std::u16string headers;
};

// Each call uses a fresh client, so no fields or connection carry over between requests; each
// field is added before Open.
Reply Fetch(const std::string& url, net::RequestKind kind = net::kRequestGet,
            const std::vector<std::pair<std::u16string, std::u16string>>& fields = {}) {
    net::CHttpClient client;
    for (const auto& [name, value] : fields)
        client.AddField(name, value);
    Reply reply;
    reply.opened = client.Open(platform::FromUtf8(url), kind);
    // The body buffer takes up to 40960 bytes; the headers' size is passed in bytes, so 1024
    // UTF-16 units give 2048.
    std::vector<char> body(40960);
    std::vector<char16_t> headers(1024);
    std::size_t length = 0;
    reply.read =
        client.ReadReply(headers.data(), headers.size() * 2, body.data(), body.size(), length);
    // ReadReply sets `length` to the bytes read, and only those are kept; the header text is taken
    // up to its first zero unit.
    reply.body.assign(body.data(), length);
    reply.headers = headers.data();
    return reply;
}

// One DevService for the whole suite, made before its first test and deleted after its last; every
// test reaches it through Url.
class DevServiceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { service = new testsupport::DevService(); }
    static void TearDownTestSuite() { delete service; }
    static std::string Url(const std::string& path) { return service->origin() + path; }
    static testsupport::DevService* service;
};
testsupport::DevService* DevServiceTest::service = nullptr;

} // namespace

// The stamp must match byte for byte. The list, decoded with FromAnsi, must be a single line of
// entries joined by ':' with no separator after the last.
TEST_F(DevServiceTest, NodeListAndStampAreCp936InTheListGrammar) {
    ASSERT_TRUE(service->running());
    Reply stamp = Fetch(Url("/IsUpdateIp.html"));
    EXPECT_EQ(stamp.body, "20261216-1");
    Reply list = Fetch(Url("/avpn_srv_list.asp"));
    ASSERT_EQ(list.read, 1);
    std::u16string text = platform::FromAnsi(list.body);
    EXPECT_TRUE(text.starts_with(u"电信一区-127.0.0.11-1-0-0-0-0:电信二区-"))
        << platform::ToUtf8(text);
    EXPECT_NE(text.find(u":香港节点-127.0.0.17-2-0-0-0:"), std::u16string::npos);
    EXPECT_EQ(text.find(u'\n'), std::u16string::npos);
    EXPECT_NE(text.back(), u':');
}

// Each case posts userId, userPasswd and ver. The reply's first four bytes are dropped, and the
// rest is decoded with FromAnsi and re-encoded as UTF-8 to match the literals.
TEST_F(DevServiceTest, IdentityRepliesFollowTheFixedPositions) {
    struct Case {
        const char16_t* user;
        const char16_t* password;
        const char* expected; // the reply's text after its four unread bytes
    } cases[] = {
        {u"demo", u"demo123",
         "000"
         "2027-12-31#|35.5#0|19#1#svc#网游加速包月服务#"},
        {u"demo", u"wrong", "1000#"},
        {u"nobody", u"demo123", "1000#"},
        {u"relogin", u"demo123", "2000#"},
        {u"expired", u"demo123",
         "001"
         "2026-01-31#|0#0|19#1#svc#网游加速包月服务#"},
        {u"busy", u"demo123",
         "000"
         "2027-06-30#|10#1|19#1#svc#网游加速包月服务#"},
        {u"update", u"demo123",
         "010"
         "2027-06-30#|8#0|19#1#svc#网游加速包月服务#"},
        {u"noservice", u"demo123",
         "000"
         "2027-06-30#|#0|-1#7#svc#不应显示#"},
    };
    for (const Case& c : cases) {
        Reply reply = Fetch(Url("/Checktheuseridentity.asp"), net::kRequestPost,
                            {{u"userId", c.user}, {u"userPasswd", c.password}, {u"ver", u"1.0"}});
        ASSERT_EQ(reply.read, 1) << platform::ToUtf8(c.user);
        // Five bytes at least, so substr(4) cannot throw and leaves at least one byte to compare.
        ASSERT_GE(reply.body.size(), 5u);
        EXPECT_EQ(platform::ToUtf8(platform::FromAnsi(reply.body.substr(4))), c.expected)
            << platform::ToUtf8(c.user);
    }
}

// Without userPasswd a body still arrives, so read is 1; the refusal shows only in the status line
// and the body text.
TEST_F(DevServiceTest, MalformedFormIsRefusedWithAClearError) {
    Reply missing =
        Fetch(Url("/Checktheuseridentity.asp"), net::kRequestPost, {{u"userId", u"demo"}});
    EXPECT_EQ(missing.read, 1); // a body comes back, with status 400
    EXPECT_TRUE(platform::ToUtf8(missing.headers).starts_with("HTTP/1.1 400"));
    EXPECT_EQ(missing.body, "userId and userPasswd are required\n");
}

// The caller's loopback address must appear in brackets, and the page must not start with the
// bracket, so some text comes before it.
TEST_F(DevServiceTest, IpLocationPageShowsTheCallersAddressInBrackets) {
    Reply page = Fetch(Url("/ip2city.asp"));
    std::u16string text = platform::FromAnsi(page.body);
    EXPECT_NE(text.find(u"[127.0.0.1]"), std::u16string::npos) << platform::ToUtf8(text);
    EXPECT_NE(text.front(), u'[');
}

TEST_F(DevServiceTest, UserPagesAndMissingPages) {
    EXPECT_NE(Fetch(Url("/news/rssnew.html")).body.find("<ul>"), std::string::npos);
    for (const char* path : {"/home/hyzx.html", "/home/lxwm.html", "/home/jszx.html",
                             "/home/lxwm.asp", "/partner/", "/partner/login2.asp"})
        EXPECT_TRUE(platform::ToUtf8(Fetch(Url(path)).headers).starts_with("HTTP/1.1 200")) << path;
    // A '..' path must get a 404, and its body must contain no "password" text from the file it
    // names.
    Reply missing = Fetch(Url("/home/../accounts.ini"));
    EXPECT_TRUE(platform::ToUtf8(missing.headers).starts_with("HTTP/1.1 404"))
        << platform::ToUtf8(missing.headers);
    EXPECT_EQ(missing.body.find("password"), std::string::npos);
    EXPECT_TRUE(platform::ToUtf8(Fetch(Url("/no-such-page")).headers).starts_with("HTTP/1.1 404"));
}

TEST(DevServiceUpdate, ServesTheUpdateProgramOrA404Page) {
    testsupport::TempFolder folder;
    // The length is given because the literal holds a zero byte, where a plain C string would end:
    // 2 + 1 + 1 + 7 = 11 bytes.
    folder.Write("update.bin", std::string("MZ\0\x01program", 11));
    testsupport::DevService withUpdate(D7_DEVSERVICE_DATA, folder.File("update.bin"));
    EXPECT_EQ(Fetch(withUpdate.origin() + "/update.exe").body, std::string("MZ\0\x01program", 11));
    // The second service is given a file that was never written, so its update address must answer
    // 404.
    testsupport::DevService withoutUpdate(D7_DEVSERVICE_DATA, folder.File("absent.bin"));
    Reply missing = Fetch(withoutUpdate.origin() + "/update.exe");
    EXPECT_TRUE(platform::ToUtf8(missing.headers).starts_with("HTTP/1.1 404"));
}

// A path's own delay holds its replies back; the others keep the delay for all.
TEST(DevServiceDelay, HoldsBackThePathsRepliesOnly) {
    // Each "--delay" takes either "/path=ms" for one path or a bare count for every other path;
    // here the default is 0.
    testsupport::DevService slow(D7_DEVSERVICE_DATA, {},
                                 {"--delay", "/IsUpdateIp.html=700", "--delay", "0"});
    using Clock = std::chrono::steady_clock;
    // Times one whole Fetch on the steady clock and also checks that a reply was read.
    const auto millisOf = [&](const std::string& path) {
        const auto start = Clock::now();
        EXPECT_EQ(Fetch(slow.origin() + path).read, 1) << path;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    EXPECT_GE(millisOf("/IsUpdateIp.html"), 700);
    EXPECT_LT(millisOf("/avpn_srv_list.asp"), 700);
}

// A bare count sets the default; "/path=ms" overrides it for that exact path only, and For falls
// back to the default for other paths.
TEST(DevServiceDelay, ReadsEveryAddressOrOnePathAndRefusesTheRest) {
    using std::chrono::milliseconds;
    devservice::ReplyDelays delays;
    EXPECT_TRUE(delays.Add("250"));
    EXPECT_TRUE(delays.Add("/update.exe=12000"));
    EXPECT_EQ(delays.For("/update.exe"), milliseconds(12000));
    EXPECT_EQ(delays.For("/avpn_srv_list.asp"), milliseconds(250));
    // Each is refused: empty, negative, with a unit, a path without '/', an empty count, an empty
    // path, and a count too large.
    for (const char* malformed : {"", "-5", "12s", "update.exe=5", "/a=", "=5", "/a=999999999"})
        EXPECT_FALSE(delays.Add(malformed)) << malformed;
    EXPECT_EQ(delays.For("/avpn_srv_list.asp"), milliseconds(250)) << "a refused one changes nothing";
}

// '+' becomes a space and escapes become raw bytes: "a%26b%3Dc%2B+d%25" gives "a&b=c+ d%".
// "%E4%B8%AD" stays three bytes, and "ver=" gives an empty value.
TEST(DevServiceForm, DecodesEscapesAndRejectsBrokenOnes) {
    auto fields = devservice::DecodeForm("userId=a%26b%3Dc%2B+d%25&userPasswd=%E4%B8%AD&ver=");
    ASSERT_TRUE(fields.has_value());
    ASSERT_EQ(fields->size(), 3u);
    EXPECT_EQ((*fields)[0].second, "a&b=c+ d%");
    EXPECT_EQ((*fields)[1].second, "\xE4\xB8\xAD");
    EXPECT_EQ((*fields)[2].second, "");
    // A cut-off escape or a non-hex one fails the whole form, not just one field.
    EXPECT_FALSE(devservice::DecodeForm("a=%4").has_value());
    EXPECT_FALSE(devservice::DecodeForm("a=%zz").has_value());
}

TEST(DevServiceFixture, ServiceEndsWithTheTestProgramHoweverThatEnds) {
    // A test program killed by the test runner's time-out runs no destructor:
    // the service must not outlive it.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The forked child makes a service, sends the service's pid (or -1 if it is not running)
    // through the pipe, then waits forever; SIGKILL later ends it without running destructors.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(report[0]);
        testsupport::DevService service;
        const pid_t pid = service.running() ? service.pid() : -1;
        (void)!::write(report[1], &pid, sizeof pid);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t service = -1;
    // The read must return the whole pid_t, or the child died before reporting.
    ASSERT_EQ(::read(report[0], &service, sizeof service), static_cast<ssize_t>(sizeof service));
    ::close(report[0]);
    ASSERT_GT(service, 0);
    auto alive = [service] {
        // A killed service that nobody reaped yet is as good as gone.
        std::string stat =
            platform::ReadWholeFile("/proc/" + std::to_string(service) + "/stat").value_or("");
        // The state letter follows the command name, which may itself contain ')', hence rfind:
        // "42 (x) Z ..." puts 'Z' at close + 2. A missing file gives an empty string and so "not
        // alive".
        std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    };
    ASSERT_TRUE(alive());

    ::kill(program, SIGKILL);
    // Reaping the child first means only the service's own ending is left to wait for.
    int status = 0;
    ::waitpid(program, &status, 0);
    // Polls every 20 ms for up to 10 s, since the service ends only after the kernel delivers its
    // signal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(alive());
}
