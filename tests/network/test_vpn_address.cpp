/*
 * Fills a simulated address table, calls GetIpVpn and checks its return value, the addresses it
 * adds to a combo box and the one it selects. Without a dialled connection the choice rests on
 * interface indexes and the bAdressIPproblem setting; with a handle whose connection names its
 * address, that address wins. The function appends to the box, so callers clear it first. Failures
 * inside it end in the error report and a false result, not in an exception.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "network/CGetOthersIp.h"
#include "network/GetIpVpn.h"
#include "tests/network/NetWorld.h"

namespace vt::network {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// w comes first because core and combo are references into it, and members are initialised in the
// order of declaration.
struct VpnAddress : ::testing::Test {
    testkit::NetWorld w;
    support::Core& core = w.core();
    forms::Control& combo = w.main()("comboListingIP");
};

TEST_F(VpnAddress, TheCandidatesAndTheSelectionFollowTheSetting) {
    struct Address {
        const char* ip;
        int index;
    };
    struct Case {
        const char* name;
        std::vector<Address> addresses;
        bool setting;
        std::vector<std::string> listed;  // the last one is selected
    } cases[] = {
        {"loopback only", {{"127.0.0.1", 1}}, false, {}},
        {"loopback only, setting on", {{"127.0.0.1", 1}}, true, {}},
        {"one address", {{"127.0.0.1", 1}, {"192.168.1.10", 2}}, false, {}},
        {"one address, setting on",
         {{"127.0.0.1", 1}, {"192.168.1.10", 2}},
         true,
         {"192.168.1.10"}},
        {"network 2 and VPN 20",
         {{"10.8.0.6", 20}, {"127.0.0.1", 1}, {"192.168.1.10", 2}},
         false,
         {"10.8.0.6"}},
        {"network 2 and VPN 20, setting on",
         {{"10.8.0.6", 20}, {"127.0.0.1", 1}, {"192.168.1.10", 2}},
         true,
         {"192.168.1.10", "10.8.0.6"}},
        {"an adapter without address",
         {{"0.0.0.0", 30}, {"192.168.1.10", 2}, {"10.8.0.6", 20}},
         false,
         {"10.8.0.6"}},
        // In ascending address order a (.1, 2) b (.2, 1) c (.3, 1) d (.4, 1); the gap sort leaves
        // c b d a, so d is the last of the equal indexes and a the last of all.
        {"equal indexes",
         {{"10.0.0.4", 1}, {"10.0.0.1", 2}, {"10.0.0.3", 1}, {"10.0.0.2", 1}},
         true,
         {"10.0.0.3", "10.0.0.2", "10.0.0.4", "10.0.0.1"}},
        {"equal indexes, setting off",
         {{"10.0.0.4", 1}, {"10.0.0.1", 1}, {"10.0.0.3", 1}, {"10.0.0.2", 1}},
         false,
         {"10.0.0.2", "10.0.0.3", "10.0.0.4"}},
    };
    for (auto& c : cases) {
        // One world serves all the cases, so rows and combo box are emptied here or they would add
        // up from case to case.
        w.tables.addressRows.clear();
        for (auto& a : c.addresses) w.tables.addAddress(a.ip, a.index);
        core.settings.bAdressIPproblem = c.setting;
        combo.clearItems();
        combo.setText("");
        bool found = GetIpVpn(core, w.main(), combo);
        EXPECT_EQ(found, !c.listed.empty()) << c.name;
        EXPECT_THAT(combo.items(), ElementsAreArray(c.listed)) << c.name;
        // With nothing listed there is no selection to check, and back() on an empty vector is
        // undefined.
        if (c.listed.empty()) continue;
        EXPECT_EQ(combo.listIndex(), static_cast<int>(c.listed.size()) - 1) << c.name;
        EXPECT_EQ(combo.text(), c.listed.back()) << c.name;
    }
}

TEST_F(VpnAddress, TheComboBoxIsNotClearedHere) {
    w.tables.addAddress("192.168.1.10", 2);
    w.tables.addAddress("10.8.0.6", 20);
    combo.addItem("earlier");
    EXPECT_TRUE(GetIpVpn(core, w.main(), combo));
    EXPECT_THAT(combo.items(), ElementsAre("earlier", "10.8.0.6"));
    // "earlier" keeps place 0, so the selected new address is at 1; the index counts the whole
    // box, not just what this call added.
    EXPECT_EQ(combo.listIndex(), 1);
}

TEST_F(VpnAddress, TheTunnelsAddressIsFoundOnlyWhileItsAdapterHasIt) {
    w.tables.addAddress("127.0.0.1", 1);
    w.tables.addAddress("192.168.1.10", 2);
    EXPECT_FALSE(GetIpVpn(core, w.main(), combo));
    w.tables.vpnAddressAppears("10.8.0.6", 20);
    combo.clearItems();
    EXPECT_TRUE(GetIpVpn(core, w.main(), combo));
    EXPECT_EQ(combo.text(), "10.8.0.6");
    w.tables.vpnAddressVanishes("10.8.0.6");
    combo.clearItems();
    EXPECT_FALSE(GetIpVpn(core, w.main(), combo));
    EXPECT_THAT(combo.items(), IsEmpty());
}

TEST_F(VpnAddress, AFailureIsReportedUnderItsNameAndGivesFalse) {
    w.tables.addAddress("192.168.1.10", 2);
    w.tables.addAddress("10.8.0.6", 20);
    // The handler throws while GetIpVpn works on the box, which brings an exception from the
    // form's code into the function.
    combo.onClick = [] { throw std::runtime_error("the list broke"); };
    // The error window is modal and opens during the call, so its confirmation has to be arranged
    // beforehand.
    w.confirmReports();
    EXPECT_FALSE(GetIpVpn(core, w.main(), combo));
    EXPECT_THAT(w.desktop.shownForms, ::testing::Contains("frmMessageErreur (modal)"));
    EXPECT_THAT(core.report.sErreur, HasSubstr("frmMain"));
    EXPECT_THAT(core.report.sErreur, HasSubstr("GetIpVpn"));
    EXPECT_THAT(core.report.sErreur, HasSubstr("the list broke"));
    // The balloon variant reminds with a balloon and leaves the main window where it was.
    EXPECT_FALSE(w.tray.balloons().empty());
    EXPECT_FALSE(w.main().visible());
}

}  // namespace
}  // namespace vt::network

namespace vt::network {
namespace {

// The dialled connection names the tunnel's address; a card, bridge or second tunnel that came
// later (a higher index) is listed only when the service names none.
TEST(VpnAddressOfTheDial, TheServicesAddressWinsOverEveryInterfaceIndex) {
    struct Case {
        const char* name;
        bool serviceTells;
        bool dropped;  // the connection went away before the search
        bool handle;   // the dialer holds it
        std::vector<std::string> listed;
        std::string device;
    } cases[] = {
        {"service", true, false, true, {"10.8.0.6"}, "tun0"},
        {"service silent: the adapter created last",
         false,
         false,
         true,
         {"10.8.0.6", "192.168.50.10"},
         "eth9"},
        {"no handle", true, false, false, {"10.8.0.6", "192.168.50.10"}, "eth9"},
        {"connection gone", true, true, true, {"10.8.0.6", "192.168.50.10"}, "eth9"},
    };
    for (auto& c : cases) {
        // A new world for each case, so that a configured or dropped connection does not carry
        // over into the next.
        testkit::NetWorld w;
        w.rewire(w.ras);
        w.ras.addEntry("labvpn");
        w.tables.addAddress("127.0.0.1", 1, "lo");
        w.tables.addAddress("192.168.1.10", 2, "eth0");
        w.tables.addAddress("10.8.0.6", 7, "tun0");
        w.tables.addAddress("192.168.50.10", 30, "eth9");
        platform::ConnectionIpConfig config{"tun0", {{0x0A080006u, 24, 0}}, 0, {}};
        if (c.serviceTells) w.ras.connectionsConfigured(config);
        const std::uint32_t h = w.ras.connectionAlreadyUp("labvpn");
        // The handle was taken before the drop, so this case passes one whose connection is gone,
        // and the search must fall back to the indexes.
        if (c.dropped) w.ras.connectionDrops(h);
        w.core().settings.bAdressIPproblem = false;
        auto& combo = w.main()("comboListingIP");
        VpnTunnel tunnel;
        // Handle 0 means no dialled connection. The tunnel is filled in on the fallback path too,
        // with the same address as the one selected in the box.
        EXPECT_TRUE(GetIpVpn(w.core(), w.main(), combo, c.handle ? h : 0, &tunnel)) << c.name;
        EXPECT_THAT(combo.items(), ElementsAreArray(c.listed)) << c.name;
        EXPECT_EQ(combo.text(), c.listed.back()) << c.name;
        EXPECT_EQ(tunnel.device, c.device) << c.name;
        EXPECT_EQ(CGetOthersIp::IpToString(tunnel.address), c.listed.back()) << c.name;
    }
}

TEST_F(VpnAddress, AFailureIsReportedAsTheGivenWindowsWhereverTheComboBoxLives) {
    // The configuration dialog fills a combo box of its own, and its failure is the main window's.
    forms::Form dialog("frmConfig");
    auto& own = dialog.add(forms::Kind::ComboBox, "ComboIpVpn");
    own.onClick = [] { throw std::runtime_error("the list broke"); };
    w.tables.addAddress("192.168.1.10", 2);
    w.tables.addAddress("10.8.0.6", 20);
    w.confirmReports();
    // The window passed in and the box's owner differ on purpose: the report takes its name from
    // the window.
    EXPECT_FALSE(GetIpVpn(core, w.main(), own));
    EXPECT_THAT(core.report.sErreur, HasSubstr("frmMain"));
    EXPECT_THAT(core.report.sErreur, Not(HasSubstr("frmConfig")));
}

}  // namespace
}  // namespace vt::network
