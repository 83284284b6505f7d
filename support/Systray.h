// The notification-area icon. One record for the whole run: each operation fills the fields it
// names and sends the record whole, so the others keep what the last operation left.
#pragma once

#include <string>

#include "support/Core.h"

namespace vt::support {

inline constexpr std::uint32_t kTrayRecordSize = 488;
inline constexpr std::uint32_t kTrayFlagsTip = 7;       // message, icon, tip
inline constexpr std::uint32_t kTrayFlagsBalloon = 19;  // message, icon, info
inline constexpr std::uint32_t kTrayCallbackMessage = 512;
// Field widths of the record, a terminating zero included; texts are cut to fit after their
// conversion to the 8-bit code page, where one character is one byte.
inline constexpr std::size_t kTipChars = 127;
inline constexpr std::size_t kInfoChars = 255;
inline constexpr std::size_t kInfoTitleChars = 63;

void AddTrayIcon(Core& core, forms::Form& window, const std::string& tip);
void SetTrayTip(Core& core, forms::Form& window, const std::string& tip);
void RemoveTrayIcon(Core& core, forms::Form& window);
void ClearTrayBalloon(Core& core, forms::Form& window);
// text becomes the balloon's body, title its bold first line.
void ShowTrayBalloon(Core& core, forms::Form& window, const std::string& text,
                     const std::string& title);

}  // namespace vt::support
