#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QtEndian>

#include <filesystem>
#include <fstream>

#include "platform/RouteSwitch.h"
#include "platform/linux/LinuxRouteSwitch.h"
#include "platform/linux/NmServers.h"

namespace vt::linuxos {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Args = std::vector<std::string>;
using nmbus::mapList;
using nmbus::unwrap;

// A profile's "data", however it was built.
QMap<QString, QString> stringMapOf(const QVariant& value) {
    QVariant v = unwrap(value);
    QMap<QString, QString> map;
    if (v.metaType() == QMetaType::fromType<QMap<QString, QString>>())
        return v.value<QMap<QString, QString>>();
    for (auto [k, x] : v.toMap().asKeyValueRange()) map.insert(k, x.toString());
    return map;
}

QString stringRemote(const QVariant& data) {
    return stringMapOf(data).value("remote");
}

// An applied connection as GetAppliedConnection gives it, reduced to what matters here.
nmbus::Settings applied(bool withIpv6) {
    nmbus::Settings s;
    s["connection"] = QVariantMap{{"id", "lan"}, {"type", "802-3-ethernet"}};
    // IPv4 carries never-default as an explicit false while IPv6 lacks the key, so both ways of
    // allowing a default route are covered.
    s["ipv4"] = QVariantMap{{"method", "manual"}, {"never-default", false}};
    if (withIpv6) s["ipv6"] = QVariantMap{{"method", "auto"}};
    return s;
}

TEST(NeverDefault, BothFamiliesAreKeptOffTheDefaultRouteAndNothingElseChanges) {
    // The original is const and the change comes back as a separate value, so before and after can
    // be compared key by key.
    const nmbus::Settings before = applied(true);
    EXPECT_FALSE(keepsOffDefault(before));
    const nmbus::Settings after = withNeverDefault(before);
    EXPECT_TRUE(keepsOffDefault(after));
    EXPECT_EQ(after["ipv4"]["never-default"], QVariant(true));
    EXPECT_EQ(after["ipv6"]["never-default"], QVariant(true));
    EXPECT_EQ(after["ipv4"]["method"], before["ipv4"]["method"]);
    EXPECT_EQ(after["ipv6"]["method"], before["ipv6"]["method"]);
    EXPECT_EQ(after["connection"], before["connection"]);
    // The same number of groups means that none was added or lost.
    EXPECT_EQ(after.size(), before.size());
}

TEST(NeverDefault, AFamilyWithoutSettingsIsNotMadeUpAndOnlyIpv4OffIsNotEnough) {
    // With no IPv6 group there is nothing to keep off, so IPv4 alone is enough for keepsOffDefault
    // here.
    const nmbus::Settings v4only = withNeverDefault(applied(false));
    EXPECT_FALSE(v4only.contains("ipv6")) << "a made-up ipv6 setting would switch IPv6 on";
    EXPECT_TRUE(keepsOffDefault(v4only));
    // Here the IPv6 group exists and still allows a default route, so marking IPv4 alone does not
    // count.
    nmbus::Settings half = applied(true);
    half["ipv4"]["never-default"] = true;
    EXPECT_FALSE(keepsOffDefault(half));
    EXPECT_FALSE(keepsOffDefault({})) << "no IPv4 settings: nothing known";
}

TEST(NeverDefault, OnlyADefaultRouteViaTheGatewayNamesTheBoxsDevice) {
    auto route = [](const char* dest, unsigned prefix, const char* hop) {
        return QVariantMap{{"dest", dest}, {"prefix", prefix}, {"next-hop", hop}, {"metric", 100u}};
    };
    const QString gw = "192.168.1.1";
    // A route counts only if destination, prefix and next hop all fit. In the sixth case the
    // prefix is missing, and that must not be read as prefix 0.
    struct Case {
        std::vector<QVariantMap> routes;
        bool names;
    } cases[] = {
        {{route("0.0.0.0", 0, "192.168.1.1")}, true},
        {{route("192.168.1.0", 24, "0.0.0.0"), route("0.0.0.0", 0, "192.168.1.1")}, true},
        {{route("0.0.0.0", 0, "192.168.1.254")}, false},
        {{route("10.8.0.1", 32, "192.168.1.1")}, false},  // the server's host route
        {{route("0.0.0.0", 0, "")}, false},               // the tunnel's own
        {{QVariantMap{{"dest", "0.0.0.0"}, {"next-hop", "192.168.1.1"}}}, false},
        {{}, false},
    };
    // The cases carry no names, so a failure prints the position in the table, counted from 0.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(hasDefaultRouteVia(cases[i].routes, gw), cases[i].names) << i;
}

TEST(ServerRoutes, HostRoutesGoToAddressesOfTheirFamilyOnly) {
    const std::vector<std::string> servers = {"203.0.113.7", "2001:db8::7", "vpn.example.com",
                                              "203.0.113.7", "127.0.0.1",   "fe80::1%eth0",
                                              "10.0.0.1/8",  "::1",         "224.0.0.1"};
    auto v4 = hostRoutes(servers, false, "192.168.1.1");
    ASSERT_EQ(v4.size(), 1u);
    EXPECT_EQ(v4[0]["dest"], QVariant("203.0.113.7"));
    // A prefix of 32 covers exactly one IPv4 address, as 128 does for IPv6 below, so only traffic
    // to the server itself takes this route.
    EXPECT_EQ(v4[0]["prefix"], QVariant(32u));
    EXPECT_EQ(v4[0]["next-hop"], QVariant("192.168.1.1"));
    // A link-local address is refused as a server but accepted as the gateway, which is a common
    // form for an IPv6 next hop.
    auto v6 = hostRoutes(servers, true, "fe80::1");
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_EQ(v6[0]["dest"], QVariant("2001:db8::7"));
    EXPECT_EQ(v6[0]["prefix"], QVariant(128u));
    EXPECT_TRUE(hostRoutes(servers, true, "").empty()) << "no IPv6 gateway, no IPv6 route";
}

TEST(ServerRoutes, RoutesAreAddedOnceBesideTheConnectionsOwnAndTheOldKeyGoes) {
    nmbus::Settings s = applied(true);
    // A route of the connection's own, which must survive unchanged and keep its place before the
    // added ones.
    const QVariantMap own{{"dest", "10.10.0.0"}, {"prefix", 16u}, {"next-hop", "192.168.1.2"}};
    s["ipv4"]["route-data"] = QVariant::fromValue(QList<QVariantMap>{own});
    // Only the presence of this key matters to the test; it has to be gone after routes are
    // written to route-data.
    s["ipv4"]["routes"] = QVariant::fromValue(QList<uint>{1, 2, 3, 4});
    const auto server = hostRoutes({"203.0.113.7"}, false, "192.168.1.1");
    // The connection already has a route, but not this one, so the answer is no. An empty list of
    // wanted routes is always satisfied.
    EXPECT_FALSE(hasRoutes(s, "ipv4", server));
    EXPECT_TRUE(hasRoutes(s, "ipv4", {}));
    nmbus::Settings once = withRoutes(s, "ipv4", server);
    // Applying the same routes to the result again must change nothing, so the size stays at 2 and
    // does not grow to 3.
    nmbus::Settings twice = withRoutes(once, "ipv4", server);
    for (const auto* t : {&once, &twice}) {
        EXPECT_FALSE((*t)["ipv4"].contains("routes"));
        const auto data = nmbus::mapList((*t)["ipv4"]["route-data"]);
        ASSERT_EQ(data.size(), 2u);
        EXPECT_EQ(data[0], own);
        EXPECT_EQ(data[1], server[0]);
        EXPECT_TRUE(hasRoutes(*t, "ipv4", server));
    }
    // As with never-default, a family the connection does not have is not created just to hold
    // routes.
    EXPECT_FALSE(withRoutes(applied(false), "ipv6", server).contains("ipv6"));
}

TEST(ServerRoutes, TheIpv6GatewayIsTheNextHopOfTheDefaultRoute) {
    auto route = [](const char* dest, unsigned prefix, const char* hop) {
        return QVariantMap{{"dest", dest}, {"prefix", prefix}, {"next-hop", hop}};
    };
    // The first route is skipped because its prefix is 64. The second has prefix 0 and a real next
    // hop, so fe80::1 is the answer.
    EXPECT_EQ(ipv6DefaultNextHop({route("fd00:77::", 64, "::"), route("::", 0, "fe80::1")}),
              "fe80::1");
    // A next hop of "::" means no gateway, and the other route has a gateway but prefix 32, so
    // nothing is found.
    EXPECT_EQ(ipv6DefaultNextHop({route("::", 0, "::"), route("2001:db8::", 32, "fe80::2")}), "");
}

TEST(ServerHosts, RemotesAndEndpointsGiveTheirHostsOnce) {
    // The port and the protocol are cut off, along with brackets and outer blanks. The hard case
    // is IPv6 without brackets: 2001:db8::7 stays whole, while in 2001:db8::7:1194:tcp the
    // trailing protocol goes and 1194 is taken as the port.
    struct Case {
        const char* item;
        const char* host;
    } cases[] = {
        {"vpn.example.com", "vpn.example.com"},  {"203.0.113.7:1194", "203.0.113.7"},
        {"203.0.113.7:1194:udp", "203.0.113.7"}, {"[2001:db8::7]:51820", "2001:db8::7"},
        {"2001:db8::7", "2001:db8::7"},          {"2001:db8::7:1194:tcp", "2001:db8::7"},
        {" host:443:tcp-client ", "host"},       {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hostOfRemote(c.item), QString(c.host)) << c.item;

    // Remotes may be separated by commas or blanks. Doubles are judged by host alone, so
    // a.example.com with and without a port gives one entry, in the place where it first appeared.
    nmbus::Settings vpn;
    vpn["vpn"] = QVariantMap{
        {"data", QVariant::fromValue(QMap<QString, QVariant>{
                     {"remote", "a.example.com:1194, 203.0.113.7:443:tcp a.example.com"}})}};
    EXPECT_EQ(serverHosts(vpn), (std::vector<QString>{"a.example.com", "203.0.113.7"}));
    // The second peer has no endpoint and adds no host.
    nmbus::Settings wg;
    wg["wireguard"] =
        QVariantMap{{"peers", QVariant::fromValue(QList<QVariantMap>{
                                  {{"endpoint", "[2001:db8::9]:51820"}}, {{"public-key", "x"}}})}};
    EXPECT_EQ(serverHosts(wg), (std::vector<QString>{"2001:db8::9"}));
    // Literal addresses come back as they are, in their first order and without the double.
    EXPECT_EQ(resolveHosts({"203.0.113.7", "2001:db8::9", "203.0.113.7"}, 10),
              (std::vector<std::string>{"203.0.113.7", "2001:db8::9"}))
        << "addresses need no lookup";
}

TEST(ServerHosts, NamedServersAreWrittenAsTheAddressesTheDialGoesThrough) {
    auto remotesOf = [](const nmbus::Settings& s) {
        return stringRemote(s.value("vpn").value("data"));
    };
    nmbus::Settings vpn;
    vpn["connection"] = QVariantMap{{"id", "labvpn"}};
    vpn["vpn"] = QVariantMap{
        {"service-type", "org.freedesktop.NetworkManager.openvpn"},
        {"data", QVariant::fromValue(QMap<QString, QVariant>{
                     {"remote", "vpn.example.com:1194:udp, 198.51.100.4 other.example.net"},
                     {"connection-type", "tls"}})}};
    const auto pinned = withServersAt(vpn, {"203.0.113.7", "2001:db8::7", "not an address"});
    ASSERT_TRUE(pinned);
    // Each name becomes every address, with its port and protocol; an address stays.
    EXPECT_EQ(remotesOf(*pinned),
              "203.0.113.7:1194:udp, [2001:db8::7]:1194:udp, 198.51.100.4, 203.0.113.7, "
              "[2001:db8::7]");
    EXPECT_EQ(stringMapOf(pinned->value("vpn").value("data")).value("connection-type"), "tls")
        << "the rest of the profile as it was";
    EXPECT_EQ(pinned->value("connection"), vpn.value("connection"));
    EXPECT_FALSE(withServersAt(vpn, {})) << "no address: nothing to write";
    EXPECT_FALSE(withServersAt(*pinned, {"203.0.113.7"})) << "no name left";

    nmbus::Settings wg;
    wg["wireguard"] =
        QVariantMap{{"peers", QVariant::fromValue(QList<QVariantMap>{
                                  {{"endpoint", "wg.example.com:51820"}, {"public-key", "x"}},
                                  {{"endpoint", "192.0.2.1:51820"}}})}};
    const auto wgPinned = withServersAt(wg, {"2001:db8::7", "203.0.113.7"});
    ASSERT_TRUE(wgPinned);
    const auto peers = mapList(wgPinned->value("wireguard").value("peers"));
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(unwrap(peers[0].value("endpoint")).toString(), "203.0.113.7:51820")
        << "one address, IPv4 first";
    EXPECT_EQ(unwrap(peers[0].value("public-key")).toString(), "x");
    EXPECT_EQ(unwrap(peers[1].value("endpoint")).toString(), "192.0.2.1:51820");
}

TEST(ServerHosts, WireGuardAndAStaticKeyAreUpWithoutTheirServerAndNameWhereItMayAnswer) {
    auto of = [](const char* type, QVariantMap vpn, QVariantMap wg = {}, QList<uint> dns = {}) {
        nmbus::Settings s;
        s["connection"] = QVariantMap{{"type", QString(type)}};
        if (!vpn.isEmpty()) s["vpn"] = vpn;
        if (!wg.isEmpty()) s["wireguard"] = wg;
        s["ipv4"] = QVariantMap{{"dns", QVariant::fromValue(dns)}};
        return tunnelTraitsOf(s);
    };
    auto openvpn = [](const char* kind) {
        return QVariantMap{
            {"service-type", "org.freedesktop.NetworkManager.openvpn"},
            {"data",
             QVariant::fromValue(QMap<QString, QVariant>{{"connection-type", QString(kind)}})}};
    };
    EXPECT_FALSE(of("vpn", openvpn("tls")).upWithoutServer) << "its handshake shows the server";
    EXPECT_FALSE(of("vpn", openvpn("password-tls")).upWithoutServer);
    EXPECT_TRUE(of("vpn", openvpn("static-key")).upWithoutServer);
    EXPECT_FALSE(
        of("vpn", {{"service-type", "org.freedesktop.NetworkManager.vpnc"}}).upWithoutServer);
    const QVariantMap wg{
        {"peers", QVariant::fromValue(QList<QVariantMap>{
                      {{"allowed-ips", QStringList{"0.0.0.0/0", "10.64.0.1/32", "::/0"}}},
                      {{"allowed-ips", QStringList{"10.70.0.0/16", "10.71.0.9"}}}})}};
    // 10.64.0.1 in network byte order, as NetworkManager keeps it.
    const auto t = of("wireguard", {}, wg, {qToBigEndian<quint32>(0x0A400001)});
    EXPECT_TRUE(t.upWithoutServer);
    EXPECT_EQ(t.hosts, (std::vector<platform::Ipv4>{0x0A400001, 0x0A470009})) << "hosts only";
    EXPECT_EQ(t.dns, std::vector<platform::Ipv4>{0x0A400001});
}

// Gateway texts come from a settings file anyone may have edited.
const char* const kBadGateways[] = {
    "1.2.3.4; rm -rf /", "999.1.1.1",  "",          "1.2.3",
    "1.2.3.4.5",         " 1.2.3.4",   "1.2.3.4 ",  "01.2.3.4",
    "1.2.3.-4",          "+1.2.3.4",   "1..3.4",    "1.2.3.4\n",
    "$(reboot)",         "0x7f.0.0.1", "1.2.3.256", "1234.1.1.1",
    "1.2.3.4/24",        "a.b.c.d",    "dev lo",
};

TEST(RouteArguments, NoOtherTextThanADottedAddressEverReachesNetworkManager) {
    // A connection name that was never opened gives a disconnected bus, so no call can get out of
    // this test.
    LinuxRouteSwitch routes{QDBusConnection(QStringLiteral("vt-no-bus"))};
    for (const char* bad : kBadGateways) {
        EXPECT_FALSE(platform::parseDottedIpv4(bad)) << bad;
        auto del = routes.deleteDefaultRoute(bad);
        EXPECT_FALSE(del) << bad;
        // With this bus a request that got past the text check would end in kRouteUnreachable. The
        // other code therefore shows that the text is refused before the bus is used.
        EXPECT_EQ(del.errorNumber, kRouteBadGateway) << bad;
        auto add = routes.addDefaultRoute(bad, 1);
        EXPECT_FALSE(add) << bad;
        EXPECT_EQ(add.errorNumber, kRouteBadGateway) << bad;
    }
    // No bus at all: a good gateway fails as well, at once.
    auto del = routes.deleteDefaultRoute("192.168.1.1");
    // The address is well formed here, so the failure is the missing bus and carries its own error
    // number.
    EXPECT_FALSE(del);
    EXPECT_EQ(del.errorNumber, kRouteUnreachable);
    EXPECT_FALSE(routes.addDefaultRoute("192.168.1.1", 0));
}

TEST(RouteArguments, DottedAddressesParseToTheirValue) {
    struct Case {
        const char* text;
        platform::Ipv4 value;
    } cases[] = {{"192.168.1.1", 0xC0A80101},
                 {"0.0.0.0", 0},
                 {"255.255.255.255", 0xFFFFFFFF},
                 {"10.0.100.9", 0x0A006409},
                 {"127.0.0.1", 0x7F000001}};
    for (auto& c : cases) EXPECT_EQ(platform::parseDottedIpv4(c.text), c.value) << c.text;
}

TEST(IpConfigWindow, TheTerminalRunsAFixedScriptThatWaitsForEnter) {
    Args a = ipConfigTerminalArgs("/usr/bin/xterm");
    // The size is asserted first because the checks below take iterators up to the fourth entry
    // and read the fifth.
    ASSERT_EQ(a.size(), 5u);
    // Everything after -e is the command for the terminal to run, with the script as a single
    // argument, so the terminal does not have to split or quote it.
    EXPECT_THAT(Args(a.begin(), a.begin() + 4),
                ElementsAre("/usr/bin/xterm", "-e", "/bin/sh", "-c"));
    EXPECT_THAT(a[4], HasSubstr("nmcli device show"));
    // Waiting for a line keeps the script running, and with it the window, until the listing has
    // been read.
    EXPECT_THAT(a[4], HasSubstr("read -r"));
}

TEST(IpConfigWindow, TheTerminalIsLookedForInOrderOfPreferenceOnPath) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart.
    fs::path base = fs::temp_directory_path() / ("vt-path-" + std::to_string(::getpid()));
    fs::create_directories(base / "a");
    fs::create_directories(base / "b");
    // The stream is a temporary and closed before the mode is set, so the file is complete by
    // then.
    auto make = [](const fs::path& p, bool executable) {
        std::ofstream(p) << "#!/bin/sh\n";
        ::chmod(p.c_str(), executable ? 0755 : 0644);
    };
    make(base / "a" / "xterm", true);
    // The preferred name exists in the first folder but cannot be executed, so the search must
    // pass over it and go on.
    make(base / "a" / "x-terminal-emulator", false);
    make(base / "b" / "x-terminal-emulator", true);
    const std::vector<std::string> names = {"x-terminal-emulator", "xterm"};
    const std::string a = (base / "a").string(), b = (base / "b").string();
    // The order of names outranks the order of folders: x-terminal-emulator in b wins although
    // xterm stands in a, which comes first on the path.
    EXPECT_EQ(findOnPath(names, a + ":" + b), b + "/x-terminal-emulator");
    // With a alone, the preferred name is not executable there, so the second name is taken.
    EXPECT_EQ(findOnPath(names, a), a + "/xterm");
    // Neither a relative entry nor a folder that does not exist gives a result, and the answer is
    // an empty text, not an error.
    EXPECT_EQ(findOnPath(names, "relative:" + (base / "none").string()), "");
    EXPECT_EQ(findOnPath(names, ""), "");
    fs::remove_all(base);
}

}  // namespace
}  // namespace vt::linuxos
