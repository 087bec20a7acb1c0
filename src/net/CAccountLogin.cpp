#include "net/CAccountLogin.h"

#include "app/Endpoints.h"
#include "app/FileLocations.h"
#include "app/MessageBox.h"
#include "app/Settings.h"
#include "net/CHttpClient.h"
#include "net/IdentityReply.h"
#include "platform/CheckedProgramFile.h"
#include "platform/ProgramSignature.h"
#include "platform/TextCodec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace net {
namespace {

constexpr char16_t kCannotConnect[] = u"无法连接验证服务器.\n";
constexpr char16_t kUntrustedServer[] =
    u"验证服务器的安全证书无效或不属于该服务器，连接已中止，用户名和密码没有发送。";
constexpr char16_t kNoProperReply[] = u"没有返回正确的信息!\n验证信息错误";
constexpr char16_t kWrongPassword[] = u"用户名或密码错误";
constexpr char16_t kLogInAgain[] = u"请重新登录用户名和密码";
constexpr char16_t kWelcome[] = u"欢迎登陆Q7";

constexpr char16_t kBadDownloadAddress[] = u"下载网址出错.";
constexpr char16_t kDownloadFailed[] = u"下载数据失败.";
constexpr char16_t kCannotCreateFile[] = u"无法建立文件.";

void ShowError(std::u16string_view text) {
    app::ShowMessage(text, app::MessageIcon::Error);
}

// The trusted publisher and the running version come from the shipped settings
// only: a file the user (or any program of the user) can write must not name
// the key updates are checked with, nor lower the version they must exceed.
// An update is taken only when the publisher signed it as a newer version than
// this one: an older release, or this one replayed, is refused.
bool PublisherSignedNewer(std::string_view program) {
    std::string publisher = platform::ToUtf8(
        app::ReadShippedSetting(app::kInformationSection, CAccountLogin::kPublisherSetting,
                                CAccountLogin::kPublisherCapacity));
    std::string keyText = platform::ToUtf8(
        app::ReadShippedSetting(app::kInformationSection, CAccountLogin::kPublisherKeySetting,
                                CAccountLogin::kPublisherCapacity));
    std::optional<platform::VerifyKey> key = platform::VerifyKeyFromHex(keyText);
    if (publisher.empty() || !key)
        return false;
    const std::optional<std::string> offered = platform::SignedVersion(program, publisher, *key);
    const std::string running = platform::ToUtf8(app::ReadShippedSetting(
        app::kInformationSection, u"version", app::kShortSettingCapacity));
    return offered && platform::IsNewerVersion(*offered, running);
}

} // namespace

int CAccountLogin::Login(const char16_t* userName, const char16_t* password) {
    if (userName == nullptr || password == nullptr)
        return 0;
    std::u16string version =
        app::ReadSetting(app::kInformationSection, u"version", u"", app::kShortSettingCapacity);
    CHttpClient client;
    client.AddField(u"userId", platform::CutText(userName, kCredentialMax));
    client.AddField(u"userPasswd", platform::CutText(password, kCredentialMax));
    client.AddField(u"ver", version);
    std::vector<char> body(kReplyCapacity, '\0');
    std::vector<char16_t> headers(kReplyHeaderCapacity / sizeof(char16_t), u'\0');
    std::size_t length = 0;
    int opened = 0;
    int read = 0;
    RunExchange(client, [&] {
        opened = client.Open(app::IdentityUrl(), kRequestPost);
        if (opened != 0)
            read = client.ReadReply(headers.data(), kReplyHeaderCapacity, body.data(), body.size(),
                                    length);
    });
    if (Stopped())
        return 0;
    if (opened == 0) {
        ShowError(client.LastOpenFailure() == CHttpClient::OpenFailure::Certificate
                      ? kUntrustedServer
                      : kCannotConnect);
        return 0;
    }
    if (read == 0) {
        ShowError(kNoProperReply);
        return 0;
    }
    switch (ReadIdentityReply(std::string_view(body.data(), length), account_)) {
    case IdentityResult::Success:
        account_.message = kWelcome;
        return 1;
    case IdentityResult::WrongPassword:
        account_.message = kWrongPassword;
        ShowError(account_.message);
        return 0;
    case IdentityResult::LogInAgain:
        account_.message = kLogInAgain;
        ShowError(account_.message);
        return 0;
    case IdentityResult::Unreadable:
        break;
    }
    ShowError(kNoProperReply);
    return 0;
}

int CAccountLogin::DownloadAndRunUpdate() {
    std::string path = app::UpdateFile(kUpdateFileName);
    // A bare name would be looked up on PATH when started.
    if (path.find('/') == std::string::npos)
        path = "./" + path;

    std::vector<char> body(kUpdateCapacity, '\0');
    std::size_t length = 0;
    {
        CHttpClient client;
        client.AllowDownloadTime();
        std::vector<char16_t> headers(kUpdateHeaderCapacity / sizeof(char16_t), u'\0');
        int opened = 0;
        int read = 0;
        RunExchange(client, [&] {
            opened = client.Open(app::UpdateExeUrl(), kRequestGet);
            if (opened != 0)
                read = client.ReadReply(headers.data(), kUpdateHeaderCapacity, body.data(),
                                        body.size(), length);
        });
        if (Stopped())
            return 0;
        if (opened == 0) {
            ShowError(kBadDownloadAddress);
            return 0;
        }
        if (read == 0 || length == 0) {
            ShowError(kDownloadFailed);
            return 0;
        }
    }
    // A reply cut by the buffer fails the check: its trailer is not at the end.
    const std::string_view program(body.data(), length);

    // The old file goes in any case, as the download replaces it.
    std::optional<platform::CheckedProgramFile> file = platform::CheckedProgramFile::Create(path);
    if (!file) {
        ShowError(kCannotCreateFile);
        return 0;
    }
    // The bytes are checked in memory and the file is started from the
    // descriptor they were written through: what runs is what was checked,
    // whatever happens to the name in the folder meanwhile.
    if (!PublisherSignedNewer(program)) {
        file->Remove();
        ShowError(kDownloadFailed);
        return 0;
    }
    if (!file->Write(program)) {
        file->Remove();
        ShowError(kCannotCreateFile);
        return 0;
    }
    body = {};
    file->Start({});
    RunBeside([] { std::this_thread::sleep_for(kUpdateStartWait); });
    return 1;
}

void CAccountLogin::RunExchange(CHttpClient& client, const std::function<void()>& exchange) {
    if (wait_ != nullptr)
        client.StopWhen(wait_->StopFlag());
    RunBeside(exchange);
}

void CAccountLogin::RunBeside(const std::function<void()>& work) {
    if (wait_ != nullptr)
        wait_->Run(work);
    else
        work();
}

void EndProcessAfterUpdate() {
    std::fflush(nullptr);
    std::_Exit(kUpdateExitCode);
}

} // namespace net
