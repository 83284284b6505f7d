// The program's view of the remote-access service: the phone book, the active connection and its
// state, hang-up, and the dial on a worker. All on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialer/DialerState.h"
#include "forms/Form.h"
#include "platform/RemoteAccess.h"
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

// The window a dial is made for: its failures are reported as that window's, and while the dial
// runs the window locks whatever could tear the program down in its middle.
struct DialWindow {
    forms::Form& form;
    std::function<void(bool enabled)> enableTeardown;
    // Told the entry a dial connected, so that the caller remembers it by its identity.
    std::function<void(const platform::PhoneEntry&)> connected = {};
};

// How long a dial that starts at nowMs may take before it is given up.
std::int64_t DialBoundMs(const DialerState& dialer, std::int64_t nowMs);

// Takes over a connection that is already up, or dials entryName on the worker while events
// keep running, giving the dial up at its bound; returns the connection's handle, 0 when there is
// none. entryName is a row of the list RemplirListeReseaux filled: the dial is for that row's own
// entry, by its identity.
std::uint32_t AutoDialThreaded(support::Core& core, DialerState& dialer,
                               const std::string& entryName, const DialWindow& window);

// Refills list (a sorted list) with the phone book, one row per entry, and keeps the rows in
// dialer.phoneRows; a failure is reported as list's window's. Entries that share a name are told
// apart by a number after it ("Bureau (2)"); the one of the identity remembered keeps the name
// alone, so that the row remembered by its position stays that entry's.
void RemplirListeReseaux(support::Core& core, DialerState& dialer, forms::Control& list,
                         const std::string& rememberedUuid = "");
// The rows' texts for a phone book, in its order (see RemplirListeReseaux).
std::vector<std::string> rowTexts(const std::vector<platform::PhoneEntry>& book,
                                  const std::string& rememberedUuid);

}  // namespace vt::dialer
