// The waits of the application guard.
#pragma once

namespace vt::guard {

// How long the notification area may take over one question during a stop (the host hands it to
// its icon backend): a stop asks once per process on the user-interface thread, and an icon left
// behind is cheaper than a window frozen for seconds.
inline constexpr int kTrayIconsCallTimeoutMs = 250;

}  // namespace vt::guard
