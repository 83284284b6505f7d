#include "platform/linux/NmRemoteAccess.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>
#include <QVariant>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/linux/NmDbus.h"
#include "platform/linux/NmServers.h"

namespace vt::linuxos {

using platform::DialFailure;
using platform::DialOutcome;

namespace {

using namespace nmbus;

const QString kStateChanged = QStringLiteral("StateChanged");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusIface = QStringLiteral("org.freedesktop.DBus");
const QString kNameOwnerChanged = QStringLiteral("NameOwnerChanged");
const QString kNotActiveError =
    QStringLiteral("org.freedesktop.NetworkManager.ConnectionNotActive");

// NetworkManager's states of an active connection.
enum : std::uint32_t {
    kNmActivating = 1,
    kNmActivated = 2,
    kNmDeactivating = 3,
    kNmDeactivated = 4
};

// The number reports give a failure of the language's library.
constexpr std::int32_t kErrLibrary = 5;

// id and type of a connection from its GetSettings reply.
std::pair<QString, QString> idAndType(const QDBusMessage& reply) {
    QVariant v = firstArgument(reply);
    if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return {};
    QMap<QString, QVariantMap> settings;
    v.value<QDBusArgument>() >> settings;
    const QVariantMap connection = settings.value(QStringLiteral("connection"));
    return {connection.value(QStringLiteral("id")).toString(),
            connection.value(QStringLiteral("type")).toString()};
}

// The UUID of a connection from its GetSettings reply.
QString uuidOf(const QDBusMessage& reply) {
    return nmbus::asSettings(firstArgument(reply))
        .value(QStringLiteral("connection"))
        .value(QStringLiteral("uuid"))
        .toString();
}

// A dotted IPv4 address; nothing when the text is none.
std::optional<platform::Ipv4> parseIpv4(const QVariant& value) {
    const QByteArray text = unwrap(value).toString().toLatin1();
    in_addr a{};
    if (text.isEmpty() || ::inet_pton(AF_INET, text.constData(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

// The IPv4 settings of an IP4Config object's GetAll reply.
platform::ConnectionIpConfig parseIp4Config(const QVariantMap& props) {
    platform::ConnectionIpConfig config;
    for (const auto& entry : mapList(props.value(QStringLiteral("AddressData")))) {
        const auto address = parseIpv4(entry.value(QStringLiteral("address")));
        if (!address) continue;
        platform::ConnectionAddress a;
        a.address = *address;
        bool known = false;
        const int prefix = unwrap(entry.value(QStringLiteral("prefix"))).toInt(&known);
        if (known && prefix >= 0 && prefix <= 32) a.prefix = prefix;
        a.peer = parseIpv4(entry.value(QStringLiteral("peer"))).value_or(0);
        config.addresses.push_back(a);
    }
    config.gateway = parseIpv4(props.value(QStringLiteral("Gateway"))).value_or(0);
    if (props.contains(QStringLiteral("NameserverData"))) {
        for (const auto& entry : mapList(props.value(QStringLiteral("NameserverData"))))
            if (auto dns = parseIpv4(entry.value(QStringLiteral("address"))))
                config.dns.push_back(*dns);
    } else {
        // NetworkManager before 1.14 has only the older list, in network byte order.
        QVariant v = unwrap(props.value(QStringLiteral("Nameservers")));
        QList<uint> list;
        if (v.metaType() == QMetaType::fromType<QDBusArgument>())
            v.value<QDBusArgument>() >> list;
        else
            list = v.value<QList<uint>>();
        for (uint n : list) config.dns.push_back(ntohl(n));
    }
    return config;
}

bool serviceGone(const QDBusMessage& reply) {
    switch (QDBusError(reply).type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::Disconnected:
            return true;
        default:
            return reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

bool objectGone(const QDBusMessage& reply) {
    switch (QDBusError(reply).type()) {
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
        case QDBusError::UnknownProperty:
        case QDBusError::InvalidArgs:
            return true;
        default:
            return false;
    }
}

QDBusMessage callBlocking(QDBusConnection& bus, const QDBusMessage& call) {
    return bus.call(call, QDBus::Block, kNmCallTimeoutMs);
}

// On the worker: a NetworkManager that exits with a call pending answers nothing at all, so the
// bus is asked whether it is still there.
bool vanished(QDBusConnection& bus, const QDBusMessage& failedReply, const QString& owner) {
    if (serviceGone(failedReply)) return true;
    if (objectGone(failedReply)) return false;
    const QDBusMessage has = callBlocking(
        bus,
        method(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {owner}));
    return !failed(has) && !firstArgument(has).toBool();
}

}  // namespace

// ---- handles

std::uint32_t NmRemoteAccess::Handles::handleOf(const Address& a) {
    std::lock_guard lock(mutex_);
    if (auto it = byAddress_.find(a); it != byAddress_.end()) return it->second;
    std::uint32_t h = next_++;
    if (next_ == 0) next_ = 1;  // 0 means "no connection"
    byHandle_[h] = {a, ++generation_};
    byAddress_[a] = h;
    return h;
}

bool NmRemoteAccess::Handles::addressOf(std::uint32_t handle, Address& out) {
    std::lock_guard lock(mutex_);
    auto it = byHandle_.find(handle);
    if (it == byHandle_.end()) return false;
    out = it->second.address;
    return true;
}

std::uint64_t NmRemoteAccess::Handles::generation() {
    std::lock_guard lock(mutex_);
    return generation_;
}

void NmRemoteAccess::Handles::forgetMissing(const QString& owner,
                                            const std::vector<QString>& listed,
                                            std::uint64_t since) {
    std::lock_guard lock(mutex_);
    for (auto it = byHandle_.begin(); it != byHandle_.end();) {
        const Entry& e = it->second;
        // A dial may have added its connection after the listing was asked for.
        const bool tooYoung = e.born > since;
        const bool missing = e.address.owner != owner || std::find(listed.begin(), listed.end(),
                                                                   e.address.path) == listed.end();
        if (missing && !tooYoung) {
            byAddress_.erase(e.address);
            it = byHandle_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- the service

NmRemoteAccess::NmRemoteAccess(platform::Loop& loop, QDBusConnection bus)
    : loop_(loop), bus_(std::move(bus)) {}

NmRemoteAccess::~NmRemoteAccess() {
    {
        std::lock_guard lock(jobMutex_);
        stopping_ = true;
    }
    jobCv_.notify_all();
    wakeDial();
    if (worker_.joinable()) worker_.join();
    // The user's settings as they were, whatever ended the program's dials.
    try {
        unpinServers(true);
    } catch (...) {
    }
}

std::vector<std::string> NmRemoteAccess::entries() {
    std::vector<std::string> names;
    for (const auto& e : phoneBook()) names.push_back(e.name);
    return names;
}

std::vector<platform::PhoneEntry> NmRemoteAccess::phoneBook() {
    std::vector<platform::PhoneEntry> book;
    if (!bus_.isConnected()) return book;
    const QDBusMessage list = await(
        bus_, method(kService, kSettingsPath, kSettingsIface, QStringLiteral("ListConnections")));
    if (failed(list)) return book;
    const QString owner = ownerOf(list);
    std::vector<QDBusMessage> calls;
    for (const auto& path : objectPaths(firstArgument(list)))
        calls.push_back(method(owner, path, kConnectionIface, QStringLiteral("GetSettings")));
    for (const auto& reply : awaitAll(bus_, calls)) {
        if (failed(reply)) continue;  // removed since the listing
        auto [id, type] = idAndType(reply);
        if (isVpnType(type) && !id.isEmpty())
            book.push_back({id.toStdString(), uuidOf(reply).toStdString()});
    }
    return book;
}

std::vector<std::uint32_t> NmRemoteAccess::activeConnections() {
    std::vector<std::uint32_t> handles;
    if (!bus_.isConnected()) return handles;
    const std::uint64_t since = handles_.generation();
    const QDBusMessage list = await(
        bus_, property(kService, kManagerPath, kManagerIface, QStringLiteral("ActiveConnections")));
    if (failed(list)) return handles;
    const QString owner = ownerOf(list);
    const std::vector<QString> paths = objectPaths(firstArgument(list));
    // NetworkManager never gives the path of an active connection to another while it runs, and
    // a connection's type never changes: only the ones not seen before are asked about.
    std::map<Address, bool> seen;
    std::vector<QDBusMessage> asks;
    std::vector<Address> asked;
    for (const auto& path : paths) {
        const Address a{owner, path};
        if (auto it = vpnByActive_.find(a); it != vpnByActive_.end()) {
            seen.insert(*it);
            continue;
        }
        asks.push_back(property(owner, path, kActiveIface, QStringLiteral("Type")));
        asked.push_back(a);
    }
    const auto replies = awaitAll(bus_, asks);
    for (std::size_t i = 0; i < replies.size(); ++i)
        if (!failed(replies[i]))  // gone since the listing otherwise
            seen[asked[i]] = isVpnType(unwrap(firstArgument(replies[i])).toString());
    for (const auto& path : paths)
        if (auto it = seen.find({owner, path}); it != seen.end() && it->second)
            handles.push_back(handles_.handleOf(it->first));
    vpnByActive_ = std::move(seen);
    handles_.forgetMissing(owner, paths, since);
    return handles;
}

std::uint32_t NmRemoteAccess::connectState(std::uint32_t handle) {
    Address a;
    if (!bus_.isConnected() || !handles_.addressOf(handle, a)) return platform::kRasStateUnreadable;
    const QDBusMessage reply =
        await(bus_, property(a.owner, a.path, kActiveIface, QStringLiteral("State")));
    if (failed(reply)) return platform::kRasStateUnreadable;
    const std::uint32_t state = unwrap(firstArgument(reply)).toUInt();
    return state == kNmActivated ? platform::kRasConnected : state;
}

std::int32_t NmRemoteAccess::hangUp(std::uint32_t handle) {
    Address a;
    if (!handles_.addressOf(handle, a)) return kNmNoSuchConnection;
    if (!bus_.isConnected()) return kNmUnreachable;
    const QDBusMessage reply = await(
        bus_, method(a.owner, kManagerPath, kManagerIface, QStringLiteral("DeactivateConnection"),
                     {QVariant::fromValue(QDBusObjectPath(a.path))}));
    if (!failed(reply)) return 0;
    if (serviceGone(reply)) return kNmUnreachable;
    if (reply.errorName() == kNotActiveError || objectGone(reply)) return kNmNoSuchConnection;
    return kNmRefused;
}

std::optional<platform::ConnectionIpConfig> NmRemoteAccess::ipConfig(std::uint32_t handle) {
    Address a;
    if (!bus_.isConnected() || !handles_.addressOf(handle, a)) return std::nullopt;
    const QDBusMessage active = await(
        bus_, method(a.owner, a.path, kPropertiesIface, QStringLiteral("GetAll"), {kActiveIface}));
    if (failed(active)) return std::nullopt;
    const QVariantMap props = asMap(firstArgument(active));
    const QString ip4 = objectPath(props.value(QStringLiteral("Ip4Config")));
    if (ip4.isEmpty() || ip4 == kNoObject) return std::nullopt;
    const bool vpn = unwrap(props.value(QStringLiteral("Vpn"))).toBool();
    const std::vector<QString> own = objectPaths(props.value(QStringLiteral("Devices")));

    // The configuration and the candidate devices are asked for together.
    std::vector<QDBusMessage> calls{
        method(a.owner, ip4, kPropertiesIface, QStringLiteral("GetAll"), {kIp4ConfigIface})};
    if (vpn)
        calls.push_back(
            method(a.owner, kManagerPath, kManagerIface, QStringLiteral("GetAllDevices")));
    else if (!own.empty())
        calls.push_back(
            property(a.owner, own.front(), kDeviceIface, QStringLiteral("IpInterface")));
    const auto replies = awaitAll(bus_, calls);
    if (failed(replies[0])) return std::nullopt;
    platform::ConnectionIpConfig config = parseIp4Config(asMap(firstArgument(replies[0])));
    if (replies.size() < 2 || failed(replies[1])) return config;
    if (!vpn) {
        config.device = unwrap(firstArgument(replies[1])).toString().toStdString();
        return config;
    }

    // The VPN's interface: the device that holds the very same configuration, else one other
    // than those the VPN runs over that holds the VPN's first address.
    std::vector<QString> devices;
    for (const auto& d : objectPaths(firstArgument(replies[1])))
        if (std::find(own.begin(), own.end(), d) == own.end()) devices.push_back(d);
    std::vector<QDBusMessage> asks;
    for (const auto& d : devices)
        asks.push_back(
            method(a.owner, d, kPropertiesIface, QStringLiteral("GetAll"), {kDeviceIface}));
    const auto answers = awaitAll(bus_, asks);
    std::vector<std::pair<QString, QString>> others;  // (interface, its configuration)
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (failed(answers[i])) continue;
        const QVariantMap device = asMap(firstArgument(answers[i]));
        const QString name = unwrap(device.value(QStringLiteral("IpInterface"))).toString();
        const QString config4 = objectPath(device.value(QStringLiteral("Ip4Config")));
        if (name.isEmpty() || config4.isEmpty() || config4 == kNoObject) continue;
        if (config4 == ip4) {
            config.device = name.toStdString();
            return config;
        }
        others.emplace_back(name, config4);
    }
    if (config.addresses.empty() || others.empty()) return config;
    std::vector<QDBusMessage> configs;
    for (const auto& [name, path] : others)
        configs.push_back(
            method(a.owner, path, kPropertiesIface, QStringLiteral("GetAll"), {kIp4ConfigIface}));
    const auto found = awaitAll(bus_, configs);
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (failed(found[i])) continue;
        const auto theirs = parseIp4Config(asMap(firstArgument(found[i])));
        for (const auto& address : theirs.addresses) {
            if (address.address == config.addresses.front().address) {
                config.device = others[i].first.toStdString();
                return config;
            }
        }
    }
    return config;
}

void NmRemoteAccess::dial(const std::string& entryName, std::function<void(DialOutcome)> done) {
    startDial({entryName, ""}, "", std::move(done));
}

void NmRemoteAccess::dialOn(const std::string& entryName, const std::string& baseInterface,
                            std::function<void(DialOutcome)> done) {
    startDial({entryName, ""}, baseInterface, std::move(done));
}

void NmRemoteAccess::dialEntry(const platform::PhoneEntry& entry, const std::string& baseInterface,
                               std::function<void(DialOutcome)> done) {
    startDial(entry, baseInterface, std::move(done));
}

// A word only ends the wait and the state is then read, so a slot of Qt's own serves: the word
// starts a timer of no length, whose time-out wakes the dial.
void NmRemoteAccess::listenForWords() {
    if (stateWord_ || !bus_.isConnected()) return;
    auto timer = [this](bool state) {
        auto t = std::make_unique<QTimer>();
        t->setSingleShot(true);
        t->setInterval(0);
        QObject::connect(t.get(), &QTimer::timeout, [this, state] {
            if (state) told_ = true;
            wakeDial();
            if (changed_) changed_();
        });
        return t;
    };
    stateWord_ = timer(true);
    goneWord_ = timer(false);
    // Any activation's: the one a dial waits for has a path only once the dial has asked for it,
    // and a word about another only makes the worker read its state once more.
    bus_.connect(kService, QString(), kActiveIface, kStateChanged, stateWord_.get(), SLOT(start()));
    bus_.connect(kBusService, kBusPath, kBusIface, kNameOwnerChanged, {kService}, QString(),
                 goneWord_.get(), SLOT(start()));
}

void NmRemoteAccess::whenConnectionsChange(std::function<void()> changed) {
    changed_ = std::move(changed);
    listenForWords();
}

void NmRemoteAccess::startDial(const platform::PhoneEntry& entry, const std::string& baseInterface,
                               std::function<void(DialOutcome)> done) {
    listenForWords();
    cancelling_ = false;
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([this] { work(); });
        } catch (const std::system_error& e) {
            // A worker that cannot be started still reports.
            DialOutcome outcome{0, 0, DialFailure{e.code().value(), e.what()}};
            loop_.post([done = std::move(done), outcome] { done(outcome); });
            return;
        }
    }
    {
        std::lock_guard lock(jobMutex_);
        jobs_.push_back({entry, baseInterface, std::move(done)});
    }
    jobCv_.notify_one();
}

void NmRemoteAccess::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(jobMutex_);
            jobCv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        DialOutcome outcome;
        try {
            outcome = dialBlocking(job.entry, job.baseInterface);
        } catch (const std::exception& e) {
            outcome = {0, 0, DialFailure{kErrLibrary, e.what()}};
        }
        if (!stopping_) loop_.post([report = std::move(job.report), outcome] { report(outcome); });
    }
}

void NmRemoteAccess::cancelDial() {
    cancelling_ = true;
    wakeDial();
}

void NmRemoteAccess::wakeDial() {
    {
        std::lock_guard lock(waitMutex_);
        ++wakes_;
    }
    waitCv_.notify_all();
}

std::int32_t NmRemoteAccess::findConnection(const platform::PhoneEntry& entry,
                                            KnownConnection& found) {
    QString& owner = found.owner;
    const QDBusMessage list = callBlocking(
        bus_, method(kService, kSettingsPath, kSettingsIface, QStringLiteral("ListConnections")));
    if (failed(list)) return kNmUnreachable;
    owner = ownerOf(list);
    // The name is compared as it stands; it never goes anywhere but into this comparison. An
    // entry known by its UUID is that connection alone, whatever else bears its name.
    const QString wanted = QString::fromStdString(entry.name);
    const QString wantedUuid = QString::fromStdString(entry.uuid);
    for (const auto& path : objectPaths(firstArgument(list))) {
        const QDBusMessage reply = callBlocking(
            bus_, method(owner, path, kConnectionIface, QStringLiteral("GetSettings")));
        if (failed(reply)) {
            if (vanished(bus_, reply, owner)) return kNmVanished;
            continue;
        }
        auto [id, type] = idAndType(reply);
        if (isVpnType(type) &&
            (wantedUuid.isEmpty() ? id == wanted : uuidOf(reply) == wantedUuid)) {
            found.path = path;
            found.plugin = type == QLatin1String("vpn");
            return 0;
        }
    }
    return kNmNoSuchEntry;
}

// On the worker thread: the only place that waits for NetworkManager.
DialOutcome NmRemoteAccess::dialBlocking(const platform::PhoneEntry& entry,
                                         const std::string& baseInterface) {
    if (!bus_.isConnected()) return {0, kNmUnreachable, std::nullopt};
    // A connection keeps its UUID and its path for as long as it exists: the one found last time
    // is dialled again without reading every connection's settings. Removed since, or held by a
    // NetworkManager that is gone, its activation is refused, whatever the refusal says, and it
    // is looked for afresh before the refusal is believed.
    const QString uuid = QString::fromStdString(entry.uuid);
    const std::vector<std::string> through = throughFor(entry);
    bool refused = false;
    if (!uuid.isEmpty() && known_ && known_->uuid == uuid) {
        DialOutcome outcome = activate(*known_, baseInterface, refused, through);
        if (!refused) return outcome;
    }
    known_.reset();
    KnownConnection found{{}, uuid, {}, false};
    if (const std::int32_t code = findConnection(entry, found)) return {0, code, std::nullopt};
    if (!uuid.isEmpty()) known_ = found;
    return activate(found, baseInterface, refused, through);
}

DialOutcome NmRemoteAccess::activate(const KnownConnection& connection,
                                     const std::string& baseInterface, bool& refused,
                                     const std::vector<std::string>& through) {
    pinServers(connection, through);
    DialOutcome outcome = activateAsIs(connection, baseInterface, refused);
    if (outcome.handle != 0 && outcome.returnCode == 0) unpinServers(true);
    return outcome;
}

DialOutcome NmRemoteAccess::activateAsIs(const KnownConnection& connection,
                                         const std::string& baseInterface, bool& refused) {
    const QString& owner = connection.owner;
    // NetworkManager brings the connection up with the secrets it keeps for it.
    const QDBusObjectPath any(QStringLiteral("/"));
    // A plugin VPN's base is an active connection, given as the specific object: the one of the
    // device it is to go out on. Without one NetworkManager looks for the default route's device.
    QDBusObjectPath base = any;
    if (!baseInterface.empty() && connection.plugin) {
        const QDBusMessage found = callBlocking(
            bus_, method(owner, kManagerPath, kManagerIface, QStringLiteral("GetDeviceByIpIface"),
                         {QString::fromStdString(baseInterface)}));
        refused = failed(found);
        if (refused)
            return {0, vanished(bus_, found, owner) ? kNmVanished : kNmRefused, std::nullopt};
        const QDBusMessage its =
            callBlocking(bus_, property(owner, firstArgument(found).value<QDBusObjectPath>().path(),
                                        QStringLiteral("org.freedesktop.NetworkManager.Device"),
                                        QStringLiteral("ActiveConnection")));
        if (failed(its))
            return {0, vanished(bus_, its, owner) ? kNmVanished : kNmRefused, std::nullopt};
        base = unwrap(firstArgument(its)).value<QDBusObjectPath>();
    }
    const QDBusMessage activated = callBlocking(
        bus_, method(owner, kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"),
                     {QVariant::fromValue(QDBusObjectPath(connection.path)),
                      QVariant::fromValue(any), QVariant::fromValue(base)}));
    refused = failed(activated);
    if (refused)
        return {0, vanished(bus_, activated, owner) ? kNmVanished : kNmRefused, std::nullopt};
    const QString active = firstArgument(activated).value<QDBusObjectPath>().path();
    const std::uint32_t handle = handles_.handleOf({owner, active});
    return awaitActivation(owner, active, handle);
}

// The worker waits on a thread of its own rather than in the user-interface thread's loop, so a
// give-up reaches it at once. NetworkManager's words, asked for before the first dial and for good
// (listenForWords), end the wait; the state is then read. A wake counted since the wait's last
// look ends the next wait at once: a change after a reading is told, one before it is read.
DialOutcome NmRemoteAccess::awaitActivation(const QString& owner, const QString& active,
                                            std::uint32_t handle) {
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(waitMutex_);
        seen = wakes_;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNmDialLimitMs);
    DialOutcome outcome{handle, kNmNoAnswer, std::nullopt};
    while (!stopping_ && !cancelling_) {
        const QDBusMessage reply =
            callBlocking(bus_, property(owner, active, kActiveIface, QStringLiteral("State")));
        if (failed(reply)) {
            if (vanished(bus_, reply, owner))
                outcome = {0, kNmVanished, std::nullopt};
            else if (objectGone(reply))  // NetworkManager drops a failed activation at once
                outcome = {0, kNmActivationFailed, std::nullopt};
            break;
        }
        const std::uint32_t state = unwrap(firstArgument(reply)).toUInt();
        if (state == kNmActivated) {
            outcome = {handle, 0, std::nullopt};
            break;
        }
        if (state == kNmDeactivating || state == kNmDeactivated) {
            outcome = {0, kNmActivationFailed, std::nullopt};
            break;
        }
        if (std::chrono::steady_clock::now() > limit) break;
        std::unique_lock lock(waitMutex_);
        waitCv_.wait_for(lock, std::chrono::milliseconds(told_ ? kNmDialPollToldMs : kNmDialPollMs),
                         [&] { return wakes_ != seen; });
        seen = wakes_;
    }

    // Given up just as it came up: a connection that is there is not thrown away.
    if (cancelling_ && outcome.returnCode == kNmNoAnswer) {
        const QDBusMessage last =
            callBlocking(bus_, property(owner, active, kActiveIface, QStringLiteral("State")));
        if (!failed(last) && unwrap(firstArgument(last)).toUInt() == kNmActivated)
            outcome = {handle, 0, std::nullopt};
    }
    return outcome;
}

// Asked while the tunnel is up, so names resolve as they do for the VPN itself.
std::vector<std::string> NmRemoteAccess::serverAddresses(const std::string& entryName) {
    return serverAddressesOf({entryName, ""});
}

std::optional<nmbus::Settings> NmRemoteAccess::settingsOf(const platform::PhoneEntry& entry) {
    if (!bus_.isConnected()) return std::nullopt;
    const QDBusMessage list = await(
        bus_, method(kService, kSettingsPath, kSettingsIface, QStringLiteral("ListConnections")));
    if (failed(list)) return std::nullopt;
    const QString owner = ownerOf(list);
    std::vector<QDBusMessage> calls;
    for (const auto& path : objectPaths(firstArgument(list)))
        calls.push_back(method(owner, path, kConnectionIface, QStringLiteral("GetSettings")));
    const QString wanted = QString::fromStdString(entry.name);
    const QString wantedUuid = QString::fromStdString(entry.uuid);
    for (const auto& reply : awaitAll(bus_, calls)) {
        if (failed(reply)) continue;
        auto [id, type] = idAndType(reply);
        if (!isVpnType(type) || (wantedUuid.isEmpty() ? id != wanted : uuidOf(reply) != wantedUuid))
            continue;
        return nmbus::asSettings(firstArgument(reply));
    }
    return std::nullopt;
}

platform::TunnelTraits NmRemoteAccess::tunnelTraits(const platform::PhoneEntry& entry) {
    const auto settings = settingsOf(entry);
    return settings ? tunnelTraitsOf(*settings) : platform::TunnelTraits{};
}

std::vector<std::string> NmRemoteAccess::serverAddressesOf(const platform::PhoneEntry& entry) {
    const auto settings = settingsOf(entry);
    if (!settings) return {};
    const std::vector<QString> hosts = serverHosts(*settings);
    std::vector<std::string> found = resolveHosts(hosts);
    const SplitHosts split = splitHosts(hosts);
    // No name answered: the computer's resolvers are the block's "nothing". The servers' names
    // alone go to the box's resolvers, asked by this program; no other program's lookup can.
    if (!split.names.empty() && found.size() <= split.addresses.size())
        found = resolveHostsAt(hosts, boxResolvers());
    return found;
}

}  // namespace vt::linuxos
