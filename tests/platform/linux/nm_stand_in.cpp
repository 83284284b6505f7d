// A stand-in NetworkManager on a private bus, for the tests of what the program asks of
// NetworkManager: the phone book, dials and their states, hang-ups, the dialled connection's IPv4
// configuration, the servers of a connection and the network-control permission.
//
//   nm_stand_in ADDRESS [WORLD]
//
// WORLD is one of the network-control answers "yes" (the default), "auth" or "no"; "unlisted"
// (network-control is missing from the answer); "mute" (holds the name and never answers
// anything); or a JSON object {"permission": ..., "mute": ..., "connections": [...]}, each
// connection with:
//   id, type      its name and NetworkManager's type ("vpn", "wireguard", "802-3-ethernet")
//   remote        a VPN's remotes as its settings write them
//   endpoint      a WireGuard peer's endpoint
//   allowed       a WireGuard peer's allowed addresses, as its settings write them
//   kind          an OpenVPN profile's connection type ("tls" by default, "static-key")
//   interface     the device its IPv4 configuration stands on: a VPN's tunnel, else its own
//   tunnel        "same" (the tunnel device holds the VPN's configuration object, the default) or
//                 "copy" (a configuration object of its own with the same addresses)
//   ip4           {"addresses": [{"address": "10.8.0.2", "prefix": 24, "peer": ...}],
//                  "gateway": "...", "dns": ["..."], "legacyDns": true for the list of before 1.14}
//   activation    "accept" (the default), "refuse", or "silent" (ActivateConnection unanswered)
//   states        what its active connection goes through from its activation: "1:50 2" is
//                 activating for 50 ms, then activated for good; "gone" takes it away
//   active        true: up from the start, its states counted from then
//   quiet         true: its active connection never tells of a change of its state (as before
//                 NetworkManager 1.8, or a word lost); else it sends StateChanged at each step but
//                 "gone" (the object just goes) and at a hang-up
//   settings      "gone": GetSettings fails, as for a connection removed since the listing
// The configuration is there only while the connection is activated. A VPN runs over the device
// of the active connection given as its base, else over the first active non-VPN connection's.
// It prints "ready" once it holds the name and ends by itself after a few minutes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kLifetimeMs = 300000;
// A stand-in killed just before may still hold the name for a moment.
constexpr int kNameTries = 100;
constexpr int kNameRetryMs = 10;

using Permissions = QMap<QString, QString>;
using Settings = QMap<QString, QVariantMap>;
using MapList = QList<QVariantMap>;

const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionIface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kIp4Iface = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
// NetworkManager's states of an active connection that is up and that is down, and the reasons
// it gives for a change: none, and the user's hang-up.
constexpr uint kActivated = 2;
constexpr uint kDeactivated = 4;
constexpr uint kReasonNone = 1;
constexpr uint kReasonUserDisconnected = 2;

struct Step {
    uint state;  // 0: the active connection is gone
    qint64 ms;   // -1: for good
};

struct Connection {
    QString id, uuid, type, remote, endpoint, interface, activation, states, kind;
    QStringList allowed;
    bool copyOnTunnel = false, active = false, settingsGone = false, legacyDns = false,
         quiet = false;
    MapList addresses;
    QString gateway;
    QStringList dns;
    bool isVpn() const { return type == QLatin1String("vpn"); }
};

struct Active {
    int connection;  // index into the connections
    std::vector<Step> steps;
    QElapsedTimer since;
    QString specific = QStringLiteral("/");
    int overDevice = -1;  // a VPN's base device
    bool hungUp = false;
};

std::vector<Step> parseSteps(const QString& text) {
    std::vector<Step> steps;
    for (const auto& item : text.split(' ', Qt::SkipEmptyParts)) {
        if (item == QLatin1String("gone")) {
            steps.push_back({0, -1});
            break;
        }
        const auto parts = item.split(':');
        steps.push_back({parts[0].toUInt(), parts.size() > 1 ? parts[1].toLongLong() : -1});
    }
    if (steps.empty()) steps.push_back({kActivated, -1});
    return steps;
}

uint stateAt(const std::vector<Step>& steps, qint64 elapsed) {
    for (const auto& s : steps) {
        if (s.ms < 0 || elapsed < s.ms) return s.state;
        elapsed -= s.ms;
    }
    return steps.back().state;
}

QList<QDBusObjectPath> paths(const QStringList& list) {
    QList<QDBusObjectPath> out;
    for (const auto& p : list) out.push_back(QDBusObjectPath(p));
    return out;
}

class NetworkManager : public QDBusVirtualObject {
  public:
    NetworkManager(QDBusConnection bus, QString permission, bool mute,
                   std::vector<Connection> connections)
        : bus_(bus),
          permission_(std::move(permission)),
          mute_(mute),
          connections_(std::move(connections)) {
        for (int i = 0; i < int(connections_.size()); ++i) {
            if (!connections_[i].interface.isEmpty()) deviceOf_[i] = deviceCount_++;
            if (connections_[i].active) activate(i, QStringLiteral("/"));
        }
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (mute_) return true;
        const std::optional<QDBusMessage> reply = answer(message);
        if (reply) bus_.send(*reply);
        return true;
    }

  private:
    // Nothing for a call left unanswered.
    std::optional<QDBusMessage> answer(const QDBusMessage& m) {
        const QString& path = m.path();
        const QString& name = m.member();
        const QVariantList args = m.arguments();
        if (m.interface() == kPropertiesIface) return properties(m);
        if (path == kRoot && name == QLatin1String("GetPermissions")) {
            Permissions answer{{"org.freedesktop.NetworkManager.enable-disable-network", "yes"},
                               {"org.freedesktop.NetworkManager.settings.modify.system", "auth"}};
            if (permission_ != QLatin1String("unlisted"))
                answer["org.freedesktop.NetworkManager.network-control"] = permission_;
            return m.createReply(QVariant::fromValue(answer));
        }
        if (path == kRoot && name == QLatin1String("ActivateConnection") && args.size() == 3)
            return activateCall(m);
        if (path == kRoot && name == QLatin1String("DeactivateConnection") && args.size() == 1) {
            Active* a = liveActive(args[0].value<QDBusObjectPath>().path());
            if (!a)
                return m.createErrorReply(
                    QStringLiteral("org.freedesktop.NetworkManager.ConnectionNotActive"),
                    QStringLiteral("The connection was not active."));
            a->hungUp = true;
            tell(indexIn(args[0].value<QDBusObjectPath>().path(), kRoot + "/ActiveConnection/"),
                 kDeactivated, kReasonUserDisconnected);
            return m.createReply();
        }
        if (path == kRoot && name == QLatin1String("GetAllDevices"))
            return m.createReply(QVariant::fromValue(paths(devicePaths())));
        if (path == kRoot && name == QLatin1String("GetDeviceByIpIface") && args.size() == 1) {
            for (auto [connection, device] : deviceOf_.asKeyValueRange())
                if (connections_[connection].interface == args[0].toString())
                    return m.createReply(QVariant::fromValue(QDBusObjectPath(devicePath(device))));
            return m.createErrorReply(
                QStringLiteral("org.freedesktop.NetworkManager.UnknownDevice"),
                QStringLiteral("No device found for the requested iface."));
        }
        if (path == kRoot + "/Settings" && m.interface() == kSettingsIface &&
            name == QLatin1String("ListConnections")) {
            QStringList list;
            for (int i = 0; i < int(connections_.size()); ++i) list << settingsPath(i);
            return m.createReply(QVariant::fromValue(paths(list)));
        }
        if (name == QLatin1String("GetSettings") && m.interface() == kConnectionIface) {
            const int i = indexIn(path, kRoot + "/Settings/");
            if (i >= 0 && i < int(connections_.size()) && !connections_[i].settingsGone)
                return m.createReply(QVariant::fromValue(settingsOf(connections_[i])));
        }
        return noSuchObject(m);
    }

    std::optional<QDBusMessage> activateCall(const QDBusMessage& m) {
        const QVariantList args = m.arguments();
        const int i = indexIn(args[0].value<QDBusObjectPath>().path(), kRoot + "/Settings/");
        if (i < 0 || i >= int(connections_.size()))
            return m.createErrorReply(
                QStringLiteral("org.freedesktop.NetworkManager.UnknownConnection"),
                QStringLiteral("Connection not found"));
        const QString& activation = connections_[i].activation;
        if (activation == QLatin1String("silent")) return std::nullopt;
        if (activation == QLatin1String("refuse"))
            return m.createErrorReply(
                QStringLiteral("org.freedesktop.NetworkManager.PermissionDenied"),
                QStringLiteral("Not authorized to control networking."));
        const int n = activate(i, args[2].value<QDBusObjectPath>().path());
        return m.createReply(QVariant::fromValue(QDBusObjectPath(activePath(n))));
    }

    int activate(int connection, const QString& specific) {
        Active a{connection, parseSteps(connections_[connection].states), {}};
        a.since.start();
        a.specific = specific;
        if (connections_[connection].isVpn()) {
            // Over the base's device, else over the device the default route goes out on.
            for (auto [n, other] : actives_.asKeyValueRange()) {
                const bool base = specific == QLatin1String("/")
                                      ? isLive(other) && !connections_[other.connection].isVpn()
                                      : activePath(n) == specific;
                if (base && deviceOf_.contains(other.connection)) {
                    a.overDevice = deviceOf_[other.connection];
                    break;
                }
            }
        }
        actives_[++activeCount_] = a;
        // Each step's end, told when the clock of the states has reached it.
        qint64 at = 0;
        for (std::size_t s = 0; s + 1 < a.steps.size() && a.steps[s].ms >= 0; ++s) {
            at += a.steps[s].ms;
            if (a.steps[s + 1].state != 0) tellAt(activeCount_, at, a.steps[s + 1].state);
        }
        return activeCount_;
    }

    void tellAt(int n, qint64 at, uint state) {
        const Active& a = actives_[n];
        const qint64 left = std::max<qint64>(at - a.since.elapsed(), 0);
        QTimer::singleShot(left, Qt::PreciseTimer, [this, n, at, state] {
            const Active& a = actives_[n];
            if (a.hungUp) return;
            if (a.since.elapsed() < at) return tellAt(n, at, state);
            tell(n, state, kReasonNone);
        });
    }

    void tell(int n, uint state, uint reason) {
        if (connections_[actives_[n].connection].quiet) return;
        QDBusMessage signal =
            QDBusMessage::createSignal(activePath(n), kActiveIface, QStringLiteral("StateChanged"));
        signal << state << reason;
        bus_.send(signal);
    }

    std::optional<QDBusMessage> properties(const QDBusMessage& m) {
        const QVariantList args = m.arguments();
        if (args.isEmpty()) return noSuchObject(m);
        const std::optional<QVariantMap> props = propertiesOf(m.path(), args[0].toString());
        if (!props) return noSuchObject(m);
        if (m.member() == QLatin1String("GetAll")) return m.createReply(*props);
        if (m.member() == QLatin1String("Get") && args.size() == 2) {
            if (!props->contains(args[1].toString()))
                return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                          QStringLiteral("No such property"));
            return m.createReply(
                QVariant::fromValue(QDBusVariant(props->value(args[1].toString()))));
        }
        return noSuchObject(m);
    }

    std::optional<QVariantMap> propertiesOf(const QString& path, const QString& iface) {
        if (path == kRoot && iface == kManagerIface)
            return QVariantMap{{"ActiveConnections", QVariant::fromValue(paths(livePaths()))},
                               {"Devices", QVariant::fromValue(paths(devicePaths()))},
                               {"Version", QStringLiteral("1.42.4")}};
        if (iface == kActiveIface) {
            const int n = indexIn(path, kRoot + "/ActiveConnection/");
            const Active* a = liveActive(path);
            if (!a) return std::nullopt;
            const Connection& c = connections_[a->connection];
            QStringList devices;
            if (c.isVpn() && a->overDevice >= 0) devices << devicePath(a->overDevice);
            if (!c.isVpn() && deviceOf_.contains(a->connection))
                devices << devicePath(deviceOf_[a->connection]);
            const uint state = stateOf(*a);
            return QVariantMap{
                {"Id", c.id},
                {"Type", c.type},
                {"State", state},
                {"Vpn", c.isVpn()},
                {"Connection", QVariant::fromValue(QDBusObjectPath(settingsPath(a->connection)))},
                {"SpecificObject", QVariant::fromValue(QDBusObjectPath(a->specific))},
                {"Devices", QVariant::fromValue(paths(devices))},
                {"Ip4Config",
                 QVariant::fromValue(QDBusObjectPath(state == kActivated ? configPath(n, false)
                                                                         : QStringLiteral("/")))}};
        }
        if (iface == kDeviceIface) {
            const int d = indexIn(path, kRoot + "/Devices/");
            for (auto [connection, device] : deviceOf_.asKeyValueRange()) {
                if (device != d) continue;
                const Connection& c = connections_[connection];
                QString config = QStringLiteral("/"), active = QStringLiteral("/");
                for (auto [n, a] : actives_.asKeyValueRange()) {
                    if (a.connection != connection || !isLive(a)) continue;
                    if (!c.isVpn()) active = activePath(n);
                    if (stateOf(a) == kActivated)
                        config = configPath(n, c.isVpn() && c.copyOnTunnel);
                }
                return QVariantMap{
                    {"Interface", c.interface},
                    {"IpInterface", c.interface},
                    {"Ip4Config", QVariant::fromValue(QDBusObjectPath(config))},
                    {"ActiveConnection", QVariant::fromValue(QDBusObjectPath(active))}};
            }
            return std::nullopt;
        }
        if (iface == kIp4Iface) {
            QString id = path.mid((kRoot + "/IP4Config/").size());
            if (!path.startsWith(kRoot + "/IP4Config/")) return std::nullopt;
            id.remove(QStringLiteral("_tun"));
            const QString owner = kRoot + "/ActiveConnection/" + id;
            const Active* a = liveActive(owner);
            if (!a || stateOf(*a) != kActivated) return std::nullopt;
            return ip4Of(connections_[a->connection]);
        }
        return std::nullopt;
    }

    static QVariantMap ip4Of(const Connection& c) {
        QVariantMap props{{"AddressData", QVariant::fromValue(c.addresses)},
                          {"Gateway", c.gateway}};
        if (c.legacyDns) {
            QList<uint> list;  // in network byte order
            for (const auto& d : c.dns) {
                uint host = 0;
                for (const auto& part : d.split('.')) host = host << 8 | part.toUInt();
                list << qToBigEndian(host);
            }
            props["Nameservers"] = QVariant::fromValue(list);
        } else {
            MapList data;
            for (const auto& d : c.dns) data << QVariantMap{{"address", d}};
            props["NameserverData"] = QVariant::fromValue(data);
        }
        return props;
    }

    static Settings settingsOf(const Connection& c) {
        Settings s{{"connection", {{"id", c.id}, {"type", c.type}}}};
        if (!c.uuid.isEmpty()) s["connection"]["uuid"] = c.uuid;
        if (c.isVpn())
            s["vpn"] = {{"service-type", QStringLiteral("org.freedesktop.NetworkManager.openvpn")},
                        {"data", QVariant::fromValue(Permissions{
                                     {"remote", c.remote},
                                     {"connection-type", c.kind.isEmpty() ? "tls" : c.kind}})}};
        if (c.type == QLatin1String("wireguard")) {
            s["wireguard"] = {
                {"peers", QVariant::fromValue(MapList{{{"endpoint", c.endpoint},
                                                       {"allowed-ips", c.allowed},
                                                       {"public-key", QStringLiteral("AA==")}}})}};
            // A WireGuard profile names its own name servers, in network byte order.
            QList<uint> dns;
            for (const auto& d : c.dns) {
                quint32 a = 0;
                for (const auto& part : d.split('.')) a = a << 8 | part.toUInt();
                dns.push_back(qToBigEndian(a));
            }
            s["ipv4"] = {{"dns", QVariant::fromValue(dns)}};
        }
        return s;
    }

    QDBusMessage noSuchObject(const QDBusMessage& m) const {
        // What NetworkManager's own D-Bus library answers for an object it no longer has.
        return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                  QStringLiteral("No such interface \"%1\" on object at path %2")
                                      .arg(m.interface(), m.path()));
    }

    static int indexIn(const QString& path, const QString& prefix) {
        if (!path.startsWith(prefix)) return -1;
        bool ok = false;
        const int n = path.mid(prefix.size()).toInt(&ok);
        return ok ? n : -1;
    }
    static QString settingsPath(int i) { return kRoot + "/Settings/" + QString::number(i); }
    static QString activePath(int n) { return kRoot + "/ActiveConnection/" + QString::number(n); }
    static QString devicePath(int d) { return kRoot + "/Devices/" + QString::number(d); }
    static QString configPath(int n, bool tunnelCopy) {
        return kRoot + "/IP4Config/" + QString::number(n) + (tunnelCopy ? "_tun" : "");
    }

    uint stateOf(const Active& a) const {
        return a.hungUp ? 0 : stateAt(a.steps, a.since.elapsed());
    }
    bool isLive(const Active& a) const { return stateOf(a) != 0; }
    Active* liveActive(const QString& path) {
        auto it = actives_.find(indexIn(path, kRoot + "/ActiveConnection/"));
        return it != actives_.end() && isLive(*it) ? &*it : nullptr;
    }
    QStringList livePaths() const {
        QStringList list;
        for (auto [n, a] : actives_.asKeyValueRange())
            if (isLive(a)) list << activePath(n);
        return list;
    }
    QStringList devicePaths() const {
        QStringList list;
        for (int d = 0; d < deviceCount_; ++d) list << devicePath(d);
        return list;
    }

    QDBusConnection bus_;
    QString permission_;
    bool mute_;
    std::vector<Connection> connections_;
    QMap<int, int> deviceOf_;  // connection -> its device
    int deviceCount_ = 0;
    QMap<int, Active> actives_;
    int activeCount_ = 0;
};

Connection connectionOf(const QJsonObject& o) {
    Connection c;
    c.id = o["id"].toString();
    c.uuid = o["uuid"].toString();
    c.type = o["type"].toString("vpn");
    c.remote = o["remote"].toString();
    c.endpoint = o["endpoint"].toString();
    c.kind = o["kind"].toString();
    for (const auto& a : o["allowed"].toArray()) c.allowed.push_back(a.toString());
    c.interface = o["interface"].toString();
    c.copyOnTunnel = o["tunnel"].toString() == QLatin1String("copy");
    c.activation = o["activation"].toString("accept");
    c.states = o["states"].toString("1:50 2");
    c.active = o["active"].toBool();
    c.settingsGone = o["settings"].toString() == QLatin1String("gone");
    c.quiet = o["quiet"].toBool();
    const QJsonObject ip4 = o["ip4"].toObject();
    for (const auto& a : ip4["addresses"].toArray()) {
        QVariantMap entry = a.toObject().toVariantMap();
        if (entry.contains("prefix")) entry["prefix"] = uint(entry["prefix"].toInt());
        c.addresses << entry;
    }
    c.gateway = ip4["gateway"].toString();
    for (const auto& d : ip4["dns"].toArray()) c.dns << d.toString();
    c.legacyDns = ip4["legacyDns"].toBool();
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString world = argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("yes");
    QString permission = world;
    bool mute = world == QLatin1String("mute");
    std::vector<Connection> connections;
    if (world.startsWith('{')) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(world.toUtf8(), &error).object();
        if (error.error != QJsonParseError::NoError) {
            std::fprintf(stderr, "nm_stand_in: %s\n", qPrintable(error.errorString()));
            return 2;
        }
        permission = o["permission"].toString("yes");
        mute = o["mute"].toBool();
        for (const auto& c : o["connections"].toArray())
            connections.push_back(connectionOf(c.toObject()));
    }
    qDBusRegisterMetaType<Permissions>();
    qDBusRegisterMetaType<Settings>();
    qDBusRegisterMetaType<MapList>();
    QDBusConnection bus = QDBusConnection::connectToBus(QString(argv[1]), "stand-in");
    if (!bus.isConnected()) return 3;
    QTimer::singleShot(kLifetimeMs, &app, &QCoreApplication::quit);
    NetworkManager nm(bus, permission, mute, std::move(connections));
    if (!bus.registerVirtualObject(kRoot, &nm, QDBusConnection::SubPath)) return 4;
    bool named = false;
    for (int i = 0; i < kNameTries && !named; ++i) {
        named = bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
        if (!named) QThread::msleep(kNameRetryMs);
    }
    if (!named) return 5;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
