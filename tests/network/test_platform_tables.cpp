// The kernel's address and neighbour tables, read from inside a namespace the test fills.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <memory>

#include "network/CGetIpgateway.h"
#include "network/CGetOthersIp.h"
#include "network/GetIpVpn.h"
#include "platform/linux/LinuxAddressTables.h"
#include "tests/harness/SimWorld.h"
#include "tests/network/Netns.h"

namespace vt::network {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using testkit::Netns;

// Sets up a veth pair with known addresses in a namespace of its own, so the kernel's tables hold
// only what the tests put there and the loopback's entries. Whole lists can therefore be compared,
// not just single rows.
struct Tables : ::testing::Test {
    void SetUp() override {
        VT_NEED_NAMESPACES();
        ns = std::make_unique<Netns>("tables");
        ASSERT_TRUE(ns->ok());
        ASSERT_EQ(ns->ip("link add va type veth peer name vb"), 0);
        ASSERT_EQ(ns->ip("addr add 10.91.0.1/24 dev va"), 0);
        ASSERT_EQ(ns->ip("addr add 10.92.0.1/24 dev vb"), 0);
        // a tunnel-like address whose far end must not be taken for ours
        ASSERT_EQ(ns->ip("addr add 10.93.0.1 peer 10.93.0.2 dev vb"), 0);
        ASSERT_EQ(ns->ip("link set va up"), 0);
        ASSERT_EQ(ns->ip("link set vb up"), 0);
        // The namespace is entered before the indexes are read, because the same name can have
        // another index, or none, outside it.
        ASSERT_TRUE(ns->enter());
        va = Netns::index("va");
        vb = Netns::index("vb");
        // Index 0 stands for no interface, so a failed lookup stops the test here.
        ASSERT_GT(va, 0);
        ASSERT_GT(vb, 0);
    }
    std::unique_ptr<Netns> ns;
    linuxos::LinuxAddressTables tables;
    int va = 0, vb = 0;
};

TEST_F(Tables, AddressRowsGiveEachAddressWithItsInterfaceAndFarEnd) {
    auto rows = tables.addresses();
    EXPECT_THAT(rows, UnorderedElementsAre(platform::AddressRow{0x7F000001, 1, "lo", 0},
                                           platform::AddressRow{0x0A5B0001, va, "va", 0},
                                           platform::AddressRow{0x0A5C0001, vb, "vb", 0},
                                           platform::AddressRow{0x0A5D0001, vb, "vb", 0x0A5D0002}));
    CGetOthersIp ips(tables);
    EXPECT_EQ(ips.GetIndexIP("10.91.0.1"), va);
    EXPECT_EQ(ips.GetIndexIP("10.93.0.1"), vb);
    // The far end belongs to another machine, so it has no interface index here even though its
    // row names vb.
    EXPECT_EQ(ips.GetIndexIP("10.93.0.2"), -1);
    EXPECT_EQ(ips.GetIndexIP("127.0.0.1"), 1);
}

TEST_F(Tables, TheBlocksOwnBridgeGivesNoAddress) {
    ASSERT_EQ(ns->ip("link add vtb0123456789ab type bridge"), 0);
    ASSERT_EQ(ns->ip("addr add 192.0.2.254/32 dev vtb0123456789ab"), 0);
    ASSERT_EQ(ns->ip("link add vtbr type bridge"), 0);
    ASSERT_EQ(ns->ip("addr add 192.0.2.253/32 dev vtbr"), 0);
    std::vector<platform::Ipv4> seen;
    for (const auto& r : tables.addresses()) seen.push_back(r.address);
    EXPECT_THAT(seen, Not(::testing::Contains(0xC00002FEu))) << "the block's";
    EXPECT_THAT(seen, ::testing::Contains(0xC00002FDu)) << "another bridge's stays";
}

TEST_F(Tables, TheKernelTellsWhichAddressesTheComputerAnswersItself) {
    struct Case {
        platform::Ipv4 address;
        bool local;
    } cases[] = {
        {0x0A5B0001, true},   // our address on va
        {0x0A5D0001, true},   // our end of the point-to-point address
        {0x0A5D0002, false},  // its far end
        {0x7F000005, true},   // anywhere in the loopback's network
        {0x0A5B00FF, true},   // va's broadcast
        {0x0A5B0063, false},  // a neighbour's address
        {0x08080808, false},  // no route at all
    };
    // The expected value is wrapped in an optional, so an answer that could not be obtained does
    // not pass for false.
    for (const auto& c : cases)
        EXPECT_EQ(linuxos::isLocalAddress(c.address), std::optional<bool>(c.local))
            << CGetOthersIp::IpToString(c.address);
}

TEST_F(Tables, AKeptRtnetlinkSocketAnswersAsANewOneAlsoAfterAReaderBrokeOff) {
    // One socket is used for the whole test and compared each time with the free function, which
    // takes no socket from the caller.
    linuxos::RtnetlinkSocket kept;
    struct BrokeOff {};
    // The exception leaves the dump half read. Whatever remains of that answer must not be taken
    // for the reply to a later request on the same socket. The exception type is local, so no
    // other error can satisfy the check.
    EXPECT_THROW(kept.dump(RTM_GETADDR, [](const nlmsghdr&) { throw BrokeOff{}; }), BrokeOff);
    // The first round follows the broken dump, the second follows complete ones.
    for (int round = 0; round < 2; ++round) {
        for (platform::Ipv4 a : {0x0A5B0001u, 0x0A5D0001u, 0x0A5D0002u, 0x08080808u})
            EXPECT_EQ(kept.isLocalAddress(a), linuxos::isLocalAddress(a))
                << CGetOthersIp::IpToString(a) << ", round " << round;
        int addresses = 0;
        EXPECT_TRUE(kept.dump(RTM_GETADDR, [&](const nlmsghdr& h) {
            // The reader is handed raw message headers, so only those that announce an address are
            // counted.
            if (h.nlmsg_type == RTM_NEWADDR) ++addresses;
        }));
        // One address on the loopback, one on va and two on vb.
        EXPECT_EQ(addresses, 4) << "round " << round;
        EXPECT_EQ(tables.addresses().size(), 4u) << "round " << round;
    }
}

TEST_F(Tables, TheAddressOfTheNewestInterfaceIsTakenForTheTunnels) {
    // The veth pair's two ends get consecutive indexes; which end comes first is the kernel's.
    std::vector<std::string> byIndex =
        va < vb ? std::vector<std::string>{"10.91.0.1", "10.92.0.1", "10.93.0.1"}
                : std::vector<std::string>{"10.92.0.1", "10.93.0.1", "10.91.0.1"};
    EXPECT_EQ(CGetOthersIp(tables).Get_Locals_IPs(), byIndex);
    testkit::SimWorld w;
    w.rewire(tables);
    auto& combo = w.main()("comboListingIP");
    ASSERT_TRUE(GetIpVpn(w.prog().core, w.main(), combo));
    // The last candidate sits on the interface with the highest index and is the one put in the
    // box. The first candidate must not be offered at all.
    EXPECT_EQ(combo.text(), byIndex.back());
    EXPECT_THAT(combo.items(), Not(Contains(byIndex.front())));
}

TEST_F(Tables, NeighbourRowsGiveAddressPhysicalAddressAndInterface) {
    ASSERT_EQ(ns->ip("neigh add 10.91.0.7 lladdr 00:1a:2b:3c:4d:5e dev va nud permanent"), 0);
    ASSERT_EQ(ns->ip("neigh add 10.91.0.9 lladdr 52:54:00:12:34:56 dev va nud permanent"), 0);
    ASSERT_EQ(ns->ip("neigh add 10.91.0.255 lladdr ff:ff:ff:ff:ff:ff dev va nud permanent"), 0);
    // This row is reachable and not permanent, so the listing is also checked for a state the
    // kernel sets during normal traffic.
    ASSERT_EQ(ns->ip("neigh add 10.92.0.7 lladdr 00:11:22:33:44:55 dev vb nud reachable"), 0);
    // Rows that name no machine, all with physical addresses that pass the 00 test: the
    // loopback's own row once something was sent to 0.0.0.0, a permanent row on the loopback
    // (which the kernel files under 0.0.0.0), and a row that needs no resolution.
    ASSERT_EQ(ns->exec("ping -c1 -W1 0.0.0.0 >/dev/null"), 0);
    // Makes sure the ping really left a row on the loopback; without one, the check for no
    // loopback rows would prove nothing.
    ASSERT_NE(ns->ipOutput("neigh show nud all dev lo").find("NOARP"), std::string::npos);
    ASSERT_EQ(ns->ip("neigh add 10.91.0.20 lladdr 00:1a:2b:3c:4d:60 dev lo nud permanent"), 0);
    ASSERT_EQ(ns->ip("neigh add 10.91.0.8 lladdr 00:1a:2b:3c:4d:5f dev va nud noarp"), 0);
    auto rows = tables.neighbours();
    // Index 1 is the loopback's.
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.interfaceIndex == 1; }), 0)
        << "nothing on the loopback";
    auto find = [&](platform::Ipv4 a) {
        return std::find_if(rows.begin(), rows.end(), [a](auto& r) { return r.address == a; });
    };
    // A missing row stops the test here, before the iterator is dereferenced.
    ASSERT_NE(find(0x0A5B0007), rows.end());
    auto box = *find(0x0A5B0007);
    EXPECT_EQ(box.interfaceIndex, va);
    EXPECT_EQ(box.physLength, 6u);
    EXPECT_EQ(CGetIpgateway::GetMacString(box), "00-1A-2B-3C-4D-5E");
    ASSERT_NE(find(0x0A5C0007), rows.end());
    EXPECT_EQ(find(0x0A5C0007)->interfaceIndex, vb);

    EXPECT_EQ(find(0x0A5B0008), rows.end()) << "no row that needs no resolution";
    EXPECT_EQ(find(0), rows.end());

    CGetIpgateway gateways(tables);
    // The short list keeps physical addresses that begin with 00, so the rows with 52 and ff drop
    // out. Both lists go by the address as a number: in the long one .9 stands before .255, which
    // a comparison of texts would reverse.
    EXPECT_THAT(gateways.GetIpGateway(false), ElementsAre("10.91.0.7", "10.92.0.7"));
    EXPECT_THAT(gateways.GetIpGateway(true),
                ElementsAre("10.91.0.7", "10.91.0.9", "10.91.0.255", "10.92.0.7"));
    EXPECT_EQ(gateways.GetIndexIP("10.91.0.9"), va);
    EXPECT_EQ(gateways.GetIndexIP("10.92.0.7"), vb);
    // A row left out of the listing has no index either, so the address cannot lead to va.
    EXPECT_EQ(gateways.GetIndexIP("10.91.0.8"), -1);
}

}  // namespace
}  // namespace vt::network
