/*
 * Checks how the neighbour and address tables become the lists of gateways and local addresses,
 * and how an address is turned back into an interface index. The rows come from a simulated table
 * that each test fills, so odd cases such as doubled addresses, bad indexes or an unreadable table
 * can be set up at will. CGetIpgateway reads the neighbours and CGetOthersIp the local addresses.
 * The two differ on doubled addresses: the first matching row decides for a neighbour, the last
 * one for a local address.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/CGetIpgateway.h"
#include "network/CGetOthersIp.h"
#include "platform/sim/SimAddressTables.h"

namespace vt::network {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The length is given apart from the bytes, so a row can claim more or fewer than it holds. At
// most 8 bytes may be passed, since the copy into the row does not check its size.
platform::NeighbourRow rowWith(std::vector<std::uint8_t> bytes, std::uint32_t length) {
    platform::NeighbourRow r;
    std::copy(bytes.begin(), bytes.end(), r.phys.begin());
    r.physLength = length;
    return r;
}

TEST(GetMacString, UpperCaseHexPairsJoinedByDashes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t length;
        const char* expected;
    } cases[] = {
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 6, "00-1A-2B-3C-4D-5E"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6, "FF-FF-FF-FF-FF-FF"},
        {{0x0A}, 1, "0A"},
        {{0x00, 0x1A}, 0, ""},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 8, "01-02-03-04-05-06-07-08"},
        // a length beyond the field reads only the 8 bytes the row holds
        {{1, 2, 3, 4, 5, 6, 7, 8}, 20, "01-02-03-04-05-06-07-08"},
    };
    // The claimed length decides how much is printed: two bytes with length 0 give an empty text.
    for (auto& c : cases)
        EXPECT_EQ(CGetIpgateway::GetMacString(rowWith(c.bytes, c.length)), c.expected)
            << c.expected;
}

TEST(IpToString, DottedDecimalOfTheFourBytes) {
    // The highest byte is printed first: C0, A8, 01, 01 become 192, 168, 1, 1.
    EXPECT_EQ(CGetOthersIp::IpToString(0xC0A80101), "192.168.1.1");
    EXPECT_EQ(CGetOthersIp::IpToString(0), "0.0.0.0");
    EXPECT_EQ(CGetOthersIp::IpToString(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(CGetIpgateway::IpToString(0x0A080002), "10.8.0.2");
}

// The neighbours of a home network as the system lists them, out of address order.
struct Neighbours : ::testing::Test {
    Neighbours() {
        t.addNeighbour("192.168.1.254", {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, 11);
        t.addNeighbour("192.168.1.255", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 11);
        t.addNeighbour("192.168.1.1", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 11);
        t.addNeighbour("224.0.0.22", {0x01, 0x00, 0x5E, 0x00, 0x00, 0x16}, 11);
        t.addNeighbour("192.168.1.50", {}, 11);  // never resolved
    }
    sim::SimAddressTables t;
};

TEST_F(Neighbours, TheShortListKeepsPhysicalAddressesBeginningWith00) {
    CGetIpgateway g(t);
    EXPECT_THAT(g.GetIpGateway(false), ElementsAre("192.168.1.1"));
    // The full list includes the row that was never resolved. It goes by number, so .50 stands
    // before .254, where a comparison of texts would put it after .255.
    EXPECT_THAT(g.GetIpGateway(true), ElementsAre("192.168.1.1", "192.168.1.50", "192.168.1.254",
                                                  "192.168.1.255", "224.0.0.22"));
}

TEST_F(Neighbours, OneAddressOnTwoInterfacesIsListedTwiceAndItsFirstRowGivesTheIndex) {
    // The same address as a row from the fixture, with another physical address and on interface
    // 12 instead of 11.
    t.addNeighbour("192.168.1.1", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 12);
    CGetIpgateway g(t);
    EXPECT_THAT(g.GetIpGateway(false), ElementsAre("192.168.1.1", "192.168.1.1"));
    // The short list does not say which of its two equal entries was meant, so the lookup settles
    // on the earlier row.
    EXPECT_EQ(g.GetIndexIP("192.168.1.1"), 11);
}

TEST_F(Neighbours, IndexOfAnAbsentOrInterfacelessNeighbourIsMinusOne) {
    // Index 0 and negative values name no interface, so both rows must read as not found.
    t.addNeighbour("192.168.1.60", {0x00, 1, 2, 3, 4, 5}, 0);
    t.addNeighbour("192.168.1.61", {0x00, 1, 2, 3, 4, 6}, -4);
    CGetIpgateway g(t);
    // The lookup is not limited to the short list: this neighbour's physical address begins with
    // 52 and its index is still found.
    EXPECT_EQ(g.GetIndexIP("192.168.1.254"), 11);
    EXPECT_EQ(g.GetIndexIP("10.0.0.1"), -1);
    EXPECT_EQ(g.GetIndexIP("192.168.1.60"), -1);
    EXPECT_EQ(g.GetIndexIP("192.168.1.61"), -1);
    EXPECT_EQ(g.GetIndexIP(""), -1);
}

TEST_F(Neighbours, NoAddressAndEveryAddressAreNeverCandidatesNorGateways) {
    // The loopback's own row, as the kernel keeps it once something sent to 0.0.0.0, and the
    // limited broadcast: both carry physical addresses that would pass the 00 test.
    t.addNeighbour("0.0.0.0", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 1);
    t.addNeighbour("255.255.255.255", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 11);
    // This row is on an ordinary interface and its physical address is not all zeros, so it can be
    // refused only for its address 0.0.0.0.
    t.addNeighbour("0.0.0.0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}, 11);
    CGetIpgateway g(t);
    EXPECT_THAT(g.GetIpGateway(false), ElementsAre("192.168.1.1"));
    EXPECT_THAT(g.GetIpGateway(true), ElementsAre("192.168.1.1", "192.168.1.50", "192.168.1.254",
                                                  "192.168.1.255", "224.0.0.22"));
    EXPECT_EQ(g.GetIndexIP("0.0.0.0"), -1);
    EXPECT_EQ(g.GetIndexIP("255.255.255.255"), -1);
    EXPECT_EQ(g.GetIndexIP("192.168.1.1"), 11);
}

TEST_F(Neighbours, AnUnreadableOrMissingTableOffersNothing) {
    // The fixture's rows are still in the table, so the empty list and the -1 come from the failed
    // read and not from a lack of rows.
    t.unreadable(true);
    EXPECT_THAT(CGetIpgateway(t).GetIpGateway(true), IsEmpty());
    EXPECT_EQ(CGetIpgateway(t).GetIndexIP("192.168.1.1"), -1);
}

TEST(LocalAddresses, LoopbackAndUnsetAddressesAreNoCandidates) {
    sim::SimAddressTables t;
    t.addAddress("127.0.0.1", 1);
    t.addAddress("0.0.0.0", 3);
    t.addAddress("192.168.1.10", 2);
    EXPECT_THAT(CGetOthersIp(t).Get_Locals_IPs(), ElementsAre("192.168.1.10"));
}

TEST(LocalAddresses, GetIndexIPTakesTheLaterRowOfOneAddress) {
    sim::SimAddressTables t;
    t.addAddress("192.168.1.10", 2);
    t.addAddress("10.8.0.6", 20);
    t.addAddress("192.168.1.10", 7);
    CGetOthersIp ips(t);
    // The rows for this address name interfaces 2 and 7, and the later one wins. The neighbour
    // lookup does the opposite and keeps the first.
    EXPECT_EQ(ips.GetIndexIP("192.168.1.10"), 7);
    EXPECT_EQ(ips.GetIndexIP("10.8.0.6"), 20);
    EXPECT_EQ(ips.GetIndexIP("10.8.0.7"), -1);
}

TEST(LocalAddresses, MoreCandidatesThanTheCounterHoldsGiveNoList) {
    sim::SimAddressTables t;
    for (int i = 0; i < 255; ++i) t.addAddress("10.0." + std::to_string(i) + ".1", i + 2);
    // 255 is the most an 8-bit counter can hold and still gives the full list. One more candidate
    // gives an empty list, not one cut off at 255.
    EXPECT_EQ(CGetOthersIp(t).Get_Locals_IPs().size(), 255u);
    t.addAddress("10.1.0.1", 300);
    EXPECT_THAT(CGetOthersIp(t).Get_Locals_IPs(), IsEmpty());
}

}  // namespace
}  // namespace vt::network
