/*
 * Builds a fixed VPN entry for a node address, dials it with the user's credentials and keeps the
 * resulting connection handle until hang-up. Connect runs CreateEntry then DialEntry; the entry
 * exists only for the dial and is deleted whatever the outcome. Every instance registers its
 * remote-access object in a locked process-wide set, so EndAllTunnels can end the named tunnels of
 * all live dialers, including from an exit handler. Failures are shown as message boxes, except a
 * cancelled dial.
 */
#include "core/CRasMorvex.h"

#include "app/MessageBox.h"
#include "core/NodeAddress.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

namespace core {
namespace {

// The live dialers, for the end on a signal.
std::mutex& DialersLock() {
    // Function-local statics are built on first use, so the lock and set exist before any
    // constructor or exit handler touches them.
    static std::mutex lock;
    return lock;
}
std::set<platform::RemoteAccess*>& LiveDialers() {
    static std::set<platform::RemoteAccess*> dialers;
    return dialers;
}

constexpr std::u16string_view kCreateEntryFailed = u"Failed to create SurrogateConnection!";
constexpr std::u16string_view kDialAlreadyInProgress =
    u"由于在连这个操作之前，可能已连接了另一个连接，但没有正常有效断开关闭。现在请您重新启动计算机"
    u"才能解决此问题";
constexpr std::u16string_view kDialFailed = u"连接错误请选择其他线路连接";
// The node answered and turned the account down: another node would not help.
constexpr std::u16string_view kDialLoginRefused = u"线路服务器拒绝了您的账号，请确认账号可用后重试";

constexpr std::uint32_t kOptionsAllTraffic = 0x3D001510;
constexpr std::uint32_t kOptionsTunnelOnly = 0x3D001500;

platform::VpnEntry MakeEntry(std::u16string_view address, int mode) {
    platform::VpnEntry entry;
    entry.options = mode == CRasMorvex::kModeAllTraffic   ? kOptionsAllTraffic
                    : mode == CRasMorvex::kModeTunnelOnly ? kOptionsTunnelOnly
                                                          : 0;
    entry.countryId = 1;
    entry.countryCode = 1;
    entry.serverAddress = std::u16string(address);
    entry.netProtocols = platform::kNetProtocolIp;
    entry.framingProtocol = platform::kFramingPpp;
    entry.deviceType = u"vpn";
    entry.deviceName = u"WAN Miniport(L2TP)";
    entry.subEntries = 1;
    entry.dialMode = platform::kDialModeDialAll;
    entry.dialExtraPercent = 75;
    entry.dialExtraSampleSeconds = 120;
    entry.hangUpExtraPercent = 10;
    entry.hangUpExtraSampleSeconds = 120;
    entry.type = platform::kEntryTypeVpn;
    entry.strategy = platform::VpnStrategy::PptpFirst;
    entry.options2 =
        platform::VpnOption2::DontNegotiateMultilink | platform::VpnOption2::ReconnectIfDropped;
    entry.redialCount = 1;
    entry.redialPauseSeconds = 30;
    return entry;
}

} // namespace

CRasMorvex::CRasMorvex(std::unique_ptr<platform::RemoteAccess> remoteAccess)
    : remoteAccess_(std::move(remoteAccess)) {
    std::lock_guard<std::mutex> lock(DialersLock());
    // Registered under the lock so EndAllTunnels never walks a set that is being changed.
    LiveDialers().insert(remoteAccess_.get());
}

CRasMorvex::~CRasMorvex() {
    {
        std::lock_guard<std::mutex> lock(DialersLock());
        // Unregistered before the hang-up, so an exit-time sweep no longer reaches an object being
        // destroyed.
        LiveDialers().erase(remoteAccess_.get());
    }
    HangUp();
}

void CRasMorvex::EndAllTunnels() {
    std::lock_guard<std::mutex> lock(DialersLock());
    for (platform::RemoteAccess* access : LiveDialers())
        access->EndAll(kEntryName);
}

void CRasMorvex::EndAllTunnelsAtExit() {
    // Made before the handler is registered, the lists outlive it.
    DialersLock();
    LiveDialers();
    std::atexit([] { EndAllTunnels(); });
}

void CRasMorvex::WatchForDrop(std::function<void()> dropped) {
    // Without an open connection there is nothing to watch, and the callback is dropped.
    if (hRasConn != platform::kNoConnection)
        remoteAccess_->WatchConnection(hRasConn, std::move(dropped));
}

std::optional<platform::TunnelEnds> CRasMorvex::TunnelAddresses() const {
    if (hRasConn == platform::kNoConnection)
        return std::nullopt;
    return remoteAccess_->TunnelAddresses(hRasConn);
}

void CRasMorvex::SetAttemptObserver(std::function<void(std::u16string_view)> observer) {
    remoteAccess_->SetAttemptObserver(std::move(observer));
}

void CRasMorvex::CancelDial() {
    remoteAccess_->CancelDial();
}

int CRasMorvex::RemoveLeftovers() {
    return remoteAccess_->RemoveLeftovers(kEntryName);
}

int CRasMorvex::Connect(std::u16string_view address, std::u16string_view userName,
                        std::u16string_view password, int mode) {
    // Reset first, so a failure in CreateEntry leaves Failed rather than the previous dial's
    // error.
    lastDialError_ = platform::DialError::Failed;
    if (CreateEntry(address, mode) == 0)
        return 0;
    return DialEntry(userName, password);
}

int CRasMorvex::CreateEntry(std::u16string_view address, int mode) {
    // The address becomes the profile's gateway as it is: only a plain address
    // gets that far, whatever the list or the cache held.
    if (!IsNodeAddress(address)) {
        app::ShowMessage(kDialFailed);
        return 0;
    }
    rasEntry = MakeEntry(address, mode);
    // The entry is kept in rasEntry as well as written under the fixed entry name.
    if (!remoteAccess_->WriteEntry(kEntryName, rasEntry)) {
        app::ShowMessage(kCreateEntryFailed);
        return 0;
    }
    return 1;
}

int CRasMorvex::DialEntry(std::u16string_view userName, std::u16string_view password) {
    if (HangUp() == kHangUpFailed) {
        // The earlier tunnel is still up: dialling over it would lose its handle.
        remoteAccess_->DeleteEntry(kEntryName);
        app::ShowMessage(kDialFailed);
        return 0;
    }
    const platform::DialOutcome outcome = remoteAccess_->Dial(kEntryName, userName, password);
    lastDialError_ = outcome.error;
    hRasConn = outcome.handle;
    // The entry is only needed for dialling; an open connection does not need it.
    remoteAccess_->DeleteEntry(kEntryName);
    // Success needs both a clean outcome and a handle; a None error without a handle still counts
    // as failure.
    if (outcome.error == platform::DialError::None && hRasConn != platform::kNoConnection)
        return 1;
    // Releases any partial handle so the next dial starts from no connection.
    HangUp();
    if (outcome.error == platform::DialError::Cancelled)
        return 0; // the user's own choice needs no message
    switch (outcome.error) {
    case platform::DialError::AlreadyInProgress:
        app::ShowMessage(kDialAlreadyInProgress);
        break;
    case platform::DialError::LoginRefused:
        app::ShowMessage(kDialLoginRefused);
        break;
    default:
        app::ShowMessage(kDialFailed);
        break;
    }
    return 0;
}

int CRasMorvex::HangUp() {
    // Returns 0 with nothing to end, 1 after ending it, and kHangUpFailed when the connection
    // stays up.
    if (hRasConn == platform::kNoConnection)
        return 0;
    if (!remoteAccess_->HangUp(hRasConn))
        return kHangUpFailed; // still up: the handle stays for another try
    hRasConn = platform::kNoConnection;
    return 1;
}

} // namespace core
