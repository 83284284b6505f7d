/*
 * Builds D-Bus calls, waits for their replies and turns the answers into Qt values. A message from
 * method() or property() goes through await() or awaitAll(); failed() then has to be asked first,
 * because an error reply's first argument is its error text, and only after that do
 * firstArgument() and the converters read the value. The converters accept both the raw wire form
 * and values Qt has already decoded, except asSettings(), and give an empty result for other
 * shapes. listActiveConnections() runs this whole path twice, once for the list and once for its
 * members.
 */
#include "platform/linux/NmDbus.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "platform/linux/NmRemoteAccess.h"

namespace vt::linuxos::nmbus {

namespace {

// The call's own time-out comes first; this only keeps the wait bounded if the bus never says
// anything at all.
constexpr int kWaitGraceMs = 500;

}  // namespace

QDBusMessage method(const QString& service, const QString& path, const QString& iface,
                    const QString& name, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, name);
    m.setArguments(args);
    return m;
}

QDBusMessage property(const QString& service, const QString& path, const QString& iface,
                      const QString& name) {
    return method(service, path, kPropertiesIface, QStringLiteral("Get"), {iface, name});
}

bool failed(const QDBusMessage& reply) {
    return reply.type() != QDBusMessage::ReplyMessage;
}

// A reply normally bears the sender's unique bus name, which a restarted daemon does not get
// again: later calls then fail rather than ask the new one about old paths. The well-known name
// stands in when there is no sender.
QString ownerOf(const QDBusMessage& reply) {
    return reply.service().isEmpty() ? kService : reply.service();
}

// Properties.Get puts its value in a variant, and variants can be nested, so every layer is peeled
// off; a plain value passes unchanged.
QVariant unwrap(QVariant v) {
    while (v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

QVariant firstArgument(const QDBusMessage& reply) {
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first();
}

QVariantMap asMap(const QVariant& value) {
    QVariant v = unwrap(value);
    // Qt leaves a dictionary from the bus undecoded as a QDBusArgument, so toMap() alone would
    // give an empty map.
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
        QVariantMap map;
        v.value<QDBusArgument>() >> map;
        return map;
    }
    return v.toMap();
}

// Gives "" for a value that is no object path, which differs from "/", the path that stands for no
// object; callers test for both.
QString objectPath(const QVariant& value) {
    QVariant v = unwrap(value);
    if (v.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    return QString();
}

std::vector<QString> objectPaths(const QVariant& value) {
    QVariant v = unwrap(value);
    QList<QDBusObjectPath> list;
    if (v.metaType() == QMetaType::fromType<QDBusArgument>())
        v.value<QDBusArgument>() >> list;
    else
        list = v.value<QList<QDBusObjectPath>>();
    std::vector<QString> out;
    for (const auto& p : list) out.push_back(p.path());
    return out;
}

std::vector<QVariantMap> mapList(const QVariant& value) {
    QVariant v = unwrap(value);
    std::vector<QVariantMap> out;
    // Settings built here rather than read from the bus hold the list itself.
    if (v.metaType() == QMetaType::fromType<QList<QVariantMap>>()) {
        const auto list = v.value<QList<QVariantMap>>();
        return {list.begin(), list.end()};
    }
    if (v.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const auto& item : v.toList()) out.push_back(asMap(item));
        return out;
    }
    if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return out;
    // Const matters: it picks QDBusArgument's reading overloads of beginArray and endArray, where
    // a non-const object would pick the writing ones.
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType) return out;
    arg.beginArray();
    while (!arg.atEnd()) {
        QVariantMap m;
        arg >> m;
        out.push_back(m);
    }
    arg.endArray();
    return out;
}

Settings asSettings(const QVariant& value) {
    QVariant v = unwrap(value);
    Settings settings;
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) v.value<QDBusArgument>() >> settings;
    return settings;
}

namespace {

// Qt can only marshal these types once they are registered, so both argument builders come through
// here first. The static's initializer runs once, even with several threads.
void registerTypes() {
    static const int registered = [] {
        qDBusRegisterMetaType<Settings>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        return 0;
    }();
    (void)registered;
}

}  // namespace

QVariant settingsArgument(const Settings& settings) {
    registerTypes();
    return QVariant::fromValue(settings);
}

QVariant mapListArgument(const std::vector<QVariantMap>& list) {
    registerTypes();
    return QVariant::fromValue(QList<QVariantMap>(list.begin(), list.end()));
}

// Replies stand in the order of the calls, one for each, so callers may match them by index; no
// calls give no replies and no wait. Other events run during the wait, so a caller's own state may
// have changed on return.
std::vector<QDBusMessage> awaitAll(QDBusConnection& bus, const std::vector<QDBusMessage>& calls) {
    std::vector<QDBusPendingCall> pending;
    for (const auto& c : calls) pending.push_back(bus.asyncCall(c, kNmCallTimeoutMs));
    auto allDone = [&pending] {
        return std::all_of(pending.begin(), pending.end(),
                           [](const QDBusPendingCall& p) { return p.isFinished(); });
    };
    if (!allDone()) {
        // Declared before the watchers and the timer, so it outlives them: their slots refer to
        // it.
        QEventLoop wait;
        std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
        for (const auto& p : pending) {
            watchers.push_back(std::make_unique<QDBusPendingCallWatcher>(p));
            QObject::connect(watchers.back().get(), &QDBusPendingCallWatcher::finished, &wait,
                             [&wait, &allDone] {
                                 if (allDone()) wait.quit();
                             });
        }
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
        // The calls run side by side, so one deadline covers them all: ten calls wait no longer
        // than one, the time-out plus 500 ms.
        deadline.start(kNmCallTimeoutMs + kWaitGraceMs);
        if (!allDone()) wait.exec();
    }
    std::vector<QDBusMessage> replies;
    for (const auto& p : pending)
        replies.push_back(p.isFinished()
                              ? p.reply()
                              : QDBusMessage::createError(QDBusError::NoReply, "no reply in time"));
    return replies;
}

QDBusMessage await(QDBusConnection& bus, const QDBusMessage& call) {
    return awaitAll(bus, {call}).front();
}

bool isVpnType(const QString& type) {
    return type == QLatin1String("vpn") || type == QLatin1String("wireguard");
}

ActiveListing listActiveConnections(QDBusConnection& bus) {
    ActiveListing out;
    if (!bus.isConnected()) return out;
    const QDBusMessage list = await(
        bus, property(kService, kManagerPath, kManagerIface, QStringLiteral("ActiveConnections")));
    if (failed(list)) return out;
    // Set before the members are asked about: ok with no paths means nothing is active, while a
    // failed listing leaves it false.
    out.ok = true;
    out.owner = ownerOf(list);
    out.paths = objectPaths(firstArgument(list));
    std::vector<QDBusMessage> calls;
    for (const auto& path : out.paths)
        calls.push_back(
            method(out.owner, path, kPropertiesIface, QStringLiteral("GetAll"), {kActiveIface}));
    // A failed reply keeps its place as an empty entry, so props[i] belongs to paths[i]: with the
    // second of three gone, props holds a map, nothing, a map.
    for (const auto& reply : awaitAll(bus, calls))
        out.props.push_back(failed(reply) ? std::nullopt
                                          : std::optional(asMap(firstArgument(reply))));
    return out;
}

}  // namespace vt::linuxos::nmbus
