// A stand-in NetworkManager on a private bus for the administrator test:
//   nm_permissions_stand_in ADDRESS yes|auth|no   GetPermissions gives that for network-control
//   nm_permissions_stand_in ADDRESS unlisted      network-control is missing from the answer
//   nm_permissions_stand_in ADDRESS mute          holds the name and never answers
// It prints "ready" once it holds the name and ends by itself after a few minutes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QMap>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kLifetimeMs = 300000;
using Permissions = QMap<QString, QString>;

class NetworkManager : public QDBusVirtualObject {
  public:
    NetworkManager(QDBusConnection bus, QString mode) : bus_(bus), mode_(std::move(mode)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() != "GetPermissions") return false;
        if (mode_ == "mute") return true;
        Permissions answer{{"org.freedesktop.NetworkManager.enable-disable-network", "yes"},
                           {"org.freedesktop.NetworkManager.settings.modify.system", "auth"}};
        if (mode_ != "unlisted") answer["org.freedesktop.NetworkManager.network-control"] = mode_;
        bus_.send(message.createReply(QVariant::fromValue(answer)));
        return true;
    }

  private:
    QDBusConnection bus_;
    QString mode_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    qDBusRegisterMetaType<Permissions>();
    QDBusConnection bus = QDBusConnection::connectToBus(QString(argv[1]), "stand-in");
    if (!bus.isConnected()) return 3;
    QTimer::singleShot(kLifetimeMs, &app, &QCoreApplication::quit);
    NetworkManager nm(bus, argv[2]);
    if (!bus.registerVirtualObject("/org/freedesktop/NetworkManager", &nm)) return 4;
    if (!bus.registerService("org.freedesktop.NetworkManager")) return 5;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
