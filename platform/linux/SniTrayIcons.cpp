/*
 * Reads the tray registrations over D-Bus in two rounds, first the watcher's list, then the
 * process id behind each item. read() opens a Reading in current_, askOwners() sends the questions
 * of the second round, and the last answer lets finish() move the entries to known_, which list()
 * copies. One Reading runs at a time; requests made meanwhile are folded into again_. The
 * callbacks are tied to context_, so destroying it first keeps them from touching a dying object.
 */
#include "platform/linux/SniTrayIcons.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <QTimer>
#include <atomic>

namespace vt::linuxos {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemsProperty = "RegisteredStatusNotifierItems";
constexpr const char* kDefaultItemPath = "/StatusNotifierItem";
// Every announcement restarts the wait: changes at 0, 150 and 300 ms lead to one reading at 500
// ms.
constexpr int kChangeSettleMs = 200;

// connectToBus gives back the connection already open under a name, so calls with the same name
// share one.
QDBusConnection busFor(const std::string& address, const std::string& name) {
    if (address.empty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QString::fromStdString(address),
                                         QString::fromStdString(name));
}

}  // namespace

// Cuts at the first slash: ":1.42/Item" gives owner ":1.42" and path "/Item". Text that starts
// with a slash gives an empty owner, which read() leaves out.
platform::TrayIconEntry splitItem(const std::string& registration) {
    auto slash = registration.find('/');
    if (slash == std::string::npos) return {registration, kDefaultItemPath, 0};
    return {registration.substr(0, slash), registration.substr(slash), 0};
}

// One reading: the watcher's list, then the owner of each item, answers kept in the list's order.
struct SniTrayIcons::Reading {
    std::vector<platform::TrayIconEntry> entries;
    // Owner questions still open; a refusal or a time-out counts as an answer, so it does reach
    // zero.
    int waiting = 0;
};

SniTrayIcons::SniTrayIcons(int callTimeoutMs, std::string busAddress)
    : timeoutMs_(callTimeoutMs),
      busAddress_(std::move(busAddress)),
      context_(std::make_unique<QObject>()) {
    static std::atomic<int> counter{0};
    // A name for each object, so that closing one object's connection leaves another's open.
    connectionName_ = "vt-tray-icons-" + std::to_string(counter++);
    QDBusConnection bus = busFor(busAddress_, connectionName_);
    if (bus.isConnected()) {
        // Items come and go between stops: the list is read again a moment after each change,
        // once for a burst of them. The timer's slot takes none of the signal's arguments.
        auto* changed = new QTimer(context_.get());
        changed->setSingleShot(true);
        changed->setInterval(kChangeSettleMs);
        QObject::connect(changed, &QTimer::timeout, context_.get(), [this] { read(); });
        for (const char* signal :
             {"StatusNotifierItemRegistered", "StatusNotifierItemUnregistered"})
            bus.connect(kWatcherService, kWatcherPath, kWatcherInterface, signal, changed,
                        SLOT(start()));
    }
    // Started at once because list() gives what was read before; until this reading ends, that is
    // nothing.
    read();
}

SniTrayIcons::~SniTrayIcons() {
    context_.reset();  // pending questions are dropped before the rest goes
    // The session bus connection is shared by the whole process and is left open.
    if (!busAddress_.empty())
        QDBusConnection::disconnectFromBus(QString::fromStdString(connectionName_));
}

bool SniTrayIcons::reading() const {
    return current_ != nullptr;
}

std::vector<platform::TrayIconEntry> SniTrayIcons::list() {
    // Copied before read(), which empties known_ when the bus is gone.
    std::vector<platform::TrayIconEntry> out = known_;
    read();
    return out;
}

void SniTrayIcons::read() {
    if (current_) {
        // The running reading may have fetched the list before the change, so one more follows,
        // however many requests came in.
        again_ = true;
        return;
    }
    QDBusConnection bus = busFor(busAddress_, connectionName_);
    if (!bus.isConnected()) {
        known_.clear();
        return;
    }
    current_ = std::make_unique<Reading>();
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString(kWatcherInterface) << QString(kItemsProperty);
    get.setAutoStartService(false);
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(get, timeoutMs_), context_.get());
    QObject::connect(
        pending, &QDBusPendingCallWatcher::finished, context_.get(),
        [this, bus](QDBusPendingCallWatcher* w) mutable {
            w->deleteLater();
            // Still set here: finish() is what clears it, and it runs after this answer.
            Reading& r = *current_;
            const QDBusMessage reply = w->reply();
            // A time-out or an absent watcher arrives as an error message. The entries then stay
            // empty, and the reading ends with an empty list in place of the old one.
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                const QStringList items =
                    reply.arguments().at(0).value<QDBusVariant>().variant().toStringList();
                for (const QString& item : items) {
                    platform::TrayIconEntry e = splitItem(item.toStdString());
                    if (!e.owner.empty()) r.entries.push_back(std::move(e));
                }
            }
            askOwners(bus);
        });
}

void SniTrayIcons::askOwners(QDBusConnection& bus) {
    Reading& r = *current_;
    r.waiting = static_cast<int>(r.entries.size());
    // With no question sent, no answer would come to end the reading, and current_ would hold back
    // every later one.
    if (r.waiting == 0) {
        finish(r);
        return;
    }
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        QDBusMessage ask =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetConnectionUnixProcessID");
        ask << QString::fromStdString(r.entries[i].owner);
        auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, timeoutMs_), context_.get());
        // Answers may come in any order; the index puts each pid with its item, and entries does
        // not change size meanwhile.
        QObject::connect(
            pending, &QDBusPendingCallWatcher::finished, context_.get(),
            [this, i](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                Reading& cur = *current_;
                const QDBusMessage pid = w->reply();
                if (pid.type() == QDBusMessage::ReplyMessage && !pid.arguments().isEmpty())
                    cur.entries[i].pid = pid.arguments().at(0).toUInt();
                // finish() destroys the Reading, so cur must not be used after it.
                if (--cur.waiting == 0) finish(cur);
            });
    }
}

void SniTrayIcons::finish(Reading& r) {
    known_ = std::move(r.entries);
    // r refers to the object destroyed here, so its entries are moved out first.
    current_.reset();
    ++readings_;
    if (again_) {
        // Cleared before read(), or each reading would start another without end.
        again_ = false;
        read();
    }
}

bool SniTrayIcons::remove(const platform::TrayIconEntry&) {
    return true;
}

}  // namespace vt::linuxos
