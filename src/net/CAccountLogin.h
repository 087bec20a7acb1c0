#pragma once

#include "app/AccountInfo.h"
#include "net/ExchangeWait.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The account check and, when the service asks for it, the program update.
// One object serves one press of the login button: `Login` sends the typed
// credentials to the identity page and fills the account record from the
// reply; after a successful login with `updatePending` set, the login window
// calls `DownloadAndRunUpdate` and then `EndProcessAfterUpdate`.
//
// Both operations are called on the user-interface thread and show their own
// failure messages (error icon, the application's name as caption) there; only
// the network exchange itself runs through the caller's `ExchangeWait`. An
// exchange the wait asked to stop ends the operation with 0 and no message.
namespace net {

class CHttpClient;

class CAccountLogin {
  public:
    // `wait` (kept, not owned) runs the exchanges; null runs them on the spot.
    explicit CAccountLogin(ExchangeWait* wait = nullptr) : wait_(wait) {}

    // The login window reads at most this many characters per field.
    static constexpr std::size_t kCredentialMax = 255;
    static constexpr std::size_t kReplyCapacity = 4096;
    static constexpr std::size_t kReplyHeaderCapacity = 1024; // bytes
    // The update program, signature trailer included, must fit this buffer.
    static constexpr std::size_t kUpdateCapacity = 204800;
    static constexpr std::size_t kUpdateHeaderCapacity = 1024; // bytes
    static constexpr std::u16string_view kUpdateFileName = u"update.exe";
    // Section "Information" of the settings names the publisher whose signature
    // the update must carry, and that publisher's Ed25519 public key (64
    // hexadecimal digits).
    static constexpr std::u16string_view kPublisherSetting = u"publisher";
    static constexpr std::u16string_view kPublisherKeySetting = u"publisherkey";
    static constexpr std::size_t kPublisherCapacity = 256;
    static constexpr std::chrono::milliseconds kUpdateStartWait{500};

    // Sends the credentials (each cut to kCredentialMax characters) and the
    // setting "version". Returns 1 and fills the record on success; on failure
    // only `message` may change. 0 at once, with no request and no message,
    // when an argument is missing.
    int Login(const char16_t* userName, const char16_t* password);

    // Downloads the update program, checks its signature in memory, writes it
    // as "update.exe" into `app::UpdateFolder()` (a new owner-only file that
    // replaces the old one) and starts the very file it wrote, whatever the
    // folder holds by then; returns 1 when it was started. A download that
    // fails the check leaves no "update.exe" behind. Without a publisher key in
    // the settings every update fails the check.
    int DownloadAndRunUpdate();

    const app::AccountInfo& account() const { return account_; }

  private:
    // Runs `exchange` through the wait, or on the spot; `client` stops when the wait asks.
    void RunExchange(CHttpClient& client, const std::function<void()>& exchange);
    // Runs `work` through the wait, or on the spot.
    void RunBeside(const std::function<void()>& work);
    bool Stopped() const { return wait_ != nullptr && wait_->StopRequested(); }

    ExchangeWait* wait_;
    app::AccountInfo account_;
};

// The process ends with this code after an update, whatever its outcome.
inline constexpr int kUpdateExitCode = 0;

// Ends the process at once with `kUpdateExitCode`, without closing windows or
// running any further clean-up (workers may still be running).
[[noreturn]] void EndProcessAfterUpdate();

} // namespace net
