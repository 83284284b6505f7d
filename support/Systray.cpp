#include "support/Systray.h"

#include "support/Cp1252.h"
#include "forms/Form.h"

namespace vt::support {

using platform::NotifyIconData;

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

void header(NotifyIconData& r, forms::Form& window, std::uint32_t flags) {
    r.cbSize = kTrayRecordSize;
    r.hWnd = &window;
    r.uID = 1;
    r.uFlags = flags;
    r.uCallbackMessage = kTrayCallbackMessage;
    r.hIcon = window.icon();
}

void tipRecord(NotifyIconData& r, forms::Form& window, const std::string& tip) {
    header(r, window, kTrayFlagsTip);
    r.szTip = fit(trimSpaces(tip), kTipChars);
}
}  // namespace

void AddTrayIcon(Core& core, forms::Form& window, const std::string& tip) {
    tipRecord(core.trayRecord, window, tip);
    core.platform.tray.notifyIcon(platform::kNimAdd, core.trayRecord);
    core.platform.tray.hideTaskbarButton(window);
}

void SetTrayTip(Core& core, forms::Form& window, const std::string& tip) {
    tipRecord(core.trayRecord, window, tip);
    core.platform.tray.notifyIcon(platform::kNimModify, core.trayRecord);
}

void RemoveTrayIcon(Core& core, forms::Form& window) {
    auto& r = core.trayRecord;
    r.cbSize = kTrayRecordSize;
    r.hWnd = &window;
    r.uID = 1;
    core.platform.tray.notifyIcon(platform::kNimDelete, r);
}

void ClearTrayBalloon(Core& core, forms::Form& window) {
    auto& r = core.trayRecord;
    header(r, window, kTrayFlagsBalloon);
    r.dwState = 0;
    r.dwStateMask = 0;
    r.szInfo.clear();
    r.szInfoTitle.clear();
    r.dwInfoFlags = 0;
    core.platform.tray.notifyIcon(platform::kNimModify, r);
}

void ShowTrayBalloon(Core& core, forms::Form& window, const std::string& text,
                     const std::string& title) {
    ClearTrayBalloon(core, window);
    auto& r = core.trayRecord;
    header(r, window, kTrayFlagsBalloon);
    r.dwState = 0;
    r.dwStateMask = 0;
    r.szInfo = fit(text, kInfoChars);
    r.szInfoTitle = fit(title, kInfoTitleChars);
    r.dwInfoFlags = 1;
    core.platform.tray.notifyIcon(platform::kNimModify, r);
}

}  // namespace vt::support
