// The block that stands whenever the VPN is not up: kept on disk by the system, brought up by it
// at the user's session, whether or not the program runs. The program only makes it, deletes it,
// and lets it give way to the VPN (the route switches do that part, see RouteSwitch).
#pragma once

#include "support/Core.h"

namespace vt::network {

// The settings ask for it: exclusive mode, its block, and "always" on top.
bool AlwaysBlockWanted(const support::Settings& s);
// At the start and after the configuration dialog: the standing block made when wanted (and
// kept), deleted from disk when not. The log says what the start found. True when it stands,
// so that the caller says so in the window.
bool KeepAlwaysBlock(support::Core& core, bool atStart);
// What the window says of it, as KeepAlwaysBlock left it (stands: what it returned): that the
// internet is blocked while the VPN is not up, that the block could not be put in place, or ""
// when the settings do not ask for it.
std::string AlwaysBlockShown(support::Core& core, bool stands);
// The text that tells the user, at quit, that the internet stays blocked until the VPN is up;
// "" when the settings do not keep it blocked.
std::string AlwaysBlockQuitNotice(support::Core& core);

}  // namespace vt::network
