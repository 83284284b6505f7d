#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/TunnelProbe.h"
#include "platform/sim/SimAddress.h"
#include "tests/network/NetWorld.h"

namespace vt::network {
namespace {

using sim::mustParse;
using ::testing::ElementsAreArray;

std::vector<platform::Ipv4> ips(std::initializer_list<const char*> texts) {
    std::vector<platform::Ipv4> out;
    for (auto t : texts) out.push_back(mustParse(t));
    return out;
}

TEST(ProbeCandidates, TheFarEndIsLookedForInItsOrderWithoutOurOwnAddress) {
    struct Case {
        const char* name;
        std::string test;
        std::optional<platform::ConnectionIpConfig> config;
        const char* own;
        const char* tablePeer;
        std::vector<platform::Ipv4> want;
    } cases[] = {
        {"every source, in order", "10.8.0.77",
         platform::ConnectionIpConfig{"tun0",
                                      {{mustParse("10.8.0.2"), 24, mustParse("10.8.0.5")}},
                                      mustParse("10.8.0.254"),
                                      ips({"1.1.1.1", "10.8.0.53"})},
         "10.8.0.2", "0.0.0.0",
         ips({"10.8.0.77", "10.8.0.254", "10.8.0.5", "10.8.0.53", "10.8.0.1"})},
        {"OpenVPN as NetworkManager reports it: the subnet's first host", "",
         platform::ConnectionIpConfig{"tun0", {{mustParse("10.8.0.2"), 24, 0}}, 0, {}}, "10.8.0.2",
         "0.0.0.0", ips({"10.8.0.1"})},
        {"our own address and repeats are never candidates", "10.8.0.2",
         platform::ConnectionIpConfig{
             "tun0", {{mustParse("10.8.0.2"), 24, 0}}, mustParse("10.8.0.1"), ips({"10.8.0.1"})},
         "10.8.0.2", "0.0.0.0", ips({"10.8.0.1"})},
        {"a test text that is no dotted address is left out", "10.8.0",
         platform::ConnectionIpConfig{"tun0", {{mustParse("10.8.0.2"), 24, 0}}, 0, {}}, "10.8.0.2",
         "0.0.0.0", ips({"10.8.0.1"})},
        {"we are the first host",
         "",
         platform::ConnectionIpConfig{"tun0", {{mustParse("10.8.0.1"), 24, 0}}, 0, {}},
         "10.8.0.1",
         "0.0.0.0",
         {}},
        {"WireGuard /32: only the test address", "10.66.0.1",
         platform::ConnectionIpConfig{
             "wg0", {{mustParse("10.66.0.2"), 32, 0}}, 0, ips({"10.66.0.1"})},
         "10.66.0.2", "0.0.0.0", ips({"10.66.0.1"})},
        {"a /31 has no first host",
         "",
         platform::ConnectionIpConfig{"tun0", {{mustParse("10.8.0.2"), 31, 0}}, 0, {}},
         "10.8.0.2",
         "0.0.0.0",
         {}},
        {"service silent: the address table's peer", "10.8.0.77", std::nullopt, "10.8.0.2",
         "10.8.0.5", ips({"10.8.0.77", "10.8.0.5"})},
    };
    for (auto& c : cases) {
        auto got = ProbeCandidates(c.test, c.config ? &*c.config : nullptr, mustParse(c.own),
                                   mustParse(c.tablePeer));
        EXPECT_THAT(got, ElementsAreArray(c.want)) << c.name;
    }
}

struct TunnelEchoes : ::testing::Test {
    testkit::NetWorld w;
    support::Core& core = w.core();
    Echoes send(const char* target, const std::string& device) {
        return SendEchoesAndWait(w.loop, w.icmp, mustParse(target), device, 3);
    }
};

TEST_F(TunnelEchoes, OnlyAHostBehindTheDeviceAnswersEchoesBoundToIt) {
    w.icmp.hostAnswers("10.8.0.2");  // our own address: the computer answers itself
    w.icmp.hostAnswers("192.168.1.1");
    w.icmp.hostBehind("10.8.0.1", "tun0");
    struct Case {
        const char* target;
        const char* device;
        Echoes want;
    } cases[] = {
        {"10.8.0.1", "tun0", Echoes::Answered},  {"10.8.0.1", "wg0", Echoes::Silent},
        {"10.8.0.1", "", Echoes::Answered},      {"10.8.0.2", "tun0", Echoes::Silent},
        {"192.168.1.1", "tun0", Echoes::Silent}, {"10.8.0.2", "", Echoes::Answered},
    };
    for (auto& c : cases) {
        w.icmp.sent.clear();
        EXPECT_EQ(send(c.target, c.device), c.want) << c.target << " on " << c.device;
        ASSERT_EQ(w.icmp.sent.size(), 3u) << "three echoes at once";
        for (auto& e : w.icmp.sent) EXPECT_EQ(e.device, c.device);
    }
}

TEST_F(TunnelEchoes, ASilentTunnelIsAwaitedTheTimeOutWithEventsRunning) {
    int ran = 0;
    std::int64_t at = -1;
    w.loop.after(100, [&] {
        ++ran;
        at = w.loop.nowMs();
    });
    const auto t0 = w.loop.nowMs();
    EXPECT_EQ(send("10.8.0.1", "tun0"), Echoes::Silent);
    EXPECT_EQ(w.loop.nowMs() - t0, 200) << "the echo time-out, once for all three";
    EXPECT_EQ(ran, 1) << "events ran during the wait";
    EXPECT_EQ(at - t0, 100);

    w.icmp.hostBehind("10.8.0.1", "tun0");
    w.icmp.batchAnswersAfter(30);
    const auto t1 = w.loop.nowMs();
    EXPECT_EQ(send("10.8.0.1", "tun0"), Echoes::Answered);
    EXPECT_LE(w.loop.nowMs() - t1, 30 + 5) << "the wait ends with the answer";

    w.icmp.noSocket(true);
    EXPECT_EQ(send("10.8.0.1", "tun0"), Echoes::NoSocket);
}

TEST_F(TunnelEchoes, OurAddressIsLookedForOnTheTunnelsDevice) {
    w.tables.addAddress("127.0.0.1", 1, "lo");
    w.tables.addAddress("10.8.0.2", 7, "tun0");
    w.tables.addAddress("10.9.0.2", 8, "");  // a platform that cannot name the interface
    const auto own = mustParse("10.8.0.2");
    EXPECT_EQ(AddressOnDevice(core, own, "tun0"), true);
    EXPECT_EQ(AddressOnDevice(core, own, ""), true);
    EXPECT_EQ(AddressOnDevice(core, own, "tun1"), false) << "the address is on another device";
    EXPECT_EQ(AddressOnDevice(core, mustParse("10.9.0.2"), "tun1"), true);
    w.tables.removeAddress("10.8.0.2");
    EXPECT_EQ(AddressOnDevice(core, own, "tun0"), false);
    w.tables.unreadable(true);
    EXPECT_EQ(AddressOnDevice(core, own, "tun0"), std::nullopt) << "an unread table tells nothing";
}

}  // namespace
}  // namespace vt::network
