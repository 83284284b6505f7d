/*
 * Checks the round-trip estimate, the watch that judges a tunnel by its echoes, the search for a
 * far end to send them to, and the address table's view of the device. The Watch fixture holds a
 * simulated network: a test scripts how hosts and the line behave, then looks or searches while
 * the loop's clock is moved on, so an hour of line time needs no hour of waiting. The round trip
 * ties the parts together, since the search measures it and the watch derives from it how long
 * silence may last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "network/TunnelWatch.h"
#include "platform/sim/SimAddress.h"
#include "tests/network/NetWorld.h"

namespace vt::network {
namespace {

using sim::mustParse;

// A first sample of 1000 gives SRTT 1000 and RTTVAR 500, so RTO is 1000 + 4*500 = 3000 and the
// window 9000. Samples of 20 would give an RTO near 43, which the floor lifts to 200, and the
// window is lifted to 1500. A sample of 4000 would give 12000, and both values stop at 10000.
TEST(RoundTrip, TheWindowIsThreeTimeOutsOfTheLineWithinItsFloorAndCap) {
    struct Case {
        const char* name;
        std::vector<int> samples;
        int smoothed, rto, window;
    } cases[] = {
        {"nothing measured: the floor", {}, 0, 200, 1500},
        {"a short line keeps the floor", {20, 20, 20}, 20, 200, 1500},
        // 300, then 400: RTTVAR 0.75*150+0.25*100 = 137.5, SRTT 312.5, RTO 862.5
        {"a far line with jitter", {300, 400}, 313, 863, 2589},
        {"a first sample seeds SRTT and half of it as RTTVAR", {1000}, 1000, 3000, 9000},
        {"a queue of seconds: the cap", {4000}, 4000, 10000, 10000},
    };
    for (const auto& c : cases) {
        RoundTrip rt;
        for (int s : c.samples) rt.sample(s);
        EXPECT_EQ(rt.smoothedMs(), c.smoothed) << c.name;
        EXPECT_EQ(rt.rtoMs(), c.rto) << c.name;
        // The window triples the rounded RTO: 3*863 = 2589, where the unrounded 862.5 would give
        // 2587.5.
        EXPECT_EQ(rt.windowMs(), c.window) << c.name;
    }
}

struct Watch : ::testing::Test {
    void SetUp() override {
        w.tables.addAddress("127.0.0.1", 1, "lo");
        w.tables.addAddress("10.8.0.2", 7, "tun0");
        w.icmp.hostBehind("10.8.0.1", "tun0");
    }
    std::unique_ptr<TunnelWatch> watch(const char* target = "10.8.0.1") {
        // The empty RoundTrip means nothing is measured yet, so the watch starts with the floor
        // window of 1500 ms.
        return std::make_unique<TunnelWatch>(
            w.loop, mustParse(target),
            w.icmp.watchEchoes(mustParse(target), "tun0", WatchRequest()),
            w.tables.watchDevice(own, "tun0"), RoundTrip{});
    }
    // Looks as the monitor does, each when the watch asks, until the verdict or until ms passed;
    // returns the verdict and leaves the clock at the look that gave it.
    Verdict lookFor(TunnelWatch& t, std::int64_t ms) {
        const auto until = w.loop.nowMs() + ms;
        for (;;) {
            const auto v = t.look();
            if (v != Verdict::Alive || w.loop.nowMs() >= until) return v;
            // The step is cut at the deadline, so a run that stays alive ends exactly ms later,
            // with a last look at that moment. Progress relies on nextLookMs being above 0.
            w.loop.advance(std::min<std::int64_t>(t.nextLookMs(), until - w.loop.nowMs()));
        }
    }
    testkit::NetWorld w;
    platform::Ipv4 own = mustParse("10.8.0.2");
};

TEST_F(Watch, OnlyAHostBehindTheDeviceAnswersEchoesBoundToIt) {
    w.icmp.hostAnswers("10.8.0.2");  // our own address: the computer answers itself
    w.icmp.hostAnswers("192.168.1.1");
    struct Case {
        const char* target;
        const char* device;
        bool answered;
    } cases[] = {
        {"10.8.0.1", "tun0", true},  {"10.8.0.1", "wg0", false}, {"10.8.0.1", "", true},
        {"10.8.0.2", "tun0", false}, {"10.8.0.2", "", true},     {"192.168.1.1", "tun0", false},
    };
    for (const auto& c : cases) {
        auto e = w.icmp.watchEchoes(mustParse(c.target), c.device, WatchRequest());
        ASSERT_TRUE(e);
        e->send();
        w.loop.advance(5);
        EXPECT_EQ(!e->replies().empty(), c.answered) << c.target << " on " << c.device;
        // Confirms that the echo went out with the device asked for, so a missing reply comes from
        // the binding.
        EXPECT_EQ(w.icmp.sent.back().device, c.device);
    }
}

// The first sample sets RTTVAR to 600, which would make the window 3*(1200 + 2400) = 10800, capped
// at 10000. Equal samples then shrink RTTVAR towards 0 within the minute, leaving an RTO of 1200
// and a window of 3*1200 = 3600.
TEST_F(Watch, ALateReplyIsLifeAndCarriesItsRoundTrip) {
    w.icmp.line([](std::int64_t) { return 1200; });  // a queue of 1.2 s: every reply is late
    auto t = watch();
    EXPECT_EQ(lookFor(*t, 60000), Verdict::Alive) << "a minute of replies that all come late";
    EXPECT_NEAR(t->roundTrip().smoothedMs(), 1200, 1);
    EXPECT_EQ(t->roundTrip().windowMs(), 3600);
}

TEST_F(Watch, SilenceForTheWindowIsDeathAndTrafficOnTheDeviceIsLife) {
    w.icmp.watchAnswersAfter(20);
    auto t = watch();
    ASSERT_EQ(lookFor(*t, 10000), Verdict::Alive);
    // Every echo lost from now on, while the device keeps receiving.
    w.icmp.hostSilent("10.8.0.1");
    const auto silentAt = w.loop.nowMs();
    // 100 rounds of 100 ms make 10 s without an echo reply, far beyond the 1500 ms window, so the
    // received packets alone keep the verdict at Alive.
    for (int i = 0; i < 100; ++i) {
        w.tables.deviceReceives("tun0");
        ASSERT_EQ(lookFor(*t, 100), Verdict::Alive) << "traffic received is life, " << i;
    }
    // Then nothing at all.
    const auto quietAt = w.loop.nowMs();
    EXPECT_EQ(lookFor(*t, 10000), Verdict::Dead);
    EXPECT_GT(w.loop.nowMs() - silentAt, 10000 - 1);
    // The last packet was counted at the start of the final 100 ms round, before quietAt was
    // taken, so the 1500 ms window may end 1400 ms after quietAt.
    EXPECT_GE(w.loop.nowMs() - quietAt, 1400) << "not before the window";
    EXPECT_LE(w.loop.nowMs() - quietAt, 1501) << "and at its end, not at the next tick";
}

TEST_F(Watch, AnUnansweredEchoBringsABurstAfterItsTimeOutAndOurAddressGoneIsImmediate) {
    auto t = watch();
    ASSERT_EQ(lookFor(*t, 2000), Verdict::Alive);
    const auto regular = w.icmp.sent.size();
    ASSERT_EQ(lookFor(*t, 1000), Verdict::Alive);
    EXPECT_EQ(w.icmp.sent.size() - regular, 2u) << "one echo every half second on a good line";

    w.icmp.hostSilent("10.8.0.1");
    const auto before = w.icmp.sent.size();
    // One second of silence is shorter than the 1500 ms window, so the verdict is still Alive
    // while the extra echoes go out.
    ASSERT_EQ(lookFor(*t, 1000), Verdict::Alive);
    EXPECT_GE(w.icmp.sent.size() - before, 2u + 3u) << "the regular ones and a burst";

    w.tables.removeAddress("10.8.0.2");
    // The clock is not moved before this look: a missing address needs no window to run out.
    EXPECT_EQ(t->look(), Verdict::AddressGone);
}

// An echo gets through with 0.9*0.9 = 0.81, so about one in five is lost. The fixed seed makes the
// run repeatable.
TEST_F(Watch, TenPercentLossEachWayForAnHourIsNeverADrop) {
    std::mt19937 rng(20);
    std::bernoulli_distribution lost(0.1);
    w.icmp.line([&](std::int64_t) -> std::optional<int> {
        if (lost(rng) || lost(rng)) return std::nullopt;
        return 40;
    });
    auto t = watch();
    EXPECT_EQ(lookFor(*t, 3600 * 1000), Verdict::Alive);
}

TEST_F(Watch, TheSearchTakesTheBestRankedFarEndThatAnswersWithinTwoSeconds) {
    w.icmp.hostBehind("10.8.0.254", "tun0");
    w.icmp.line([](std::int64_t) { return 1500; });  // far, as over a satellite
    const std::vector<platform::Ipv4> candidates = {mustParse("10.8.0.77"), mustParse("10.8.0.254"),
                                                    mustParse("10.8.0.1")};
    int slices = 0;
    auto t0 = w.loop.nowMs();
    // The callback is asked during the wait and returning false stops the search. Here it also
    // counts its calls and keeps answering true.
    auto far = SearchFarEnd(w.loop, w.icmp, candidates, "tun0", [&] { return ++slices > 0; });
    EXPECT_EQ(far.target, mustParse("10.8.0.254")) << "the silent one first loses its rank";
    EXPECT_EQ(w.loop.nowMs() - t0, 2000) << "the silent best-ranked one had its whole time";
    EXPECT_EQ(far.roundTrip.smoothedMs(), 1500) << "the search's round trip seeds the watch";
    EXPECT_GT(slices, 10) << "events ran while it waited";

    t0 = w.loop.nowMs();
    far = SearchFarEnd(w.loop, w.icmp, {mustParse("10.8.0.1")}, "tun0", [] { return true; });
    EXPECT_EQ(far.target, mustParse("10.8.0.1"));
    EXPECT_LE(w.loop.nowMs() - t0, 1500 + 20) << "the best-ranked one answered: no more waiting";

    far = SearchFarEnd(w.loop, w.icmp, candidates, "tun0", [] { return false; });
    EXPECT_EQ(far.target, 0u) << "a Stop during the search leaves nothing found";
    EXPECT_FALSE(far.echoes);

    w.icmp.noSocket(true);
    far = SearchFarEnd(w.loop, w.icmp, candidates, "tun0", [] { return true; });
    EXPECT_TRUE(far.noSocket);
}

TEST_F(Watch, TheSearchAsksAgainSoThatLostEchoesLoseNothing) {
    int sent = 0;
    // The first echoes are lost, as on a lossy line or before the tunnel's routes are there.
    w.icmp.line([&](std::int64_t) -> std::optional<int> {
        // Three losses in a row for the single candidate: a search that sent its echo once would
        // end with nothing.
        if (++sent <= 3) return std::nullopt;
        return 30;
    });
    auto far = SearchFarEnd(w.loop, w.icmp, {mustParse("10.8.0.1")}, "tun0", [] { return true; });
    EXPECT_EQ(far.target, mustParse("10.8.0.1"));
    EXPECT_GT(sent, 3);
}

TEST_F(Watch, TheAddressTablesWatchLooksForOurAddressOnTheDevice) {
    w.tables.addAddress("10.9.0.2", 8, "");  // a platform that cannot name the interface
    EXPECT_EQ(w.tables.watchDevice(own, "tun0")->addressStands(), true);
    EXPECT_EQ(w.tables.watchDevice(own, "")->addressStands(), true);
    EXPECT_EQ(w.tables.watchDevice(own, "tun1")->addressStands(), false)
        << "the address is on another device";
    EXPECT_EQ(w.tables.watchDevice(mustParse("10.9.0.2"), "tun1")->addressStands(), true);
    auto d = w.tables.watchDevice(own, "tun0");
    EXPECT_EQ(d->receivedPackets(), std::nullopt) << "no counter to read";
    w.tables.deviceReceives("tun0", 3);
    EXPECT_EQ(d->receivedPackets(), 3u);
    w.tables.removeAddress("10.8.0.2");
    // The same object sees the removal, so it reads the table at each call and does not keep its
    // first finding.
    EXPECT_EQ(d->addressStands(), false);
    w.tables.unreadable(true);
    EXPECT_EQ(d->addressStands(), std::nullopt) << "an unread table tells nothing";
}

}  // namespace
}  // namespace vt::network
