#include "net/CHttpClient.h"

#include "platform/ProcessInfo.h"
#include "platform/TextCodec.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace net {
namespace {

// Process-wide, read by every client as it opens.
std::atomic<std::chrono::milliseconds::rep> connectLimitMs{
    std::chrono::milliseconds(std::chrono::seconds(CHttpClient::kConnectSeconds)).count()};
std::atomic<std::chrono::seconds::rep> stallLimitSeconds{CHttpClient::kStallSeconds};
std::atomic<std::chrono::milliseconds::rep> exchangeLimitMs{
    std::chrono::milliseconds(std::chrono::seconds(CHttpClient::kExchangeSeconds)).count()};
std::atomic<std::chrono::milliseconds::rep> downloadLimitMs{
    std::chrono::milliseconds(std::chrono::seconds(CHttpClient::kDownloadSeconds)).count()};

// Tests name their own certificate authority; the program keeps the system's store.
std::mutex trustMutex;
std::string trustedCertificatesFile;

std::string TrustedCertificatesFile() {
    std::lock_guard<std::mutex> lock(trustMutex);
    return trustedCertificatesFile;
}

bool IsHttps(std::u16string_view scheme) {
    return scheme.size() == 5 && std::equal(scheme.begin(), scheme.end(), u"https",
                                            [](char16_t a, char16_t b) {
                                                return (a >= u'A' && a <= u'Z' ? a + 32 : a) == b;
                                            });
}

bool IsCertificateFailure(CURLcode result) {
    return result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE ||
           result == CURLE_SSL_ISSUER_ERROR || result == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

void AppendEscaped(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

} // namespace

// The state of one request on libcurl's multi interface. `Open` drives the
// transfer until the reply's headers are in (or the end); body bytes that
// arrive before `ReadReply` make the body callback pause the transfer, so that
// `ReadReply` can stream the body straight into the caller's buffer without
// holding a second copy.
struct CHttpClient::Transfer {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* requestHeaders = nullptr;
    std::string postBody;
    std::string rawHeaders;
    int status = 0;
    bool followsRedirects = true;
    bool headersComplete = false;
    bool bodyStarted = false;
    bool finished = false;
    CURLcode result = CURLE_OK;

    char* sink = nullptr;
    std::size_t sinkCapacity = 0;
    std::size_t sinkLength = 0;
    bool sinkFull = false;

    const std::atomic<bool>* stop = nullptr;

    ~Transfer() {
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle(multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        if (multi != nullptr)
            curl_multi_cleanup(multi);
        curl_slist_free_all(requestHeaders);
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        // Every response (an interim 100 or a redirect) starts the headers anew:
        // the caller sees those of the final reply.
        if (line.substr(0, 5) == "HTTP/") {
            self->rawHeaders.clear();
            self->headersComplete = false;
            std::size_t space = line.find(' ');
            self->status = space == std::string_view::npos
                               ? 0
                               : platform::ParseLeadingInt(line.substr(space + 1, 3));
        }
        self->rawHeaders.append(line);
        if (line == "\r\n" || line == "\n")
            self->headersComplete = true;
        return size * count;
    }

    // The headers of the reply the caller gets have arrived: not an interim
    // (1xx) reply and not a redirect that is still to be followed.
    bool HasReplyHeaders() const {
        const bool redirect = status >= 300 && status < 400;
        return headersComplete && status >= 200 && !(redirect && followsRedirects);
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::size_t length = size * count;
        self->bodyStarted = true;
        if (self->sink == nullptr)
            return CURL_WRITEFUNC_PAUSE;
        std::size_t room = self->sinkCapacity - 1 - self->sinkLength;
        std::size_t kept = std::min(room, length);
        std::memcpy(self->sink + self->sinkLength, data, kept);
        self->sinkLength += kept;
        if (self->sinkLength == self->sinkCapacity - 1)
            self->sinkFull = true;
        // Returning less than was offered ends the transfer: the rest of an
        // over-long reply stays unread.
        return kept;
    }

    // Drives the transfer until `done` holds, waiting for network activity only
    // while there is nothing to do.
    template <typename Done> void RunUntil(Done done) {
        Step();
        const int pollMs = stop == nullptr ? 1000 : static_cast<int>(kStopCheck.count());
        while (!finished && !done()) {
            if (stop != nullptr && stop->load()) {
                finished = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                return;
            }
            curl_multi_poll(multi, nullptr, 0, pollMs, nullptr);
            Step();
        }
    }

    void Step() {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                finished = true;
                result = message->data.result;
            }
        }
    }
};

void CHttpClient::SetTimeLimits(const TimeLimits& limits) {
    connectLimitMs = limits.connect.count();
    stallLimitSeconds = limits.stall.count();
    exchangeLimitMs = limits.exchange.count();
    downloadLimitMs = limits.download.count();
}

CHttpClient::TimeLimits CHttpClient::CurrentTimeLimits() {
    return {std::chrono::milliseconds(connectLimitMs.load()),
            std::chrono::seconds(stallLimitSeconds.load()),
            std::chrono::milliseconds(exchangeLimitMs.load()),
            std::chrono::milliseconds(downloadLimitMs.load())};
}

CHttpClient::CHttpClient() {
    InitCurlOnce();
}

CHttpClient::~CHttpClient() = default;

void CHttpClient::AddField(std::u16string_view name, std::u16string_view value) {
    fields_.push_back({platform::CutText(name, FormField::kNameCapacity - 1),
                       platform::CutText(value, FormField::kValueCapacity - 1)});
}

UrlParts CHttpClient::SplitUrl(std::u16string_view url) {
    UrlParts parts;
    std::size_t hostStart = 0;
    std::size_t colon = url.find(u':');
    if (colon != std::u16string_view::npos && colon + 1 < url.size() && url[colon + 1] == u'/') {
        parts.scheme = url.substr(0, colon);
        hostStart = std::min(colon + 3, url.size());
    } else {
        parts.scheme = u"http";
    }
    std::size_t slash = url.find(u'/', hostStart);
    std::u16string_view hostPart =
        url.substr(hostStart, slash == std::u16string_view::npos ? std::u16string_view::npos
                                                                 : slash - hostStart);
    std::size_t portColon = hostPart.find(u':');
    if (portColon != std::u16string_view::npos) {
        parts.host = hostPart.substr(0, portColon);
        parts.port = platform::ParseLeadingInt(hostPart.substr(portColon + 1));
    } else {
        parts.host = hostPart;
        parts.port = parts.scheme == u"https" ? 443 : 80;
    }
    if (slash != std::u16string_view::npos)
        parts.path = url.substr(slash);
    return parts;
}

std::string CHttpClient::EncodeForm(const std::vector<FormField>& fields) {
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FormField& field = fields[i];
        if (i > 0)
            body += '&';
        AppendEscaped(body, platform::ToUtf8(field.name));
        body += '=';
        AppendEscaped(body, platform::ToUtf8(field.value));
    }
    return body;
}

void CHttpClient::TrustCertificatesFrom(std::string pemFile) {
    std::lock_guard<std::mutex> lock(trustMutex);
    trustedCertificatesFile = std::move(pemFile);
}

int CHttpClient::Open(std::u16string_view url, RequestKind kind) {
    transfer_.reset();
    status_ = 0;
    failure_ = OpenFailure::Exchange; // until the request is out
    UrlParts parts = SplitUrl(url);
    if (parts.scheme.size() > kSchemeMax || parts.host.empty() || parts.host.size() > kHostMax ||
        parts.path.size() > kPathMax || parts.port <= 0 || parts.port > 65535)
        return 0;

    auto transfer = std::make_unique<Transfer>();
    transfer->easy = curl_easy_init();
    transfer->multi = curl_multi_init();
    if (transfer->easy == nullptr || transfer->multi == nullptr)
        return 0;
    CURL* easy = transfer->easy;
    transfer->stop = stop_;

    // "https" is TLS with the peer's certificate and host name checked, and
    // nothing else: no plain fallback, no redirect out of it. Any other scheme
    // picks only the default port of a plain HTTP exchange.
    const bool https = IsHttps(parts.scheme);
    std::string target = std::string(https ? "https://" : "http://") +
                         platform::ToUtf8(parts.host) + ":" +
                         std::to_string(parts.port) +
                         (parts.path.empty() ? std::string("/") : platform::ToUtf8(parts.path));
    static const std::string userAgent = platform::ApplicationName();

    transfer->requestHeaders = curl_slist_append(transfer->requestHeaders, "Accept: */*");
    // No "Expect: 100-continue" round trip before a form body.
    transfer->requestHeaders = curl_slist_append(transfer->requestHeaders, "Expect:");
    if (kind == kRequestPost) {
        std::size_t plainLength = fields_.empty() ? 0 : fields_.size() - 1; // the '&'s
        for (const FormField& field : fields_)
            plainLength += field.name.size() + 1 + field.value.size();
        if (plainLength > kFormBodyMax)
            return 0;
        transfer->postBody = EncodeForm(fields_);
        if (transfer->postBody.size() > kFormBodyMax)
            return 0;
        transfer->requestHeaders = curl_slist_append(
            transfer->requestHeaders, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->postBody.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(transfer->postBody.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    if (transfer->requestHeaders == nullptr)
        return 0;

    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string trusted = TrustedCertificatesFile();
    if (https && !trusted.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, trusted.c_str());
    // A redirected POST would carry the form (the password) wherever the
    // redirect points; only a GET, which carries nothing, follows.
    transfer->followsRedirects = kind != kRequestPost;
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, transfer->followsRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->requestHeaders);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const TimeLimits limits = CurrentTimeLimits();
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    curl_easy_setopt(
        easy, CURLOPT_TIMEOUT_MS,
        static_cast<long>((longExchange_ ? limits.download : limits.exchange).count()));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    if (curl_multi_add_handle(transfer->multi, easy) != CURLM_OK)
        return 0;

    Transfer* running = transfer.get();
    // Sending is done once the reply's headers are in. A transport failure
    // after that belongs to reading the reply, not to sending the request.
    running->RunUntil([running] { return running->bodyStarted || running->HasReplyHeaders(); });
    if (transfer->finished && transfer->result != CURLE_OK && !transfer->HasReplyHeaders()) {
        failure_ = IsCertificateFailure(transfer->result) ? OpenFailure::Certificate
                                                          : OpenFailure::Exchange;
        return 0;
    }
    if (transfer->HasReplyHeaders())
        status_ = transfer->status;
    transfer_ = std::move(transfer);
    failure_ = OpenFailure::None;
    return 1;
}

int CHttpClient::ReadReply(char16_t* headers, std::size_t headerCapacityBytes, char* body,
                           std::size_t bodyCapacity, std::size_t& bodyLength) {
    bodyLength = 0;
    if (!transfer_)
        return 0;
    Transfer& transfer = *transfer_;
    std::size_t headerUnits = headers == nullptr ? 0 : headerCapacityBytes / sizeof(char16_t);
    std::fill_n(headers, headerUnits, u'\0');
    if (body != nullptr && bodyCapacity > 0) {
        std::memset(body, 0, bodyCapacity);
        transfer.sink = body;
        transfer.sinkCapacity = bodyCapacity;
        transfer.sinkFull = bodyCapacity == 1;
        if (!transfer.sinkFull && !transfer.finished) {
            curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
            transfer.RunUntil([&transfer] { return transfer.sinkFull; });
        }
        bodyLength = transfer.sinkLength;
    }
    // A transfer cut off by the network is a failed read: a half reply must not
    // pass for a whole one. Stopping because the buffer is full is not a failure.
    bool failed = transfer.finished && transfer.result != CURLE_OK && !transfer.sinkFull;
    bool headersFit = headerUnits >= transfer.rawHeaders.size() + 1;
    if (transfer.HasReplyHeaders())
        status_ = transfer.status;
    if (headersFit)
        std::transform(transfer.rawHeaders.begin(), transfer.rawHeaders.end(), headers,
                       [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    transfer_.reset();
    return headersFit && !failed && bodyLength > 0 ? 1 : 0;
}

} // namespace net
