// The tunnel's latency meter: its reading of the samples, and its echoes
// against real ICMP in the simulated network.
#include "core/TunnelLatencyMeter.h"
#include "SimulatedNetworkTest.h"
#include "core/LatencyProbe.h"
#include "core/NodeTable.h"
#include "support/NamespaceSuites.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

using namespace core;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAnswering = "198.18.0.1"; // answers after 35 ms
constexpr const char* kHalfLost = "198.18.0.2";  // answers every other echo after 35 ms
constexpr const char* kSilent = "198.18.0.3";    // never answers
constexpr const char* kSurveyed = "198.18.0.4";  // answers after 20 ms
constexpr int kFarSide = 35;
constexpr int kTolerance = testsupport::kRoundTripSlackMs;
// Short beats keep the tests short; the program sends one a second.
constexpr auto kTestInterval = 200ms;

// The namespace's own address, where the echoes leave from.
constexpr const char* kLocal = "198.19.255.254";

// A tunnel whose far end is `peer`, this end the namespace's address.
platform::TunnelEnds Tunnel(const char* peer, const char* local = kLocal) {
    return {::inet_addr(local), ::inet_addr(peer)};
}

TunnelSample Answered(std::int32_t milliseconds) {
    return {false, milliseconds};
}
const TunnelSample kLost{true, 0};

// Counts the meter's samples as it reports them.
class SampleCounter {
  public:
    std::function<void()> Callback() {
        return [this] {
            std::lock_guard<std::mutex> guard(lock_);
            ++count_;
            changed_.notify_all();
        };
    }
    bool WaitFor(int count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> guard(lock_);
        return count_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    int count_ = 0;
};

class TunnelLatencyMeterTest : public SimulatedNetworkTest {
  protected:
    std::vector<std::string> Nodes() const override {
        const std::string delay = std::to_string(kFarSide);
        return {std::string(kAnswering) + "=" + delay,
                std::string(kHalfLost) + "=halfloss:" + delay, std::string(kSilent) + "=silent",
                std::string(kSurveyed) + "=20"};
    }

    // Measures `peer` for `samples` samples; the meter's reading then.
    TunnelLatencyReading Measure(const char* peer, int samples) {
        TunnelLatencyMeter meter({kTestInterval, std::nullopt});
        SampleCounter counter;
        meter.Start(Tunnel(peer), counter.Callback());
        EXPECT_TRUE(counter.WaitFor(samples, kTestInterval * (samples + 5)));
        meter.Stop();
        return meter.Reading();
    }
};

} // namespace

TEST(TunnelLatencyReading, CurrentValueAndLossFollowTheSamples) {
    struct Case {
        const char* what;
        std::deque<TunnelSample> samples;
        std::optional<std::int32_t> current;
        int lossPercent;
        const char16_t* value;
        const char16_t* loss;
    };
    const Case cases[] = {
        {"nothing yet", {}, std::nullopt, 0, u"-- ms", u"丢包 0%"},
        {"all answered", {Answered(40), Answered(35)}, 35, 0, u"35 ms", u"丢包 0%"},
        {"every second lost", {Answered(35), kLost, Answered(36), kLost}, 36, 50, u"36 ms",
         u"丢包 50%"},
        {"the value holds over two lost", {Answered(35), kLost, kLost}, 35, 67, u"35 ms",
         u"丢包 67%"},
        {"not over three", {Answered(35), kLost, kLost, kLost}, std::nullopt, 75, u"-- ms",
         u"丢包 75%"},
        {"one in three", {Answered(1), kLost, Answered(2)}, 2, 33, u"2 ms", u"丢包 33%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TunnelLatencyReading reading = ReadSamples(c.samples);
        EXPECT_EQ(reading.current, c.current);
        EXPECT_EQ(reading.lossPercent, c.lossPercent);
        EXPECT_EQ(LatencyValueText(reading), c.value);
        EXPECT_EQ(LossText(reading), c.loss);
    }
}

TEST(TunnelLatencyReading, EchoIdentifierIsNeverTheSurveys) {
    EXPECT_NE(TunnelEchoIdentifier(), ProbeIdentifier());
}

D7_SUITE_MAKES_NAMESPACES(TunnelLatencyMeterTest);

TEST_F(TunnelLatencyMeterTest, FarSideAnsweringAfter35MsReads35) {
    const TunnelLatencyReading reading = Measure(kAnswering, 5);
    ASSERT_GE(reading.samples.size(), 5u);
    std::vector<std::int32_t> values;
    for (const TunnelSample& sample : reading.samples) {
        EXPECT_FALSE(sample.lost);
        EXPECT_GE(sample.milliseconds, kFarSide) << "never below the far side's delay";
        values.push_back(sample.milliseconds);
    }
    // A busy machine may delay one reply; the run as a whole measures the far side.
    std::sort(values.begin(), values.end());
    EXPECT_LE(values[values.size() / 2], kFarSide + kTolerance);
    ASSERT_TRUE(reading.current);
    EXPECT_NEAR(*reading.current, kFarSide, kTolerance);
    EXPECT_EQ(reading.lossPercent, 0);
    EXPECT_FALSE(reading.measuring);
    // One echo per sample, each with the meter's identifier and its own sequence.
    const auto requests = RequestsTo(kAnswering);
    EXPECT_EQ(requests.size(), reading.samples.size());
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_NE(Field(requests[i], "seq"), Field(requests[i - 1], "seq"));
}

TEST_F(TunnelLatencyMeterTest, EverySecondEchoLostReads50PerCent) {
    const TunnelLatencyReading reading = Measure(kHalfLost, 10);
    ASSERT_GE(reading.samples.size(), 10u);
    for (std::size_t i = 0; i < reading.samples.size(); ++i)
        EXPECT_EQ(reading.samples[i].lost, i % 2 == 1) << "sample " << i;
    // An even count of samples: exactly half of them lost.
    std::deque<TunnelSample> even(reading.samples.begin(), reading.samples.begin() + 10);
    EXPECT_EQ(ReadSamples(even).lossPercent, 50);
    EXPECT_EQ(LossText(ReadSamples(even)), u"丢包 50%");
    ASSERT_TRUE(ReadSamples(even).current);
    EXPECT_NEAR(*ReadSamples(even).current, kFarSide, kTolerance);
}

TEST_F(TunnelLatencyMeterTest, SilentFarSideLosesEveryEchoAndShowsNoValue) {
    const TunnelLatencyReading reading = Measure(kSilent, 4);
    ASSERT_GE(reading.samples.size(), 4u);
    EXPECT_EQ(reading.lossPercent, 100);
    EXPECT_FALSE(reading.current);
    EXPECT_EQ(LatencyValueText(reading), u"-- ms");
}

TEST_F(TunnelLatencyMeterTest, BeatsOnceAnIntervalAndSendsNothingAfterStop) {
    TunnelLatencyMeter meter({kTestInterval, std::nullopt});
    SampleCounter counter;
    EXPECT_FALSE(meter.Reading().measuring);
    const auto started = std::chrono::steady_clock::now();
    meter.Start(Tunnel(kAnswering), counter.Callback());
    EXPECT_TRUE(meter.Reading().measuring);
    ASSERT_TRUE(counter.WaitFor(6, kTestInterval * 12));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Six samples: the first echo at once, the sixth five beats later.
    EXPECT_GE(elapsed, kTestInterval * 5);
    EXPECT_LT(elapsed, kTestInterval * 6 + 100ms);

    const auto stopping = std::chrono::steady_clock::now();
    meter.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 150ms) << "a hang-up waits for this";
    const std::size_t sent = RequestsTo(kAnswering).size();
    const int reported = counter.count();
    std::this_thread::sleep_for(kTestInterval * 3);
    EXPECT_EQ(RequestsTo(kAnswering).size(), sent) << "an echo after the stop";
    EXPECT_EQ(counter.count(), reported) << "a sample reported after the stop";
    EXPECT_FALSE(meter.Reading().measuring);

    // A new start forgets the earlier tunnel's samples.
    meter.Start(Tunnel(kSilent), counter.Callback());
    ASSERT_TRUE(counter.WaitFor(reported + 1, kTestInterval * 4));
    meter.Stop();
    const TunnelLatencyReading again = meter.Reading();
    for (const TunnelSample& sample : again.samples)
        EXPECT_TRUE(sample.lost);
}

TEST_F(TunnelLatencyMeterTest, SurveyAtTheSameTimeTakesNoneOfTheMetersReplies) {
    // Both listen on sockets that see each other's replies: each takes only
    // its own identifier's.
    TunnelLatencyMeter meter({kTestInterval, std::nullopt});
    SampleCounter counter;
    meter.Start(Tunnel(kHalfLost), counter.Callback());
    std::vector<std::int32_t> surveyed;
    for (int round = 0; round < 4; ++round) {
        const std::vector<std::int32_t> values = ProbeLatencies({kSurveyed, kHalfLost});
        surveyed.insert(surveyed.end(), values.begin(), values.end());
    }
    ASSERT_TRUE(counter.WaitFor(10, kTestInterval * 15));
    meter.Stop();
    // Every survey of the answering node got its own reply.
    for (std::size_t i = 0; i < surveyed.size(); i += 2) {
        EXPECT_GE(surveyed[i], 20) << "survey round " << i / 2;
        EXPECT_LT(surveyed[i], LatencyNoReply) << "survey round " << i / 2;
    }

    const TunnelLatencyReading reading = meter.Reading();
    for (const std::string& line : RequestsTo(kHalfLost)) {
        const int id = std::stoi(Field(line, "id"));
        EXPECT_TRUE(id == TunnelEchoIdentifier() || id == ProbeIdentifier()) << line;
    }
    // The survey's requests to the same node took the node's turns too, so
    // only the meter's own samples are checked: no answered one is shorter
    // than the far side's delay, as one matched to the survey's later echo
    // would be.
    std::size_t answered = 0;
    for (const TunnelSample& sample : reading.samples) {
        if (sample.lost)
            continue;
        ++answered;
        EXPECT_GE(sample.milliseconds, kFarSide);
    }
    EXPECT_GT(answered, 0u);
}

TEST_F(TunnelLatencyMeterTest, NothingIsSentWhereTheTunnelsAddressIsNotThisComputers) {
    // The tunnel has gone (or was never in this network): its address is
    // nobody's here, and no echo may leave by another way.
    TunnelLatencyMeter meter({kTestInterval, std::nullopt});
    SampleCounter counter;
    meter.Start(Tunnel(kAnswering, "10.66.0.2"), counter.Callback());
    ASSERT_TRUE(counter.WaitFor(1, 2s)) << "the window hears that nothing is measured";
    std::this_thread::sleep_for(kTestInterval * 3);
    EXPECT_FALSE(meter.Reading().measuring);
    EXPECT_TRUE(meter.Reading().samples.empty());
    EXPECT_TRUE(RequestsTo(kAnswering).empty());
    meter.Stop();
}
