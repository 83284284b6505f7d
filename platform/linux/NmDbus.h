// Small pieces for talking to NetworkManager over Qt D-Bus from the user-interface thread: call
// messages, reading the shapes of its answers, and waiting for replies in a nested event loop
// bounded by a time-out, so the program's timers keep running and a stuck bus never hangs it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace vt::linuxos::nmbus {

inline const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
inline const QString kIp4ConfigIface = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
inline const QString kIp6ConfigIface = QStringLiteral("org.freedesktop.NetworkManager.IP6Config");
inline const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
inline const QString kSettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
inline const QString kConnectionIface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
inline const QString kActiveIface =
    QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
inline const QString kNoObject = QStringLiteral("/");

// The flags of AddConnection2 and Update2 (the same bits for both).
inline constexpr unsigned kSaveToDisk = 0x1;
inline constexpr unsigned kSaveInMemory = 0x2;
inline constexpr unsigned kSaveBlockAutoconnect = 0x20;
inline constexpr unsigned kSaveNoReapply = 0x40;  // Update2 only

// A connection's settings as NetworkManager passes them: setting name -> key -> value.
using Settings = QMap<QString, QVariantMap>;

QDBusMessage method(const QString& service, const QString& path, const QString& iface,
                    const QString& name, const QVariantList& args = {});
QDBusMessage property(const QString& service, const QString& path, const QString& iface,
                      const QString& name);
bool failed(const QDBusMessage& reply);
// The name a reply came from, so later calls about the same objects reach the same daemon.
QString ownerOf(const QDBusMessage& reply);
QVariant unwrap(QVariant v);
QVariant firstArgument(const QDBusMessage& reply);
QVariantMap asMap(const QVariant& value);
QString objectPath(const QVariant& value);
std::vector<QString> objectPaths(const QVariant& value);
// An array of dictionaries (aa{sv}), as NetworkManager gives routes and addresses.
std::vector<QVariantMap> mapList(const QVariant& value);
Settings asSettings(const QVariant& value);
// Lets Settings travel as an a{sa{sv}} argument, and a list of dictionaries as aa{sv}.
QVariant settingsArgument(const Settings& settings);
QVariant mapListArgument(const std::vector<QVariantMap>& list);

// Sends the calls at once and waits for every reply while the event loop keeps running, for at
// most one call's time-out; a call left unanswered comes back as a NoReply error.
std::vector<QDBusMessage> awaitAll(QDBusConnection& bus, const std::vector<QDBusMessage>& calls);
QDBusMessage await(QDBusConnection& bus, const QDBusMessage& call);

// A connection type that is a VPN: NetworkManager's plugins, and WireGuard.
bool isVpnType(const QString& type);

// NetworkManager's active connections: who answered, every path it listed, and each one's
// properties (none for one gone since the listing); ok is false when the listing itself failed.
struct ActiveListing {
    bool ok = false;
    QString owner;
    std::vector<QString> paths;
    std::vector<std::optional<QVariantMap>> props;
};
ActiveListing listActiveConnections(QDBusConnection& bus);

}  // namespace vt::linuxos::nmbus
