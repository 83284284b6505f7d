// The notification-area icon on Qt: a QSystemTrayIcon (a StatusNotifierItem or an XEmbed icon,
// whichever the desktop offers) driven by the program's icon record, and its balloons as desktop
// notifications.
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

    // Add fails when the desktop has no notification area yet; the icon then comes as soon as
    // one appears. Modify and delete fail without an icon. The record's window must outlive the
    // icon or be replaced by a later record.
    bool notifyIcon(int message, const platform::NotifyIconData& data) override;
    void hideTaskbarButton(forms::Form& form) override;

    QSystemTrayIcon* trayIcon() const { return icon_.get(); }
    // Balloons shown by the tray icon because no notification service answered.
    int fallbackBalloons() const { return fallbackBalloons_; }

    // The mouse message an activation of the icon stands for; 0 for none.
    static int messageFor(int qtActivationReason, bool statusNotifier);

  private:
    bool createIcon(const platform::NotifyIconData& data);
    void update(const platform::NotifyIconData& data);
    void activated(int message);
    void lookForTray();
    bool statusNotifier() const;
    void askWatcher();
    void showFallback(const QString& title, const QString& text);

    QtTrayOptions options_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    forms::Form* owner_ = nullptr;
    std::optional<platform::NotifyIconData> waiting_;  // an add waiting for a tray
    bool sniHost_ = false;  // the session bus's watcher has a host that shows items
    bool asking_ = false;
    bool watchingWatcher_ = false;
    int fallbackBalloons_ = 0;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<QObject> context_;  // owns the timer and the pending questions; goes first
    QTimer* retry_ = nullptr;
};

}  // namespace vt::qt
