/*
 * Makes, finds and removes a NetworkManager bridge profile that has default routes for IPv4 and
 * IPv6 and name servers of its own, so that traffic no better route takes ends on a bridge that
 * leads nowhere. The block lives in NetworkManager and is looked up afresh for each request, by
 * name, type and interface, so one made by an earlier run is found again. Raising it reuses or
 * adds the profile, brings its resolvers up to date, activates it and waits a short while for its
 * routes; lifting it deletes each matching profile. The resolvers to raise it with can be read
 * from the active VPN connections beforehand.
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
#include <QTimer>
#include <QUuid>

#include <algorithm>

#include "platform/linux/LinuxRouteSwitch.h"

namespace vt::linuxos {

using namespace nmbus;

namespace {

// AddConnection2 and Update2: in memory only, so that a reboot ends the block whatever happened
// before; and no activation by NetworkManager's own choice.
constexpr unsigned kInMemory = 0x2;
constexpr unsigned kBlockAutoconnect = 0x20;

// The bridge's own addresses: something for the manual method to hold, from ranges no network
// hands out, and host-sized so that they cover nothing else.
constexpr const char* kBlockAddress4 = "192.0.2.254";
constexpr const char* kBlockAddress6 = "fd54:7373:7661:6f6e::1";

// NetworkManager's numbers for the state of an active connection. Their order matters:
// routesInPlace takes whatever lies above kActivated as ending or ended.
constexpr unsigned kActivating = 1;
// Its routes are in place in some 30 ms; a NetworkManager that takes longer is not waited for.
constexpr int kBlockActivationMs = 1000;
constexpr int kBlockActivationPollMs = 10;
constexpr unsigned kActivated = 2;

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

// Prefix 0 makes this a default route. It names no next hop, so packets are handed to the bridge
// itself and no gateway has to be reachable.
QVariantMap route(const char* dest, unsigned metric) {
    return {{QStringLiteral("dest"), QString::fromLatin1(dest)},
            {QStringLiteral("prefix"), 0u},
            {QStringLiteral("metric"), metric}};
}

QVariantMap address(const char* text, unsigned prefix) {
    return {{QStringLiteral("address"), QString::fromLatin1(text)},
            {QStringLiteral("prefix"), prefix}};
}

// value() gives an empty default for a missing group or key and, unlike operator[], adds nothing
// to the map.
QString text(const Settings& s, const char* group, const char* key) {
    return unwrap(s.value(QLatin1String(group)).value(QLatin1String(key))).toString();
}

}  // namespace

// The interface carries the user id, which keeps the blocks of two users apart although their id
// text is the same. The user name stays empty for root and when the lookup fails; blockSettings
// then sets no permissions.
BlockNames BlockNames::forThisUser() {
    const uid_t uid = ::geteuid();
    BlockNames n;
    n.id = QStringLiteral("VPN Tessavon - blocage");
    n.interface = QStringLiteral("vtblock%1").arg(uid);
    if (uid != 0) {
        passwd pw{};
        passwd* found = nullptr;
        // getpwuid_r puts the strings that pw points to in this buffer, so the name must be copied
        // while the buffer lives.
        std::vector<char> buf(16384);
        if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
            n.user = QString::fromLocal8Bit(found->pw_name);
    }
    return n;
}

// Each call makes up a new uuid, so two results for the same input differ; whoever changes an
// existing profile must put the old uuid back, as raise does.
Settings blockSettings(const BlockNames& names, const BlockResolvers& resolvers) {
    Settings s;
    QVariantMap connection{
        {QStringLiteral("id"), names.id},
        {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("type"), QStringLiteral("bridge")},
        {QStringLiteral("interface-name"), names.interface},
        {QStringLiteral("autoconnect"), false}};
    // Owned by the user, it needs no administrator's right to be made, changed or deleted.
    if (!names.user.isEmpty())
        connection.insert(QStringLiteral("permissions"),
                          QStringList{QStringLiteral("user:%1:").arg(names.user)});
    s.insert(QStringLiteral("connection"), connection);
    s.insert(QStringLiteral("bridge"), QVariantMap{{QStringLiteral("stp"), false}});
    s.insert(QStringLiteral("ipv4"),
             QVariantMap{
                 {QStringLiteral("method"), QStringLiteral("manual")},
                 {QStringLiteral("address-data"), mapListArgument({address(kBlockAddress4, 32)})},
                 {QStringLiteral("route-data"), mapListArgument({route("0.0.0.0", kBlockMetric4)})},
                 {QStringLiteral("dns"), QVariant::fromValue(dnsList4(resolvers.ipv4))},
                 {QStringLiteral("dns-priority"), kBlockDnsPriority},
                 {QStringLiteral("ignore-auto-dns"), true}});
    QVariantMap ipv6{
        {QStringLiteral("method"), QStringLiteral("manual")},
        // EUI-64: with no carrier a stable-privacy address is never made, and the routes wait.
        {QStringLiteral("addr-gen-mode"), 0},
        {QStringLiteral("address-data"), mapListArgument({address(kBlockAddress6, 128)})},
        {QStringLiteral("route-data"), mapListArgument({route("::", kBlockMetric6)})},
        {QStringLiteral("dns-priority"), kBlockDnsPriority},
        {QStringLiteral("ignore-auto-dns"), true}};
    // Left out when empty, unlike the IPv4 list, which dnsList4 fills with a 0 in that case.
    if (!resolvers.ipv6.empty())
        ipv6.insert(QStringLiteral("dns"), QVariant::fromValue(QByteArrayList(
                                               resolvers.ipv6.begin(), resolvers.ipv6.end())));
    s.insert(QStringLiteral("ipv6"), ipv6);
    return s;
}

// All three must match. The uuid cannot serve here, since it is new for each profile made, and the
// id alone would also match another user's block.
bool isBlock(const Settings& settings, const BlockNames& names) {
    return text(settings, "connection", "id") == names.id &&
           text(settings, "connection", "type") == QLatin1String("bridge") &&
           text(settings, "connection", "interface-name") == names.interface;
}

// The way back from blockSettings, for raise to compare with the resolvers it was given. The 0
// written for "no resolver" is skipped, so an empty list comes back empty; otherwise raise would
// see a difference each time and reapply for nothing.
BlockResolvers blockResolversOf(const Settings& settings) {
    BlockResolvers r;
    // The second parameter only tells the type wanted; its content is not touched. A list nested
    // in a D-Bus reply may still be packed in a QDBusArgument and must be streamed out, whereas
    // settings built in this process hold the list directly.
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
        if (n == 0) continue;
        char buf[INET_ADDRSTRLEN] = {};
        in_addr a{n};
        if (::inet_ntop(AF_INET, &a, buf, sizeof buf)) r.ipv4.push_back(QString::fromLatin1(buf));
    }
    QByteArrayList v6;
    for (const QByteArray& b : read("ipv6", v6))
        if (b.size() == 16) r.ipv6.push_back(b);
    return r;
}

NmBlock::NmBlock(QDBusConnection& bus, BlockNames names) : bus_(bus), names_(std::move(names)) {}

NmBlock::Found NmBlock::find() {
    Found f;
    const QDBusMessage list = await(
        bus_, method(kService, kSettingsPath, kSettingsIface, QStringLiteral("ListConnections")));
    if (failed(list)) {
        f.why = nmFailure(list);
        return f;
    }
    f.why = platform::LaunchResult::started();
    // Later calls go to the very NetworkManager that answered, not to the service name: object
    // paths from one instance mean nothing to another started in between.
    f.owner = ownerOf(list);
    const std::vector<QString> paths = objectPaths(firstArgument(list));
    std::vector<QDBusMessage> calls;
    for (const auto& p : paths)
        calls.push_back(method(f.owner, p, kConnectionIface, QStringLiteral("GetSettings")));
    const auto replies = awaitAll(bus_, calls);
    // Replies are matched to paths by position. A profile whose settings cannot be read, for
    // instance one deleted since the listing, is passed over and does not fail the search.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (failed(replies[i])) continue;
        Settings s = asSettings(firstArgument(replies[i]));
        if (!isBlock(s, names_)) continue;
        f.paths.push_back(paths[i]);
        // Belongs to paths.front(), the profile raise keeps when there are several, so the
        // resolvers compared there are those of the right one.
        if (!f.settings) f.settings = std::move(s);
    }
    return f;
}

// Tells whether the profile exists, not whether it is active. Nothing means NetworkManager could
// not be asked, which must not be read as "no block".
std::optional<bool> NmBlock::present() {
    if (!bus_.isConnected()) return std::nullopt;
    Found f = find();
    if (!f.why) return std::nullopt;
    return !f.paths.empty();
}

// May be called again at any time: a block already active on the same resolvers is left as it is,
// and one that is inactive or on other resolvers is put right. Needs a running Qt application,
// since it waits in an event loop.
platform::LaunchResult NmBlock::raise(const BlockResolvers& resolvers) {
    if (!bus_.isConnected()) return {false, kRouteUnreachable, "no system bus"};
    Found f = find();
    if (!f.why) return f.why;
    QString path;
    // Adding only stores the profile; activation comes at the end. f.settings stays empty on this
    // path, so the comparison of resolvers further down is skipped for a block just made.
    if (f.paths.empty()) {
        const QDBusMessage added = await(
            bus_, method(f.owner, kSettingsPath, kSettingsIface, QStringLiteral("AddConnection2"),
                         {settingsArgument(blockSettings(names_, resolvers)),
                          QVariant::fromValue(kInMemory | kBlockAutoconnect),
                          QVariant::fromValue(QVariantMap{})}));
        if (failed(added)) return nmFailure(added);
        path = objectPath(firstArgument(added));
    } else {
        path = f.paths.front();
        // Two blocks of the same bridge would take it from each other.
        for (std::size_t i = 1; i < f.paths.size(); ++i)
            await(bus_, method(f.owner, f.paths[i], kConnectionIface, QStringLiteral("Delete")));
    }

    // Active, and on these resolvers?
    QString device;
    // Stays false whenever one of the questions below fails, which is the normal case before the
    // bridge exists; the block is then activated at the end.
    bool active = false;
    const QDBusMessage dev =
        await(bus_, method(f.owner, kManagerPath, kManagerIface,
                           QStringLiteral("GetDeviceByIpIface"), {names_.interface}));
    if (!failed(dev)) {
        device = objectPath(firstArgument(dev));
        const QDBusMessage ac = await(
            bus_, property(f.owner, device, kDeviceIface, QStringLiteral("ActiveConnection")));
        const QString activePath = failed(ac) ? QString() : objectPath(firstArgument(ac));
        if (!activePath.isEmpty() && activePath != kNoObject) {
            const auto more = awaitAll(
                bus_, {property(f.owner, activePath, kActiveIface, QStringLiteral("Connection")),
                       property(f.owner, activePath, kActiveIface, QStringLiteral("State"))});
            const unsigned state = failed(more[1]) ? 0 : unwrap(firstArgument(more[1])).toUInt();
            // The profile's path is compared too: an interface of the right name that runs under
            // another profile does not count as the block.
            active = !failed(more[0]) && objectPath(firstArgument(more[0])) == path &&
                     (state == kActivating || state == kActivated);
        }
    }
    if (f.settings && blockResolversOf(*f.settings) != resolvers) {
        Settings wanted = blockSettings(names_, resolvers);
        // The freshly built settings carry a new uuid, but this is a change to a profile that
        // keeps its identity.
        wanted[QStringLiteral("connection")].insert(QStringLiteral("uuid"),
                                                    text(*f.settings, "connection", "uuid"));
        const QDBusMessage updated =
            await(bus_, method(f.owner, path, kConnectionIface, QStringLiteral("Update2"),
                               {settingsArgument(wanted), QVariant::fromValue(kInMemory),
                                QVariant::fromValue(QVariantMap{})}));
        if (failed(updated)) return nmFailure(updated);
        // Update2 changes the stored profile alone; a running device keeps its old resolvers until
        // it is reapplied. An inactive one takes the new settings when it is activated below.
        if (active) {
            // No settings: the device takes its profile's, just changed, as they now are.
            const QDBusMessage done =
                await(bus_, method(f.owner, device, kDeviceIface, QStringLiteral("Reapply"),
                                   {settingsArgument({}), QVariant::fromValue(qulonglong{0}),
                                    QVariant::fromValue(0u)}));
            if (failed(done)) return nmFailure(done);
        }
    }
    if (active) return platform::LaunchResult::started();
    // With no device named, NetworkManager picks it from the profile and creates the bridge when
    // it is not there yet.
    const QDBusMessage activated = await(
        bus_, method(f.owner, kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"),
                     {QVariant::fromValue(QDBusObjectPath(path)),
                      QVariant::fromValue(QDBusObjectPath(kNoObject)),
                      QVariant::fromValue(QDBusObjectPath(kNoObject))}));
    if (failed(activated)) return nmFailure(activated);
    // NetworkManager calls it activated only some 2 s later, once its IPv6 address has given up
    // waiting for a link; its routes and resolvers are in place some 30 ms after the start. The
    // switch is done when they are, so that nothing slips out right after it.
    const QString activePath = objectPath(firstArgument(activated));
    QElapsedTimer clock;
    clock.start();
    // Running out of time is no failure: the activation was accepted, and the result is still
    // "started". The nested loop lets this thread's other events run meanwhile, so callers must
    // expect to be re-entered.
    while (clock.elapsed() < kBlockActivationMs && !routesInPlace(f.owner, activePath)) {
        QEventLoop wait;
        QTimer::singleShot(kBlockActivationPollMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return platform::LaunchResult::started();
}

// True means "stop waiting", which covers an activation that ended as well as routes in place;
// false means "ask again". It must therefore not be used as proof that the block holds.
bool NmBlock::routesInPlace(const QString& owner, const QString& active) {
    const QDBusMessage state =
        await(bus_, property(owner, active, kActiveIface, QStringLiteral("State")));
    // Gone or failed: nothing to wait for any more.
    if (failed(state) || unwrap(firstArgument(state)).toUInt() > kActivated) return true;
    // The device's configuration: the active connection shows its own only once activated.
    const QDBusMessage dev =
        await(bus_, method(owner, kManagerPath, kManagerIface, QStringLiteral("GetDeviceByIpIface"),
                           {names_.interface}));
    // The bridge may not have been created yet this soon after the activation.
    if (failed(dev)) return false;
    const QString device = objectPath(firstArgument(dev));
    const auto configs =
        awaitAll(bus_, {property(owner, device, kDeviceIface, QStringLiteral("Ip4Config")),
                        property(owner, device, kDeviceIface, QStringLiteral("Ip6Config"))});
    std::vector<QDBusMessage> calls;
    // The first configuration is IPv4's and the second IPv6's, in the order asked for above; the
    // index picks the matching interface. Until a family is configured its property names no
    // object, and the next poll tries again.
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (failed(configs[i])) return false;
        const QString c = objectPath(firstArgument(configs[i]));
        if (c.isEmpty() || c == kNoObject) return false;
        calls.push_back(property(owner, c, i == 0 ? kIp4ConfigIface : kIp6ConfigIface,
                                 QStringLiteral("RouteData")));
    }
    for (const auto& reply : awaitAll(bus_, calls)) {
        if (failed(reply)) return false;
        const auto routes = mapList(firstArgument(reply));
        // A route of prefix 0 must be there in each family; an empty list fails the test as well.
        // One family alone would leave the other open.
        if (std::none_of(routes.begin(), routes.end(), [](const QVariantMap& r) {
                return unwrap(r.value(QStringLiteral("prefix"))).toUInt() == 0;
            }))
            return false;
    }
    return true;
}

// Deleting an active profile also takes its bridge down. With no block there the list of calls is
// empty and the result is success. All deletions are sent before the first failure is reported, so
// one that is refused does not hold back the others.
platform::LaunchResult NmBlock::lift() {
    if (!bus_.isConnected()) return {false, kRouteUnreachable, "no system bus"};
    Found f = find();
    if (!f.why) return f.why;
    std::vector<QDBusMessage> calls;
    for (const auto& p : f.paths)
        calls.push_back(method(f.owner, p, kConnectionIface, QStringLiteral("Delete")));
    for (const auto& reply : awaitAll(bus_, calls))
        if (failed(reply)) return nmFailure(reply);
    return platform::LaunchResult::started();
}

// Gathers the name servers of the active VPN connections, each once. An empty result may mean no
// VPN, a VPN without name servers or a failed listing; the caller cannot tell which.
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
            // The third character tells the families apart: '4' in "Ip4Config", '6' in
            // "Ip6Config". All properties are fetched at once because the two kinds list their
            // name servers under different ones.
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
            // Only texts that parse as IPv4 are kept, and a server that two connections share is
            // entered once.
            if (parsed.setAddress(a) && parsed.protocol() == QAbstractSocket::IPv4Protocol &&
                std::find(r.ipv4.begin(), r.ipv4.end(), a) == r.ipv4.end())
                r.ipv4.push_back(a);
        }
        // The IPv4 object may also have a "Nameservers" property, but holding numbers; reading it
        // as byte arrays below would be wrong.
        if (props.contains(QStringLiteral("NameserverData"))) continue;  // an IPv4 one
        QVariant v = unwrap(props.value(QStringLiteral("Nameservers")));
        QByteArrayList six;
        if (v.metaType() == QMetaType::fromType<QDBusArgument>())
            v.value<QDBusArgument>() >> six;
        else
            six = v.value<QByteArrayList>();
        // An IPv6 address is 16 raw bytes; an entry of any other length is dropped.
        for (const QByteArray& b : six)
            if (b.size() == 16 && std::find(r.ipv6.begin(), r.ipv6.end(), b) == r.ipv6.end())
                r.ipv6.push_back(b);
    }
    return r;
}

}  // namespace vt::linuxos
