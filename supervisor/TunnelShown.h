// Whether the tunnel that came up has shown its server, and which far end of it is watched: the
// search of the far end, its proof for a tunnel that is up without its server (WireGuard, OpenVPN
// with a static key), the far end each connection answered on before, and the service's word that
// a watched VPN went.
#pragma once

#include <functional>
#include <string>

#include "network/TunnelProbe.h"
#include "network/TunnelWatch.h"
#include "supervisor/Program.h"

namespace vt::supervisor {

// Exclusive mode is ticked with a gateway to switch.
bool ExclusiveApplies(const Program& prog);
// The entry selected in the main window's list.
std::string SelectedEntry(Program& prog);
// The entry the last dial brought up, with its identity when the service gives one.
platform::PhoneEntry DialledEntry(Program& prog);
// The VPN is up and its server answers: exclusive mode's routes and the block give way to it.
void RoutesForConnected(Program& prog);
// Where else the far end may answer: the one it answered on before, what the settings name.
network::FarEndHints FarEndHintsOf(Program& prog);

struct FarEndSearch {
    network::FarEnd far;
    bool proven = false;  // the server showed itself (always, for a tunnel whose activation did)
};
// The far end through the tunnel's device; for a tunnel up without its server, searched again
// until the server showed itself or the attempt's bound is over.
FarEndSearch SearchOrProve(Program& prog, const network::VpnTunnel& tunnel,
                           const std::function<bool()>& stillWanted);
// The attempt's tunnel showed no server: the loop hangs it up and dials again, and says so.
void NoServerShown(Program& prog);
// It did: the outage is over, the routes and the block give way, the window says it is watched;
// false when a Stop ran in the switch's waits (stopped says so), which then decides.
bool ServerShown(Program& prog, const std::function<bool()>& stopped);
// A search that found no far end leaves a far end known from before to be watched, never our own
// address, which cannot see a dead server.
network::FarEnd WithKnownFarEnd(Program& prog, network::FarEnd far, const std::string& device);
// The far end watched, kept for the connection's next time.
void RememberFarEnd(Program& prog);

// The service told of a change of some connection's state: when the VPN watched is no longer
// connected, the block of a VPN away stands at once, before the watch's next look sees the tunnel
// gone and before the service gives the box anything back, and the watch looks at once.
void connectionsChanged(Program& prog);

}  // namespace vt::supervisor
