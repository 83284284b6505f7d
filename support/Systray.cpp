#include "support/Systray.h"

#include "forms/Form.h"
#include "platform/Tray.h"
#include "support/Core.h"
#include "support/Cp1252.h"

namespace vt::support {

namespace {
std::string trimSpaces(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// What the 8-bit record can hold: the text as the code page stores it, cut to the field.
std::string fit(const std::string& text, std::size_t chars) {
    return cp1252ToUtf8(utf8ToCp1252(cutChars(cp1252ToUtf8(utf8ToCp1252(text)), chars)));
}

// Fills the record's header; true when the window's icon differs from the one it held.
bool header(NotifyIconData& r, forms::Form& window, std::uint32_t flags) {
    const bool newPicture = r.hIcon != window.icon();
    r.hWnd = &window;
    r.uFlags = flags;
    r.uCallbackMessage = kTrayCallbackMessage;
    r.hIcon = window.icon();
    return newPicture;
}

bool tipRecord(NotifyIconData& r, forms::Form& window, const std::string& tip) {
    const bool newPicture = header(r, window, kTrayFlagsTip);
    r.szTip = fit(trimSpaces(tip), kTipChars);
    return newPicture;
}

int mouseMessage(platform::TrayActivation activation) {
    switch (activation) {
        case platform::TrayActivation::DoubleClick:
            return kWmLButtonDblClk;
        case platform::TrayActivation::ContextMenu:
            return kWmRButtonDown;
        default:
            return kWmLButtonDown;
    }
}

// The activation as the record asked for it: its callback message to the window it names.
void deliver(Core& core, platform::TrayActivation activation) {
    const auto& t = core.systray;
    const auto& r = t.record;
    if (!r.hWnd || r.hWnd != t.callbackWindow || r.uCallbackMessage != kTrayCallbackMessage ||
        !t.callback)
        return;
    auto fn = t.callback;
    fn(forms::MouseArgs{0, 0, mouseMessage(activation), 0});
}

void listen(Core& core) {
    auto& t = core.systray;
    t.reporting = &core.platform.tray;
    t.reporting->setActivationHandler(
        [&core](platform::TrayActivation activation) { deliver(core, activation); });
}

// The record, whole, as the desktop's tray hears it. A balloon's record names the icon too: the
// window's icon it carries is news to the tray only when it changed.
void send(Core& core, NotifyMessage message, bool newPicture) {
    auto& tray = core.platform.tray;
    const auto& r = core.systray.record;
    switch (message) {
        case kNimAdd:
            tray.addIcon(r.hIcon, r.szTip);
            break;
        case kNimModify:
            if ((r.uFlags & kNifTip) || ((r.uFlags & kNifIcon) && newPicture))
                tray.updateIcon(r.hIcon, r.szTip);
            if (r.uFlags & kNifInfo) {
                if (r.szInfo.empty())
                    tray.clearBalloon();
                else
                    tray.showBalloon(r.szInfoTitle, r.szInfo);
            }
            break;
        case kNimDelete:
            tray.removeIcon();
            break;
    }
}
}  // namespace

Systray::~Systray() {
    if (reporting) reporting->setActivationHandler({});
}

void AddTrayIcon(Core& core, forms::Form& window, const std::string& tip) {
    const bool newPicture = tipRecord(core.systray.record, window, tip);
    listen(core);
    send(core, kNimAdd, newPicture);
    core.platform.tray.hideTaskbarButton(window);
}

void SetTrayTip(Core& core, forms::Form& window, const std::string& tip) {
    auto& r = core.systray.record;
    const std::string shown = r.szTip;
    const bool sameWindow = r.hWnd == &window;
    const bool newPicture = tipRecord(r, window, tip);
    // The tip and the icon the tray shows already are nothing to tell it: a desktop repaints its
    // whole panel for each.
    if (sameWindow && !newPicture && r.szTip == shown) return;
    send(core, kNimModify, newPicture);
}

void RemoveTrayIcon(Core& core, forms::Form& window) {
    auto& t = core.systray;
    t.record.hWnd = &window;
    send(core, kNimDelete, false);
    if (t.reporting) t.reporting->setActivationHandler({});
    t.reporting = nullptr;
}

void ClearTrayBalloon(Core& core, forms::Form& window) {
    auto& r = core.systray.record;
    const bool newPicture = header(r, window, kTrayFlagsBalloon);
    r.szInfo.clear();
    r.szInfoTitle.clear();
    send(core, kNimModify, newPicture);
}

void ShowTrayBalloon(Core& core, forms::Form& window, const std::string& text,
                     const std::string& title) {
    ClearTrayBalloon(core, window);
    auto& r = core.systray.record;
    const bool newPicture = header(r, window, kTrayFlagsBalloon);
    r.szInfo = fit(text, kInfoChars);
    r.szInfoTitle = fit(title, kInfoTitleChars);
    send(core, kNimModify, newPicture);
}

void SetTrayCallback(Core& core, forms::Form& window, TrayCallback callback) {
    core.systray.callbackWindow = &window;
    core.systray.callback = std::move(callback);
}

}  // namespace vt::support
