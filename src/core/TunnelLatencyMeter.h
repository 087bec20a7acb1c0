#pragma once

#include "platform/IcmpSocket.h"
#include "platform/RemoteAccess.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The round trip through the open tunnel, measured while it is up: one ICMP
// echo to the tunnel's far end each interval, from a thread of its own.
namespace core {

inline constexpr std::chrono::milliseconds kTunnelEchoInterval{1000};
// The samples kept: one minute of them at one a second.
inline constexpr std::size_t kTunnelSamplesKept = 60;
// The current value stays shown over this many lost echoes in a row; after
// that the tunnel counts as not answering.
inline constexpr std::size_t kCurrentOverLost = 2;

struct TunnelSample {
    bool lost = false;
    std::int32_t milliseconds = 0; // when answered; at least 1
};

// What the meter shows at one moment.
struct TunnelLatencyReading {
    std::deque<TunnelSample> samples; // oldest first, at most kTunnelSamplesKept
    // The last answered round trip, unless more than kCurrentOverLost echoes
    // went unanswered since.
    std::optional<std::int32_t> current;
    // Whole per cent of the samples that were lost, rounded; 0 without samples.
    int lossPercent = 0;
    bool measuring = false; // a tunnel is being measured
};

// The reading of `samples` (oldest first).
TunnelLatencyReading ReadSamples(const std::deque<TunnelSample>& samples);

// "35 ms", or "-- ms" with no current value.
std::u16string LatencyValueText(const TunnelLatencyReading& reading);
// "丢包 50%".
std::u16string LossText(const TunnelLatencyReading& reading);

// The echo identifier of the tunnel's meter: never the latency survey's
// (`ProbeIdentifier`), so neither takes the other's replies. Sequences come
// from the same process-wide counter as the survey's.
std::uint16_t TunnelEchoIdentifier();

class TunnelLatencyMeter {
  public:
    struct Options {
        std::chrono::milliseconds interval = kTunnelEchoInterval;
        // Which socket to use; by default a raw socket, or the datagram
        // socket where raw sockets are refused.
        std::optional<platform::IcmpSocketKind> socketKind;
    };

    TunnelLatencyMeter() : TunnelLatencyMeter(Options{}) {}
    explicit TunnelLatencyMeter(Options options) : options_(options) {}
    // Stops.
    ~TunnelLatencyMeter();
    TunnelLatencyMeter(const TunnelLatencyMeter&) = delete;
    TunnelLatencyMeter& operator=(const TunnelLatencyMeter&) = delete;

    // Forgets the earlier samples and sends one echo to the tunnel's peer at
    // once and one each interval after, from a thread of its own. The echoes
    // leave from the tunnel's own address: where this computer has no such
    // address (the tunnel has gone) nothing is sent, and the reading stops
    // `measuring`. An echo not answered before the next is due counts as
    // lost. `sampled` is called on that thread after each sample (and once
    // when nothing can be measured); it must not wait for the thread that
    // calls `Stop`.
    void Start(platform::TunnelEnds tunnel, std::function<void()> sampled);
    // Returns once no echo is sent any more and `sampled` is not called again.
    void Stop();
    bool running() const { return worker_.joinable(); }

    // The samples so far; callable from any thread.
    TunnelLatencyReading Reading() const;

  private:
    void Run(platform::TunnelEnds tunnel, const std::function<void()>& sampled,
             std::stop_token stop);
    // The round trip of the echo `sequence` sent at `sentAt`, when its reply
    // came before `deadline`; waits no longer than that or the stop.
    std::optional<std::int32_t> AwaitReply(platform::IcmpSocket& socket,
                                           platform::Ipv4Address peer, std::uint16_t sequence,
                                           std::chrono::steady_clock::time_point sentAt,
                                           std::chrono::steady_clock::time_point deadline,
                                           const std::stop_token& stop);
    void Record(TunnelSample sample);

    Options options_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<TunnelSample> samples_;
    bool measuring_ = false;
    std::jthread worker_;
};

} // namespace core
