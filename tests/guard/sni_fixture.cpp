// The two sides of a notification area on a private bus, for the tray icon tests:
//   sni_fixture ADDRESS watcher   a StatusNotifierWatcher that drops an item when its owner goes
//   sni_fixture ADDRESS mute      a watcher that owns the name and never answers
//   sni_fixture ADDRESS items N   a program showing N items, registered with the watcher
// Each prints "ready" once it is in place and ends by itself after a few minutes.
#include <unistd.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kLifetimeMs = 300000;
const char* kWatcher = "org.kde.StatusNotifierWatcher";

class Watcher : public QDBusVirtualObject {
  public:
    Watcher(QDBusConnection bus, bool mute)
        : bus_(bus),
          mute_(mute),
          owners_(QString(), bus, QDBusServiceWatcher::WatchForUnregistration) {
        QObject::connect(
            &owners_, &QDBusServiceWatcher::serviceUnregistered, [this](const QString& service) {
                items_.removeIf(
                    [&](const QString& item) { return item.section('/', 0, 0) == service; });
                owners_.removeWatchedService(service);
            });
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (mute_) return true;
        if (message.member() == "Get") {
            bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant(items_)))));
            return true;
        }
        if (message.member() == "RegisterStatusNotifierItem" && !message.arguments().isEmpty()) {
            QString arg = message.arguments().at(0).toString();
            QString service = arg.startsWith('/') ? message.service() : arg;
            QString path = arg.startsWith('/') ? arg : QString("/StatusNotifierItem");
            items_ << service + path;
            owners_.addWatchedService(service);
            bus_.send(message.createReply());
            QDBusMessage registered = QDBusMessage::createSignal("/StatusNotifierWatcher", kWatcher,
                                                                 "StatusNotifierItemRegistered");
            registered << service + path;
            bus_.send(registered);
            return true;
        }
        return false;
    }

  private:
    QDBusConnection bus_;
    bool mute_;
    QDBusServiceWatcher owners_;
    QStringList items_;
};

void ready() {
    std::puts("ready");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(QString(argv[1]), "fixture");
    if (!bus.isConnected()) return 3;
    QTimer::singleShot(kLifetimeMs, &app, &QCoreApplication::quit);
    const QString mode = argv[2];
    std::unique_ptr<Watcher> watcher;
    if (mode == "watcher" || mode == "mute") {
        watcher = std::make_unique<Watcher>(bus, mode == "mute");
        if (!bus.registerVirtualObject("/StatusNotifierWatcher", watcher.get())) return 4;
        if (!bus.registerService(kWatcher)) return 5;
    } else if (mode == "items" && argc > 3) {
        for (int i = 1; i <= std::atoi(argv[3]); ++i) {
            QString name = QString("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(i);
            if (!bus.registerService(name)) return 6;
            QDBusMessage reg = QDBusMessage::createMethodCall(
                kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem");
            reg << name;
            if (bus.call(reg).type() != QDBusMessage::ReplyMessage) return 7;
        }
    } else {
        return 2;
    }
    ready();
    return app.exec();
}
