// The administrator test of the Linux platform: the rule, and NetworkManager's answer asked
// from a stand-in on a private bus.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/linux/LinuxSystem.h"
#include "tests/platform/linux/NmStandIn.h"

using namespace vt::linuxos;
using vt::testkit::NmStandIn;
using vt::testkit::PrivateBus;
using vt::testkit::qtApp;
using Clock = std::chrono::steady_clock;

// Root is enough by itself. Anyone else needs both the exact answer "yes" and an echo socket:
// {false, "yes", false} fails for want of the socket, and "YES" fails because the comparison heeds
// case. "auth", which means permission only after a password, counts as a refusal.
TEST(AdministratorRule, RootOrNetworkControlWithoutAskingAndAnEchoSocket) {
    struct Case {
        bool root;
        std::optional<std::string> networkControl;
        bool echoSocket;
        bool admin;
    } cases[] = {
        {true, std::nullopt, false, true}, {false, "yes", true, true},
        {false, "yes", false, false},      {false, "auth", true, false},
        {false, "no", true, false},        {false, std::nullopt, true, false},
        {false, "YES", true, false},       {false, "", true, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(administratorRule(c.root, c.networkControl, c.echoSocket), c.admin)
            << c.root << " " << c.networkControl.value_or("(none)") << " " << c.echoSocket;
}

namespace {

// Passed to the code under test as its time-out in milliseconds; the tests allow three times as
// much, 900 ms, for a whole call.
constexpr int kTestTimeoutMs = 300;

}  // namespace

// Only an answer that NetworkManager really gave comes back as a string. A permission it does not
// list, silence, an absent service and an absent bus all give nothing, each within the limit.
TEST(NetworkControlPermission, NetworkManagersAnswerOrNothingWithinTheTimeOut) {
    qtApp();
    PrivateBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "needs /usr/bin/dbus-daemon for a private bus";
    vt::testkit::TempFolder nowhere;
    struct Case {
        const char* standIn;  // nullptr: no NetworkManager on the bus
        std::optional<std::string> answer;
        std::string address;
    } cases[] = {
        {"yes", "yes", bus.address},
        {"auth", "auth", bus.address},
        {"no", "no", bus.address},
        {"unlisted", std::nullopt, bus.address},
        {"mute", std::nullopt, bus.address},
        {nullptr, std::nullopt, bus.address},
        {nullptr, std::nullopt, "unix:path=" + nowhere.file("no-bus")},
    };
    for (auto& c : cases) {
        const std::string what = c.standIn                  ? c.standIn
                                 : c.address == bus.address ? "absent"
                                                            : "no bus";
        std::unique_ptr<NmStandIn> nm;
        if (c.standIn) {
            nm = std::make_unique<NmStandIn>(bus.address, c.standIn);
            ASSERT_TRUE(nm->ready()) << what;
        }
        const auto t0 = Clock::now();
        EXPECT_EQ(networkControlPermission(c.address, kTestTimeoutMs), c.answer) << what;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_LT(ms, 3 * kTestTimeoutMs) << what << ": no hang";
        std::cout << "[ figure ] " << what << ": answered in " << ms << " ms\n";
    }
}

// Both skips keep the other halves of the rule fixed: root would be administrator regardless, and
// without an echo socket even "yes" would give false.
TEST(LinuxSystem, AsAnOrdinaryUserNetworkManagersAnswerDecides) {
    if (geteuid() == 0) GTEST_SKIP() << "root is the administrator whatever NetworkManager says";
    if (!echoSocketOpens()) GTEST_SKIP() << "no ICMP datagram socket for this user here";
    qtApp();
    PrivateBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "needs /usr/bin/dbus-daemon for a private bus";
    EXPECT_EQ(LinuxSystem(bus.address, kTestTimeoutMs).isAdministrator(), std::nullopt) << "absent";
    for (auto [answer, admin] : {std::pair{"yes", true}, {"auth", false}, {"no", false}}) {
        NmStandIn nm(bus.address, answer);
        ASSERT_TRUE(nm.ready());
        EXPECT_EQ(LinuxSystem(bus.address, kTestTimeoutMs).isAdministrator(), admin) << answer;
    }
}
