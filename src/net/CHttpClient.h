#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One HTTP exchange with the service: a GET or a URL-encoded form POST whose
// reply body is read into a buffer the caller owns. Each request uses a fresh
// client on the calling thread. The client itself does not judge the HTTP
// status: an error page with a body is read like any other reply, and callers
// that must tell them apart ask `ReplyStatus`.
namespace net {

// 2 asks for a form POST; any other value for a GET.
using RequestKind = int;
inline constexpr RequestKind kRequestPost = 2;
inline constexpr RequestKind kRequestGet = 1;

struct FormField {
    static constexpr std::size_t kNameCapacity = 256;    // 255 characters
    static constexpr std::size_t kValueCapacity = 45240; // 45,239 characters
    std::u16string name;
    std::u16string value;
};

struct UrlParts {
    std::u16string scheme;
    std::u16string host;
    int port = 80;
    std::u16string path;
};

class CHttpClient {
  public:
    static constexpr std::size_t kSchemeMax = 15;
    static constexpr std::size_t kHostMax = 127;
    static constexpr std::size_t kPathMax = 1023;
    static constexpr std::size_t kFormBodyMax = 49151;
    static constexpr std::size_t kReadChunk = 49152;
    // The transfer gives up when connecting takes longer than this, or when no
    // byte arrives for `kStallSeconds`: a dead server never holds a caller forever.
    static constexpr long kConnectSeconds = 60;
    static constexpr long kStallSeconds = 30;
    // A server that sends a byte every few seconds keeps both limits above from
    // firing; the whole exchange (connecting, sending, reading the reply) is
    // bounded as well. The update program is larger and gets longer.
    static constexpr long kExchangeSeconds = 60;
    static constexpr long kDownloadSeconds = 120;

    // The limits every client takes when it opens. The program keeps the
    // defaults; tests shorten them so that a dead server costs them seconds.
    struct TimeLimits {
        std::chrono::milliseconds connect{std::chrono::seconds(kConnectSeconds)};
        std::chrono::seconds stall{kStallSeconds};
        std::chrono::milliseconds exchange{std::chrono::seconds(kExchangeSeconds)};
        std::chrono::milliseconds download{std::chrono::seconds(kDownloadSeconds)};
    };
    static void SetTimeLimits(const TimeLimits& limits);
    static TimeLimits CurrentTimeLimits();

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // This client's exchange may take the `download` limit instead of the
    // `exchange` one; call before `Open`.
    void AllowDownloadTime() { longExchange_ = true; }

    // The exchange gives up, as a failed transfer, soon after `*stop` becomes
    // true (checked at least every `kStopCheck`). Call before `Open`; `stop`
    // must outlive the exchange.
    static constexpr std::chrono::milliseconds kStopCheck{100};
    void StopWhen(const std::atomic<bool>* stop) { stop_ = stop; }

    // Appends a form field; name and value are cut to their capacities.
    void AddField(std::u16string_view name, std::u16string_view value);

    // Connects and sends the request; returns 1 once the reply's headers have
    // arrived, 0 when the address is malformed or too long, the form body
    // exceeds its limit, or the connection or request fails.
    //
    // An "https" address is fetched over TLS only, the server's certificate
    // checked against the system's certificate store and its host name against
    // the address; a failed check ends the exchange before any byte of the
    // request (or its form) is sent, and nothing falls back to plain HTTP.
    //
    // A GET follows redirects (within its own scheme). A POST follows none: the
    // form may carry a password, and a redirect must not hand it to another
    // server; the redirect reply itself is then the reply.
    int Open(std::u16string_view url, RequestKind kind);

    // Why the last `Open` returned 0 (`None` after it returned 1).
    enum class OpenFailure { None, Exchange, Certificate };
    OpenFailure LastOpenFailure() const { return failure_; }

    // Certificates (PEM) trusted instead of the system's store, process-wide;
    // empty for the system's store again. For tests with a certificate
    // authority of their own; the program never calls it.
    static void TrustCertificatesFrom(std::string pemFile);

    // Reads the whole reply: the body into `body` (kept to bodyCapacity - 1 bytes
    // and zero-terminated, the rest left unread) and the raw response headers,
    // CRLF-separated, into `headers` of `headerCapacityBytes` bytes. Returns 1
    // when the headers fit, the transfer did not fail and the body is not empty.
    int ReadReply(char16_t* headers, std::size_t headerCapacityBytes, char* body,
                  std::size_t bodyCapacity, std::size_t& bodyLength);

    // The status code of the final reply (after interim replies and followed
    // redirects) once its headers arrived; 0 before, or when none came.
    int ReplyStatus() const { return status_; }

    // Splits an address into scheme, host, port and path; the scheme only picks
    // the default port (443 for exactly "https", 80 otherwise).
    static UrlParts SplitUrl(std::u16string_view url);
    // A form body: each name and value as UTF-8, escaped (letters, digits and
    // "*-._" stay, blank becomes '+', every other byte "%XX"), joined by '=' and '&'.
    static std::string EncodeForm(const std::vector<FormField>& fields);

  private:
    struct Transfer;
    std::vector<FormField> fields_;
    std::unique_ptr<Transfer> transfer_;
    bool longExchange_ = false;
    const std::atomic<bool>* stop_ = nullptr;
    int status_ = 0;
    OpenFailure failure_ = OpenFailure::None;
};

} // namespace net
