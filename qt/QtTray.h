// The notification-area icon on Qt: a QSystemTrayIcon (a StatusNotifierItem or an XEmbed icon,
// whichever the desktop offers), and its balloons as desktop notifications.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Tray.h"

class QObject;
class QString;
class QSystemTrayIcon;
class QTimer;

namespace vt::qt {

struct QtTrayOptions {
    // Whether the desktop shows tray icons now. Empty: asked of Qt, and on a display without
    // XEmbed trays only once a StatusNotifierItem host is known, since Qt keeps its first answer.
    std::function<bool()> trayAvailable;
    // Whether the icon is a StatusNotifierItem, whose click arrives as one activation. Empty: as
    // the session bus's watcher says.
    std::function<bool()> statusNotifierTray;
    // The bus of the desktop's notification service; empty: the session bus.
    std::string notificationBus;
    // How often a tray that is missing is looked for again.
    int trayRetryMs = 2000;
};

class DesktopNotifications;

class QtTray : public platform::Tray {
  public:
    explicit QtTray(QtTrayOptions options = {});
    ~QtTray() override;
    QtTray(const QtTray&) = delete;
    QtTray& operator=(const QtTray&) = delete;

    // Adding fails when the desktop has no notification area yet; the icon then comes as soon as
    // one appears. A balloon without an icon still reaches the notification service.
    bool addIcon(const std::string& picture, const std::string& tip) override;
    bool updateIcon(const std::string& picture, const std::string& tip) override;
    bool removeIcon() override;
    void showBalloon(const std::string& title, const std::string& text) override;
    void clearBalloon() override;
    void hideTaskbarButton(forms::Form& form) override;
    // The icon is up and the desktop still shows a notification area for it.
    bool iconShown() override;
    void setActivationHandler(ActivationHandler handler) override { handler_ = std::move(handler); }

    QSystemTrayIcon* trayIcon() const { return icon_.get(); }
    // Balloons shown by the tray icon because no notification service answered.
    int fallbackBalloons() const { return fallbackBalloons_; }

    // What an activation of the icon stands for; none for the ones the program ignores.
    static std::optional<platform::TrayActivation> activationFor(int qtActivationReason,
                                                                 bool statusNotifier);

  private:
    struct Shown {
        std::string picture, tip;
    };
    void createIcon(const Shown& shown);
    void show(const Shown& shown);
    void activated(platform::TrayActivation activation);
    void lookForTray();
    bool statusNotifier() const;
    void askWatcher();
    void showFallback(const QString& title, const QString& text);

    QtTrayOptions options_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    ActivationHandler handler_;
    std::optional<Shown> waiting_;  // an add waiting for a tray
    bool sniHost_ = false;          // the session bus's watcher has a host that shows items
    bool asking_ = false;
    bool watchingWatcher_ = false;
    int fallbackBalloons_ = 0;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<QObject> context_;  // owns the timer and the pending questions; goes first
    QTimer* retry_ = nullptr;
};

}  // namespace vt::qt
