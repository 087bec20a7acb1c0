#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The operating system's remote-access service as the dialer uses it: a named
// VPN entry is written, dialled synchronously with a user name and password,
// deleted again, and the open connection is watched and hung up later.
namespace platform {

// Bits of `VpnEntry::options`, in the numbering of the remote-access phone book.
namespace VpnOption {
inline constexpr std::uint32_t RemoteDefaultGateway = 0x10;
inline constexpr std::uint32_t ModemLights = 0x100;
inline constexpr std::uint32_t RequireEncryptedPassword = 0x400;
inline constexpr std::uint32_t RequireDataEncryption = 0x1000;
inline constexpr std::uint32_t PreviewUserPassword = 0x1000000;
inline constexpr std::uint32_t ShowDialingProgress = 0x4000000;
inline constexpr std::uint32_t RequireChap = 0x8000000;
inline constexpr std::uint32_t RequireMsChap = 0x10000000;
inline constexpr std::uint32_t RequireMsChap2 = 0x20000000;
} // namespace VpnOption

// Bits of `VpnEntry::options2`.
namespace VpnOption2 {
inline constexpr std::uint32_t DontNegotiateMultilink = 0x4;
inline constexpr std::uint32_t ReconnectIfDropped = 0x100;
} // namespace VpnOption2

// Which tunnel protocols are tried, and in which order.
enum class VpnStrategy : std::uint32_t {
    Default = 0,
    PptpOnly = 1,
    PptpFirst = 2,
    L2tpOnly = 3,
    L2tpFirst = 4,
};

inline constexpr std::uint32_t kNetProtocolIp = 4;
inline constexpr std::uint32_t kFramingPpp = 1;
inline constexpr std::uint32_t kEntryTypeVpn = 2;
inline constexpr std::uint32_t kDialModeDialAll = 1;

// One phone-book entry describing a VPN connection. Zero-initialised it is the
// empty entry.
struct VpnEntry {
    std::uint32_t options = 0;
    std::uint32_t countryId = 0;
    std::uint32_t countryCode = 0;
    std::u16string serverAddress; // host name or dotted address: the "phone number"
    std::uint32_t netProtocols = 0;
    std::uint32_t framingProtocol = 0;
    std::u16string deviceType;
    std::u16string deviceName;
    std::uint32_t subEntries = 0;
    std::uint32_t dialMode = 0;
    std::uint32_t dialExtraPercent = 0;
    std::uint32_t dialExtraSampleSeconds = 0;
    std::uint32_t hangUpExtraPercent = 0;
    std::uint32_t hangUpExtraSampleSeconds = 0;
    std::uint32_t type = 0;
    VpnStrategy strategy = VpnStrategy::Default;
    std::uint32_t options2 = 0;
    std::uint32_t redialCount = 0;
    std::uint32_t redialPauseSeconds = 0;

    bool operator==(const VpnEntry&) const = default;
};

// An open connection; `kNoConnection` when there is none.
using ConnectionHandle = std::uint64_t;
inline constexpr ConnectionHandle kNoConnection = 0;

// The two ends of an open tunnel, IPv4 addresses in network byte order.
struct TunnelEnds {
    std::uint32_t local = 0; // this computer's address in the tunnel
    std::uint32_t peer = 0;  // what answers at the far end
    bool operator==(const TunnelEnds&) const = default;
};

enum class DialError {
    None,
    // The service is still busy with an earlier connection of the same entry
    // that was never closed properly.
    AlreadyInProgress,
    // The server answered and refused the user name or the password.
    LoginRefused,
    // Any other reason: the server did not answer, no tunnel protocol could
    // be brought up, the wait ran out.
    Failed,
    // `CancelDial` ended it.
    Cancelled,
};

struct DialOutcome {
    DialError error = DialError::Failed;
    // May be set even when the dial failed; the caller hangs it up then.
    ConnectionHandle handle = kNoConnection;
};

class RemoteAccess {
  public:
    virtual ~RemoteAccess() = default;

    // Writes (creating or replacing) the entry `name`. False when the service
    // refused it or cannot be reached.
    virtual bool WriteEntry(std::u16string_view name, const VpnEntry& entry) = 0;
    // Dials the entry `name`; returns once the connection is up or has failed.
    virtual DialOutcome Dial(std::u16string_view name, std::u16string_view userName,
                             std::u16string_view password) = 0;
    // Deletes the entry `name`. A connection already open from it stays open.
    virtual void DeleteEntry(std::u16string_view name) = 0;
    // Closes the connection. True when no tunnel of it remains (also when it
    // had already gone); false when the service could not be reached or did
    // not close it: the connection then stays open and can be hung up again.
    virtual bool HangUp(ConnectionHandle handle) = 0;

    // Calls `dropped` once, on a thread of its own, when the connection ends
    // without `HangUp`. Never called after `HangUp` of the connection returned.
    virtual void WatchConnection(ConnectionHandle handle, std::function<void()> dropped) = 0;

    // The IPv4 addresses of the open connection's two ends. Nothing when the
    // connection is not open or the service does not tell.
    virtual std::optional<TunnelEnds> TunnelAddresses(ConnectionHandle handle) {
        static_cast<void>(handle);
        return std::nullopt;
    }

    // Called with the tunnel protocol ("PPTP", "L2TP") as each attempt of a
    // dial starts, on the dialling thread.
    virtual void SetAttemptObserver(std::function<void(std::u16string_view protocol)> observer) = 0;

    // Makes a dial in progress end soon as failed. Callable only from within
    // that dial's waits (the user-interface events it lets through).
    virtual void CancelDial() = 0;

    // Ends and deletes the entries `name` of this user that this object does
    // not hold: those of a run that was killed or crashed. Returns how many.
    virtual int RemoveLeftovers(std::u16string_view name) = 0;

    // Ends and deletes every entry `name` of this user, held or not, and makes
    // a dial in progress fail. For the program's end on a signal: callable
    // from any thread while another call runs.
    virtual void EndAll(std::u16string_view name) = 0;
};

} // namespace platform
