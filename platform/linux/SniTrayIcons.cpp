#include "platform/linux/SniTrayIcons.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <atomic>

namespace vt::linuxp {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemsProperty = "RegisteredStatusNotifierItems";
constexpr const char* kDefaultItemPath = "/StatusNotifierItem";

QDBusConnection busFor(const std::string& address, const std::string& name) {
    if (address.empty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QString::fromStdString(address),
                                         QString::fromStdString(name));
}

}  // namespace

platform::TrayIconEntry splitItem(const std::string& registration) {
    auto slash = registration.find('/');
    if (slash == std::string::npos) return {registration, kDefaultItemPath, 0};
    return {registration.substr(0, slash), registration.substr(slash), 0};
}

SniTrayIcons::SniTrayIcons(int callTimeoutMs, std::string busAddress)
    : timeoutMs_(callTimeoutMs), busAddress_(std::move(busAddress)) {
    static std::atomic<int> counter{0};
    connectionName_ = "vt-tray-icons-" + std::to_string(counter++);
}

SniTrayIcons::~SniTrayIcons() {
    if (!busAddress_.empty())
        QDBusConnection::disconnectFromBus(QString::fromStdString(connectionName_));
}

std::vector<platform::TrayIconEntry> SniTrayIcons::list() {
    std::vector<platform::TrayIconEntry> out;
    QDBusConnection bus = busFor(busAddress_, connectionName_);
    if (!bus.isConnected()) return out;

    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString(kWatcherInterface) << QString(kItemsProperty);
    get.setAutoStartService(false);
    QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const QStringList items =
        reply.arguments().at(0).value<QDBusVariant>().variant().toStringList();

    for (const QString& item : items) {
        platform::TrayIconEntry entry = splitItem(item.toStdString());
        if (entry.owner.empty()) continue;
        QDBusMessage ask =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetConnectionUnixProcessID");
        ask << QString::fromStdString(entry.owner);
        QDBusMessage pid = bus.call(ask, QDBus::Block, timeoutMs_);
        if (pid.type() == QDBusMessage::ReplyMessage && !pid.arguments().isEmpty())
            entry.pid = pid.arguments().at(0).toUInt();
        out.push_back(std::move(entry));
    }
    return out;
}

bool SniTrayIcons::remove(const platform::TrayIconEntry&) {
    return true;
}

}  // namespace vt::linuxp
