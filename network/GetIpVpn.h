// The tunnel's local address, found without asking the VPN service: the address of the adapter
// created last, that is the highest interface index.
#pragma once

#include "support/Core.h"
#include "ui/forms/Form.h"

namespace vt::network {

// Appends the candidate addresses to combo (which the caller clears), selects the last one and
// returns True when combo then holds at least one item. Without bAdressIPproblem the candidate
// with the lowest interface index (the computer's own network) is left out. A failure is
// reported under "GetIpVpn" and gives False.
bool GetIpVpn(support::Core& core, forms::Control& combo);

}  // namespace vt::network
