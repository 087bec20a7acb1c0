// The account check against the reference service over real HTTP on loopback,
// and against a scripted server for replies the service never gives.
#include "net/CAccountLogin.h"
#include "ScriptedServer.h"
#include "net/CHttpClient.h"
#include "platform/ProcessInfo.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/LoopbackPort.h"
#include "support/RecordingPresenter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

using net::CAccountLogin;

namespace {

// Message an account holds before any login. Tests compare against it to show that a refused
// argument, an unreachable service or an unreadable reply leave the message as it was.
constexpr char16_t kInitialMessage[] = u"欢迎使用D7overe";

// Everything a login test needs: its own program folder (settings), a message
// recorder and the addresses moved onto `origin`.
struct LoginScene {
    // The settings written here give the form's "ver" field the value 2.5.1. Members are built
    // before this body runs, so the program folder already exists; a test that needs other
    // settings writes the file again after construction.
    explicit LoginScene(const std::string& origin) : dev(origin) {
        folder.Write("setting.ini", "[Information]\nversion=2.5.1\n");
    }
    testsupport::ProgramFolder folder;
    testsupport::RecordingPresenter boxes;
    testsupport::DevOrigin dev;
};

// Reads back, with a plain GET on the service's /_dev/last-form page, the encoded body of the last
// form it received. The ReadReply result is not checked, so a failed read yields whatever length
// it reported, starting from zero.
std::string LastForm(const testsupport::DevService& service) {
    net::CHttpClient client;
    client.Open(platform::FromUtf8(service.origin() + "/_dev/last-form"), net::kRequestGet);
    std::vector<char> body(4096);
    char16_t headers[512];
    std::size_t length = 0;
    // The header capacity goes in bytes: sizeof gives 1,024 for the 512 char16_t units.
    client.ReadReply(headers, sizeof headers, body.data(), body.size(), length);
    return std::string(body.data(), length);
}

} // namespace

TEST(CAccountLogin, ReferenceServiceAccounts) {
    testsupport::DevService service;
    ASSERT_TRUE(service.running());
    struct Case {
        const char16_t* user;
        const char16_t* password;
        int result;
        std::u16string message; // box shown, or none for a success
        app::AccountInfo expected;
    };
    // Builds an expected AccountInfo; the parameters follow the fields in the order the loop below
    // compares them.
    auto account = [](int expired, std::u16string validity, std::u16string balance, int online,
                      int code, int code2, std::u16string service, int update) {
        app::AccountInfo info;
        info.expired = expired;
        info.validityText = std::move(validity);
        info.balanceText = std::move(balance);
        info.onlineElsewhere = online;
        info.serviceCode = code;
        info.serviceCode2 = code2;
        info.serviceText = std::move(service);
        info.updatePending = update;
        return info;
    };
    // A default AccountInfo: every refused case expects the account fields to stay at their
    // defaults.
    const app::AccountInfo untouched;
    const Case cases[] = {
        {u"demo", u"demo123", 1, u"",
         account(0, u"2027-12-31", u"35.5元", 0, 19, 1, u"网游加速包月服务", 0)},
        {u"expired", u"demo123", 1, u"",
         account(1, u"2026-01-31", u"0元", 0, 19, 1, u"网游加速包月服务", 0)},
        {u"busy", u"demo123", 1, u"",
         account(0, u"2027-06-30", u"10元", 1, 19, 1, u"网游加速包月服务", 0)},
        {u"update", u"demo123", 1, u"",
         account(0, u"2027-06-30", u"8元", 0, 19, 1, u"网游加速包月服务", 1)},
        {u"noservice", u"demo123", 1, u"",
         account(0, u"2027-06-30", u"0 元", 0, -1, -1, u"未开通任何服务", 0)},
        {u"demo", u"wrong", 0, u"用户名或密码错误", untouched},
        {u"nobody", u"demo123", 0, u"用户名或密码错误", untouched},
        {u"relogin", u"demo123", 0, u"请重新登录用户名和密码", untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.user) + "/" + platform::ToUtf8(c.password));
        // A fresh scene and login per case, so the recorded boxes and the settings belong to this
        // case alone.
        LoginScene scene(service.origin());
        CAccountLogin login;
        EXPECT_EQ(login.Login(c.user, c.password), c.result);
        const app::AccountInfo& got = login.account();
        EXPECT_EQ(got.expired, c.expected.expired);
        EXPECT_EQ(got.validityText, c.expected.validityText);
        EXPECT_EQ(got.balanceText, c.expected.balanceText);
        EXPECT_EQ(got.onlineElsewhere, c.expected.onlineElsewhere);
        EXPECT_EQ(got.serviceCode, c.expected.serviceCode);
        EXPECT_EQ(got.serviceCode2, c.expected.serviceCode2);
        EXPECT_EQ(got.serviceText, c.expected.serviceText);
        EXPECT_EQ(got.updatePending, c.expected.updatePending);
        auto boxes = scene.boxes.boxes();
        // Result 1 comes with the fixed welcome text and no box; a refusal shows exactly one error
        // box, captioned with the application name, whose text is also left as the account
        // message.
        if (c.result == 1) {
            EXPECT_EQ(got.message, u"欢迎登陆Q7");
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(got.message, c.message);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].icon, app::MessageIcon::Error);
            EXPECT_EQ(boxes[0].caption, platform::FromUtf8(platform::ApplicationName()));
        }
        // The three fields, in order, with the version from the settings.
        std::string user = platform::ToUtf8(c.user), password = platform::ToUtf8(c.password);
        // Plain ASCII credentials here, so they appear in the form without escapes.
        EXPECT_EQ(LastForm(service), "userId=" + user + "&userPasswd=" + password + "&ver=2.5.1");
    }
}

TEST(CAccountLogin, TypedCredentialsReachTheServiceUnchanged) {
    testsupport::TempFolder data;
    // The name and password hold a space, '&', '=', '+', '%' and Chinese characters, so every
    // escaping rule of the form is used; "p%41" also checks that an existing escape is sent as
    // typed, not decoded.
    const std::u16string user = u"玩家 a&b=c+d%e";
    const std::u16string password = u"p%41&=+中 文";
    data.Write("accounts.ini", "[" + platform::ToUtf8(user) +
                                   "]\npassword=" + platform::ToUtf8(password) +
                                   "\nvalidity=2027-01-01\nbalance=1\nservice=5\nservice2=2\n"
                                   "servicetext=测试服务\n");
    // The service is started on that folder, so it knows the account written above.
    testsupport::DevService service(data.path());
    LoginScene scene(service.origin());
    // No "version" setting: the field is sent empty.
    scene.folder.Write("setting.ini", "");
    CAccountLogin login;
    // Logging in proves that the service decoded both texts to exactly what was typed.
    ASSERT_EQ(login.Login(user.c_str(), password.c_str()), 1);
    EXPECT_EQ(login.account().serviceText, u"测试服务");
    // A space becomes '+', '&' %26, '=' %3D, '+' %2B, '%' %25, and each UTF-8 byte of a Chinese
    // character becomes %XX in upper-case hex; the empty version leaves "ver=" with nothing after
    // it.
    EXPECT_EQ(LastForm(service), "userId=%E7%8E%A9%E5%AE%B6+a%26b%3Dc%2Bd%25e"
                                 "&userPasswd=p%2541%26%3D%2B%E4%B8%AD+%E6%96%87&ver=");
    // One character differs: refused.
    CAccountLogin wrong;
    // The same password with one trailing space added.
    EXPECT_EQ(wrong.Login(user.c_str(), u"p%41&=+中 文 "), 0);
}

TEST(CAccountLogin, MissingArgumentSendsNothingAndShowsNothing) {
    // Were a request sent, the server would answer it; the empty request list shows that none was.
    nettest::ScriptedServer server(nettest::HttpResponse("200 OK", "D7RS000v#|1#0|1#1#x#s#"));
    LoginScene scene(server.origin());
    CAccountLogin login;
    EXPECT_EQ(login.Login(nullptr, u"demo123"), 0);
    EXPECT_EQ(login.Login(u"demo", nullptr), 0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(scene.boxes.boxes().empty());
    EXPECT_EQ(login.account().message, kInitialMessage);
}

TEST(CAccountLogin, ServiceDownKeepsTheMessage) {
    // ClosedPort gives an address where the connection is refused: result 0, one error box, and
    // the message untouched.
    testsupport::ClosedPort closed;
    LoginScene scene(closed.origin());
    CAccountLogin login;
    EXPECT_EQ(login.Login(u"demo", u"demo123"), 0);
    ASSERT_EQ(scene.boxes.texts(), std::vector<std::u16string>{u"无法连接验证服务器.\n"});
    EXPECT_EQ(scene.boxes.boxes()[0].icon, app::MessageIcon::Error);
    EXPECT_EQ(login.account().message, kInitialMessage);
}

TEST(CAccountLogin, BadRepliesGiveTheirMessages) {
    const std::u16string unreadable = u"没有返回正确的信息!\n验证信息错误";
    std::string hugeHeaders;
    // 30 lines of 44 or 45 bytes ("X-Filler-", one or two digits, ": ", 30 'f', CRLF): 10×44 +
    // 20×45 = 1,340 bytes, past the 1,024 the case name gives.
    for (int i = 0; i < 30; ++i)
        hugeHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(30, 'f') + "\r\n";
    struct Case {
        const char* name;
        std::string response;
        std::u16string box;
        std::u16string message;
        int result;
    } cases[] = {
        {"empty body", nettest::HttpResponse("200 OK", ""), unreadable, kInitialMessage, 0},
        {"headers over 1,024 bytes", nettest::HttpResponse("200 OK", "D7RS000v#", hugeHeaders),
         unreadable, kInitialMessage, 0},
        {"cut off", nettest::HttpResponse("200 OK", "D7RS000v#|1", "", 400), unreadable,
         kInitialMessage, 0},
        {"too short for a result", nettest::HttpResponse("200 OK", "D7R"), unreadable,
         kInitialMessage, 0},
        {"success without its flags", nettest::HttpResponse("200 OK", "D7RS0"), unreadable,
         kInitialMessage, 0},
        {"404 page", nettest::HttpResponse("404 Not Found", "<html>404</html>"),
         u"请重新登录用户名和密码", u"请重新登录用户名和密码", 0},
        {"not code page bytes", nettest::HttpResponse("200 OK", "D7RS\xff\xfe\x80"),
         u"请重新登录用户名和密码", u"请重新登录用户名和密码", 0},
        {"over-long, without '#'",
         nettest::HttpResponse("200 OK", "D7RS000" + std::string(9000, '\xB0')), u"", u"欢迎登陆Q7",
         1},
    };
    // Two kinds of failure: empty, short or cut-off replies show the "unreadable" text and keep
    // the initial message, while a 404 page or bytes outside the code page show the other text and
    // leave it as the message too. A success prefix followed by 9,000 bytes without '#' still
    // counts as a login.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::ScriptedServer server(c.response);
        LoginScene scene(server.origin());
        CAccountLogin login;
        EXPECT_EQ(login.Login(u"demo", u"demo123"), c.result);
        EXPECT_EQ(login.account().message, c.message);
        // An empty box text means no box at all may be shown.
        if (c.box.empty())
            EXPECT_TRUE(scene.boxes.boxes().empty());
        else
            EXPECT_EQ(scene.boxes.texts(), std::vector<std::u16string>{c.box});
    }
}
