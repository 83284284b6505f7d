/*
 * Reads the server hosts out of a connection's settings, turns them into addresses and writes
 * those addresses back in place of the names. Host texts pass from serverHosts through splitHosts
 * to one of the two resolvers, whose result withServersAt takes. Settings values may arrive as a
 * raw QDBusArgument or as a plain Qt value, so the readers handle both. Nothing is kept between
 * calls, but both resolvers run a nested event loop, so other events of the calling thread can be
 * handled before they return.
 */
#include "platform/linux/NmServers.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDnsLookup>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace vt::linuxos {

using namespace nmbus;

namespace {

QMap<QString, QString> stringMap(const QVariant& value) {
    QVariant v = unwrap(value);
    QMap<QString, QString> map;
    if (v.metaType() == QMetaType::fromType<QDBusArgument>())
        v.value<QDBusArgument>() >> map;
    else
        for (auto [k, x] : v.toMap().asKeyValueRange()) map.insert(k, x.toString());
    return map;
}

bool isAddress(const QString& text) {
    QHostAddress a;
    return a.setAddress(text);
}

// Drops an empty host, so callers can pass the result of hostOfRemote without testing it. The
// comparison is of exact text: two spellings of one name both stay.
void addOnce(std::vector<QString>& list, const QString& host) {
    if (!host.isEmpty() && std::find(list.begin(), list.end(), host) == list.end())
        list.push_back(host);
}

// Loopback, multicast and scoped addresses are left out, as well as null ones. Duplicates are
// compared in the text QHostAddress produces, so two spellings of one IPv6 address become a single
// entry.
void addOnce(std::vector<std::string>& list, const QHostAddress& a) {
    if (a.isNull() || a.isLoopback() || a.isMulticast() || !a.scopeId().isEmpty()) return;
    const std::string text = a.toString().toStdString();
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

}  // namespace

QString hostOfRemote(const QString& item) {
    const QString t = item.trimmed();
    if (t.isEmpty()) return QString();
    if (t.startsWith('[')) {
        const auto end = t.indexOf(']');
        // Both a missing bracket (-1) and an empty pair (1) give no host. Whatever follows the
        // closing bracket is ignored here.
        return end > 1 ? t.mid(1, end - 1) : QString();
    }
    // IPv6 text is full of colons, so the number of parts alone decides nothing: "::1" also splits
    // into three. The address test in the next condition keeps such text for the IPv6 steps below.
    const QStringList parts = t.split(':');
    // A name or an IPv4 address, then a port, then a protocol.
    if (parts.size() <= 3 && !isAddress(t)) return parts.first();
    // A bare IPv6 address: a protocol at the end says the part before it is the port.
    static const QRegularExpression protocol(QStringLiteral("^(udp|tcp)[46]?(-client|-server)?$"));
    auto head = [&](int drop) { return QStringList(parts.mid(0, parts.size() - drop)).join(':'); };
    // In "2001:db8::1:1194:udp" the last part is a protocol, so two parts are dropped and
    // "2001:db8::1" remains.
    if (protocol.match(parts.last()).hasMatch() && isAddress(head(2))) return head(2);
    // Tried before a port is cut off, so an address that parses whole is never shortened. A plain
    // IPv4 address without a port also ends here.
    if (isAddress(t)) return t;
    // Eight full groups and a port make nine parts, which do not parse as a whole; without the
    // last part they do.
    if (isAddress(head(1))) return head(1);
    return QString();
}

std::vector<QString> serverHosts(const Settings& settings) {
    std::vector<QString> hosts;
    const QVariantMap vpn = settings.value(QStringLiteral("vpn"));
    if (!vpn.isEmpty()) {
        // "remote" holds the remotes OpenVPN tries in turn, by commas or blanks.
        const QString remotes = stringMap(vpn.value(QStringLiteral("data"))).value("remote");
        static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
        // Runs of commas and blanks count as one separator, so "a:1194:udp, b" gives two items and
        // no empty one between them.
        for (const auto& item : remotes.split(separators, Qt::SkipEmptyParts))
            addOnce(hosts, hostOfRemote(item));
    }
    const QVariantMap wg = settings.value(QStringLiteral("wireguard"));
    for (const auto& peer : mapList(wg.value(QStringLiteral("peers"))))
        addOnce(hosts, hostOfRemote(unwrap(peer.value(QStringLiteral("endpoint"))).toString()));
    return hosts;
}

platform::TunnelTraits tunnelTraitsOf(const Settings& settings) {
    platform::TunnelTraits t;
    const QString type =
        unwrap(settings.value(QStringLiteral("connection")).value(QStringLiteral("type")))
            .toString();
    const QVariantMap vpn = settings.value(QStringLiteral("vpn"));
    const QMap<QString, QString> data = stringMap(vpn.value(QStringLiteral("data")));
    // Matches by the ending, since the service type is a dotted name whose last part tells the
    // plugin.
    const bool openvpn = unwrap(vpn.value(QStringLiteral("service-type")))
                             .toString()
                             .endsWith(QLatin1String("openvpn"));
    t.upWithoutServer =
        type == QLatin1String("wireguard") ||
        (openvpn && data.value(QStringLiteral("connection-type")) == QLatin1String("static-key"));
    auto addOnce4 = [](std::vector<platform::Ipv4>& list, platform::Ipv4 a) {
        if (a != 0 && std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
    };
    const QVariantMap wg = settings.value(QStringLiteral("wireguard"));
    for (const auto& peer : mapList(wg.value(QStringLiteral("peers")))) {
        QVariant v = unwrap(peer.value(QStringLiteral("allowed-ips")));
        QStringList allowed;
        if (v.metaType() == QMetaType::fromType<QDBusArgument>())
            v.value<QDBusArgument>() >> allowed;
        else
            allowed = v.toStringList();
        for (const QString& item : allowed) {
            // An entry without a prefix is taken as a single host. Text that does not parse gives
            // a null address, which the protocol test below drops.
            const auto [address, prefix] =
                QHostAddress::parseSubnet(item.contains('/') ? item : item + "/32");
            if (address.protocol() != QAbstractSocket::IPv4Protocol || prefix != 32) continue;
            addOnce4(t.hosts, address.toIPv4Address());
        }
    }
    for (platform::Ipv4 a : ipv4DnsOf(settings)) addOnce4(t.dns, a);
    return t;
}

SplitHosts splitHosts(const std::vector<QString>& hosts) {
    SplitHosts out;
    for (const auto& h : hosts) {
        QHostAddress a;
        if (a.setAddress(h))
            addOnce(out.addresses, a);
        else
            out.names.push_back(h);
    }
    return out;
}

std::vector<platform::Ipv4> ipv4DnsOf(const Settings& settings) {
    QVariant dns = unwrap(settings.value(QStringLiteral("ipv4")).value(QStringLiteral("dns")));
    QList<uint> servers;
    if (dns.metaType() == QMetaType::fromType<QDBusArgument>())
        dns.value<QDBusArgument>() >> servers;
    else
        servers = dns.value<QList<uint>>();
    std::vector<platform::Ipv4> out;
    // NetworkManager keeps them in network byte order.
    for (uint n : servers) {
        const platform::Ipv4 a = qFromBigEndian(static_cast<quint32>(n));
        if (a != 0 && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
    return out;
}

std::vector<std::string> resolveHosts(const std::vector<QString>& hosts, int timeoutMs) {
    auto [addresses, names] = splitHosts(hosts);
    if (names.empty()) return addresses;
    // Shared with the lookups, which may answer after this has given up on them.
    struct Pending {
        // One slot per name, so the result follows the order of the names and not the order in
        // which answers arrive.
        std::vector<std::vector<QHostAddress>> found;
        std::size_t left = 0;
        QEventLoop* wait = nullptr;
    };
    auto pending = std::make_shared<Pending>();
    pending->found.resize(names.size());
    pending->left = names.size();
    // The callbacks are tied to this object: once it is destroyed on return, a late answer is no
    // longer delivered to them.
    QObject context;
    QEventLoop wait;
    pending->wait = &wait;
    for (std::size_t i = 0; i < names.size(); ++i) {
        QHostInfo::lookupHost(names[i], &context, [pending, i](const QHostInfo& info) {
            const auto list = info.addresses();
            pending->found[i].assign(list.begin(), list.end());
            // A failed lookup also calls back, with an empty list, and so counts down like any
            // other.
            if (--pending->left == 0 && pending->wait) pending->wait->quit();
        });
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    deadline.start(timeoutMs);
    if (pending->left > 0) wait.exec();
    // The loop is a local that ends with this call, while the callbacks share ownership of the
    // struct, so the pointer must not outlive it.
    pending->wait = nullptr;
    for (const auto& list : pending->found)
        for (const auto& a : list) addOnce(addresses, a);
    return addresses;
}

std::vector<std::string> resolveHostsAt(const std::vector<QString>& hosts,
                                        const std::vector<QString>& resolvers, int timeoutMs) {
    auto [addresses, names] = splitHosts(hosts);
    std::vector<QHostAddress> servers;
    for (const auto& r : resolvers) {
        QHostAddress a;
        if (a.setAddress(r) && !a.isLoopback() && !a.isNull()) servers.push_back(a);
    }
    // Without a usable resolver the names are given up, but hosts already written as addresses are
    // still returned.
    if (names.empty() || servers.empty()) return addresses;
    std::vector<std::unique_ptr<QDnsLookup>> lookups;
    QEventLoop wait;
    int left = 0;
    for (const auto& name : names)
        for (const auto& server : servers)
            for (auto type : {QDnsLookup::A, QDnsLookup::AAAA}) {
                auto l = std::make_unique<QDnsLookup>(type, name, server);
                QObject::connect(l.get(), &QDnsLookup::finished, &wait, [&wait, &left] {
                    if (--left == 0) wait.quit();
                });
                ++left;
                lookups.push_back(std::move(l));
            }
    // Started only after all are counted, so an early finish cannot bring the count to zero while
    // others are still to be added.
    for (auto& l : lookups) l->lookup();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    deadline.start(timeoutMs);
    if (left > 0) wait.exec();
    for (auto& l : lookups) {
        if (!l->isFinished()) {
            // This can emit finished again, so the counter and the loop its handler refers to must
            // still exist here.
            l->abort();
            continue;
        }
        // One resolver's failure does not matter as long as another answers; duplicates between
        // them are removed by addOnce.
        if (l->error() != QDnsLookup::NoError) continue;
        for (const auto& record : l->hostAddressRecords()) addOnce(addresses, record.value());
    }
    return addresses;
}

namespace {

bool isName(const QString& host) {
    // An item without a recognisable host is not a name either, so withServersAt leaves it as
    // written.
    return !host.isEmpty() && !isAddress(host);
}

// An address as a remote or an endpoint writes it: IPv6 in brackets, so that a port may follow.
QString asHost(const QHostAddress& a) {
    return a.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + a.toString() + ']'
                                                         : a.toString();
}

}  // namespace

std::optional<Settings> withServersAt(const Settings& settings,
                                      const std::vector<std::string>& addresses) {
    std::vector<QHostAddress> parsed;
    for (const auto& text : addresses) {
        QHostAddress a;
        if (a.setAddress(QString::fromStdString(text))) parsed.push_back(a);
    }
    // From here on the list has at least one address, which the fallback for a peer's endpoint
    // relies on.
    if (parsed.empty()) return std::nullopt;
    Settings out = settings;
    bool changed = false;
    QVariantMap vpn = settings.value(QStringLiteral("vpn"));
    if (!vpn.isEmpty()) {
        QMap<QString, QString> data = stringMap(vpn.value(QStringLiteral("data")));
        const QString remotes = data.value(QStringLiteral("remote"));
        static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
        QStringList items;
        for (const auto& item : remotes.split(separators, Qt::SkipEmptyParts)) {
            const QString host = hostOfRemote(item);
            if (!isName(host)) {
                items << item;
                continue;
            }
            // The item's port and protocol, after its host.
            const QString rest = item.trimmed().mid(host.size());
            for (const auto& a : parsed) items << asHost(a) + rest;
            changed = true;
        }
        if (changed) {
            data.insert(QStringLiteral("remote"), items.join(QStringLiteral(", ")));
            // Qt D-Bus can only marshal this map type inside a variant once it is registered.
            qDBusRegisterMetaType<QMap<QString, QString>>();
            vpn.insert(QStringLiteral("data"), QVariant::fromValue(data));
            out.insert(QStringLiteral("vpn"), vpn);
        }
    }
    QVariantMap wg = settings.value(QStringLiteral("wireguard"));
    if (!wg.isEmpty()) {
        std::vector<QVariantMap> peers = mapList(wg.value(QStringLiteral("peers")));
        // Kept apart from the flag above, so a change to the OpenVPN remotes alone does not
        // rewrite the WireGuard section.
        bool peersChanged = false;
        for (auto& peer : peers) {
            const QString endpoint = unwrap(peer.value(QStringLiteral("endpoint"))).toString();
            const QString host = hostOfRemote(endpoint);
            if (!isName(host)) continue;
            // One address: an endpoint has room for no more. IPv4 first, as most lines have it.
            auto pick = std::find_if(parsed.begin(), parsed.end(), [](const QHostAddress& a) {
                return a.protocol() == QAbstractSocket::IPv4Protocol;
            });
            // No IPv4 address was given, so the first of the others is used.
            if (pick == parsed.end()) pick = parsed.begin();
            peer.insert(QStringLiteral("endpoint"),
                        asHost(*pick) + endpoint.trimmed().mid(host.size()));
            peersChanged = true;
        }
        if (peersChanged) {
            wg.insert(QStringLiteral("peers"), mapListArgument(peers));
            out.insert(QStringLiteral("wireguard"), wg);
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace vt::linuxos
