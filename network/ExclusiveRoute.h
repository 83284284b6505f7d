// The exclusive mode's switch of the default route, as the supervision calls it: which interface
// the route goes back on, the switch itself, the hourly re-deletion and the menu command.
#pragma once

#include <cstdint>
#include <string>

#include "network/NetworkState.h"
#include "support/Core.h"

namespace vt::network {

inline constexpr std::int32_t kRouteDelete = 1;
inline constexpr std::int32_t kRouteAddBack = 2;
// The gateway text that means no gateway is configured: no caller switches the route then.
inline constexpr const char* kNoGateway = "127.0.0.1";

// The interface owning ip when it is one of the computer's addresses, else the interface its
// neighbour entry lies on; -1 when neither is known.
std::int32_t GetIndexPasserelle(support::Core& core, const std::string& ip);
// Mode 1 deletes the default route through the configured gateway, mode 2 puts it back; the
// outcome of the launches (not of the commands) goes into bRouteSupprimee.
void DelAddRoute(support::Core& core, std::int32_t mode);
// One tick of the one-second route timer.
void timerReDelRoute_Timer(support::Core& core, NetworkState& state);
// "Rendre le VPN exclusif": deletes the route whatever the mode and the connection say.
void mnuPopupDelRoute_Click(support::Core& core);

}  // namespace vt::network
