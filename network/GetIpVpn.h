// The tunnel's local address: the one the service configured for the dialled connection, and
// only when it names none, the address of the adapter created last (the highest interface index).
#pragma once

#include <cstdint>

#include "forms/Form.h"
#include "network/TunnelProbe.h"
#include "support/Core.h"

namespace vt::network {

// Appends the candidate addresses to combo (which the caller clears), selects the last one and
// returns True when combo then holds at least one item. The candidates are the addresses the
// service configured for the connection of handle; when it gives none, the address table's,
// where without bAdressIPproblem the candidate with the lowest interface index (the computer's
// own network) is left out. tunnel, when given, receives the selected address, its device and the
// far-end candidates. A failure is reported under "GetIpVpn" as window's and gives False.
bool GetIpVpn(support::Core& core, forms::Form& window, forms::Control& combo,
              std::uint32_t handle = 0, VpnTunnel* tunnel = nullptr, const FarEndHints& hints = {});

}  // namespace vt::network
