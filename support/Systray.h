// The notification-area icon. One record for the whole run, as the Windows program kept it: each
// operation fills the fields it names and the others keep what the last operation left; the
// record then becomes what the desktop's tray is asked to do. The icon's activations come back
// as the record's callback message to the handler of the window the record names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vt::forms {
class Form;
struct MouseArgs;
}  // namespace vt::forms

namespace vt::platform {
class Tray;
}

namespace vt::support {

struct Core;

enum NotifyMessage : int { kNimAdd = 0, kNimModify = 1, kNimDelete = 2 };
enum NotifyFlags : std::uint32_t { kNifMessage = 1, kNifIcon = 2, kNifTip = 4, kNifInfo = 16 };

inline constexpr std::uint32_t kTrayFlagsTip = 7;       // message, icon, tip
inline constexpr std::uint32_t kTrayFlagsBalloon = 19;  // message, icon, info
// A mouse move: the window's handler receives the icon's mouse message as the move's x.
inline constexpr std::uint32_t kTrayCallbackMessage = 512;
// The icon's mouse messages.
inline constexpr int kWmLButtonDown = 513;
inline constexpr int kWmLButtonDblClk = 515;
inline constexpr int kWmRButtonDown = 516;
// Field widths of the record, a terminating zero included; texts are cut to fit after their
// conversion to the 8-bit code page, where one character is one byte.
inline constexpr std::size_t kTipChars = 127;
inline constexpr std::size_t kInfoChars = 255;
inline constexpr std::size_t kInfoTitleChars = 63;

struct NotifyIconData {
    forms::Form* hWnd = nullptr;  // the window that receives the callback message
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::string hIcon;  // picture id of the window's icon when the record was filled
    std::string szTip;
    std::string szInfo;  // the balloon's body; empty takes the shown balloon down
    std::string szInfoTitle;
    bool operator==(const NotifyIconData&) const = default;
};

// A window's handling of the icon's callback message.
using TrayCallback = std::function<void(const forms::MouseArgs&)>;

// What the run keeps of its icon.
struct Systray {
    Systray() = default;
    Systray(const Systray&) = delete;
    Systray& operator=(const Systray&) = delete;
    // The tray stops reporting to a run that is over.
    ~Systray();

    NotifyIconData record;
    forms::Form* callbackWindow = nullptr;
    TrayCallback callback;
    platform::Tray* reporting = nullptr;  // the tray whose activations arrive here
};

void AddTrayIcon(Core& core, forms::Form& window, const std::string& tip);
void SetTrayTip(Core& core, forms::Form& window, const std::string& tip);
void RemoveTrayIcon(Core& core, forms::Form& window);
void ClearTrayBalloon(Core& core, forms::Form& window);
// text becomes the balloon's body, title its bold first line.
void ShowTrayBalloon(Core& core, forms::Form& window, const std::string& text,
                     const std::string& title);
// The window's handler of the callback message, for the records that name the window.
void SetTrayCallback(Core& core, forms::Form& window, TrayCallback callback);

}  // namespace vt::support
