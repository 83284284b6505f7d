// The notification-area icon on Qt: a QSystemTrayIcon (a StatusNotifierItem or an XEmbed icon,
// whichever the desktop offers) driven by the program's icon record.
#pragma once

#include <memory>

#include "platform/Tray.h"

class QSystemTrayIcon;

namespace vt::qt {

class QtTray : public platform::Tray {
  public:
    QtTray();
    ~QtTray() override;
    QtTray(const QtTray&) = delete;
    QtTray& operator=(const QtTray&) = delete;

    // Add fails when the desktop has no notification area; modify and delete fail without an
    // icon. The record's window must outlive the icon or be replaced by a later record.
    bool notifyIcon(int message, const platform::NotifyIconData& data) override;
    void hideTaskbarButton(forms::Form& form) override;

    QSystemTrayIcon* trayIcon() const { return icon_.get(); }

  private:
    void update(const platform::NotifyIconData& data);
    void activated(int message);

    std::unique_ptr<QSystemTrayIcon> icon_;
    forms::Form* owner_ = nullptr;
};

}  // namespace vt::qt
