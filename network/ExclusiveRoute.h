// The exclusive mode's switch of the default route, as the supervision calls it: which interface
// the route goes back on, the switch itself, the hourly re-deletion and the menu command.
#pragma once

#include <cstdint>
#include <string>

#include "network/NetworkState.h"
#include "platform/RemoteAccess.h"
#include "support/Core.h"

namespace vt::network {

inline constexpr std::int32_t kRouteDelete = 1;
inline constexpr std::int32_t kRouteAddBack = 2;
// The gateway text that means no gateway is configured: no caller switches the route then.
inline constexpr const char* kNoGateway = "127.0.0.1";

// The settings keep the internet blocked while the VPN is away: nothing the reconnection loop
// does by itself gives the box its routes back then.
bool BlockingWanted(const support::Settings& s);
// The interface owning ip when it is one of the computer's addresses, else the interface its
// neighbour entry lies on; -1 when neither is known.
std::int32_t GetIndexPasserelle(support::Core& core, const std::string& ip);
// Mode 1 deletes the default route through the configured gateway, mode 2 puts it back; the
// outcome of the launches (not of the commands) goes into bRouteSupprimee.
void DelAddRoute(support::Core& core, std::int32_t mode);
// At a good connection in blocking mode: the addresses of the entry's servers, kept for the next
// outage. An entry whose servers cannot be found now keeps what an earlier connection found.
void KeepServerAddresses(support::Core& core, const platform::PhoneEntry& entry);
// On a drop in exclusive mode, before the hang-up: with blocking on but no server address known,
// the log says that this redial gives the box its default route back. It comes a second before
// the drop's own entry, which would otherwise take its place.
void LogRedialWithoutBlocking(support::Core& core);
// On a drop in exclusive mode, after the hang-up. With blocking on and the servers' addresses
// known, the box stays closed to all but them and the redial is based on its device, and when
// the box cannot be switched the block holds on by itself; without them the default route comes
// back as mode 2 does.
void RouteForRedial(support::Core& core);
// At the program's start: a block that a run killed during an outage left in place is kept when
// the settings still ask for one (the caller says so in the window) and lifted otherwise; the log
// says which. True when it is kept.
bool KeepOrLiftBlockLeftBehind(support::Core& core);
// At the first Start after the start kept a block a killed run left: when the entry's settings
// name its servers by address, they get their way through the box, the block stands and the dial
// goes through the box's device; true when so. Otherwise the caller opens the box for the first
// dial, as always.
bool StartIntoBlockLeftBehind(support::Core& core, const platform::PhoneEntry& entry);
// At a drop while blocking is wanted, before anything else: the block of a VPN away stands at
// once, so that a box whose default routes came back meanwhile carries nothing while the drop is
// handled.
void HoldBlockAtDrop(support::Core& core);
// At the program's end, whatever the VPN does: the block stays only when the settings ask for it,
// so that it keeps holding should the VPN drop once the program is gone.
void LiftBlockAtQuit(support::Core& core);
// One tick of the one-second route timer.
void timerReDelRoute_Timer(support::Core& core, NetworkState& state);
// "Rendre le VPN exclusif": deletes the route whatever the mode and the connection say.
void mnuPopupDelRoute_Click(support::Core& core);

}  // namespace vt::network
