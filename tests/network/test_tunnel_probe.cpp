#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/TunnelProbe.h"
#include "platform/sim/SimAddress.h"

namespace vt::network {
namespace {

using sim::mustParse;
using ::testing::ElementsAreArray;

// Keeps the order of the texts; the cases rely on it because rank is part of the expected result.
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
        {"every source, in order", "",
         platform::ConnectionIpConfig{"tun0",
                                      {{mustParse("10.8.0.2"), 24, mustParse("10.8.0.5")}},
                                      mustParse("10.8.0.254"),
                                      ips({"1.1.1.1", "10.8.0.53"})},
         "10.8.0.2", "0.0.0.0", ips({"10.8.0.254", "10.8.0.5", "10.8.0.53", "10.8.0.1"})},
        {"the test address is the far end, alone", "10.8.0.77",
         platform::ConnectionIpConfig{"tun0",
                                      {{mustParse("10.8.0.2"), 24, mustParse("10.8.0.5")}},
                                      mustParse("10.8.0.254"),
                                      {}},
         "10.8.0.2", "0.0.0.0", ips({"10.8.0.77"})},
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
        {"service silent: the address table's peer", "", std::nullopt, "10.8.0.2", "10.8.0.5",
         ips({"10.8.0.5"})},
    };
    for (auto& c : cases) {
        // An absent configuration goes in as a null pointer; the last case shows the table's peer
        // used then.
        auto got = ProbeCandidates(c.test, c.config ? &*c.config : nullptr, mustParse(c.own),
                                   mustParse(c.tablePeer));
        EXPECT_THAT(got, ElementsAreArray(c.want)) << c.name;
    }
}

TEST(ProbeCandidates, WhatAnsweredBeforeComesFirstAndWireGuardsHintsAfterTheServicesOwn) {
    const platform::ConnectionIpConfig wg{"wg0", {{mustParse("10.64.3.7"), 32, 0}}, 0, {}};
    FarEndHints hints;
    hints.remembered = mustParse("10.64.0.1");
    hints.hosts = ips({"10.64.0.9"});
    hints.dns = ips({"10.64.0.1", "10.64.0.2"});
    hints.dnsAnywhere = true;
    EXPECT_THAT(ProbeCandidates("", &wg, mustParse("10.64.3.7"), 0, hints),
                ElementsAreArray(ips({"10.64.0.1", "10.64.0.2", "10.64.0.9"})))
        << "a one-host subnet: the name servers count wherever they are";
    hints.dnsAnywhere = false;
    EXPECT_THAT(ProbeCandidates("", &wg, mustParse("10.64.3.7"), 0, hints),
                ElementsAreArray(ips({"10.64.0.1", "10.64.0.9"})));
    EXPECT_THAT(ProbeCandidates("10.9.9.9", &wg, mustParse("10.64.3.7"), 0, hints),
                ElementsAreArray(ips({"10.9.9.9"})))
        << "the test address still wins";
}

}  // namespace
}  // namespace vt::network
