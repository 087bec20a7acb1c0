/*
 * Measures round-trip times to many hosts at once. The names are resolved together, then one ICMP
 * socket carries every host's echo requests. ProbeRun keeps a Target per host and an inFlight_ map
 * from each outstanding sequence to its target's index. StartNextAttempt sends and registers an
 * attempt, Accept matches replies by sequence and source address, ExpireAttempts retries targets
 * past their deadline, and Settle records a final value. Run alternates between waiting on the
 * socket up to the earliest deadline, draining replies and expiring attempts, until no attempt is
 * in flight.
 */
#include "core/LatencyProbe.h"

#include "core/IcmpEcho.h"
#include "core/NodeTable.h"
#include "platform/HostResolver.h"
#include "platform/TextCodec.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace core {
namespace {

using Clock = std::chrono::steady_clock;

struct Target {
    platform::Ipv4Address destination = 0;
    int attemptsMade = 0;
    // True exactly while the target's sequence is a key of inFlight_; every path that clears it
    // also erases that key.
    bool waiting = false; // an attempt is in flight
    bool done = false;
    std::uint16_t sequence = 0;
    Clock::time_point sentAt;
    Clock::time_point deadline;
    // A target whose attempts all time out keeps this value when StartNextAttempt settles it.
    std::int32_t result = LatencyNoReply;
};

// The measured value of a reply `elapsed` after its request: whole
// milliseconds, and a reply faster than the clock's millisecond still counts.
std::int32_t MeasuredMilliseconds(Clock::duration elapsed) {
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // For example, 0.4 ms truncates to 0 and is raised to 1; anything at or above LatencyNoReply
    // is capped there, which Accept treats as no answer.
    return static_cast<std::int32_t>(std::clamp<long long>(milliseconds, 1, LatencyNoReply));
}

// All probes of one run share this state; `Run` drives them to their results.
class ProbeRun {
  public:
    ProbeRun(std::vector<Target>& targets, platform::IcmpSocket& socket, unsigned char* reply)
        : targets_(targets), socket_(socket), reply_(reply) {}

    void Run() {
        // Unresolved targets are already done. All others send their first attempt before any
        // wait, so every request is in flight together.
        for (std::size_t i = 0; i < targets_.size(); ++i)
            if (!targets_[i].done)
                StartNextAttempt(i);
        // StartNextAttempt either leaves a target waiting or settles it, so an empty map means
        // every target is done.
        while (AnyWaiting()) {
            // The wait ends at the nearest deadline, so expiry is checked on time even when no
            // datagram comes.
            platform::IcmpSocket::WaitResult wait = socket_.WaitReadable(EarliestDeadline());
            if (wait == platform::IcmpSocket::WaitResult::Failed) {
                FailAllWaiting();
                return;
            }
            // A failed receive has already settled every waiting target inside DrainReplies. A
            // plain time-out falls through to ExpireAttempts.
            if (wait == platform::IcmpSocket::WaitResult::Readable && !DrainReplies())
                return;
            ExpireAttempts();
        }
    }

  private:
    // Sends the next attempt of target i, or settles its result when no
    // attempt is left. A send that times out uses up its attempt, as a reply
    // that never comes would.
    void StartNextAttempt(std::size_t i) {
        Target& target = targets_[i];
        // The loop repeats only when Send reports neither Sent nor Failed, and each pass uses up
        // an attempt.
        while (target.attemptsMade < kProbeAttempts) {
            ++target.attemptsMade;
            // Each attempt gets a fresh sequence, so a late reply to an earlier attempt finds no
            // inFlight_ entry and is dropped.
            target.sequence = NextProbeSequence();
            BuildEchoRequest(request_.data(), ProbeIdentifier(), target.sequence, ProbeTickCount());
            target.sentAt = Clock::now();
            platform::IcmpSocket::SendResult sent =
                socket_.Send(request_.data(), kEchoRequestSize, target.destination);
            if (sent == platform::IcmpSocket::SendResult::Sent) {
                target.deadline = target.sentAt + kProbeTimeout;
                target.waiting = true;
                inFlight_[target.sequence] = i;
                return;
            }
            if (sent == platform::IcmpSocket::SendResult::Failed) {
                Settle(i, LatencySocketError);
                return;
            }
        }
        // Reached when no attempt is left; the result keeps its value, normally LatencyNoReply.
        Settle(i, target.result);
    }

    void Settle(std::size_t i, std::int32_t result) {
        Target& target = targets_[i];
        // The map holds the target's entry only while it waits.
        if (target.waiting)
            inFlight_.erase(target.sequence);
        target.waiting = false;
        target.done = true;
        target.result = result;
    }

    // Reads every waiting datagram; false after a receive failure.
    bool DrainReplies() {
        for (;;) {
            platform::IcmpSocket::Datagram datagram;
            platform::IcmpSocket::ReceiveResult received =
                socket_.Receive(reply_, kProbeBufferSize, datagram);
            if (received == platform::IcmpSocket::ReceiveResult::NothingWaiting)
                return true;
            if (received == platform::IcmpSocket::ReceiveResult::Failed) {
                FailAllWaiting();
                return false;
            }
            // The elapsed time uses the datagram's arrived time, not the moment Accept runs.
            Accept(datagram, datagram.arrived);
        }
    }

    void Accept(const platform::IcmpSocket::Datagram& datagram, Clock::time_point arrived) {
        // Where the ICMP message starts within reply_.
        const std::size_t icmp = datagram.icmpOffset;
        if (datagram.length < icmp + IcmpHeader::kMatchableSize)
            return; // cannot be matched to any request
        const std::optional<std::uint16_t> sequence =
            EchoReplySequence(reply_ + icmp, socket_.wireIdentifier());
        if (!sequence)
            return;
        auto found = inFlight_.find(*sequence);
        if (found == inFlight_.end())
            return;
        std::size_t i = found->second;
        Target& target = targets_[i];
        // A matching sequence from another address is ignored; the attempt keeps waiting.
        if (datagram.source != target.destination)
            return;
        if (datagram.length < icmp + IcmpHeader::kSize) {
            // Eight to eleven ICMP bytes match a request but lack the full header, so the target
            // settles at once without a retry.
            Settle(i, LatencyShortReply);
            return;
        }
        std::int32_t value = MeasuredMilliseconds(arrived - target.sentAt);
        // For example, a reply 900 ms after sending is capped to LatencyNoReply and handled like a
        // lost reply: the next attempt is sent.
        if (value < LatencyNoReply) {
            Settle(i, value);
            return;
        }
        inFlight_.erase(target.sequence);
        target.waiting = false;
        // Reset so that running out of attempts settles as no reply.
        target.result = LatencyNoReply;
        StartNextAttempt(i);
    }

    void ExpireAttempts() {
        Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            Target& target = targets_[i];
            // A deadline equal to now counts as expired.
            if (!target.waiting || target.deadline > now)
                continue;
            inFlight_.erase(target.sequence);
            target.waiting = false;
            // A new send sets a deadline after now, so this pass does not expire the same target
            // twice.
            StartNextAttempt(i);
        }
    }

    void FailAllWaiting() {
        for (std::size_t i = 0; i < targets_.size(); ++i)
            if (targets_[i].waiting)
                Settle(i, LatencySocketError);
    }

    bool AnyWaiting() const { return !inFlight_.empty(); }

    Clock::time_point EarliestDeadline() const {
        Clock::time_point earliest = Clock::time_point::max();
        for (const Target& target : targets_)
            if (target.waiting)
                earliest = std::min(earliest, target.deadline);
        // Stays at max() when nothing waits; Run calls this only while some attempt is in flight.
        return earliest;
    }

    std::vector<Target>& targets_;
    platform::IcmpSocket& socket_;
    unsigned char* reply_;
    std::array<unsigned char, kProbeBufferSize> request_{};
    std::unordered_map<std::uint16_t, std::size_t> inFlight_;
};

} // namespace

std::uint16_t ProbeIdentifier() {
    // Processes whose identifiers agree in these low bits share one echo identifier.
    return static_cast<std::uint16_t>(::getpid() & 0xFFFF);
}

std::string ProbeHostText(std::u16string_view address) {
    // One byte of the capacity is left for the terminator, so at most 259 bytes remain.
    return platform::CutUtf8(platform::ToUtf8(address), kProbeHostCapacity - 1);
}

std::vector<std::int32_t> ProbeLatencies(const std::vector<std::string>& hosts,
                                         const ProbeOptions& options) {
    // Targets line up with hosts index for index, and so do the results.
    std::vector<Target> targets(hosts.size());
    bool anyResolved = false;
    const std::vector<std::optional<platform::Ipv4Address>> addresses =
        platform::ResolveIpv4Hosts(hosts, options.resolveDeadline);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::optional<platform::Ipv4Address>& address = addresses[i];
        if (!address) {
            // Unresolved hosts are finished here with LatencyUnmeasured and are never sent a
            // request.
            targets[i].done = true;
            targets[i].result = LatencyUnmeasured;
            continue;
        }
        targets[i].destination = *address;
        anyResolved = true;
    }

    // When no host resolves, no socket is opened.
    if (anyResolved) {
        std::array<unsigned char, kProbeBufferSize> ownReply{};
        // ownReply lives on this frame for the whole run.
        unsigned char* reply = options.replyBuffer ? options.replyBuffer : ownReply.data();
        platform::IcmpSocket socket;
        // The socket gets the wire form of the identifier, the same value EchoReplySequence
        // compares against.
        if (socket.Open(WireIdentifier(ProbeIdentifier()), kProbeTimeout, options.socketKind)) {
            ProbeRun(targets, socket, reply).Run();
        } else {
            // Without a socket every send fails.
            for (Target& target : targets)
                if (!target.done)
                    target.result = LatencySocketError;
        }
    }

    std::vector<std::int32_t> results;
    results.reserve(targets.size());
    for (const Target& target : targets)
        results.push_back(target.result);
    return results;
}

std::int32_t ProbeLatency(const char* host, unsigned char* replyBuffer) {
    ProbeOptions options;
    options.replyBuffer = replyBuffer;
    // A null host becomes an empty name and goes through resolution like any other; the single
    // result is returned.
    return ProbeLatencies({host == nullptr ? std::string() : std::string(host)}, options)[0];
}

} // namespace core
