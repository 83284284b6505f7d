// The dials through the servers' addresses while the internet is blocked, and the box's own
// resolvers that the servers' names are asked of then.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QHostAddress>
#include <QVariant>

#include <algorithm>
#include <utility>

#include "platform/linux/NmBlock.h"
#include "platform/linux/NmDbus.h"
#include "platform/linux/NmRemoteAccess.h"
#include "platform/linux/NmServers.h"

namespace vt::linuxos {

using namespace nmbus;

namespace {

// On the worker, as the dials wait.
QDBusMessage callBlocking(QDBusConnection& bus, const QDBusMessage& call) {
    return bus.call(call, QDBus::Block, kNmCallTimeoutMs);
}

}  // namespace

void NmRemoteAccess::dialThrough(const std::string& entryKey, std::vector<std::string> addresses) {
    {
        std::lock_guard lock(throughMutex_);
        if (!addresses.empty()) {
            through_[entryKey] = std::move(addresses);
            return;
        }
        through_.erase(entryKey);
    }
    unpinServers(false);
}

std::vector<std::string> NmRemoteAccess::throughFor(const platform::PhoneEntry& entry) {
    std::lock_guard lock(throughMutex_);
    // Known by its identity, or by its name where the caller had no identity for it.
    for (const std::string* key : {&entry.uuid, &entry.name}) {
        if (key->empty()) continue;
        auto it = through_.find(*key);
        if (it != through_.end()) return it->second;
    }
    return {};
}

void NmRemoteAccess::pinServers(const KnownConnection& connection,
                                const std::vector<std::string>& addresses) {
    if (addresses.empty()) return;
    bool another = false;
    {
        std::lock_guard lock(throughMutex_);
        if (pinned_ && pinned_->owner == connection.owner && pinned_->path == connection.path)
            return;
        another = pinned_.has_value();
    }
    // Another entry dialled through its addresses before: its settings go back first.
    if (another) unpinServers(true);
    const QDBusMessage got = callBlocking(
        bus_,
        method(connection.owner, connection.path, kConnectionIface, QStringLiteral("GetSettings")));
    const QDBusMessage unsaved = callBlocking(
        bus_,
        property(connection.owner, connection.path, kConnectionIface, QStringLiteral("Unsaved")));
    if (failed(got) || failed(unsaved)) return;
    Pinned pinned{connection.owner, connection.path, nmbus::asSettings(firstArgument(got)),
                  !unwrap(firstArgument(unsaved)).toBool()};
    const auto changed = withServersAt(pinned.original, addresses);
    if (!changed) return;
    // Not applied to an activation of it that may still be going.
    const QDBusMessage updated = callBlocking(
        bus_,
        method(connection.owner, connection.path, kConnectionIface, QStringLiteral("Update2"),
               {settingsArgument(*changed), QVariant::fromValue(kSaveInMemory | kSaveNoReapply),
                QVariant::fromValue(QVariantMap{})}));
    if (failed(updated)) return;
    std::lock_guard lock(throughMutex_);
    pinned_ = std::move(pinned);
}

void NmRemoteAccess::unpinServers(bool onWorker) {
    std::optional<Pinned> pinned;
    {
        std::lock_guard lock(throughMutex_);
        pinned = std::exchange(pinned_, std::nullopt);
    }
    if (!pinned || !bus_.isConnected()) return;
    // The activation that came up meanwhile keeps the addresses it was dialled through.
    const QDBusMessage call = method(
        pinned->owner, pinned->path, kConnectionIface, QStringLiteral("Update2"),
        {settingsArgument(pinned->original),
         QVariant::fromValue((pinned->onDisk ? kSaveToDisk : kSaveInMemory) | kSaveNoReapply),
         QVariant::fromValue(QVariantMap{})});
    if (onWorker)
        callBlocking(bus_, call);
    else
        await(bus_, call);
}

std::vector<QString> NmRemoteAccess::boxResolvers() {
    std::vector<QString> out;
    auto add = [&](const QString& a) {
        QHostAddress parsed;
        if (parsed.setAddress(a) && !parsed.isNull() && !parsed.isLoopback() &&
            std::find(out.begin(), out.end(), parsed.toString()) == out.end())
            out.push_back(parsed.toString());
    };
    const ActiveListing active = listActiveConnections(bus_);
    if (!active.ok) return out;
    for (const auto& props : active.props) {
        if (!props) continue;
        const QString type = unwrap(props->value(QStringLiteral("Type"))).toString();
        const QString id = unwrap(props->value(QStringLiteral("Id"))).toString();
        // The program's own blocks, whose "nothing" is no resolver.
        if (isVpnType(type) || isBlockId(id)) continue;
        // The profile's own resolvers, which the exclusive mode takes off the applied ones.
        const QDBusMessage got =
            await(bus_, method(active.owner, objectPath(props->value(QStringLiteral("Connection"))),
                               kConnectionIface, QStringLiteral("GetSettings")));
        if (!failed(got))
            for (platform::Ipv4 a : ipv4DnsOf(nmbus::asSettings(firstArgument(got))))
                add(QHostAddress(a).toString());
        // And those the box's DHCP server gave.
        const QString dhcp = objectPath(props->value(QStringLiteral("Dhcp4Config")));
        if (dhcp.isEmpty() || dhcp == kNoObject) continue;
        const QDBusMessage options =
            await(bus_, property(active.owner, dhcp,
                                 QStringLiteral("org.freedesktop.NetworkManager.DHCP4Config"),
                                 QStringLiteral("Options")));
        if (failed(options)) continue;
        const QString servers =
            unwrap(asMap(firstArgument(options)).value(QStringLiteral("domain_name_servers")))
                .toString();
        for (const auto& a : servers.split(QLatin1Char(' '), Qt::SkipEmptyParts)) add(a);
    }
    return out;
}

}  // namespace vt::linuxos
