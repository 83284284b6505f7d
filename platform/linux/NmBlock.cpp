/*
 * Makes, recognises and removes the block: a bridge connection in NetworkManager whose routes
 * catch traffic that no VPN carries. blockSettings describes the block for a given BlockWanted,
 * blockWantedOf reads that back, and isBlock compares the two, so find can pick the blocks out of
 * NetworkManager's list afresh each time. raise switches to a wanted shape and deletes the other
 * blocks only when the new routes are seen; stand, standDown and lift keep one up, take it down or
 * delete it. Between calls the class remembers the last interface and a spare block, made in
 * advance for the moment the VPN goes away.
 */
#include "platform/linux/NmBlock.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <algorithm>

#include "platform/linux/LinuxRouteSwitch.h"

namespace vt::linuxos {

using namespace nmbus;

namespace {

// AddConnection2 and Update2: in memory only, so that a reboot ends the block whatever happened
// before (the standing block's own names keep it on disk); and no activation by NetworkManager's
// own choice.
constexpr unsigned kInMemory = kSaveInMemory;
constexpr unsigned kBlockAutoconnect = kSaveBlockAutoconnect;

// The bridge's own addresses: something for the manual method to hold, from ranges no network
// hands out, and host-sized so that they cover nothing else.
constexpr const char* kBlockAddress4 = "192.0.2.254";
constexpr const char* kBlockAddress6 = "fd54:7373:7661:6f6e::1";

// NetworkManager's states of an active connection: 1 is on its way up, 2 is up, and higher ones
// are on their way down or gone.
constexpr unsigned kActivating = 1;
// Its routes are in place in some 30 ms; a NetworkManager that takes longer is not waited for.
constexpr int kBlockActivationMs = 1000;
// The pause between two looks at the routes; with the limit above that makes about a hundred looks
// at most.
constexpr int kBlockActivationPollMs = 10;
constexpr unsigned kActivated = 2;

// NetworkManager's "dns" key holds each IPv4 address as a number in network byte order, which is
// what inet_pton leaves in s_addr. Text that is no IPv4 address is dropped, so a list of nothing
// but such text also ends as the single 0. blockResolversOf skips that 0 when it reads the list
// back.
QList<uint> dnsList4(const std::vector<QString>& resolvers) {
    QList<uint> out;
    for (const auto& r : resolvers) {
        in_addr a{};
        if (::inet_pton(AF_INET, r.toLatin1().constData(), &a) == 1) out.push_back(a.s_addr);
    }
    // "Nothing": what the C library is sent to then never leaves the computer.
    if (out.isEmpty()) out.push_back(0);
    return out;
}

// prefix and metric stay unsigned because NetworkManager expects uint32 values in route-data; an
// int would travel as another D-Bus type.
QVariantMap route(const char* dest, unsigned prefix, unsigned metric) {
    return {{QStringLiteral("dest"), QString::fromLatin1(dest)},
            {QStringLiteral("prefix"), prefix},
            {QStringLiteral("metric"), metric}};
}

// A family's default route, and while the VPN is away both halves of its address space.
std::vector<QVariantMap> familyRoutes(const char* all, const char* upperHalf, unsigned metric,
                                      bool vpnUp) {
    std::vector<QVariantMap> r{route(all, 0, metric)};
    if (!vpnUp) {
        r.push_back(route(all, 1, metric));
        r.push_back(route(upperHalf, 1, metric));
    }
    return r;
}

std::vector<QVariantMap> routes4(bool vpnUp) {
    return familyRoutes("0.0.0.0", "128.0.0.0", kBlockMetric4, vpnUp);
}

std::vector<QVariantMap> routes6(bool vpnUp) {
    return familyRoutes("::", "8000::", kBlockMetric6, vpnUp);
}

QVariantMap address(const char* text, unsigned prefix) {
    return {{QStringLiteral("address"), QString::fromLatin1(text)},
            {QStringLiteral("prefix"), prefix}};
}

// A missing group or key gives an invalid value, which reads as "" or 0; isBlock counts on that
// for keys that must be absent.
QVariant value(const Settings& s, const char* group, const char* key) {
    return unwrap(s.value(QLatin1String(group)).value(QLatin1String(key)));
}

QString text(const Settings& s, const char* group, const char* key) {
    return value(s, group, key).toString();
}

// A value as text that reads the same whether it came from NetworkManager (D-Bus arguments) or
// from blockSettings (plain values).
QString canonical(const QVariant& raw);

QString canonicalMaps(const std::vector<QVariantMap>& maps) {
    QStringList parts;
    for (const auto& m : maps) {
        QStringList kv;
        for (auto it = m.begin(); it != m.end(); ++it)
            kv << it.key() + QLatin1Char('=') + canonical(it.value());
        parts << kv.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char(';'));
}

QString canonical(const QVariant& raw) {
    const QVariant v = unwrap(raw);
    const QMetaType type = v.metaType();
    if (type == QMetaType::fromType<QList<QVariantMap>>()) return canonicalMaps(mapList(v));
    // A list read from the bus arrives still packed in a QDBusArgument. Its signature says what to
    // unpack it into, and the result goes through this function again, so that it takes the same
    // branch as a list made by blockSettings.
    if (type == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        const QString sig = arg.currentSignature();
        if (sig == QLatin1String("aa{sv}")) return canonicalMaps(mapList(v));
        if (sig == QLatin1String("au")) {
            QList<uint> l;
            arg >> l;
            return canonical(QVariant::fromValue(l));
        }
        if (sig == QLatin1String("aay")) {
            QByteArrayList l;
            arg >> l;
            return canonical(QVariant::fromValue(l));
        }
        if (sig == QLatin1String("as")) {
            QStringList l;
            arg >> l;
            return canonical(QVariant::fromValue(l));
        }
        // A shape the program never writes: never the same as anything it wrote.
        return QStringLiteral("\x01") + sig;
    }
    if (type == QMetaType::fromType<QList<uint>>()) {
        QStringList parts;
        for (uint n : v.value<QList<uint>>()) parts << QString::number(n);
        return parts.join(QLatin1Char(','));
    }
    if (type == QMetaType::fromType<QByteArrayList>()) {
        QStringList parts;
        // The bytes are raw and may hold any value, the separator included; in hex two different
        // lists cannot read alike.
        for (const QByteArray& b : v.value<QByteArrayList>())
            parts << QString::fromLatin1(b.toHex());
        return parts.join(QLatin1Char(','));
    }
    if (type == QMetaType::fromType<QStringList>()) return v.toStringList().join(QLatin1Char('\n'));
    if (type == QMetaType::fromType<QVariantList>()) {
        QStringList parts;
        for (const auto& item : v.toList()) parts << canonical(item);
        return parts.join(QLatin1Char('\n'));
    }
    if (type == QMetaType::fromType<bool>()) return v.toBool() ? "true" : "false";
    // Numbers end here, so an int 0 and an unsigned 0 read the same. An invalid value gives "".
    return v.toString();
}

// Looks at IPv4 only. isBlock compares the IPv6 routes with what this answer calls for, so a
// connection whose families disagree is not taken for a block.
bool hasPrefixOneRoute(const Settings& s) {
    const auto r = mapList(s.value(QStringLiteral("ipv4")).value(QStringLiteral("route-data")));
    return std::any_of(r.begin(), r.end(), [](const QVariantMap& m) {
        return unwrap(m.value(QStringLiteral("prefix"))).toUInt() == 1;
    });
}

}  // namespace

BlockNames BlockNames::forThisUser() {
    const uid_t uid = ::geteuid();
    BlockNames n;
    n.id = QString::fromLatin1(kBlockId);
    // Root's block names no user, and blockSettings then writes no permissions at all.
    if (uid != 0) {
        passwd pw{};
        passwd* found = nullptr;
        std::vector<char> buf(16384);
        // getpwuid_r also returns 0 when there is no such user and leaves found null, so both are
        // tested. The name lies in buf and is copied before buf goes.
        if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
            n.user = QString::fromLocal8Bit(found->pw_name);
    }
    return n;
}

// The same owner under another id. Since isBlock compares ids, an NmBlock with these names neither
// lists nor deletes the blocks of forThisUser, and the other way round.
BlockNames BlockNames::standingForThisUser() {
    BlockNames n = forThisUser();
    n.id = QString::fromLatin1(kStandingBlockId);
    n.onDisk = true;
    return n;
}

bool isBlockId(const QString& id) {
    return id == QLatin1String(kBlockId) || id == QLatin1String(kStandingBlockId);
}

QString freshBlockInterface() {
    QString name = QString::fromLatin1(kBlockInterfacePrefix);
    const QString digits = QUuid::createUuid().toString(QUuid::Id128);
    // Linux allows 15 characters in an interface name, so the prefix and the digits together must
    // stay within that. Id128 gives bare hexadecimal digits, without braces or dashes, as
    // isBlockInterface expects them.
    return name + digits.left(kBlockInterfaceDigits);
}

bool isBlockInterface(const QString& name) {
    const QString prefix = QString::fromLatin1(kBlockInterfacePrefix);
    if (!name.startsWith(prefix)) return false;
    const QString rest = name.mid(prefix.size());
    static const QRegularExpression fresh(
        QStringLiteral("^[0-9a-f]{%1}$").arg(kBlockInterfaceDigits));
    static const QRegularExpression older(QStringLiteral("^lock[0-9]{1,10}$"));
    // Two shapes count: the one freshBlockInterface makes, and "lock" with up to ten decimal
    // digits after the prefix. No name fits both, as "l" is not a hexadecimal digit. The second
    // has no fixed length, hence the limit on the whole name.
    return fresh.match(rest).hasMatch() || (older.match(rest).hasMatch() && name.size() <= 15);
}

// The one description of a block: raise, makeSpare and stand send it, and isBlock measures
// connections against it. A key added or changed here therefore also changes which connections
// already in NetworkManager are recognised, and so which ones get deleted.
Settings blockSettings(const BlockNames& names, const QString& interface,
                       const BlockWanted& wanted) {
    Settings s;
    QVariantMap connection{
        {QStringLiteral("id"), names.id},
        {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("type"), QStringLiteral("bridge")},
        {QStringLiteral("interface-name"), interface},
        {QStringLiteral("autoconnect"), names.onDisk}};
    // Owned by the user, it needs no administrator's right to be made, changed or deleted, and
    // no other user may make or change one that names him.
    if (!names.user.isEmpty())
        connection.insert(QStringLiteral("permissions"),
                          QStringList{QStringLiteral("user:%1:").arg(names.user)});
    s.insert(QStringLiteral("connection"), connection);
    s.insert(QStringLiteral("bridge"), QVariantMap{{QStringLiteral("stp"), false}});
    // In NetworkManager a lower priority value goes first. The value is also the mark by which
    // blockWantedOf sees that a block was made for behindVpn, so the two constants must differ.
    const int priority = wanted.behindVpn ? kBlockDnsPriorityBehindVpn : kBlockDnsPriority;
    // Behind the VPN the block names no resolvers of its own: the IPv4 list becomes the single 0
    // and the IPv6 key is left out.
    const BlockResolvers resolvers = wanted.behindVpn ? BlockResolvers{} : wanted.resolvers;
    QVariantMap ipv4{
        {QStringLiteral("method"), QStringLiteral("manual")},
        {QStringLiteral("address-data"), mapListArgument({address(kBlockAddress4, 32)})},
        {QStringLiteral("route-data"), mapListArgument(routes4(wanted.vpnUp))},
        {QStringLiteral("dns-priority"), priority},
        {QStringLiteral("ignore-auto-dns"), true},
        {QStringLiteral("dns"), QVariant::fromValue(dnsList4(resolvers.ipv4))}};
    s.insert(QStringLiteral("ipv4"), ipv4);
    QVariantMap ipv6{
        {QStringLiteral("method"), QStringLiteral("manual")},
        // EUI-64: with no carrier a stable-privacy address is never made, and the routes wait.
        {QStringLiteral("addr-gen-mode"), 0},
        {QStringLiteral("address-data"), mapListArgument({address(kBlockAddress6, 128)})},
        {QStringLiteral("route-data"), mapListArgument(routes6(wanted.vpnUp))},
        {QStringLiteral("dns-priority"), priority},
        {QStringLiteral("ignore-auto-dns"), true}};
    // IPv6 has no entry that stands for "nothing": without resolvers the key is absent, and
    // blockResolversOf reads an absent key as an empty list.
    if (!resolvers.ipv6.empty())
        ipv6.insert(QStringLiteral("dns"), QVariant::fromValue(QByteArrayList(
                                               resolvers.ipv6.begin(), resolvers.ipv6.end())));
    s.insert(QStringLiteral("ipv6"), ipv6);
    return s;
}

QString blockInterfaceOf(const Settings& settings) {
    return text(settings, "connection", "interface-name");
}

// The way back from blockSettings. A block made from BlockWanted{} has 0 as its IPv4 resolver,
// three routes in each family and the ordinary priority, and reads back as BlockWanted{}; raise
// and stand rely on that to find a block that already fits.
BlockWanted blockWantedOf(const Settings& settings) {
    BlockWanted w;
    w.resolvers = blockResolversOf(settings);
    w.vpnUp = !hasPrefixOneRoute(settings);
    w.behindVpn = value(settings, "ipv4", "dns-priority").toInt() == kBlockDnsPriorityBehindVpn;
    if (w.behindVpn) w.resolvers = {};
    return w;
}

// Reads from the settings what the block was made for, builds the settings for exactly that, and
// compares key by key. Keys that blockSettings does not write go unnoticed in the loop, so those
// that would change the block's effect are tested one by one after it.
bool isBlock(const Settings& settings, const BlockNames& names) {
    const QString interface = blockInterfaceOf(settings);
    if (text(settings, "connection", "id") != names.id || !isBlockInterface(interface))
        return false;
    // What the program would have made of it: every key of that must read the same, the owner
    // included, so that a connection of that name made by anyone else, or with any key of its
    // own, is not taken for the block.
    const Settings expected = blockSettings(names, interface, blockWantedOf(settings));
    for (auto group = expected.begin(); group != expected.end(); ++group)
        for (auto key = group->begin(); key != group->end(); ++key) {
            // blockSettings draws a new uuid at each call, so this key can never agree.
            if (key.key() == QLatin1String("uuid")) continue;
            QVariant got = settings.value(group.key()).value(key.key());
            // NetworkManager leaves out what has its default value: autoconnect's is on.
            if (!got.isValid() && key.key() == QLatin1String("autoconnect")) got = true;
            if (!got.isValid() || canonical(got) != canonical(key.value())) return false;
        }
    // With no user the expected settings hold no permissions, and the loop has not looked at that
    // key; a connection that belongs to some user is turned away here.
    if (names.user.isEmpty() &&
        !canonical(
             settings.value(QStringLiteral("connection")).value(QStringLiteral("permissions")))
             .isEmpty())
        return false;
    // Keys that would send its routes elsewhere or make it part of another device.
    for (const char* key : {"master", "slave-type", "port-type", "controller"})
        if (!text(settings, "connection", key).isEmpty()) return false;
    for (const char* family : {"ipv4", "ipv6"}) {
        // An absent key reads as 0, which leaves the routes in NetworkManager's default table.
        if (value(settings, family, "route-table").toUInt() != 0) return false;
        if (!canonical(settings.value(QLatin1String(family)).value(QStringLiteral("routing-rules")))
                 .isEmpty())
            return false;
    }
    return true;
}

BlockResolvers blockResolversOf(const Settings& settings) {
    BlockResolvers r;
    // The second parameter only supplies the list's type; nothing is stored in it. Settings from
    // the bus hold a packed argument, those from blockSettings a plain list, and both must be
    // readable here.
    auto read = [&](const char* family, auto& list) {
        QVariant v = unwrap(settings.value(QLatin1String(family)).value(QStringLiteral("dns")));
        if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
            std::remove_reference_t<decltype(list)> got;
            v.value<QDBusArgument>() >> got;
            return got;
        }
        return v.value<std::remove_reference_t<decltype(list)>>();
    };
    QList<uint> v4;
    for (uint n : read("ipv4", v4)) {
        // The 0 that dnsList4 puts in for an empty list is not a resolver.
        if (n == 0) continue;
        char buf[INET_ADDRSTRLEN] = {};
        in_addr a{n};
        if (::inet_ntop(AF_INET, &a, buf, sizeof buf)) r.ipv4.push_back(QString::fromLatin1(buf));
    }
    QByteArrayList v6;
    // An IPv6 address is 16 raw bytes; an entry of any other length is left out.
    for (const QByteArray& b : read("ipv6", v6))
        if (b.size() == 16) r.ipv6.push_back(b);
    return r;
}

NmBlock::NmBlock(QDBusConnection& bus, BlockNames names) : bus_(bus), names_(std::move(names)) {}

// Fetches the settings of all connections together and keeps those that pass isBlock; paths and
// settings run in step, index by index. why tells whether the listing itself worked: no paths with
// a good why means there is no block, while a failed why means that nobody knows.
NmBlock::Found NmBlock::find() {
    Found f;
    const QDBusMessage list = await(
        bus_, method(kService, kSettingsPath, kSettingsIface, QStringLiteral("ListConnections")));
    if (failed(list)) {
        f.why = nmFailure(list);
        return f;
    }
    f.why = platform::LaunchResult::started();
    // Further calls go to the owner taken from this reply, not to the service name, and raise and
    // stand pass it on to the steps that follow.
    f.owner = ownerOf(list);
    const std::vector<QString> paths = objectPaths(firstArgument(list));
    std::vector<QDBusMessage> calls;
    for (const auto& p : paths)
        calls.push_back(method(f.owner, p, kConnectionIface, QStringLiteral("GetSettings")));
    const auto replies = awaitAll(bus_, calls);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // One connection that cannot be read, perhaps deleted between the two calls, is passed
        // over and does not spoil the whole search.
        if (failed(replies[i])) continue;
        Settings s = asSettings(firstArgument(replies[i]));
        if (!isBlock(s, names_)) continue;
        f.paths.push_back(paths[i]);
        f.settings.push_back(std::move(s));
    }
    return f;
}

std::optional<bool> NmBlock::present() {
    if (!bus_.isConnected()) return std::nullopt;
    Found f = find();
    // A failed listing is not a no.
    if (!f.why) return std::nullopt;
    return !f.paths.empty();
}

bool NmBlock::namesGoToResolved() {
    const QDBusMessage mode =
        await(bus_, property(kService, QStringLiteral("/org/freedesktop/NetworkManager/DnsManager"),
                             QStringLiteral("org.freedesktop.NetworkManager.DnsManager"),
                             QStringLiteral("Mode")));
    // When the mode cannot be read the answer is false, the same as for any other mode.
    return !failed(mode) &&
           unwrap(firstArgument(mode)).toString() == QLatin1String("systemd-resolved");
}

// Goes from the interface's name to its device, from there to the active connection, and then asks
// which settings connection that is and in what state. With no such device or nothing active on
// it, the result stays empty.
NmBlock::Activation NmBlock::activationOf(const QString& owner, const QString& path,
                                          const QString& interface) {
    Activation a;
    const QDBusMessage dev = await(bus_, method(owner, kManagerPath, kManagerIface,
                                                QStringLiteral("GetDeviceByIpIface"), {interface}));
    if (failed(dev)) return a;
    a.device = objectPath(firstArgument(dev));
    const QDBusMessage ac =
        await(bus_, property(owner, a.device, kDeviceIface, QStringLiteral("ActiveConnection")));
    const QString activePath = failed(ac) ? QString() : objectPath(firstArgument(ac));
    if (activePath.isEmpty() || activePath == kNoObject) return a;
    a.activePath = activePath;
    const auto more =
        awaitAll(bus_, {property(owner, activePath, kActiveIface, QStringLiteral("Connection")),
                        property(owner, activePath, kActiveIface, QStringLiteral("State"))});
    const unsigned state = failed(more[1]) ? 0 : unwrap(firstArgument(more[1])).toUInt();
    // The name alone is not enough, as another connection may be active on a device of that name.
    // Being on the way up counts as active, and a state that cannot be read counts as 0, which is
    // not. activePath stays filled in even when active is false, so callers test active first.
    a.active = !failed(more[0]) && objectPath(firstArgument(more[0])) == path &&
               (state == kActivating || state == kActivated);
    return a;
}

// Update2 replaces the whole of a connection's settings, so settings must be a complete set, not
// just the keys that changed.
platform::LaunchResult NmBlock::update(const QString& owner, const QString& path,
                                       const Settings& settings) {
    const QDBusMessage updated =
        await(bus_, method(owner, path, kConnectionIface, QStringLiteral("Update2"),
                           {settingsArgument(settings), QVariant::fromValue(kInMemory),
                            QVariant::fromValue(QVariantMap{})}));
    if (failed(updated)) return nmFailure(updated);
    return platform::LaunchResult::started();
}

// Tries three ways, the quickest first: activate the spare, keep a block that already fits, or add
// a new one. In each, the other blocks are deleted only after waitForRoutes has seen the routes of
// the one that stays.
platform::LaunchResult NmBlock::raise(const BlockWanted& wanted) {
    if (!bus_.isConnected()) return {false, kRouteUnreachable, "no system bus"};
    // The VPN going away: the block made for that moment only has to be activated, before
    // anything is looked up, since the box's default routes may be back within a tenth of a
    // second (its connection activated again takes the VPN down with it).
    if (spare_ && wanted == BlockWanted{}) {
        // Taken out of spare_ before use: once activated it is a block like the others, and if it
        // fails the way below must not spare it.
        const Spare spare = *std::exchange(spare_, std::nullopt);
        const QDBusMessage activated = activate(spare.owner, spare.path);
        if (!failed(activated) && waitForRoutes(spare.owner, spare.interface, wanted)) {
            interface_ = spare.interface;
            // If this search fails, paths is empty and nothing is deleted; the switch still counts
            // as done, since the routes stand.
            Found f = find();
            std::vector<QDBusMessage> calls;
            for (const auto& p : f.paths)
                if (p != spare.path)
                    calls.push_back(method(f.owner, p, kConnectionIface, QStringLiteral("Delete")));
            awaitAll(bus_, calls);
            return platform::LaunchResult::started();
        }
        // The spare did not come up: it goes, and the longer way below is tried.
        await(bus_, method(spare.owner, spare.path, kConnectionIface, QStringLiteral("Delete")));
    }
    Found f = find();
    if (!f.why) return f.why;
    // The spare passes isBlock like any other block, so find lists it; without the test on its
    // path it would be deleted right after it was made ready. The replies are not looked at, and a
    // block that stays behind turns up in the next search.
    auto deleteAllBut = [&](const QString& kept) {
        std::vector<QDBusMessage> calls;
        for (const auto& p : f.paths)
            if (p != kept && (!spare_ || p != spare_->path))
                calls.push_back(method(f.owner, p, kConnectionIface, QStringLiteral("Delete")));
        awaitAll(bus_, calls);
    };
    // The block already as wanted and standing: nothing to change, and any other goes.
    for (std::size_t i = 0; i < f.paths.size(); ++i) {
        const QString interface = blockInterfaceOf(f.settings[i]);
        // A block with this kind of interface name is not kept even when it fits; it is deleted
        // with the others once a new one stands.
        if (blockWantedOf(f.settings[i]) != wanted || interface.startsWith("vtblock")) continue;
        const Activation a = activationOf(f.owner, f.paths[i], interface);
        if (!a.active) continue;
        interface_ = interface;
        // A block that is active but does not show its routes in time is passed over, and the next
        // one or a new one takes its place.
        if (!waitForRoutes(f.owner, interface, wanted)) continue;
        deleteAllBut(f.paths[i]);
        // The spare has the shape for a VPN that is away, so it is wanted only while the VPN is
        // up.
        if (wanted.vpnUp) makeSpare(f.owner);
        return platform::LaunchResult::started();
    }
    // Otherwise a new one beside the blocks in place, which go only once it stands: changing a
    // block's routes where it stands would leave a moment without them (NetworkManager takes all
    // of a family's routes away and puts them back), and the box's default route may be there.
    QString interface = freshBlockInterface();
    // Only adds the connection: the autoconnect flag keeps NetworkManager from starting it by
    // itself, so that activate below decides when it comes up.
    const QDBusMessage added =
        await(bus_, method(f.owner, kSettingsPath, kSettingsIface, QStringLiteral("AddConnection2"),
                           {settingsArgument(blockSettings(names_, interface, wanted)),
                            QVariant::fromValue(kInMemory | kBlockAutoconnect),
                            QVariant::fromValue(QVariantMap{})}));
    if (failed(added)) return nmFailure(added);
    const QString path = objectPath(firstArgument(added));
    // Takes back the connection just added, so that a failed attempt leaves only the blocks that
    // were there before.
    auto giveUp = [&](platform::LaunchResult why) {
        await(bus_, method(f.owner, path, kConnectionIface, QStringLiteral("Delete")));
        return why;
    };
    QDBusMessage activated = activate(f.owner, path);
    if (failed(activated)) {
        // Its interface taken meanwhile (another user's device made under that very name): once
        // more under a name nobody knows yet.
        interface = freshBlockInterface();
        Settings again = blockSettings(names_, interface, wanted);
        const QDBusMessage got =
            await(bus_, method(f.owner, path, kConnectionIface, QStringLiteral("GetSettings")));
        // blockSettings has drawn a new uuid, but the connection exists already and keeps the one
        // it was added with. Update2 gets that one when it can be read.
        if (!failed(got))
            again[QStringLiteral("connection")].insert(
                QStringLiteral("uuid"), text(asSettings(firstArgument(got)), "connection", "uuid"));
        if (auto r = update(f.owner, path, again); !r) return giveUp(r);
        activated = activate(f.owner, path);
        if (failed(activated)) return giveUp(nmFailure(activated));
    }
    interface_ = interface;
    // NetworkManager calls it activated only some 2 s later, once its IPv6 address has given up
    // waiting for a link; its routes and resolvers are in place some 30 ms after the start. The
    // switch is done when they are, so that nothing slips out right after it.
    if (!waitForRoutes(f.owner, interface, wanted)) {
        // The blocks in place, if any, still stand: better than none.
        return giveUp({false, kRouteRefused,
                       "the block's routes did not come on " + interface.toStdString()});
    }
    // Until here the old and the new block stand side by side.
    deleteAllBut(path);
    if (wanted.vpnUp) makeSpare(f.owner);
    return platform::LaunchResult::started();
}

// With no object for the device and the specific object, NetworkManager makes the bridge itself
// from the connection's interface name. A good reply says only that the activation has begun;
// raise and stand wait for the routes afterwards.
QDBusMessage NmBlock::activate(const QString& owner, const QString& path) {
    return await(bus_,
                 method(owner, kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"),
                        {QVariant::fromValue(QDBusObjectPath(path)),
                         QVariant::fromValue(QDBusObjectPath(kNoObject)),
                         QVariant::fromValue(QDBusObjectPath(kNoObject))}));
}

void NmBlock::makeSpare(const QString& owner) {
    // One spare is enough as long as the same bus owner answers. One noted under another owner is
    // forgotten and a new one made.
    if (spare_ && spare_->owner == owner) return;
    spare_.reset();
    const QString interface = freshBlockInterface();
    const QDBusMessage added =
        await(bus_, method(owner, kSettingsPath, kSettingsIface, QStringLiteral("AddConnection2"),
                           {settingsArgument(blockSettings(names_, interface, BlockWanted{})),
                            QVariant::fromValue(kInMemory | kBlockAutoconnect),
                            QVariant::fromValue(QVariantMap{})}));
    // A failure is not reported: without a spare, raise simply takes the longer way when the VPN
    // goes.
    if (!failed(added)) spare_ = Spare{owner, objectPath(firstArgument(added)), interface};
}

bool NmBlock::waitForRoutes(const QString& owner, const QString& interface,
                            const BlockWanted& wanted) {
    QElapsedTimer clock;
    clock.start();
    // Looks before it checks the clock, so routes already in place are seen at once and there is
    // at least one look. The time the bus calls take counts towards the limit.
    for (;;) {
        if (routesInPlace(owner, interface, wanted)) return true;
        if (clock.elapsed() >= kBlockActivationMs) return false;
        // A nested event loop and not a sleep: timers, bus messages and other events of this
        // thread are handled meanwhile, so other code may run before raise or stand returns.
        QEventLoop wait;
        QTimer::singleShot(kBlockActivationPollMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
}

bool NmBlock::routesInPlace(const QString& owner, const QString& interface,
                            const BlockWanted& wanted) {
    // The device's configuration: the active connection shows its own only once activated. A
    // device of that name whose connection is not the block's is no block at all.
    const QDBusMessage dev = await(bus_, method(owner, kManagerPath, kManagerIface,
                                                QStringLiteral("GetDeviceByIpIface"), {interface}));
    if (failed(dev)) return false;
    const QString device = objectPath(firstArgument(dev));
    // The order matters: entry 0 is read below as IPv4, entry 1 as IPv6 and entry 2 as the active
    // connection.
    const auto props =
        awaitAll(bus_, {property(owner, device, kDeviceIface, QStringLiteral("Ip4Config")),
                        property(owner, device, kDeviceIface, QStringLiteral("Ip6Config")),
                        property(owner, device, kDeviceIface, QStringLiteral("ActiveConnection"))});
    if (failed(props[2])) return false;
    const QString active = objectPath(firstArgument(props[2]));
    if (active.isEmpty() || active == kNoObject) return false;
    const auto ac =
        awaitAll(bus_, {property(owner, active, kActiveIface, QStringLiteral("Id")),
                        property(owner, active, kActiveIface, QStringLiteral("State"))});
    if (failed(ac[0]) || unwrap(firstArgument(ac[0])).toString() != names_.id) return false;
    // Anything above 2 is on its way down, and its routes may vanish at any moment.
    if (failed(ac[1]) || unwrap(firstArgument(ac[1])).toUInt() > kActivated) return false;
    std::vector<QDBusMessage> calls;
    for (std::size_t i = 0; i < 2; ++i) {
        if (failed(props[i])) return false;
        const QString c = objectPath(firstArgument(props[i]));
        // Both families must have a configuration: with one of them missing, that family's traffic
        // would not be caught yet.
        if (c.isEmpty() || c == kNoObject) return false;
        calls.push_back(property(owner, c, i == 0 ? kIp4ConfigIface : kIp6ConfigIface,
                                 QStringLiteral("RouteData")));
    }
    const auto replies = awaitAll(bus_, calls);
    // The replies come in the order of the calls, so i picks the family here as well.
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (failed(replies[i])) return false;
        const auto have = mapList(firstArgument(replies[i]));
        // By destination and prefix: NetworkManager may have added to the metric.
        for (const auto& want : i == 0 ? routes4(wanted.vpnUp) : routes6(wanted.vpnUp)) {
            const bool there = std::any_of(have.begin(), have.end(), [&](const QVariantMap& r) {
                return unwrap(r.value(QStringLiteral("prefix"))).toUInt() ==
                           want.value(QStringLiteral("prefix")).toUInt() &&
                       QHostAddress(unwrap(r.value(QStringLiteral("dest"))).toString()) ==
                           QHostAddress(want.value(QStringLiteral("dest")).toString());
            });
            if (!there) return false;
        }
    }
    return true;
}

// Leaves exactly one block in the shape for a VPN that is away, the same as BlockWanted{}. With
// activate false it only sees to it that the connection exists, and a block that is already active
// is not taken down.
platform::LaunchResult NmBlock::stand(bool activate) {
    if (!bus_.isConnected()) return {false, kRouteUnreachable, "no system bus"};
    Found f = find();
    if (!f.why) return f.why;
    const BlockWanted away;
    // One is enough; any other goes, and one of another shape is not the block of a VPN away.
    std::optional<std::size_t> kept;
    for (std::size_t i = 0; i < f.paths.size(); ++i)
        if (blockWantedOf(f.settings[i]) == away) {
            const QString interface = blockInterfaceOf(f.settings[i]);
            // The first fitting block is taken without asking the bus; a later one replaces it
            // only if it is active, so a standing block wins over an idle one.
            if (!kept || activationOf(f.owner, f.paths[i], interface).active) kept = i;
        }
    std::vector<QDBusMessage> extra;
    for (std::size_t i = 0; i < f.paths.size(); ++i)
        if (!kept || i != *kept)
            extra.push_back(
                method(f.owner, f.paths[i], kConnectionIface, QStringLiteral("Delete")));
    awaitAll(bus_, extra);
    QString path, interface;
    if (kept) {
        path = f.paths[*kept];
        interface = blockInterfaceOf(f.settings[*kept]);
    } else {
        interface = freshBlockInterface();
        // Names kept on disk make a connection that survives a reboot, and blockSettings turns
        // autoconnect on for it. The flag added below holds it back for now, so that with activate
        // false it stays down.
        const unsigned where = names_.onDisk ? kSaveToDisk : kInMemory;
        const QDBusMessage added = await(
            bus_, method(f.owner, kSettingsPath, kSettingsIface, QStringLiteral("AddConnection2"),
                         {settingsArgument(blockSettings(names_, interface, away)),
                          QVariant::fromValue(where | kBlockAutoconnect),
                          QVariant::fromValue(QVariantMap{})}));
        if (failed(added)) return nmFailure(added);
        path = objectPath(firstArgument(added));
    }
    if (!activate) return platform::LaunchResult::started();
    // A block already up or on its way up is not activated again; only the wait for its routes
    // follows.
    if (!activationOf(f.owner, path, interface).active) {
        // The bool parameter hides the method of the same name, hence this->.
        const QDBusMessage activated = this->activate(f.owner, path);
        if (failed(activated)) return nmFailure(activated);
    }
    interface_ = interface;
    // A connection whose routes are late is not deleted here, unlike in raise: it stays, and a
    // later call finds it again.
    if (!waitForRoutes(f.owner, interface, away))
        return {false, kRouteRefused,
                "the block's routes did not come on " + interface.toStdString()};
    return platform::LaunchResult::started();
}

// Takes the blocks down but leaves their connections, so that stand can activate one of them again
// without adding it.
platform::LaunchResult NmBlock::standDown() {
    if (!bus_.isConnected()) return {false, kRouteUnreachable, "no system bus"};
    Found f = find();
    if (!f.why) return f.why;
    for (std::size_t i = 0; i < f.paths.size(); ++i) {
        const Activation a = activationOf(f.owner, f.paths[i], blockInterfaceOf(f.settings[i]));
        if (!a.active) continue;
        const QDBusMessage down =
            await(bus_, method(f.owner, kManagerPath, kManagerIface,
                               QStringLiteral("DeactivateConnection"),
                               {QVariant::fromValue(QDBusObjectPath(a.activePath))}));
        // The first refusal ends the loop, and blocks further down the list stay up.
        if (failed(down)) return nmFailure(down);
    }
    return platform::LaunchResult::started();
}

platform::LaunchResult NmBlock::lift() {
    if (!bus_.isConnected()) return {false, kRouteUnreachable, "no system bus"};
    // The spare is one of the blocks find lists and is deleted with them, so the note of it goes
    // too.
    spare_.reset();
    Found f = find();
    if (!f.why) return f.why;
    std::vector<QDBusMessage> calls;
    for (const auto& p : f.paths)
        calls.push_back(method(f.owner, p, kConnectionIface, QStringLiteral("Delete")));
    // All deletions are sent before any reply is read, so one refusal does not keep the others
    // from going; the first one is reported.
    for (const auto& reply : awaitAll(bus_, calls))
        if (failed(reply)) return nmFailure(reply);
    return platform::LaunchResult::started();
}

// Gathers the resolvers of all active VPN connections from their IP configurations. An empty
// result can mean that there is no VPN, that it names no resolvers or that the listing failed; the
// caller cannot tell which.
BlockResolvers NmBlock::vpnResolvers() {
    BlockResolvers r;
    const ActiveListing active = listActiveConnections(bus_);
    if (!active.ok) return r;
    std::vector<QDBusMessage> configs;
    for (const auto& props : active.props) {
        if (!props || !isVpnType(unwrap(props->value(QStringLiteral("Type"))).toString())) continue;
        for (const char* key : {"Ip4Config", "Ip6Config"}) {
            const QString c = objectPath(props->value(QLatin1String(key)));
            if (c.isEmpty() || c == kNoObject) continue;
            // The third character of the key, 4 or 6, picks the interface whose properties are
            // asked for.
            configs.push_back(method(active.owner, c, kPropertiesIface, QStringLiteral("GetAll"),
                                     {key[2] == '4' ? kIp4ConfigIface : kIp6ConfigIface}));
        }
    }
    for (const auto& reply : awaitAll(bus_, configs)) {
        if (failed(reply)) continue;
        const QVariantMap props = asMap(firstArgument(reply));
        for (const auto& entry : mapList(props.value(QStringLiteral("NameserverData")))) {
            const QString a = unwrap(entry.value(QStringLiteral("address"))).toString();
            QHostAddress parsed;
            // Two VPNs may name the same resolver: each address is kept once, in the order first
            // met.
            if (parsed.setAddress(a) && parsed.protocol() == QAbstractSocket::IPv4Protocol &&
                std::find(r.ipv4.begin(), r.ipv4.end(), a) == r.ipv4.end())
                r.ipv4.push_back(a);
        }
        // The Nameservers key of an IPv4 configuration holds numbers, not byte arrays, so it must
        // not reach the unpacking below.
        if (props.contains(QStringLiteral("NameserverData"))) continue;  // an IPv4 one
        QVariant v = unwrap(props.value(QStringLiteral("Nameservers")));
        QByteArrayList six;
        if (v.metaType() == QMetaType::fromType<QDBusArgument>())
            v.value<QDBusArgument>() >> six;
        else
            six = v.value<QByteArrayList>();
        for (const QByteArray& b : six)
            if (b.size() == 16 && std::find(r.ipv6.begin(), r.ipv6.end(), b) == r.ipv6.end())
                r.ipv6.push_back(b);
    }
    return r;
}

}  // namespace vt::linuxos
