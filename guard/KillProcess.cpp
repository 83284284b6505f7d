/*
 * Ends the processes of the ticked slots and later starts their programs again. A stop works from
 * one snapshot, matching each process by executable or script name, and shields each step on its
 * own, so a failure in one does not spare the processes after it. A restart instead runs as one
 * guarded body and looks at the shared state again before each slot, because the events it lets
 * through can change it.
 */
#include "guard/KillProcess.h"

#include <exception>

#include "forms/Form.h"
#include "guard/DelIconSystray.h"
#include "platform/Processes.h"
#include "support/Cp1252.h"
#include "support/ErrorReport.h"
#include "support/Ignoring.h"
#include "support/Lang.h"

namespace vt::guard {

namespace {

bool ticked(const forms::Control& slot) {
    return slot.value() == kSlotTicked;
}

}  // namespace

ProcessList GetProcessList(support::Core& core) {
    ProcessList list;
    for (auto& entry : core.platform.processes.snapshot()) {
        // The name ends at its first NUL; without one, find gives npos and substr keeps the whole
        // text.
        list.colProcessName.push_back(entry.exeName.substr(0, entry.exeName.find('\0')));
        list.colProcessID.push_back(entry.pid);
        list.colScriptName.push_back(entry.scriptName.substr(0, entry.scriptName.find('\0')));
    }
    return list;
}

bool MatchesSlot(const ProcessList& list, std::size_t i, const std::string& tag) {
    if (support::equalsNoCase(list.colProcessName[i], tag)) return true;
    // An interpreter whose script is "tool.py" answers to the tag "Tool.py" here. The test for an
    // empty script keeps a process without one from matching an empty tag.
    return !list.colScriptName[i].empty() && support::equalsNoCase(list.colScriptName[i], tag);
}

void KillProcess(support::Core& core, std::uint32_t processId) {
    if (processId == 0) return;
    core.platform.processes.terminate(processId);
}

void FermerAppli(support::Core& core, const ManagedApps& apps) {
    ProcessList list;
    // If listing fails the list stays empty: no process is ended, yet the stop still completes and
    // sets its flag.
    support::ignoring([&] { list = GetProcessList(core); });
    CDelIconSystray remover(core);
    for (const forms::Control& slot : apps.applicationSlots) {
        if (slot.tag().empty() || !ticked(slot)) continue;
        for (std::size_t p = 0; p < list.colProcessID.size(); ++p) {
            if (!MatchesSlot(list, p, slot.tag())) continue;
            const std::uint32_t pid = list.colProcessID[p];
            support::ignoring(
                [&] { apps.showOperation(support::GetLangString(core, "0037") + slot.tag()); });
            support::ignoring([&] { remover.DelIconByPID(pid); });
            support::ignoring([&] { KillProcess(core, pid); });
            support::ignoring([&] { core.platform.loop.processEvents(); });
        }
    }
    // Released only after the last KillProcess, which ends processes of the latest list.
    support::ignoring([&] { core.platform.processes.releaseSnapshot(); });
    core.state.bApplisFermees = true;
}

void RelancerAppli(support::Core& core, const ManagedApps& apps) {
    // A reference, not a copy: the checks in the loop must see flags changed while events are
    // processed.
    const auto& s = core.state;
    auto body = [&](support::Step& step) {
        for (const forms::Control& slot : apps.applicationSlots) {
            step(10);
            // A stop or a close that ran inside the events let through below has taken the VPN
            // down or is still running: what it stopped must stay stopped.
            if (!s.bVpnConnecte || s.bArretEnCours || s.bFermeture) return;
            if (!ticked(slot)) continue;
            step(20);
            // The tag only tells whether the slot is in use; the path to start comes from the tool
            // tip.
            if (!slot.tag().empty())
                core.platform.processes.startProgram(slot.toolTip(), core.programFolder);
            step(30);
            core.platform.loop.processEvents();
        }
    };
    support::Guarded(core, apps.window, "RelancerAppli", {support::Variant::MainWindow}, body);
}

}  // namespace vt::guard
