// The block's settings as NetworkManager gets them: what makes its routes win over the box's but
// not over the VPN's, what makes its resolvers the only ones, and how it is told apart from
// anything another user or an administrator may have made.
#include <gtest/gtest.h>

#include <set>

#include "platform/linux/NmBlock.h"

using namespace vt::linuxos;
using vt::linuxos::nmbus::mapList;
using vt::linuxos::nmbus::unwrap;

namespace {

// The user name ends up in the connection's permissions as "user:alice:", and the name here is
// what isBlock() compares with the connection's id.
const BlockNames kNames{"VPN Tessavon - blocage", "alice"};
const QString kInterface = QStringLiteral("vtb0123456789ab");

QVariant at(const nmbus::Settings& s, const char* group, const char* key) {
    // value() yields an empty map or an invalid QVariant for a missing group or key and raises
    // nothing, so the tests that care about absence ask contains() instead.
    return unwrap(s.value(QLatin1String(group)).value(QLatin1String(key)));
}

// Builds a 16-byte address from its last byte alone: v6("1") is fd followed by fourteen zero bytes
// and 01, that is fd00::1. The text is a number, not an address, and has to fit in one byte.
QByteArray v6(const char* text) {
    QByteArray b(16, '\0');
    b[0] = static_cast<char>(0xfd);
    b[15] = static_cast<char>(std::atoi(text));
    return b;
}

// dest/prefix of a family's routes, in order.
std::vector<std::string> routes(const nmbus::Settings& s, const char* family) {
    std::vector<std::string> out;
    for (const auto& r : mapList(s.value(family).value("route-data")))
        out.push_back(r.value("dest").toString().toStdString() + "/" +
                      r.value("prefix").toString().toStdString() + " " +
                      r.value("metric").toString().toStdString());
    return out;
}

// Rests on BlockWanted's defaults describing a VPN that is away; a changed default changes what
// the tests using this ask for.
BlockWanted away() {
    return {};
}
// behindVpn is the case where systemd-resolved takes the names; it only has a meaning together
// with vpnUp, which is why both are set here.
BlockWanted up(BlockResolvers r = {}, bool behindVpn = false) {
    BlockWanted w;
    w.resolvers = std::move(r);
    w.vpnUp = true;
    w.behindVpn = behindVpn;
    return w;
}

}  // namespace

TEST(NmBlock, ABridgeOfTheUsersOwnWithRoutesNoDefaultBeatsWhileTheVpnIsAway) {
    const auto s = blockSettings(kNames, kInterface, away());
    EXPECT_EQ(at(s, "connection", "type").toString(), "bridge");
    EXPECT_EQ(at(s, "connection", "interface-name").toString(), kInterface);
    EXPECT_FALSE(at(s, "connection", "autoconnect").toBool());
    EXPECT_EQ(at(s, "connection", "permissions").toStringList(), QStringList{"user:alice:"});
    // The lower metric wins between routes of equal prefix length, so the block has to stay
    // strictly between 50 and 100: 98 for IPv4 and 95 for IPv6 beat a wired card at 100 and lose
    // to a VPN at 50.
    EXPECT_LT(kBlockMetric4, 100u) << "below a wired box's";
    EXPECT_LT(kBlockMetric6, 100u);
    EXPECT_GT(kBlockMetric4, 50u) << "above the VPN's";
    EXPECT_GT(kBlockMetric6, 50u);
    // Longer prefixes than any default route, whatever its metric: NetworkManager's connectivity
    // check adds 20000 to the block's default routes, never to these.
    EXPECT_EQ(routes(s, "ipv4"),
              (std::vector<std::string>{"0.0.0.0/0 98", "0.0.0.0/1 98", "128.0.0.0/1 98"}));
    // The two /1 routes split the address space in halves, ::/1 for a first bit of 0 and 8000::/1
    // for a first bit of 1, so together they cover what ::/0 covers and win by length.
    EXPECT_EQ(routes(s, "ipv6"), (std::vector<std::string>{"::/0 95", "::/1 95", "8000::/1 95"}));
    for (const char* family : {"ipv4", "ipv6"}) {
        // NetworkManager lets a negative priority shut out the resolvers of connections with a
        // higher value, so the sign matters here and not just the constant.
        EXPECT_EQ(at(s, family, "dns-priority").toInt(), kBlockDnsPriority) << family;
        EXPECT_LT(at(s, family, "dns-priority").toInt(), 0) << family;
        EXPECT_TRUE(at(s, family, "ignore-auto-dns").toBool()) << family;
    }
    // With no resolver to give, "nothing": a lookup then never leaves the computer.
    EXPECT_EQ(at(s, "ipv4", "dns").value<QList<uint>>(), QList<uint>{0});
    EXPECT_FALSE(s.value("ipv6").contains("dns"));
    // The single 0 written as the IPv4 resolver has to read back as no resolver at all, not as the
    // address 0.0.0.0.
    EXPECT_TRUE(blockResolversOf(s).ipv4.empty());

    // Without a user there is no permissions key at all, rather than an empty list: the connection
    // then belongs to the system.
    BlockNames root = kNames;
    root.user.clear();
    EXPECT_FALSE(
        blockSettings(root, kInterface, away()).value("connection").contains("permissions"));
}

TEST(NmBlock, WhileTheVpnIsUpItsDefaultRoutesWinAndTheNamesAreTheVpnsOrLeftToIt) {
    // With the VPN up the /1 halves must be gone. They are longer than a VPN's /0 and would win
    // over it whatever the metrics; with /0 alone, 98 against 50 lets the VPN through.
    const auto s = blockSettings(kNames, kInterface, up({{"10.8.0.1"}, {}}));
    EXPECT_EQ(routes(s, "ipv4"), std::vector<std::string>{"0.0.0.0/0 98"});
    EXPECT_EQ(routes(s, "ipv6"), std::vector<std::string>{"::/0 95"});
    EXPECT_EQ(blockResolversOf(s).ipv4, std::vector<QString>{"10.8.0.1"});
    // Where systemd-resolved takes the names, a block with resolvers would take them all from
    // the VPN's link: "nothing", just behind the VPN's priority, ahead of the box's.
    const auto r = blockSettings(kNames, kInterface, up({{"10.8.0.1"}, {}}, true));
    EXPECT_EQ(at(r, "ipv4", "dns").value<QList<uint>>(), QList<uint>{0});
    EXPECT_FALSE(r.value("ipv6").contains("dns"));
    // The priority is positive here, unlike in the other states, so that it ranks the block
    // without shutting out the VPN's resolvers.
    for (const char* family : {"ipv4", "ipv6"}) {
        EXPECT_GT(at(r, family, "dns-priority").toInt(), 50) << family;
        EXPECT_LT(at(r, family, "dns-priority").toInt(), 100) << family;
    }
}

TEST(NmBlock, WhatItWasMadeAsReadsBackAndEachBlockHasItsOwnIdentifier) {
    const BlockResolvers vpn{{"10.8.0.1", "10.8.0.2"}, {v6("1")}};
    // One block for each state: away, up with resolvers, and up behind the VPN. The last is given
    // no resolvers because its settings carry "nothing" in their place, which leaves none to read
    // back.
    for (const BlockWanted& w : {away(), up(vpn), up({}, true)}) {
        const auto s = blockSettings(kNames, kInterface, w);
        EXPECT_EQ(blockWantedOf(s), w);
        EXPECT_EQ(blockInterfaceOf(s), kInterface);
    }
    // The same arguments give a different uuid each time, so two blocks cannot be compared by
    // their whole settings; blockWantedOf() is the way to tell whether one is still what is
    // wanted.
    EXPECT_NE(at(blockSettings(kNames, kInterface, away()), "connection", "uuid").toString(),
              at(blockSettings(kNames, kInterface, away()), "connection", "uuid").toString());
    // An address that does not parse is dropped alone and the valid one beside it is kept.
    const BlockResolvers bad{{"10.8.0.1", "not an address"}, {}};
    EXPECT_EQ(blockResolversOf(blockSettings(kNames, kInterface, up(bad))).ipv4,
              std::vector<QString>{"10.8.0.1"});
}

TEST(NmBlock, ItsInterfaceIsDrawnAtRandomAndFitsAnyLinuxName) {
    std::set<QString> drawn;
    for (int i = 0; i < 200; ++i) {
        const QString n = freshBlockInterface();
        // Linux holds an interface name in 16 bytes with the closing zero, which leaves 15
        // characters: "vtb" and twelve hexadecimal digits fill them exactly.
        EXPECT_LE(n.size(), 15) << n.toStdString();
        EXPECT_TRUE(isBlockInterface(n)) << n.toStdString();
        drawn.insert(n);
    }
    EXPECT_EQ(drawn.size(), 200u);
    // Two forms pass: "vtb" with exactly twelve lower-case hexadecimal digits, and "vtblock" with
    // a number. "vtblock100000000" fails at 16 characters, "vtb0123" is too short, and
    // "xvtb0123456789a" has the right length but the wrong start.
    struct Case {
        const char* name;
        bool block;
    } cases[] = {{"vtb0123456789ab", true},   {"vtblock1000", true},
                 {"vtblock100000000", false}, {"vtb0123456789AB", false},
                 {"vtb0123", false},          {"eth0", false},
                 {"vtb0123456789abc", false}, {"xvtb0123456789a", false}};
    for (const auto& c : cases) EXPECT_EQ(isBlockInterface(c.name), c.block) << c.name;
}

TEST(NmBlock, OnlyTheUsersOwnBridgeMadeAsTheProgramMakesItIsTheBlock) {
    for (const BlockWanted& w : {away(), up({{"10.8.0.1"}, {v6("1")}}), up({}, true)})
        EXPECT_TRUE(isBlock(blockSettings(kNames, kInterface, w), kNames));
    EXPECT_TRUE(isBlock(blockSettings(kNames, "vtblock1000", away()), kNames))
        << "the one an earlier version made, to be lifted or renamed";
    // A block without an owner is recognised when the names looked for have no user either; the
    // last check of this test covers the mismatch.
    BlockNames root = kNames;
    root.user.clear();
    EXPECT_TRUE(isBlock(blockSettings(root, kInterface, away()), root));

    using Change = std::function<void(nmbus::Settings&)>;
    // The lambdas returned here run after this call has ended, so they capture by value. The group
    // and key stay plain pointers, which holds for string literals only.
    auto set = [](const char* group, const char* key, QVariant v) -> Change {
        return [=](nmbus::Settings& s) { s[group].insert(key, v); };
    };
    auto drop = [](const char* group, const char* key) -> Change {
        return [=](nmbus::Settings& s) { s[group].remove(key); };
    };
    struct Case {
        const char* name;
        Change change;
    } cases[] = {
        {"another name", set("connection", "id", "lan")},
        {"another type", set("connection", "type", "dummy")},
        {"an interface of no block", set("connection", "interface-name", "eth0")},
        {"another user's", set("connection", "permissions", QStringList{"user:bob:"})},
        {"shared with another user",
         set("connection", "permissions", QStringList{"user:alice:", "user:bob:"})},
        {"a system connection", drop("connection", "permissions")},
        {"IPv4 off", set("ipv4", "method", "disabled")},
        {"IPv6 ignored", set("ipv6", "method", "ignore")},
        {"the resolvers' priority of any other", set("ipv4", "dns-priority", 0)},
        {"routes into another table", set("ipv4", "route-table", 254u)},
        {"a port of another device", set("connection", "master", "br0")},
        {"without its routes", drop("ipv6", "route-data")},
        {"another address",
         [](nmbus::Settings& s) {
             // Replaces the block's own address with another one, written in the same list form as
             // the routes are read from.
             s["ipv4"].insert("address-data",
                              nmbus::mapListArgument({{{"address", "10.0.0.1"}, {"prefix", 32u}}}));
         }},
    };
    // Each case starts from a fresh block that passes unchanged, as shown above, and alters one
    // thing, so a refusal can only come from that change.
    for (const auto& c : cases) {
        auto s = blockSettings(kNames, kInterface, away());
        c.change(s);
        EXPECT_FALSE(isBlock(s, kNames)) << c.name;
    }
    EXPECT_FALSE(isBlock(blockSettings(kNames, kInterface, away()), root))
        << "root's block has no owner";
}
