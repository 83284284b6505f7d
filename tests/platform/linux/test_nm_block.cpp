// The block's settings as NetworkManager gets them: what makes its routes win over the box's but
// not over the VPN's, what makes its resolvers the only ones, and how it is told apart.
#include <gtest/gtest.h>

#include "platform/linux/NmBlock.h"

using namespace vt::linuxos;
using vt::linuxos::nmbus::unwrap;

namespace {

// The user's name ends up in the connection's permissions, and the interface name is part of what
// isBlock recognises.
const BlockNames kNames{"VPN Tessavon - blocage", "vtblock1000", "alice"};

// A missing group or key yields an empty QVariant to unwrap, not a crash, so the tests can ask for
// any setting.
QVariant at(const nmbus::Settings& s, const char* group, const char* key) {
    return unwrap(s.value(QLatin1String(group)).value(QLatin1String(key)));
}

// Builds the address fd00::N as 16 bytes in network order: v6("1") is fd 00 ... 00 01. N is read
// as decimal and must fit in the last byte.
QByteArray v6(const char* text) {
    QByteArray b(16, '\0');
    b[0] = static_cast<char>(0xfd);
    b[15] = static_cast<char>(std::atoi(text));
    return b;
}

}  // namespace

// On Linux the route with the lower metric wins, so the block's must lie strictly between 50 and
// 100 to beat a wired box and still lose to the VPN.
TEST(NmBlock, ABridgeOfTheUsersOwnInMemoryRoutesAndResolversBetweenTheVpnAndTheBox) {
    const auto s = blockSettings(kNames, {});
    EXPECT_EQ(at(s, "connection", "type").toString(), "bridge");
    EXPECT_EQ(at(s, "connection", "interface-name").toString(), "vtblock1000");
    EXPECT_FALSE(at(s, "connection", "autoconnect").toBool());
    EXPECT_EQ(at(s, "connection", "permissions").toStringList(), QStringList{"user:alice:"});
    EXPECT_LT(kBlockMetric4, 100u) << "below a wired box's";
    EXPECT_LT(kBlockMetric6, 100u);
    EXPECT_GT(kBlockMetric4, 50u) << "above the VPN's";
    EXPECT_GT(kBlockMetric6, 50u);
    for (const char* family : {"ipv4", "ipv6"}) {
        EXPECT_EQ(at(s, family, "dns-priority").toInt(), kBlockDnsPriority) << family;
        // NetworkManager treats a negative priority as exclusive: resolvers of connections with a
        // higher value are left out.
        EXPECT_LT(at(s, family, "dns-priority").toInt(), 0) << family;
        EXPECT_TRUE(at(s, family, "ignore-auto-dns").toBool()) << family;
    }
    // With no resolver to give, "nothing": a lookup then never leaves the computer.
    EXPECT_EQ(at(s, "ipv4", "dns").value<QList<uint>>(), QList<uint>{0});
    EXPECT_FALSE(s.value("ipv6").contains("dns"));
    // The 0 written for IPv4 is a placeholder and is not read back as a resolver.
    EXPECT_TRUE(blockResolversOf(s).ipv4.empty());

    // With no user name the permissions key is left out altogether rather than written with an
    // empty name.
    BlockNames root = kNames;
    root.user.clear();
    EXPECT_FALSE(blockSettings(root, {}).value("connection").contains("permissions"));
}

// Writing the resolvers into the settings and reading them out must lose nothing, while two blocks
// built from the same input still get different UUIDs.
TEST(NmBlock, TheVpnsResolversComeBackAsTheyWentInAndEachBlockHasItsOwnIdentifier) {
    const BlockResolvers vpn{{"10.8.0.1", "10.8.0.2"}, {v6("1")}};
    const auto s = blockSettings(kNames, vpn);
    EXPECT_EQ(blockResolversOf(s), vpn);
    EXPECT_NE(at(s, "connection", "uuid").toString(),
              at(blockSettings(kNames, vpn), "connection", "uuid").toString());
    // An address that cannot be parsed is dropped alone; the good one beside it stays.
    const BlockResolvers bad{{"10.8.0.1", "not an address"}, {}};
    EXPECT_EQ(blockResolversOf(blockSettings(kNames, bad)).ipv4, std::vector<QString>{"10.8.0.1"});
}

TEST(NmBlock, OnlyTheBridgeOfThisUsersNameAndInterfaceIsTheBlock) {
    EXPECT_TRUE(isBlock(blockSettings(kNames, {}), kNames));
    struct Case {
        const char* name;
        const char* key;
        const char* value;
    } cases[] = {
        {"another name", "id", "lan"},
        {"another type", "type", "dummy"},
        {"another user's", "interface-name", "vtblock1001"},
    };
    // Every round starts from a fresh block and overwrites one key of the connection group, so a
    // refusal can come only from that key.
    for (const auto& c : cases) {
        auto s = blockSettings(kNames, {});
        s["connection"].insert(c.key, QString(c.value));
        EXPECT_FALSE(isBlock(s, kNames)) << c.name;
    }
}
