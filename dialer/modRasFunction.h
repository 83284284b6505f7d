// The program's view of the remote-access service: the phone book, the active connection and its
// state, hang-up, and the dial on a worker. All on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialer/DialerState.h"
#include "support/Core.h"

namespace vt::dialer {

// Every entry name, in the system's order. Kept as a list, never joined into one text, so
// that a name holding the separator stays one entry.
std::vector<std::string> ListRasEntries(support::Core& core);
// The handle of the only active connection; 0 when there is none or more than one (the
// program reads one connection record, so a second connection leaves it none).
std::uint32_t GetFirstRasConn(support::Core& core);
// 8192 when connected, 0 when gone or unreadable, the platform's own value otherwise.
std::uint32_t GetRasConnectState(support::Core& core, std::uint32_t handle);
// true when the service took the hang-up; it does not wait for the connection to close.
bool HangUpRasConn(support::Core& core, std::uint32_t handle);
std::uint32_t GetHandleVpn(const DialerState& dialer);

// Takes over a connection that is already up, or dials entryName on the worker while events
// keep running; returns the connection's handle, 0 when there is none. core.frmMain must be set.
std::uint32_t AutoDialThreaded(support::Core& core, DialerState& dialer,
                               const std::string& entryName);

// Refills the main window's listConnexionsReseaux (a sorted list). core.frmMain must be set.
void RemplirListeReseaux(support::Core& core);

}  // namespace vt::dialer
