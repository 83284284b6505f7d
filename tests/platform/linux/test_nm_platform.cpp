// NmRemoteAccess against a real NetworkManager, run by nm_lab.sh inside the lab's client
// namespace. VT_NM_LAB tells which world the script made: "running", "frozen" (NetworkManager
// stopped with SIGSTOP) or "absent" (no NetworkManager, or no system bus at all).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>

#include "platform/linux/LinuxAddressTables.h"
#include "platform/linux/NmRemoteAccess.h"
#include "tests/harness/QtTestLoop.h"
#include "tests/platform/linux/DialWait.h"

using namespace vt;
using linuxos::NmRemoteAccess;
using platform::DialOutcome;

using vt::testkit::dialAndWait;
using vt::testkit::QtTestLoop;
using vt::testkit::Ticker;
using vt::testkit::waitFor;

namespace {

// An unset variable reads as an empty string, because a std::string must not be built from a null
// pointer.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The lab's own controls (servers, NetworkManager, connections made outside the program).
bool ctl(const QStringList& args) {
    // Blocks until the script ends. QProcess reports a program that could not start or that
    // crashed as a negative number, so only exit code 0 counts as success.
    return QProcess::execute(QString::fromStdString(env("VT_NM_CTL")), args) == 0;
}

// Names of the active VPN connections, read by the test itself.
std::set<std::string> activeIds() {
    auto bus = QDBusConnection::systemBus();
    // Properties.Get answers with a value wrapped in a D-Bus variant, hence the step through
    // QDBusVariant. A reply without arguments becomes an empty QVariant.
    auto get = [&](const QString& path, const QString& iface, const QString& prop) {
        auto m = QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", path,
                                                "org.freedesktop.DBus.Properties", "Get");
        m << iface << prop;
        auto r = bus.call(m);
        return r.arguments().isEmpty() ? QVariant()
                                       : r.arguments().first().value<QDBusVariant>().variant();
    };
    // An array of object paths arrives as a QDBusArgument still to be decoded, and the stream
    // operator fills the list from it.
    QList<QDBusObjectPath> paths;
    get("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "ActiveConnections")
            .value<QDBusArgument>() >>
        paths;
    std::set<std::string> ids;
    for (const auto& p : paths) {
        const QString iface = "org.freedesktop.NetworkManager.Connection.Active";
        const QString type = get(p.path(), iface, "Type").toString();
        // The network card's own connection is active too and must not be counted among the VPNs.
        if (type == "vpn" || type == "wireguard")
            ids.insert(get(p.path(), iface, "Id").toString().toStdString());
    }
    return ids;
}

// Starts each test with no connection up and the VPN server running, so a test may stop the server
// or leave a connection up without disturbing the next. Outside the "running" world every test of
// the fixture is skipped.
class NmLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (env("VT_NM_LAB") != "running")
            GTEST_SKIP() << "needs the NetworkManager lab: run tests/platform/linux/nm_lab.sh";
        ASSERT_TRUE(ctl({"down-all"}));
        ASSERT_TRUE(ctl({"server-start"}));
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, so the world is tested again before the script
        // is called.
        if (env("VT_NM_LAB") == "running") ctl({"down-all"});
    }
    // Dials, checks the report and returns the handle, or 0 when no report came. A failed check
    // does not stop the test, so callers assert that the handle is not 0 before they use it.
    std::uint32_t dialOk(const std::string& name) {
        auto d = dialAndWait(loop, ras, name);
        if (!d) {
            ADD_FAILURE() << "no report of the dial of " << name;
            return 0;
        }
        EXPECT_EQ(d->outcome.returnCode, 0) << name;
        EXPECT_FALSE(d->outcome.failure.has_value());
        EXPECT_NE(d->outcome.handle, 0u);
        EXPECT_TRUE(d->onUserInterfaceThread);
        std::cout << "[ figure ] dial of \"" << name << "\": " << d->ms << " ms\n";
        return d->outcome.handle;
    }

    // Declared before ras, which is built on it: members are destroyed in reverse order, so the
    // loop outlives the service.
    QtTestLoop loop;
    NmRemoteAccess ras{loop};
    const std::string entry = env("VT_NM_ENTRY");
};

}  // namespace

TEST_F(NmLab, PhoneBookHoldsTheVpnAndWireGuardEntriesOnly) {
    const auto names = ras.entries();
    const std::set<std::string> got(names.begin(), names.end());
    EXPECT_EQ(
        got, (std::set<std::string>{entry, env("VT_NM_ODD"), env("VT_NM_DECOY"), env("VT_NM_WG")}));
    // The set above would hide an entry listed twice; the count does not.
    EXPECT_EQ(names.size(), 4u);
}

// Follows one handle through its life: listed and connected, the same on a second listing, then
// gone. After that a further hang-up has to report an error.
TEST_F(NmLab, DialConnectsHangUpTakesItDown) {
    EXPECT_TRUE(ras.activeConnections().empty());
    const auto h = dialOk(entry);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ras.activeConnections(), std::vector<std::uint32_t>{h});
    EXPECT_EQ(ras.connectState(h), platform::kRasConnected);
    EXPECT_EQ(ras.activeConnections(), std::vector<std::uint32_t>{h}) << "the handle is stable";
    EXPECT_EQ(ras.hangUp(h), 0);
    // A result of 0 from hangUp does not mean that the tunnel is already down, so the state is
    // polled for up to 10 seconds.
    EXPECT_TRUE(waitFor(
        loop, [&] { return ras.connectState(h) == 0; }, 10000));
    EXPECT_TRUE(ras.activeConnections().empty());
    EXPECT_NE(ras.hangUp(h), 0) << "nothing left to hang up";
}

TEST_F(NmLab, TheDialledVpnsIpConfigurationNamesItsTunnelNotTheCardItRunsOver) {
    const auto h = dialOk(entry);
    ASSERT_NE(h, 0u);
    const auto config = ras.ipConfig(h);
    ASSERT_TRUE(config.has_value());
    // tun0, or tun1 while the tunnel of an earlier test is still going away
    EXPECT_EQ(config->device.rfind("tun", 0), 0u) << config->device;
    // Stops the test when the list is empty, since front() below needs an element.
    ASSERT_EQ(config->addresses.size(), 1u);
    const auto& address = config->addresses.front();
    // The server hands out addresses of 10.8.0.0/24 and keeps 10.8.0.1 for itself.
    EXPECT_EQ(address.address >> 8, 0x0A0800u);
    EXPECT_NE(address.address, 0x0A080001u);
    EXPECT_EQ(address.prefix, 24);
    EXPECT_EQ(address.peer, 0u);
    EXPECT_EQ(config->gateway, 0u) << "NetworkManager's OpenVPN names no gateway";
    EXPECT_EQ(config->dns, std::vector<platform::Ipv4>{0x0A080001}) << "as the server pushes it";
    // The kernel agrees: the address stands on that very device.
    bool seen = false;
    for (const auto& row : linuxos::LinuxAddressTables().addresses()) {
        if (row.address != address.address) continue;
        seen = true;
        EXPECT_EQ(row.interfaceName, config->device);
    }
    // Without this the loop would pass when the kernel's table did not hold the address at all.
    EXPECT_TRUE(seen);

    EXPECT_FALSE(ras.ipConfig(0x7777).has_value()) << "no such handle";
    ASSERT_EQ(ras.hangUp(h), 0);
    EXPECT_TRUE(waitFor(
        loop, [&] { return !ras.ipConfig(h).has_value(); }, 10000))
        << "a connection that is gone has no configuration";
}

TEST_F(NmLab, NameWithQuotesSemicolonsAndAccentsDialsExactlyThatEntry) {
    const std::string odd = env("VT_NM_ODD");
    // Makes sure that the lab really supplied a name with a semicolon; with a plain name the test
    // would show nothing about quoting.
    ASSERT_NE(odd.find(';'), std::string::npos);
    const auto h = dialOk(odd);
    // Read over D-Bus by the test itself, not through ras, so it shows independently that this
    // entry and no other came up.
    EXPECT_EQ(activeIds(), std::set<std::string>{odd});
    EXPECT_EQ(ras.connectState(h), platform::kRasConnected);
}

TEST_F(NmLab, ConnectionBroughtUpOutsideIsListedAndCanBeHungUp) {
    ASSERT_TRUE(ctl({"up", QString::fromStdString(entry)}));
    // This connection was never dialled through ras, so its handle can come only from the listing,
    // and it must serve for the state and the hang-up like any other.
    const auto handles = ras.activeConnections();
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(ras.connectState(handles[0]), platform::kRasConnected);
    EXPECT_EQ(ras.hangUp(handles[0]), 0);
    EXPECT_TRUE(waitFor(
        loop, [&] { return ras.activeConnections().empty(); }, 10000));
}

TEST_F(NmLab, TwoConnectionsUpAreBothListed) {
    ASSERT_TRUE(ctl({"up", QString::fromStdString(entry)}));
    ASSERT_TRUE(ctl({"up", QString::fromStdString(env("VT_NM_DECOY"))}));
    EXPECT_EQ(ras.activeConnections().size(), 2u);
}

TEST_F(NmLab, StateTurnsZeroOnceTheServerIsGone) {
    const auto h = dialOk(entry);
    ASSERT_NE(h, 0u);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(ctl({"server-stop"}));
    // The VPN client has to notice by itself that its server is gone, which takes time; hence the
    // 30 seconds.
    EXPECT_TRUE(waitFor(
        loop, [&] { return ras.connectState(h) == 0; }, 30000));
    std::cout << "[ figure ] state 0 " << clock.elapsed() << " ms after the server stopped\n";
    EXPECT_TRUE(ras.activeConnections().empty());
}

// Checks two things at once: the dial reports an ordinary failure, and meanwhile the
// user-interface thread can go on reading connections and states.
TEST_F(NmLab, DialWhileTheServerIsDownFailsAndNeverBlocksTheLoop) {
    ASSERT_TRUE(ctl({"server-stop"}));
    // The program's timers read the connections while the dial runs.
    std::size_t listedDuring = 0;
    std::set<std::uint32_t> statesDuring;
    // The last argument is called while the dial runs. It keeps the largest number of connections
    // listed at once and every state seen, because a single look could miss the attempt.
    auto d = dialAndWait(loop, ras, entry, 60000, [&] {
        const auto handles = ras.activeConnections();
        listedDuring = std::max(listedDuring, handles.size());
        for (auto h : handles) statesDuring.insert(ras.connectState(h));
    });
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(listedDuring, 1u) << "a connection being dialled is listed";
    EXPECT_EQ(statesDuring.count(platform::kRasConnected), 0u);
    EXPECT_NE(d->outcome.returnCode, 0);
    EXPECT_FALSE(d->outcome.failure.has_value()) << "a failed dial, not a broken worker";
    EXPECT_TRUE(d->onUserInterfaceThread);
    // Asks for a quarter of one tick every 10 ms, which leaves room for a busy machine: a dial of
    // 4000 ms needs more than 100 ticks. A loop blocked for the whole dial would fall far short.
    EXPECT_GT(d->ticks, d->ms / 10 / 4) << "timers kept ticking during " << d->ms << " ms";
    std::cout << "[ figure ] failed dial (server down): " << d->ms << " ms, code "
              << d->outcome.returnCode << "\n";
}

// An entry must match a phone-book name exactly. "lan" is not in the phone book, and a real name
// with a semicolon added is a different name.
TEST_F(NmLab, UnknownEntriesAndHandlesFailCleanly) {
    for (const std::string& name :
         std::vector<std::string>{"no such entry", "lan", env("VT_NM_DECOY") + ";"}) {
        auto d = dialAndWait(loop, ras, name);
        ASSERT_TRUE(d.has_value()) << name;
        EXPECT_EQ(d->outcome.returnCode, linuxos::kNmNoSuchEntry) << name;
        EXPECT_EQ(d->outcome.handle, 0u);
    }
    // Checks on the bus that none of the failed dials brought up some other connection.
    EXPECT_TRUE(activeIds().empty());
    EXPECT_EQ(ras.connectState(0), 0u);
    EXPECT_EQ(ras.connectState(0x7777), 0u);
    EXPECT_EQ(ras.hangUp(0), linuxos::kNmNoSuchConnection);
}

// Stands outside the NmLab fixture, so no down-all is run around it. It makes NetworkManager quit
// in the middle of a dial and expects a distinct code instead of an endless wait.
TEST(NmVanishing, NetworkManagerLeavingDuringADialEndsItWithAFailure) {
    if (env("VT_NM_LAB") != "running")
        GTEST_SKIP() << "needs the NetworkManager lab: run tests/platform/linux/nm_lab.sh";
    QtTestLoop loop;
    NmRemoteAccess ras{loop};
    // With the server down the dial stays in activation for seconds.
    ASSERT_TRUE(ctl({"server-stop"}));
    // Fires from the event loop that dialAndWait runs, so it must be set before the dial. At 300
    // ms the dial is under way but cannot have succeeded, as the server is down.
    QTimer::singleShot(300, [] { ctl({"nm-kill"}); });
    auto d = dialAndWait(loop, ras, env("VT_NM_ENTRY"), 30000);
    ASSERT_TRUE(d.has_value()) << "the wait must end";
    EXPECT_EQ(d->outcome.returnCode, linuxos::kNmVanished);
    std::cout << "[ figure ] dial ended " << d->ms << " ms after it began, NetworkManager "
              << "told to quit at 300 ms, code " << d->outcome.returnCode << "\n";
    // The same service object is asked again after the loss and must give empty lists, not an
    // error or a hang.
    EXPECT_TRUE(ras.entries().empty());
    EXPECT_TRUE(ras.activeConnections().empty());
}

// Without a NetworkManager that answers: an empty phone book, no connection, a failing dial, and
// every call bounded.
TEST(NmAbsent, EmptyPhoneBookNoConnectionAndAFailingDialWithoutHanging) {
    const std::string world = env("VT_NM_LAB");
    if (world != "absent" && world != "frozen")
        GTEST_SKIP() << "needs the NetworkManager lab: run tests/platform/linux/nm_lab.sh";
    const bool frozen = world == "frozen";
    // A frozen NetworkManager costs each call its time-out; an absent one nothing.
    const int bound = frozen ? linuxos::kNmCallTimeoutMs + 1500 : 1000;
    QtTestLoop loop;
    NmRemoteAccess ras{loop};
    QElapsedTimer clock;
    // Counts timer ticks from here on, to show that waiting for a reply does not stop the event
    // loop.
    Ticker ticker;

    clock.start();
    EXPECT_TRUE(ras.entries().empty());
    EXPECT_LT(clock.elapsed(), bound);
    if (frozen) {
        // Checked only in the frozen world, where the call lasts a whole time-out; an absent
        // service leaves too little time to count ticks.
        EXPECT_GT(ticker.ticks, linuxos::kNmCallTimeoutMs / 10 / 4) << "the loop ran";
    }

    // Restarted so that this call is held to the limit by itself, not together with the one
    // before.
    clock.restart();
    EXPECT_TRUE(ras.activeConnections().empty());
    EXPECT_LT(clock.elapsed(), bound);
    EXPECT_EQ(ras.connectState(1), 0u);
    EXPECT_NE(ras.hangUp(1), 0);

    auto d = dialAndWait(loop, ras, env("VT_NM_ENTRY"), 30000);
    ASSERT_TRUE(d.has_value());
    EXPECT_NE(d->outcome.returnCode, 0);
    EXPECT_EQ(d->outcome.handle, 0u);
    EXPECT_TRUE(d->onUserInterfaceThread);
    // The dial gets the same limit as one call, so against a frozen NetworkManager it has to give
    // up after its first unanswered call.
    EXPECT_LT(d->ms, bound);
    std::cout << "[ figure ] " << world << ": failed dial in " << d->ms << " ms\n";
}

// The Qt application exists before the first test and outlives the last one, since D-Bus and
// timers depend on it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
