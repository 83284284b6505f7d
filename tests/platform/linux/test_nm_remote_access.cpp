// NmRemoteAccess against the stand-in NetworkManager on a private bus: the phone book, dials and
// how they end, states, hang-ups, the dialled connection's IPv4 configuration and the servers'
// addresses, without root and without the computer's own NetworkManager.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <iostream>
#include <memory>

#include "platform/linux/NmRemoteAccess.h"
#include "tests/platform/linux/DialWait.h"
#include "tests/platform/linux/NmStandIn.h"

using namespace vt;
using linuxos::NmRemoteAccess;
using platform::kRasConnected;
using testkit::dialAndWait;
using testkit::NmStandIn;
using testkit::PrivateBus;
using testkit::QtTestLoop;
using testkit::Ticker;
using testkit::waitFor;

namespace {

// Started by the first caller and shared by the tests of this program until it exits. Its address
// is empty when no daemon could be started, which is what SetUp() looks at.
PrivateBus& privateBus() {
    static PrivateBus bus;
    return bus;
}

// The computer's card and its connection, up from the start: what a VPN goes out over.
const std::string kLan = R"({"id": "lan", "type": "802-3-ethernet", "interface": "eth0",
    "active": true, "states": "2",
    "ip4": {"addresses": [{"address": "10.77.0.2", "prefix": 24}], "gateway": "10.77.0.1"}})";

// The lab's OpenVPN connection; `more` adds keys ("states", "activation", "tunnel" ...).
std::string vpn(const std::string& more = "", const std::string& id = "labvpn",
                const std::string& tunnel = "tun0") {
    return R"({"id": ")" + id + R"(", "type": "vpn", "interface": ")" + tunnel + R"(",
        "remote": "10.78.0.2:1194:udp, [fd00:78::2]:1194 10.78.0.2",
        "ip4": {"addresses": [{"address": "10.8.0.2", "prefix": 24}], "dns": ["10.8.0.1"]})" +
           (more.empty() ? "" : ", " + more) + "}";
}

// A WireGuard connection, its device its own; it names its name servers the way NetworkManager
// did before 1.14.
std::string wireGuard(const std::string& more = "") {
    // Starts out with "states": "2", so an activation is complete at once. The peer, the gateway
    // and the name server are the same address, unlike the OpenVPN connection, which has neither
    // peer nor gateway.
    return R"({"id": "wg lab", "type": "wireguard", "interface": "wg0",
        "endpoint": "192.0.2.7:51820", "states": "2",
        "ip4": {"addresses": [{"address": "10.64.0.2", "prefix": 32, "peer": "10.64.0.1"}],
                "gateway": "10.64.0.1", "dns": ["10.64.0.1"], "legacyDns": true})" +
           (more.empty() ? "" : ", " + more) + "}";
}

std::string world(const std::vector<std::string>& connections) {
    std::string list;
    for (const auto& c : connections) list += (list.empty() ? "" : ", ") + c;
    return R"({"connections": [)" + list + "]}";
}

// The stand-in serving one world, and the service under test talking to it.
struct Nm {
    explicit Nm(const std::string& world) : standIn(privateBus().address, world) {
        // Qt hands back the existing connection when a name is already in use, so every Nm needs a
        // name of its own: "nm-test-1", "nm-test-2" and so on.
        static int count = 0;
        name = QStringLiteral("nm-test-%1").arg(++count);
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(privateBus().address), name));
        ras = std::make_unique<NmRemoteAccess>(loop, *bus);
    }
    ~Nm() {
        ras.reset();
        bus.reset();
        QDBusConnection::disconnectFromBus(name);
    }
    // Returns 0 when no report came, after noting the failure. A failure here does not stop the
    // calling test, so callers check the handle with ASSERT_NE before they use it.
    std::uint32_t dialOk(const std::string& entry) {
        const auto d = dialAndWait(loop, *ras, entry, 10000);
        if (!d) {
            ADD_FAILURE() << "no report of the dial of " << entry;
            return 0;
        }
        EXPECT_EQ(d->outcome.returnCode, 0) << entry;
        EXPECT_NE(d->outcome.handle, 0u) << entry;
        return d->outcome.handle;
    }
    // A property of the VPN's active connection, read from the stand-in directly.
    QVariant vpnProperty(const QString& property) {
        auto get = [&](const QString& path, const QString& iface, const QString& prop) {
            auto m = QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", path,
                                                    "org.freedesktop.DBus.Properties", "Get");
            m << iface << prop;
            const auto r = bus->call(m);
            return r.arguments().isEmpty() ? QVariant()
                                           : r.arguments().first().value<QDBusVariant>().variant();
        };
        const QString active = "org.freedesktop.NetworkManager.Connection.Active";
        QList<QDBusObjectPath> paths;
        get("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
            "ActiveConnections")
                .value<QDBusArgument>() >>
            paths;
        // Takes the first active connection that calls itself a VPN, so it suits tests with a
        // single VPN up. Without one the result is an invalid QVariant.
        for (const auto& p : paths)
            if (get(p.path(), active, "Vpn").toBool()) return get(p.path(), active, property);
        return {};
    }

    NmStandIn standIn;
    QString name;
    QtTestLoop loop;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<NmRemoteAccess> ras;
};

platform::Ipv4 ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    // Each byte is widened before its shift; as a plain int, a first byte of 128 or more shifted
    // by 24 would run into the sign bit. ip(10, 8, 0, 1) gives 0x0A080001, the first byte highest.
    return platform::Ipv4(a) << 24 | platform::Ipv4(b) << 16 | platform::Ipv4(c) << 8 | d;
}

class NmRemoteAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt's application object has to exist before anything touches D-Bus, so it comes ahead of
        // the bus. A skip in SetUp() keeps the test's body from running.
        testkit::qtApp();
        if (privateBus().address.empty())
            GTEST_SKIP() << "needs /usr/bin/dbus-daemon for a private bus";
    }
};

}  // namespace

TEST_F(NmRemoteAccessTest, PhoneBookListsTheVpnAndWireGuardConnectionsOnly) {
    const std::string odd = "Büro VPN; 'x' $(true) & é";
    // Five connections are listed and three are expected: the card is no VPN, and the last one's
    // settings can no longer be read. The odd name must come through byte for byte, UTF-8 and
    // shell characters included.
    Nm nm(world({kLan, vpn(), vpn("", odd), wireGuard(),
                 vpn(R"("settings": "gone")", "removed since the listing")}));
    ASSERT_TRUE(nm.standIn.ready());
    EXPECT_EQ(nm.ras->entries(), (std::vector<std::string>{"labvpn", odd, "wg lab"}));
}

TEST_F(NmRemoteAccessTest, AnEntryKnownByItsUuidIsDialledWhateverElseBearsItsName) {
    // Another connection of the same name, listed first: the first match of a name.
    Nm nm(world({kLan, vpn(R"("uuid": "theirs")", "labvpn", "tun9"), vpn(R"("uuid": "ours")")}));
    ASSERT_TRUE(nm.standIn.ready());
    // Both entries appear although their names are equal; the uuid is what tells them apart.
    EXPECT_EQ(nm.ras->phoneBook(),
              (std::vector<platform::PhoneEntry>{{"labvpn", "theirs"}, {"labvpn", "ours"}}));
    std::optional<platform::DialOutcome> got;
    // The two connections have different tunnels, tun9 and tun0, so the device read after the dial
    // shows which one was really activated.
    nm.ras->dialEntry({"labvpn", "ours"}, "", [&](platform::DialOutcome o) { got = o; });
    ASSERT_TRUE(waitFor(
        nm.loop, [&] { return got.has_value(); }, 10000));
    ASSERT_EQ(got->returnCode, 0);
    const auto config = nm.ras->ipConfig(got->handle);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->device, "tun0") << "ours, not the one of the same name listed before it";
}

// The connection found for a UUID is dialled again without a search, until that fails: a
// restarted NetworkManager that lists its connections in another order is searched again, and
// the connection of the same path there, another one, is not what gets dialled.
TEST_F(NmRemoteAccessTest, AnEntryKnownByItsUuidIsFoundAgainInARestartedNetworkManager) {
    Nm nm(world({kLan, vpn(R"("uuid": "ours", "states": "2")")}));
    ASSERT_TRUE(nm.standIn.ready());
    // Dials and waits up to ten seconds for the report. The result is empty when none came, which
    // the callers turn into a fatal failure before reading it.
    auto dial = [&] {
        std::optional<platform::DialOutcome> got;
        nm.ras->dialEntry({"labvpn", "ours"}, "", [&](platform::DialOutcome o) { got = o; });
        EXPECT_TRUE(waitFor(
            nm.loop, [&] { return got.has_value(); }, 10000));
        return got;
    };
    // The first round has to search for the uuid, the second can use the path remembered from it.
    // Hanging up in between makes the second a real activation and not a look at a connection
    // already up.
    for (int i = 0; i < 2; ++i) {
        const auto got = dial();
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->returnCode, 0);
        EXPECT_EQ(nm.ras->hangUp(got->handle), 0);
    }
    nm.standIn.end();
    NmStandIn again(privateBus().address,
                    world({kLan, vpn(R"("uuid": "theirs", "states": "2")", "labvpn", "tun9"),
                           vpn(R"("uuid": "ours", "states": "2")")}));
    ASSERT_TRUE(again.ready());
    const auto got = dial();
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->returnCode, 0);
    const auto config = nm.ras->ipConfig(got->handle);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->device, "tun0") << "ours, not the connection now at its old path";
}

TEST_F(NmRemoteAccessTest, DialEndsAsNetworkManagerSays) {
    // A "states" script lists NetworkManager's state numbers, each with the milliseconds it lasts:
    // "1:60 4:50 gone" is activating for 60 ms, deactivated for 50 ms, then removed from the bus.
    // 2 is activated and, with no time after it, stays.
    struct Case {
        const char* what;
        std::string connection;
        std::string entry;
        std::int32_t returnCode;
    } cases[] = {
        {"activated after a while", vpn(R"("states": "1:300 2")"), "labvpn", 0},
        {"activated at once", vpn(R"("states": "2")"), "labvpn", 0},
        {"a WireGuard connection", wireGuard(), "wg lab", 0},
        {"refused", vpn(R"("activation": "refuse")"), "labvpn", linuxos::kNmRefused},
        {"deactivated while activating", vpn(R"("states": "1:60 4:50 gone")"), "labvpn",
         linuxos::kNmActivationFailed},
        {"taken away while activating", vpn(R"("states": "1:60 gone")"), "labvpn",
         linuxos::kNmActivationFailed},
        {"no such entry", vpn(), "no such entry", linuxos::kNmNoSuchEntry},
        {"only the start of a name", vpn(), "labvp", linuxos::kNmNoSuchEntry},
        {"not a VPN", vpn(), "lan", linuxos::kNmNoSuchEntry},
        {"removed since the listing", vpn(R"("settings": "gone")"), "labvpn",
         linuxos::kNmNoSuchEntry},
    };
    for (const auto& c : cases) {
        Nm nm(world({kLan, c.connection}));
        ASSERT_TRUE(nm.standIn.ready()) << c.what;
        const auto d = dialAndWait(nm.loop, *nm.ras, c.entry, 10000);
        ASSERT_TRUE(d.has_value()) << c.what;
        EXPECT_EQ(d->outcome.returnCode, c.returnCode) << c.what;
        EXPECT_FALSE(d->outcome.failure.has_value()) << c.what << ": a dial's answer, not a fault";
        EXPECT_TRUE(d->onUserInterfaceThread) << c.what;
        // Every failure here carries handle 0, since nothing is left for the caller to hang up. A
        // dial given up midway differs, as a later test shows.
        if (c.returnCode != 0) {
            EXPECT_EQ(d->outcome.handle, 0u) << c.what;
            continue;
        }
        ASSERT_NE(d->outcome.handle, 0u) << c.what;
        // The card's connection is active too, but only the VPN may get a handle.
        EXPECT_EQ(nm.ras->activeConnections(), std::vector<std::uint32_t>{d->outcome.handle})
            << c.what;
        EXPECT_EQ(nm.ras->connectState(d->outcome.handle), kRasConnected) << c.what;
        // Asks for a quarter of one tick per 10 ms, which leaves room for a busy computer: a dial
        // of 300 ms needs 7 ticks. A dial that blocked the user-interface thread would give next
        // to none.
        EXPECT_GE(d->ticks, d->ms / 10 / 4) << c.what << ": the loop ran during the dial";
    }
}

TEST_F(NmRemoteAccessTest, TheDialledConnectionsIpConfigNamesItsOwnDevice) {
    // A gateway or peer of 0 means that the configuration names none. In the last case the tunnel
    // has no interface, so the device is empty while the addresses and name server still come from
    // the connection itself.
    struct Case {
        const char* what;
        std::string connection;
        std::string entry;
        std::string device;
        platform::ConnectionAddress address;
        platform::Ipv4 gateway;
        platform::Ipv4 dns;
    } cases[] = {
        {"the tunnel holds the VPN's configuration",
         vpn(R"("states": "2")"),
         "labvpn",
         "tun0",
         {ip(10, 8, 0, 2), 24, 0},
         0,
         ip(10, 8, 0, 1)},
        {"the tunnel holds a copy of it",
         vpn(R"("states": "2", "tunnel": "copy")"),
         "labvpn",
         "tun0",
         {ip(10, 8, 0, 2), 24, 0},
         0,
         ip(10, 8, 0, 1)},
        {"a WireGuard device of its own",
         wireGuard(),
         "wg lab",
         "wg0",
         {ip(10, 64, 0, 2), 32, ip(10, 64, 0, 1)},
         ip(10, 64, 0, 1),
         ip(10, 64, 0, 1)},
        {"no device holds it",
         vpn(R"("states": "2")", "labvpn", ""),
         "labvpn",
         "",
         {ip(10, 8, 0, 2), 24, 0},
         0,
         ip(10, 8, 0, 1)},
    };
    for (const auto& c : cases) {
        Nm nm(world({kLan, c.connection}));
        ASSERT_TRUE(nm.standIn.ready()) << c.what;
        const auto h = nm.dialOk(c.entry);
        ASSERT_NE(h, 0u) << c.what;
        const auto config = nm.ras->ipConfig(h);
        ASSERT_TRUE(config.has_value()) << c.what;
        EXPECT_EQ(config->device, c.device) << c.what;
        // Fatal on purpose: the lines below index the first address.
        ASSERT_EQ(config->addresses.size(), 1u) << c.what;
        EXPECT_EQ(config->addresses[0].address, c.address.address) << c.what;
        EXPECT_EQ(config->addresses[0].prefix, c.address.prefix) << c.what;
        EXPECT_EQ(config->addresses[0].peer, c.address.peer) << c.what;
        EXPECT_EQ(config->gateway, c.gateway) << c.what;
        EXPECT_EQ(config->dns, std::vector<platform::Ipv4>{c.dns}) << c.what;
    }
    Nm nm(world({kLan, vpn()}));
    // Nothing has been dialled in this world, so no handle has been given out and any number must
    // yield an empty result instead of another connection's configuration.
    EXPECT_FALSE(nm.ras->ipConfig(0x7777).has_value()) << "no such handle";
}

TEST_F(NmRemoteAccessTest, HangUpTakesTheConnectionDownOnce) {
    Nm nm(world({kLan, vpn()}));
    ASSERT_TRUE(nm.standIn.ready());
    const auto h = nm.dialOk("labvpn");
    ASSERT_NE(h, 0u);
    // The first call takes the connection down. The second still gets as far as NetworkManager,
    // which says it is not active; the last ones are answered without a known handle. All but the
    // first give the same code, so a caller may hang up twice without harm.
    EXPECT_EQ(nm.ras->hangUp(h), 0);
    EXPECT_EQ(nm.ras->hangUp(h), linuxos::kNmNoSuchConnection) << "NetworkManager: not active";
    EXPECT_EQ(nm.ras->connectState(h), 0u);
    EXPECT_FALSE(nm.ras->ipConfig(h).has_value());
    EXPECT_TRUE(nm.ras->activeConnections().empty());
    EXPECT_EQ(nm.ras->hangUp(h), linuxos::kNmNoSuchConnection) << "the handle is forgotten";
    // 0 is what a failed dial reports as its handle, so passing it on must be answered like any
    // unknown handle.
    EXPECT_EQ(nm.ras->hangUp(0), linuxos::kNmNoSuchConnection);
}

TEST_F(NmRemoteAccessTest, ConnectionsUpOutsideAreListedWithTheirStates) {
    auto up = [](const std::string& states, const std::string& id, const std::string& tunnel) {
        return vpn(R"("active": true, "states": ")" + states + R"(")", id, tunnel);
    };
    // The last one drops on its own after a while, as when its server goes away.
    Nm nm(world({kLan, up("1", "activating", "tun1"), wireGuard(R"("active": true)"),
                 up("3", "deactivating", "tun2"), up("2:1000 4:400 gone", "dropping", "tun3")}));
    ASSERT_TRUE(nm.standIn.ready());
    const auto handles = nm.ras->activeConnections();
    // Handles come in the order of the listing with the card left out, so 0 to 3 stand for
    // activating, WireGuard, deactivating and dropping. Fatal, as they are indexed from here on.
    ASSERT_EQ(handles.size(), 4u) << "the lan is no VPN";
    EXPECT_EQ(nm.ras->activeConnections(), handles) << "the handles are stable";
    EXPECT_EQ(nm.ras->connectState(handles[0]), 1u);
    EXPECT_EQ(nm.ras->connectState(handles[1]), kRasConnected);
    EXPECT_EQ(nm.ras->connectState(handles[2]), 3u);
    // Must be read within the first second, before the script moves from 2 to 4.
    EXPECT_EQ(nm.ras->connectState(handles[3]), kRasConnected);
    EXPECT_FALSE(nm.ras->ipConfig(handles[0]).has_value()) << "no configuration while activating";
    EXPECT_TRUE(nm.ras->ipConfig(handles[1]).has_value());

    // State 4 lasts 400 ms, so the wait has to look more often than that to see it. After "gone"
    // the state reads 0, the answer for a handle that no longer stands for a connection.
    EXPECT_TRUE(waitFor(
        nm.loop, [&] { return nm.ras->connectState(handles[3]) == 4; }, 5000));
    EXPECT_TRUE(waitFor(
        nm.loop, [&] { return nm.ras->connectState(handles[3]) == 0; }, 5000));
    // The three others keep the handles they had: one that drops must not renumber those a caller
    // still holds.
    EXPECT_EQ(nm.ras->activeConnections(),
              (std::vector<std::uint32_t>{handles[0], handles[1], handles[2]}));
    EXPECT_EQ(nm.ras->hangUp(handles[3]), linuxos::kNmNoSuchConnection) << "its handle is gone";
}

TEST_F(NmRemoteAccessTest, DialOnADeviceGoesOutOverThatDevicesConnection) {
    // A second active card beside the first. Listed second, it becomes device 1, counted from 0,
    // and active connection 2, counted from 1, which is where the paths expected below come from.
    const std::string second = R"({"id": "second card", "type": "802-3-ethernet",
        "interface": "eth1", "active": true, "states": "2"})";
    struct Case {
        const char* what;
        std::string base;  // "" = the program's dial
        std::int32_t returnCode;
        const char* overDevice;  // the VPN's device, as NetworkManager sees it
        // The base, named by its active connection; "/" lets NetworkManager choose.
        const char* specific;
    } cases[] = {
        {"over the second card", "eth1", 0, "/org/freedesktop/NetworkManager/Devices/1",
         "/org/freedesktop/NetworkManager/ActiveConnection/2"},
        {"over the first card", "eth0", 0, "/org/freedesktop/NetworkManager/Devices/0",
         "/org/freedesktop/NetworkManager/ActiveConnection/1"},
        {"wherever NetworkManager chooses", "", 0, "/org/freedesktop/NetworkManager/Devices/0",
         "/"},
        {"over a card that is not there", "eth7", linuxos::kNmRefused, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Nm nm(world({kLan, second, vpn()}));
        ASSERT_TRUE(nm.standIn.ready()) << c.what;
        const auto d = dialAndWait(nm.loop, *nm.ras, "labvpn", 10000, {}, c.base);
        ASSERT_TRUE(d.has_value()) << c.what;
        EXPECT_EQ(d->outcome.returnCode, c.returnCode) << c.what;
        // No expected device marks the case that must fail. Nothing was activated there, so there
        // is no VPN whose properties could be read.
        if (!c.overDevice) {
            EXPECT_EQ(d->outcome.handle, 0u) << c.what;
            continue;
        }
        QList<QDBusObjectPath> devices;
        nm.vpnProperty("Devices").value<QDBusArgument>() >> devices;
        ASSERT_EQ(devices.size(), 1) << c.what;
        EXPECT_EQ(devices[0].path(), c.overDevice) << c.what;
        EXPECT_EQ(nm.vpnProperty("SpecificObject").value<QDBusObjectPath>().path(), c.specific)
            << c.what;
    }
}

TEST_F(NmRemoteAccessTest, ServerAddressesComeFromTheConnectionsSettings) {
    Nm nm(world({kLan, vpn(), wireGuard()}));
    ASSERT_TRUE(nm.standIn.ready());
    EXPECT_EQ(nm.ras->serverAddresses("labvpn"),
              (std::vector<std::string>{"10.78.0.2", "fd00:78::2"}));
    EXPECT_EQ(nm.ras->serverAddresses("wg lab"), std::vector<std::string>{"192.0.2.7"});
    // The card's connection exists but is no VPN; it gives the same empty list as a name that is
    // not there.
    EXPECT_TRUE(nm.ras->serverAddresses("lan").empty());
    EXPECT_TRUE(nm.ras->serverAddresses("no such entry").empty());
}

// What the settings say of each tunnel: WireGuard and a static key are up before their server
// answered, and WireGuard names where its far end may answer.
TEST_F(NmRemoteAccessTest, TheTunnelsTraitsComeFromTheConnectionsSettings) {
    Nm nm(world({kLan, vpn(), vpn(R"("kind": "static-key")", "static"),
                 wireGuard(R"("allowed": ["0.0.0.0/0", "10.64.0.1/32", "::/0"])")}));
    ASSERT_TRUE(nm.standIn.ready());
    // An empty uuid leaves the name to identify the entry.
    EXPECT_FALSE(nm.ras->tunnelTraits({"labvpn", ""}).upWithoutServer);
    EXPECT_TRUE(nm.ras->tunnelTraits({"static", ""}).upWithoutServer);
    const auto wg = nm.ras->tunnelTraits({"wg lab", ""});
    EXPECT_TRUE(wg.upWithoutServer);
    EXPECT_EQ(wg.hosts, std::vector<platform::Ipv4>{0x0A400001});
    EXPECT_EQ(wg.dns, std::vector<platform::Ipv4>{0x0A400001});
    // An unknown entry gives the defaults, so a caller cannot tell it from a tunnel with no
    // special traits.
    EXPECT_EQ(nm.ras->tunnelTraits({"no such entry", ""}), platform::TunnelTraits{});
}

// A NetworkManager that never answers costs each call its time-out and no more; one that is not
// there, or no bus at all, costs nothing. The loop runs meanwhile and the dial still reports.
TEST_F(NmRemoteAccessTest, WithoutAnAnswerEveryCallEndsWithinItsTimeOut) {
    testkit::TempFolder nowhere;
    // One call's time-out and a margin of 1.5 s: two time-outs in a row would go over it unless a
    // time-out is shorter than the margin.
    const int mute = linuxos::kNmCallTimeoutMs + 1500;
    struct Case {
        const char* what;
        std::optional<std::string> world;  // nothing: no NetworkManager on the bus
        std::string address;
        int boundMs;
    } cases[] = {
        {"a NetworkManager that never answers", "mute", privateBus().address, mute},
        {"no NetworkManager on the bus", std::nullopt, privateBus().address, 1000},
        {"no bus", std::nullopt, "unix:path=" + nowhere.file("no-bus"), 1000},
    };
    for (const auto& c : cases) {
        std::unique_ptr<NmStandIn> standIn;
        if (c.world) {
            standIn = std::make_unique<NmStandIn>(c.address, *c.world);
            ASSERT_TRUE(standIn->ready()) << c.what;
        }
        // The same name serves all three cases, so it has to be released at the end of each;
        // otherwise Qt would hand the next case the old connection and ignore its address.
        const QString name = QStringLiteral("nm-silent");
        {
            // The inner block ends the service and its loop before the bus connection is dropped
            // below.
            QtTestLoop loop;
            NmRemoteAccess ras(
                loop, QDBusConnection::connectToBus(QString::fromStdString(c.address), name));
            std::optional<platform::DialOutcome> dialled;
            QElapsedTimer clock;
            clock.start();
            // The dial's worker and the user-interface thread wait side by side.
            ras.dial("labvpn", [&](platform::DialOutcome o) { dialled = o; });
            Ticker ticker;
            EXPECT_TRUE(ras.entries().empty()) << c.what;
            const auto listed = clock.elapsed();
            EXPECT_LT(listed, c.boundMs) << c.what;
            // entries() waits on this very thread, so the ticks show that it keeps handling events
            // while it does.
            EXPECT_GE(ticker.ticks, listed / 10 / 4) << c.what << ": the loop ran";
            EXPECT_TRUE(waitFor(
                loop, [&] { return dialled.has_value(); }, c.boundMs))
                << c.what;
            if (dialled) {
                // The three causes share one code: the dial could not reach a NetworkManager that
                // answers.
                EXPECT_EQ(dialled->returnCode, linuxos::kNmUnreachable) << c.what;
                EXPECT_EQ(dialled->handle, 0u) << c.what;
            }
            std::cout << "[ figure ] " << c.what << ": phone book in " << listed
                      << " ms, dial reported after " << clock.elapsed() << " ms\n";
        }
        QDBusConnection::disconnectFromBus(name);
    }
}

TEST_F(NmRemoteAccessTest, AnActivationNeverAnsweredEndsTheDialAfterTheTimeOut) {
    Nm nm(world({kLan, vpn(R"("activation": "silent")")}));
    ASSERT_TRUE(nm.standIn.ready());
    const auto d = dialAndWait(nm.loop, *nm.ras, "labvpn", 10000);
    ASSERT_TRUE(d.has_value()) << "the wait must end";
    EXPECT_NE(d->outcome.returnCode, 0);
    EXPECT_EQ(d->outcome.handle, 0u);
    // The lower bound shows that the dial really waited; an early refusal would also give a code
    // other than 0 and no handle.
    EXPECT_GE(d->ms, linuxos::kNmCallTimeoutMs / 2) << "it waited for an answer";
    EXPECT_LT(d->ms, linuxos::kNmCallTimeoutMs + 1500);
    EXPECT_GT(d->ticks, d->ms / 10 / 4) << "the loop ran during the dial";
    std::cout << "[ figure ] unanswered activation: code " << d->outcome.returnCode << " after "
              << d->ms << " ms\n";
}

// The dial's end is seen when NetworkManager tells of it, not at the worker's next reading of the
// state, which comes only once a second; without a word the reading still ends the dial.
TEST_F(NmRemoteAccessTest, TheDialEndsWhenNetworkManagerTellsOfItsEnd) {
    // The scripts below spell this moment out as 1500 ms, which fits a reading every 1000 ms.
    // Whoever changes kNmDialPollMs has to change the scripts with it.
    const int at = linuxos::kNmDialPollMs * 3 / 2;  // halfway between two readings
    const int told = 150;
    struct Case {
        const char* what;
        std::string more;
        std::int32_t returnCode;
        int withinMs;  // after `at`
    } cases[] = {
        {"activated", R"("states": "1:1500 2")", 0, told},
        {"deactivated", R"("states": "1:1500 4:300 gone")", linuxos::kNmActivationFailed, told},
        {"activated, never told", R"("states": "1:1500 2", "quiet": true)", 0,
         linuxos::kNmDialPollMs},
    };
    for (const auto& c : cases) {
        Nm nm(world({kLan, vpn(c.more)}));
        ASSERT_TRUE(nm.standIn.ready()) << c.what;
        const auto d = dialAndWait(nm.loop, *nm.ras, "labvpn", 10000);
        ASSERT_TRUE(d.has_value()) << c.what;
        EXPECT_EQ(d->outcome.returnCode, c.returnCode) << c.what;
        // An end before this moment would mean that the dial took "activating" for a result.
        EXPECT_GE(d->ms, at) << c.what;
        EXPECT_LT(d->ms, at + c.withinMs) << c.what;
        std::cout << "[ figure ] " << c.what << " at " << at << " ms: reported after " << d->ms
                  << " ms\n";
    }
}

// A dial that would wait for good (a server that never answers) ends at once when it is given up
// or when the service goes, between two readings of its state.
TEST_F(NmRemoteAccessTest, APendingDialEndsAtOnceWhenGivenUpOrWhenTheServiceGoes) {
    // One and a half readings in: the first has passed and the next is half a period off, far more
    // than promptMs. An end within 150 ms thus cannot come from a reading that happened to be due.
    const int pendingMs = linuxos::kNmDialPollMs * 3 / 2;
    const int promptMs = 150;
    for (const bool cancel : {true, false}) {
        const char* what = cancel ? "given up" : "the service destroyed";
        Nm nm(world({kLan, vpn(R"("states": "1")")}));
        ASSERT_TRUE(nm.standIn.ready()) << what;
        std::optional<platform::DialOutcome> got;
        nm.ras->dial("labvpn", [&](platform::DialOutcome o) { got = o; });
        nm.loop.waitWithEvents(pendingMs);
        ASSERT_FALSE(got.has_value()) << what;
        QElapsedTimer clock;
        clock.start();
        if (cancel) {
            nm.ras->cancelDial();
            while (!got && clock.elapsed() < 5000) nm.loop.waitWithEvents(5);
            EXPECT_TRUE(got.has_value()) << what;
        } else {
            // The clock runs across the destructor, which has to stop the waiting dial itself
            // instead of sitting out its current wait.
            nm.ras.reset();
        }
        const auto ms = clock.elapsed();
        EXPECT_LT(ms, promptMs) << what;
        if (cancel && got) {
            // Unlike other failed dials this one returns a handle: NetworkManager already has the
            // connection and goes on activating it, so the caller must hang it up.
            EXPECT_EQ(got->returnCode, linuxos::kNmNoAnswer) << what;
            EXPECT_NE(got->handle, 0u) << what << ": the half-made connection, to release";
        }
        if (!cancel) {
            // Handles events for another 50 ms, so that a report already queued when the service
            // went would still arrive and be caught here.
            nm.loop.waitWithEvents(50);
            EXPECT_FALSE(got.has_value()) << what << ": no report after the service is gone";
        }
        std::cout << "[ figure ] " << what << " after " << pendingMs << " ms: ended in " << ms
                  << " ms\n";
    }
}

// A NetworkManager that leaves the bus in the middle of a dial ends it at once, with a failure.
TEST_F(NmRemoteAccessTest, NetworkManagerLeavingTheBusEndsAPendingDialAtOnce) {
    Nm nm(world({kLan, vpn(R"("states": "1")")}));
    ASSERT_TRUE(nm.standIn.ready());
    std::optional<platform::DialOutcome> got;
    nm.ras->dial("labvpn", [&](platform::DialOutcome o) { got = o; });
    // Long enough for the dial to be waiting on the state of its connection rather than still
    // setting it up.
    nm.loop.waitWithEvents(linuxos::kNmDialPollMs * 3 / 2);
    ASSERT_FALSE(got.has_value());
    QElapsedTimer clock;
    clock.start();
    nm.standIn.end();
    while (!got && clock.elapsed() < 5000) nm.loop.waitWithEvents(5);
    ASSERT_TRUE(got.has_value());
    // A code of its own, apart from kNmUnreachable for a NetworkManager that never answered and
    // kNmActivationFailed for a connection that went down.
    EXPECT_EQ(got->returnCode, linuxos::kNmVanished);
    EXPECT_LT(clock.elapsed(), 150);
    std::cout << "[ figure ] NetworkManager gone: the dial ended in " << clock.elapsed() << " ms\n";
}
