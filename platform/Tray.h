// The notification-area icon. The program keeps one icon record and sends it whole with every
// operation; this is the service that receives it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vt::forms {
class Form;
}

namespace vt::platform {

enum NotifyMessage : int { kNimAdd = 0, kNimModify = 1, kNimDelete = 2 };
enum NotifyFlags : std::uint32_t { kNifMessage = 1, kNifIcon = 2, kNifTip = 4, kNifInfo = 16 };

struct NotifyIconData {
    std::uint32_t cbSize = 0;
    forms::Form* hWnd = nullptr;  // the window that receives the icon's mouse messages
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::string hIcon;  // picture id of the window's icon when the record was sent
    std::string szTip;
    std::uint32_t dwState = 0;
    std::uint32_t dwStateMask = 0;
    std::string szInfo;
    std::uint32_t uTimeout = 0;
    std::string szInfoTitle;
    std::uint32_t dwInfoFlags = 0;
    bool operator==(const NotifyIconData&) const = default;
};

// The mouse messages the icon reports to its window (as the x of a mouse move).
constexpr int kWmRButtonDown = 516;
constexpr int kWmLButtonDblClk = 515;
constexpr int kWmLButtonDown = 513;

class Tray {
public:
    virtual ~Tray() = default;
    virtual bool notifyIcon(int message, const NotifyIconData& data) = 0;
    virtual void hideTaskbarButton(forms::Form& form) = 0;
};

}  // namespace vt::platform
