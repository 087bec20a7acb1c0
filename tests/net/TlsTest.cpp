// The service over TLS: the reference service serving HTTPS with a certificate
// authority made for the test, the client checking certificate and host name.
#include "app/Endpoints.h"
#include "core/NodeList.h"
#include "core/NodeTable.h"
#include "net/CAccountLogin.h"
#include "net/CHttpClient.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/RecordingPresenter.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using net::CAccountLogin;
using net::CHttpClient;

namespace {

// Each refused case must show exactly this one box, compared against only the texts that case
// added.
constexpr char16_t kUntrusted[] =
    u"验证服务器的安全证书无效或不属于该服务器，连接已中止，用户名和密码没有发送。";

// Each test gets fresh certificates, a TLS service using them and a program folder. Trust is set
// through static calls, so it is shared by every client. TearDown empties it so later tests start
// trusting nothing extra.
class TlsService : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(certificates_.made()) << certificates_.error();
        service_ = std::make_unique<testsupport::DevService>(testsupport::DevService::Tls{
            certificates_.serverCertificate(), certificates_.serverKey()});
        ASSERT_TRUE(service_->running());
        // This version is what makes the login form end in ver=2.5.1.
        folder_.Write("setting.ini", "[Information]\nversion=2.5.1\n");
    }
    void TearDown() override { CHttpClient::TrustCertificatesFrom({}); }

    void TrustTestAuthority() { CHttpClient::TrustCertificatesFrom(certificates_.authority()); }

    // What the service received as the last login form, asked over TLS with
    // the test's authority trusted.
    std::string LastForm() {
        // This leaves the test authority trusted after it returns, so callers that need other
        // trust must set it again.
        CHttpClient::TrustCertificatesFrom(certificates_.authority());
        CHttpClient client;
        EXPECT_EQ(client.Open(platform::FromUtf8(service_->origin("localhost") + "/_dev/last-form"),
                              net::kRequestGet),
                  1);
        std::vector<char> body(4096);
        char16_t headers[512];
        std::size_t length = 0;
        client.ReadReply(headers, sizeof headers, body.data(), body.size(), length);
        return std::string(body.data(), length);
    }

    testsupport::TestCertificates certificates_;
    std::unique_ptr<testsupport::DevService> service_;
    testsupport::ProgramFolder folder_;
    testsupport::RecordingPresenter boxes_;
};

TEST_F(TlsService, LoginAndNodeListOverTls) {
    TrustTestAuthority();
    testsupport::DevOrigin origin(service_->origin("localhost"));
    // Without https here, the login below would not cross TLS at all.
    ASSERT_EQ(app::IdentityUrl().substr(0, 8), u"https://");

    CAccountLogin login;
    ASSERT_EQ(login.Login(u"demo", u"demo123"), 1);
    EXPECT_EQ(login.account().validityText, u"2027-12-31");
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_EQ(LastForm(), "userId=demo&userPasswd=demo123&ver=2.5.1");

    CHttpClient client;
    ASSERT_EQ(client.Open(app::NodeListUrl(), net::kRequestGet), 1);
    std::vector<char> body(40960);
    char16_t headers[1024];
    std::size_t length = 0;
    ASSERT_EQ(client.ReadReply(headers, sizeof headers, body.data(), body.size(), length), 1);
    EXPECT_EQ(client.ReplyStatus(), 200);
    core::NodeTable table;
    // The parser gets the text with its length and the buffer's full capacity.
    EXPECT_GT(core::ParseNodeList(core::NodeListText(body.data(), length, body.size()), table), 0);
}

// An authority the client does not trust, and a certificate for another host
// name: the exchange ends in the handshake, the form never leaves the client,
// and nothing is tried again over plain HTTP.
TEST_F(TlsService, UntrustedCertificateOrWrongHostIsRefusedBeforeTheFormIsSent) {
    struct Case {
        const char* what;
        bool trustAuthority;
        const char* host;
    } cases[] = {
        {"certificate of an authority the client does not trust", false, "localhost"},
        {"certificate for another host name", true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The service is new in each test, so no form has arrived before the first case.
        ASSERT_EQ(LastForm(), "");
        // An empty source adds no authority, so the certificate cannot be verified.
        CHttpClient::TrustCertificatesFrom(c.trustAuthority ? certificates_.authority() : "");
        testsupport::DevOrigin origin(service_->origin(c.host));
        // Only boxes shown after this count belong to this case.
        const std::size_t shown = boxes_.texts().size();
        CAccountLogin login;
        EXPECT_EQ(login.Login(u"demo", u"demo123"), 0);
        const std::vector<std::u16string> texts = boxes_.texts();
        EXPECT_EQ(std::vector<std::u16string>(texts.begin() + static_cast<long>(shown), texts.end()),
                  std::vector<std::u16string>{kUntrusted});
        EXPECT_EQ(LastForm(), "");

        // LastForm just trusted the authority again, so this case's trust is restored before the
        // node-list request.
        CHttpClient::TrustCertificatesFrom(c.trustAuthority ? certificates_.authority() : "");
        CHttpClient client;
        EXPECT_EQ(client.Open(app::NodeListUrl(), net::kRequestGet), 0);
        // Open must report this failure as a certificate fault, not just return 0.
        EXPECT_EQ(client.LastOpenFailure(), CHttpClient::OpenFailure::Certificate);
    }
}

} // namespace
