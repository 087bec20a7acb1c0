/*
 * Measures the tunnel's round trip. Start launches a worker running Run, which opens an ICMP
 * socket on the tunnel's local address, sends one echo per interval, and waits for the matching
 * reply in AwaitReply. Each result goes through Record into a deque capped at sixty samples, then
 * `sampled` is called. Reading copies the deque under the same lock and derives the loss and
 * current value with ReadSamples. Stop requests the stop and joins; measuring_ is cleared there or
 * when the socket fails to open.
 */
#include "core/TunnelLatencyMeter.h"

#include "core/IcmpEcho.h"
#include "core/LatencyProbe.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <array>
#include <utility>

namespace core {
namespace {

using SteadyTime = std::chrono::steady_clock;

// How long a wait for a reply may go on before it looks whether the meter is
// being stopped: the longest a hang-up waits for the meter.
constexpr std::chrono::milliseconds kStopCheck{50};

} // namespace

std::uint16_t TunnelEchoIdentifier() {
    // The survey's identifier with its top bit turned over: the two differ
    // in every process.
    return static_cast<std::uint16_t>(ProbeIdentifier() ^ 0x8000);
}

TunnelLatencyReading ReadSamples(const std::deque<TunnelSample>& samples) {
    TunnelLatencyReading reading;
    reading.samples = samples;
    std::size_t lost = 0;
    for (const TunnelSample& sample : samples)
        lost += sample.lost ? 1 : 0;
    if (!samples.empty())
        reading.lossPercent = static_cast<int>((lost * 200 + samples.size()) / (samples.size() * 2));
    std::size_t lostSince = 0;
    // Walks from the newest sample. With two losses and then an answer, that answer is current.
    // With three losses, lostSince reaches 3, which exceeds 2, so current stays empty.
    for (auto sample = samples.rbegin(); sample != samples.rend(); ++sample) {
        if (!sample->lost) {
            reading.current = sample->milliseconds;
            break;
        }
        if (++lostSince > kCurrentOverLost)
            break;
    }
    return reading;
}

std::u16string LatencyValueText(const TunnelLatencyReading& reading) {
    return (reading.current ? platform::ToText(*reading.current) : std::u16string(u"--")) + u" ms";
}

std::u16string LossText(const TunnelLatencyReading& reading) {
    return u"丢包 " + platform::ToText(reading.lossPercent) + u"%";
}

TunnelLatencyMeter::~TunnelLatencyMeter() {
    Stop();
}

void TunnelLatencyMeter::Start(platform::TunnelEnds tunnel, std::function<void()> sampled) {
    // The earlier worker must end first, or it could record into the freshly cleared samples.
    Stop();
    {
        std::lock_guard<std::mutex> guard(lock_);
        samples_.clear();
        measuring_ = true;
    }
    // The worker uses `this`; the destructor's Stop joins it before the members go.
    worker_ = std::jthread([this, tunnel, sampled = std::move(sampled)](std::stop_token stop) {
        Run(tunnel, sampled, stop);
    });
}

void TunnelLatencyMeter::Stop() {
    // After join the thread is no longer joinable, so a second Stop only clears measuring_.
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    std::lock_guard<std::mutex> guard(lock_);
    measuring_ = false;
}

TunnelLatencyReading TunnelLatencyMeter::Reading() const {
    std::lock_guard<std::mutex> guard(lock_);
    TunnelLatencyReading reading = ReadSamples(samples_);
    reading.measuring = measuring_;
    return reading;
}

void TunnelLatencyMeter::Record(TunnelSample sample) {
    std::lock_guard<std::mutex> guard(lock_);
    samples_.push_back(sample);
    while (samples_.size() > kTunnelSamplesKept)
        samples_.pop_front();
}

void TunnelLatencyMeter::Run(platform::TunnelEnds tunnel, const std::function<void()>& sampled,
                             std::stop_token stop) {
    const platform::Ipv4Address peer = tunnel.peer;
    platform::IcmpSocket socket;
    // A zero local address opens the socket without a source address.
    if (!socket.Open(WireIdentifier(TunnelEchoIdentifier()), options_.interval,
                     options_.socketKind,
                     tunnel.local != 0 ? std::optional(tunnel.local) : std::nullopt)) {
        // Nothing can be measured here: the window stops showing the meter.
        {
            std::lock_guard<std::mutex> guard(lock_);
            measuring_ = false;
        }
        // `sampled` is still called once, so the window can read that measuring stopped.
        if (sampled)
            sampled();
        return;
    }
    std::array<unsigned char, kProbeBufferSize> request{};
    SteadyTime::time_point due = SteadyTime::now();
    while (!stop.stop_requested()) {
        const std::uint16_t sequence = NextProbeSequence();
        BuildEchoRequest(request.data(), TunnelEchoIdentifier(), sequence, ProbeTickCount());
        const SteadyTime::time_point sentAt = SteadyTime::now();
        // The next echo's due time is also this reply's deadline; a later reply counts as lost.
        const SteadyTime::time_point next = due + options_.interval;
        std::optional<std::int32_t> roundTrip;
        if (socket.Send(request.data(), kEchoRequestSize, peer) ==
            platform::IcmpSocket::SendResult::Sent)
            roundTrip = AwaitReply(socket, peer, sequence, sentAt, next, stop);
        if (stop.stop_requested())
            return; // cut short by the stop: no sample
        // A failed send, a socket failure or a missed deadline all record a lost sample.
        Record(roundTrip ? TunnelSample{false, *roundTrip} : TunnelSample{true, 0});
        if (sampled)
            sampled();
        // The next echo goes out on the beat; a meter that fell behind (a
        // suspended machine) starts a new beat rather than sending a burst.
        due = std::max(next, SteadyTime::now() - options_.interval / 2);
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate never holds, so the wait ends only at `due` or on the stop; the lock is
        // released while waiting.
        wake_.wait_until(guard, stop, due, [] { return false; });
    }
}

std::optional<std::int32_t> TunnelLatencyMeter::AwaitReply(platform::IcmpSocket& socket,
                                                           platform::Ipv4Address peer,
                                                           std::uint16_t sequence,
                                                           SteadyTime::time_point sentAt,
                                                           SteadyTime::time_point deadline,
                                                           const std::stop_token& stop) {
    std::array<unsigned char, kProbeBufferSize> reply{};
    while (!stop.stop_requested() && SteadyTime::now() < deadline) {
        // Waits of at most 50 ms keep a stop from being held up by a slow reply.
        const auto wait = socket.WaitReadable(std::min(deadline, SteadyTime::now() + kStopCheck));
        if (wait == platform::IcmpSocket::WaitResult::Failed)
            return std::nullopt;
        if (wait == platform::IcmpSocket::WaitResult::TimedOut)
            continue;
        platform::IcmpSocket::Datagram datagram;
        // Drains every datagram waiting, skipping short ones and those from another source.
        while (socket.Receive(reply.data(), reply.size(), datagram) ==
               platform::IcmpSocket::ReceiveResult::Received) {
            const std::size_t icmp = datagram.icmpOffset;
            if (datagram.length < icmp + IcmpHeader::kMatchableSize || datagram.source != peer)
                continue;
            if (EchoReplySequence(reply.data() + icmp, socket.wireIdentifier()) != sequence)
                continue; // another's reply, or a late one of an echo counted lost
            const auto milliseconds =
                std::chrono::duration_cast<std::chrono::milliseconds>(datagram.arrived - sentAt)
                    .count();
            // The result is clamped to 1, so an answered sample never reads 0 ms.
            return static_cast<std::int32_t>(std::max<long long>(milliseconds, 1));
        }
    }
    return std::nullopt;
}

} // namespace core
