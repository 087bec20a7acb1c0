#pragma once

#include "platform/RemoteAccess.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace core {

// Opens and closes the VPN tunnel to one node. Each connection writes the
// temporary entry "D7overe" for the node, dials it synchronously with the
// subscriber's credentials and deletes the entry again right after dialling;
// the open connection is kept until `HangUp`.
class CRasMorvex {
  public:
    static constexpr std::u16string_view kEntryName = u"D7overe";
    // Mode 0 routes all traffic through the tunnel; mode 1 does not.
    static constexpr int kModeAllTraffic = 0;
    static constexpr int kModeTunnelOnly = 1;
    // `HangUp`'s result when the tunnel could not be closed and is still up.
    static constexpr int kHangUpFailed = -1;

    explicit CRasMorvex(std::unique_ptr<platform::RemoteAccess> remoteAccess);
    // Hangs up.
    virtual ~CRasMorvex();
    CRasMorvex(const CRasMorvex&) = delete;
    CRasMorvex& operator=(const CRasMorvex&) = delete;

    // 1 when the tunnel to `address` is up, 0 otherwise (the failure was shown,
    // unless the dial was cancelled).
    int Connect(std::u16string_view address, std::u16string_view userName,
                std::u16string_view password, int mode);
    // Writes the entry for `address`; 1 on success, 0 after showing the failure
    // (also for an address `IsNodeAddress` refuses: nothing is written then).
    int CreateEntry(std::u16string_view address, int mode);
    // Dials the written entry; 1 when connected, 0 after showing the failure.
    int DialEntry(std::u16string_view userName, std::u16string_view password);
    // 1 when a connection was open and is now closed, 0 when there was none,
    // `kHangUpFailed` when it is still open (the service could not be reached
    // or refused).
    int HangUp();
    bool IsConnected() const { return hRasConn != platform::kNoConnection; }
    // The IPv4 addresses of the open tunnel's two ends; nothing when none is
    // open or the service does not tell.
    std::optional<platform::TunnelEnds> TunnelAddresses() const;
    // How the last dial ended (`DialError::None` when it connected).
    platform::DialError lastDialError() const { return lastDialError_; }

    // Calls `dropped` once, from another thread, when the open connection ends
    // without `HangUp`; the connection then still counts as open until `HangUp`.
    void WatchForDrop(std::function<void()> dropped);
    // Called with "PPTP" or "L2TP" as each attempt of a dial starts.
    void SetAttemptObserver(std::function<void(std::u16string_view protocol)> observer);
    // Ends a dial in progress (from the events it lets through while it waits).
    void CancelDial();
    // Removes the tunnels and entries a killed run of this user left behind;
    // how many.
    int RemoveLeftovers();

    // On a termination signal: ends every tunnel of every dialer of the
    // process and removes the entries. Callable from any thread.
    static void EndAllTunnels();
    // Makes every way out through exit() (the display server gone, a library
    // giving up) end the tunnels as a normal end does, while the bus
    // connections that carry them are still open.
    static void EndAllTunnelsAtExit();

  private:
    std::unique_ptr<platform::RemoteAccess> remoteAccess_;
    platform::ConnectionHandle hRasConn = platform::kNoConnection;
    platform::VpnEntry rasEntry;
    platform::DialError lastDialError_ = platform::DialError::None;
};

} // namespace core
