// The managed applications: ending every running instance of the ticked programs when the VPN is
// down, and starting them again once it is back.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "forms/Form.h"
#include "support/Core.h"

namespace vt::guard {

inline constexpr int kApplicationSlots = 6;
inline constexpr int kSlotTicked = 1;

// The managed programs as the window that lists them holds them, one check box a slot: its tag
// the executable's name ("" for a free slot), its tool tip the program's path, its value
// kSlotTicked when the program is managed. Failures are reported as that window's, and the
// operation under way is shown where the window says.
struct ManagedApps {
    forms::Form& window;
    std::span<const std::reference_wrapper<forms::Control>> applicationSlots;
    std::function<void(const std::string& text)> showOperation;
};

// One snapshot of the desktop user's processes: element i of every list describes the same
// process, in the snapshot's order.
struct ProcessList {
    std::vector<std::string> colProcessName;
    std::vector<std::uint32_t> colProcessID;
    // The script or AppImage behind an interpreter or a runtime ("" for none), so that a slot
    // naming a script also meets the process that runs it.
    std::vector<std::string> colScriptName;
};

// Whether the process at position i answers to the slot's executable name, letter case ignored.
bool MatchesSlot(const ProcessList& list, std::size_t i, const std::string& tag);

// Empty when the processes cannot be listed.
ProcessList GetProcessList(support::Core& core);
// Ends a process of the latest list, or silently does nothing (0, gone, refused, not listed).
void KillProcess(support::Core& core, std::uint32_t processId);
// Every running process of each ticked slot, its icon taken away first; sets bApplisFermees.
void FermerAppli(support::Core& core, const ManagedApps& apps);
// Starts each ticked slot's program again, whether or not it still runs.
void RelancerAppli(support::Core& core, const ManagedApps& apps);

}  // namespace vt::guard
