#include "qt/QtTray.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include "forms/Form.h"
#include "qt/FormRenderer.h"
#include "qt/Pictures.h"
#include "qt/QtLoop.h"
#include "support/Core.h"

namespace vt::qt {

using platform::TrayActivation;

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr int kBusCallTimeoutMs = 2000;
constexpr int kTrayRetryMaxMs = 30000;

}  // namespace

// The balloons as desktop notifications: one notification at a time, replaced in place by the
// next balloon and closed when the balloon is cleared. Every call is asynchronous; a bus without
// the service hands the balloon back for the tray icon to show.
class DesktopNotifications {
  public:
    DesktopNotifications(std::string busAddress, std::function<void(QString, QString)> fallback)
        : address_(std::move(busAddress)),
          fallback_(std::move(fallback)),
          context_(std::make_unique<QObject>()) {
        static std::atomic<int> counter{0};
        connectionName_ = QStringLiteral("vt-notifications-%1").arg(counter++);
    }
    ~DesktopNotifications() {
        context_.reset();
        if (!address_.empty()) QDBusConnection::disconnectFromBus(connectionName_);
    }

    void show(const QString& title, const QString& text) {
        closeScheduled_ = false;  // replaced in place rather than closed and shown again
        if (sending_) {
            closeWhenKnown_ = false;
            next_ = {title, text};
            return;
        }
        QDBusConnection b = bus();
        if (!b.isConnected()) {
            fallback_(title, text);
            return;
        }
        QDBusMessage notify = QDBusMessage::createMethodCall(
            kNotificationsService, kNotificationsPath, kNotificationsService, "Notify");
        // The body may be read as markup; the program's texts are plain.
        notify << QString(support::kAppTitle) << static_cast<uint>(id_) << QString() << title
               << text.toHtmlEscaped() << QStringList() << QVariantMap() << -1;
        sending_ = true;
        auto* pending =
            new QDBusPendingCallWatcher(b.asyncCall(notify, kBusCallTimeoutMs), context_.get());
        QObject::connect(
            pending, &QDBusPendingCallWatcher::finished, context_.get(),
            [this, title, text](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                sending_ = false;
                const QDBusMessage reply = w->reply();
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    id_ = reply.arguments().at(0).toUInt();
                } else {
                    id_ = 0;
                    fallback_(title, text);
                }
                if (closeWhenKnown_) {
                    closeWhenKnown_ = false;
                    close();
                }
                if (next_) {
                    auto [t, x] = *next_;
                    next_.reset();
                    show(t, x);
                }
            });
    }

    void clear() {
        next_.reset();
        if (sending_) {
            closeWhenKnown_ = true;
            return;
        }
        if (id_ == 0 || closeScheduled_) return;
        // A balloon is cleared right before the next one is shown: the close waits for the rest
        // of this turn, so that a following balloon replaces the notification instead.
        closeScheduled_ = true;
        QTimer::singleShot(0, context_.get(), [this] {
            if (!closeScheduled_) return;
            closeScheduled_ = false;
            close();
        });
    }

    std::uint32_t shownId() const { return id_; }

  private:
    QDBusConnection bus() {
        if (address_.empty()) return QDBusConnection::sessionBus();
        return QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName_);
    }
    void close() {
        if (id_ == 0) return;
        QDBusMessage msg = QDBusMessage::createMethodCall(
            kNotificationsService, kNotificationsPath, kNotificationsService, "CloseNotification");
        msg << static_cast<uint>(id_);
        id_ = 0;
        QDBusConnection b = bus();
        if (b.isConnected()) b.asyncCall(msg, kBusCallTimeoutMs);
    }

    std::string address_;
    QString connectionName_;
    std::function<void(QString, QString)> fallback_;
    std::uint32_t id_ = 0;
    bool sending_ = false;
    bool closeWhenKnown_ = false;
    bool closeScheduled_ = false;
    std::optional<std::pair<QString, QString>> next_;
    std::unique_ptr<QObject> context_;
};

QtTray::QtTray(QtTrayOptions options)
    : options_(std::move(options)),
      notifications_(std::make_unique<DesktopNotifications>(
          options_.notificationBus,
          [this](const QString& title, const QString& text) { showFallback(title, text); })),
      context_(std::make_unique<QObject>()) {
    retry_ = new QTimer(context_.get());
    retry_->setSingleShot(true);
    retry_->setInterval(options_.trayRetryMs);
    QObject::connect(retry_, &QTimer::timeout, context_.get(), [this] { lookForTray(); });
}

QtTray::~QtTray() {
    context_.reset();
    notifications_.reset();
}

std::optional<TrayActivation> QtTray::activationFor(int reason, bool statusNotifier) {
    switch (reason) {
        case QSystemTrayIcon::Context:
            return TrayActivation::ContextMenu;
        case QSystemTrayIcon::DoubleClick:
            return TrayActivation::DoubleClick;
        case QSystemTrayIcon::Trigger:
            // A StatusNotifierItem host sends one activation per click and never a double
            // click: the click is what shows the window there.
            return statusNotifier ? TrayActivation::DoubleClick : TrayActivation::Click;
        default:
            return std::nullopt;
    }
}

bool QtTray::addIcon(const std::string& picture, const std::string& tip) {
    if (icon_) return false;
    // Without a notification area yet (a start at login before the panel) the icon is added
    // once one comes.
    waiting_ = Shown{picture, tip};
    retry_->setInterval(options_.trayRetryMs);
    lookForTray();
    return icon_ != nullptr;
}

bool QtTray::updateIcon(const std::string& picture, const std::string& tip) {
    if (!icon_) {
        if (waiting_) waiting_ = Shown{picture, tip};
        return false;
    }
    show({picture, tip});
    return true;
}

bool QtTray::removeIcon() {
    waiting_.reset();
    retry_->stop();
    notifications_->clear();
    if (!icon_) return false;
    icon_->hide();
    // The icon may be taken down from its own click's handling.
    icon_.release()->deleteLater();
    return true;
}

void QtTray::showBalloon(const std::string& title, const std::string& text) {
    // An empty text takes the shown balloon down.
    if (text.empty())
        notifications_->clear();
    else
        notifications_->show(toQt(title), toQt(text));
}

void QtTray::clearBalloon() {
    notifications_->clear();
}

void QtTray::lookForTray() {
    if (!waiting_ || icon_) {
        retry_->stop();
        return;
    }
    bool available = false;
    bool poll = true;
    if (options_.trayAvailable) {
        available = options_.trayAvailable();
    } else {
        // Qt settles whether it uses a StatusNotifierItem at its first question and keeps that
        // answer; where only such a host can show the icon, Qt is asked once one is there.
        // An XEmbed tray announces itself on no bus, so it is looked for at intervals; a
        // StatusNotifierItem host is waited for through its watcher.
        poll = QGuiApplication::platformName() == QLatin1String("xcb");
        available = (sniHost_ || poll) && QSystemTrayIcon::isSystemTrayAvailable();
        if (!available) askWatcher();
    }
    if (!available) {
        // A desktop that never shows a tray is asked less and less often.
        if (poll) retry_->start(std::min(retry_->interval() * 3 / 2, kTrayRetryMaxMs));
        return;
    }
    retry_->stop();
    const Shown shown = *waiting_;
    waiting_.reset();
    createIcon(shown);
}

void QtTray::askWatcher() {
    if (asking_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!watchingWatcher_) {
        // The watcher's arrival is the moment a StatusNotifierItem host may take the icon.
        watchingWatcher_ = true;
        auto* arrival =
            new QDBusServiceWatcher(QString(kWatcherService), bus,
                                    QDBusServiceWatcher::WatchForRegistration, context_.get());
        QObject::connect(arrival, &QDBusServiceWatcher::serviceRegistered, context_.get(), [this] {
            QTimer::singleShot(500, context_.get(), [this] { askWatcher(); });
        });
    }
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, "/StatusNotifierWatcher",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString(kWatcherService) << QString("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    asking_ = true;
    auto* pending =
        new QDBusPendingCallWatcher(bus.asyncCall(get, kBusCallTimeoutMs), context_.get());
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, context_.get(),
                     [this](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         asking_ = false;
                         const QDBusMessage reply = w->reply();
                         const bool watcher = reply.type() == QDBusMessage::ReplyMessage;
                         sniHost_ =
                             watcher && !reply.arguments().isEmpty() &&
                             reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
                         if (sniHost_ && waiting_) lookForTray();
                         // A watcher still without its host is asked again in a while.
                         else if (watcher && waiting_)
                             retry_->start(std::min(retry_->interval() * 3 / 2, kTrayRetryMaxMs));
                     });
}

bool QtTray::statusNotifier() const {
    return options_.statusNotifierTray ? options_.statusNotifierTray() : sniHost_;
}

void QtTray::createIcon(const Shown& shown) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (auto a = activationFor(reason, statusNotifier())) activated(*a);
                     });
    // The icon and its tooltip as last asked; a balloon of the wait is not shown again.
    show(shown);
    icon_->show();
    if (!options_.statusNotifierTray && !sniHost_) askWatcher();  // how clicks will arrive
}

void QtTray::show(const Shown& shown) {
    QIcon picture = icon(shown.picture);
    // A window without an icon still needs something to click in the notification area.
    if (picture.isNull()) picture = icon(forms::kPictureIconNormal);
    icon_->setIcon(picture);
    icon_->setToolTip(toQt(shown.tip));
}

void QtTray::showFallback(const QString& title, const QString& text) {
    if (!icon_) return;
    ++fallbackBalloons_;
    icon_->showMessage(title, text, QSystemTrayIcon::Information);
}

void QtTray::activated(TrayActivation activation) {
    if (!handler_) return;
    // The handler may take the icon down, and its own handler with it.
    auto fn = handler_;
    runHandler([&] { fn(activation); });
}

bool QtTray::iconShown() {
    if (!icon_) return false;
    return options_.trayAvailable ? options_.trayAvailable()
                                  : QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTray::hideTaskbarButton(forms::Form&) {
    // Qt offers no way to keep a normal window off the task bar: making it a tool window changes
    // its decorations and loses the minimise button the main window needs, and the X11 hint
    // needs the raw connection. The window still leaves the task bar when it is hidden into the
    // notification area, which is how the program is meant to be reached.
}

}  // namespace vt::qt
