#include "ui/qt/QtTray.h"

#include <QSystemTrayIcon>

#include "ui/forms/Form.h"
#include "ui/qt/FormRenderer.h"
#include "ui/qt/Pictures.h"
#include "ui/qt/QtLoop.h"

namespace vt::qt {

using platform::NotifyIconData;

QtTray::QtTray() = default;
QtTray::~QtTray() = default;

bool QtTray::notifyIcon(int message, const NotifyIconData& data) {
    switch (message) {
        case platform::kNimAdd: {
            if (icon_ || !QSystemTrayIcon::isSystemTrayAvailable()) return false;
            icon_ = std::make_unique<QSystemTrayIcon>();
            QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                             [this](QSystemTrayIcon::ActivationReason reason) {
                                 switch (reason) {
                                     case QSystemTrayIcon::Context:
                                         activated(platform::kWmRButtonDown);
                                         break;
                                     case QSystemTrayIcon::DoubleClick:
                                         activated(platform::kWmLButtonDblClk);
                                         break;
                                     case QSystemTrayIcon::Trigger:
                                         activated(platform::kWmLButtonDown);
                                         break;
                                     default:
                                         break;
                                 }
                             });
            update(data);
            icon_->show();
            return true;
        }
        case platform::kNimModify:
            if (!icon_) return false;
            update(data);
            return true;
        case platform::kNimDelete:
            if (!icon_) return false;
            icon_->hide();
            // The icon may be taken down from its own click's handling.
            icon_.release()->deleteLater();
            owner_ = nullptr;
            return true;
        default:
            return false;
    }
}

void QtTray::update(const NotifyIconData& data) {
    owner_ = data.hWnd;
    const std::uint32_t flags = data.uFlags;
    if (flags & (platform::kNifIcon | platform::kNifTip | platform::kNifInfo)) {
        QIcon picture = icon(data.hIcon);
        // A window without an icon still needs something to click in the notification area.
        if (picture.isNull()) picture = icon(forms::kPictureIconNormal);
        icon_->setIcon(picture);
    }
    if (flags & platform::kNifTip) icon_->setToolTip(toQt(data.szTip));
    if (flags & platform::kNifInfo) {
        // An empty text takes a shown balloon down; desktop notifications cannot be withdrawn
        // through Qt, and they expire by themselves.
        if (data.szInfo.empty()) return;
        icon_->showMessage(
            toQt(data.szInfoTitle), toQt(data.szInfo),
            data.dwInfoFlags == 1 ? QSystemTrayIcon::Information : QSystemTrayIcon::NoIcon);
    }
}

void QtTray::activated(int message) {
    if (!owner_ || !owner_->onMouseMove) return;
    auto fn = owner_->onMouseMove;
    runHandler([&] { fn(forms::MouseArgs{0, 0, message, 0}); });
}

void QtTray::hideTaskbarButton(forms::Form&) {
    // Qt offers no way to keep a normal window off the task bar: making it a tool window changes
    // its decorations and loses the minimise button the main window needs, and the X11 hint
    // needs the raw connection. The window still leaves the task bar when it is hidden into the
    // notification area, which is how the program is meant to be reached.
}

}  // namespace vt::qt
