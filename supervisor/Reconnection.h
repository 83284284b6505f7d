// The reconnection loop: one outage of the VPN, from the drop that begins it to the connection
// (or the Stop) that ends it. The user is told of it once, whatever number of attempts it takes:
// one drop shown, counted, logged and ballooned, one line when the VPN is back, the box's routes
// given back once. Its attempts come at the outage's own pace and say nothing new, and the
// buttons stay usable through them: a press gives the attempt's dial up and is carried out.
#pragma once

#include <functional>

#include "supervisor/Program.h"

namespace vt::supervisor {

// An outage is under way: the dials are the loop's own attempts.
bool OutageUnderway(const Program& prog);

// The monitor found the link down; wasUp when the VPN was connected, a drop to count. The first
// down of an outage begins it (true then). What it owes the user is noted here, before anything
// lets events run, so that a Stop landing meanwhile still finds it: TellDrop and LogDrop pay it.
bool DropSeen(Program& prog, bool wasUp);
// The drop shown: the disconnected look, its balloon, its operation line and tip, its count and
// time. Nothing when nothing is owed, as on the outage's later turns; a tunnel that came up
// without its server is said once an outage.
void TellDrop(Program& prog);
// The drop's line in the log, once.
void LogDrop(Program& prog);
// The managed programs closed at the drop; on the turns after it, at the loop's old pace, a look
// at every process of the computer being the dearest part of a turn.
void CloseAppsForTurn(Program& prog, bool wasUp);
// The box's routes for the next attempt: given back once an outage; with blocking and the
// servers' addresses known, the box kept closed to all but them at every turn, so that a box that
// could not be switched is switched once it can.
void RoutesForRedial(Program& prog);

// The VPN answers again: the outage is over.
void OutageEnds(Program& prog);
// A Stop (or a Quit, or a loop that gives up for good) ended it: what follows is the user's.
void OutageStopped(Program& prog);

// How long until the next attempt after one that failed: soon while the outage is young, less
// often as it lasts; fallbackMs outside an outage.
int ReconnectionPaceMs(Program& prog, int fallbackMs, bool afterGivenUp);

// A button pressed while an attempt of the loop dials: the dial is given up and press runs once
// it has reported; the attempt's turn goes on afterwards when turnGoesOn. False (nothing done)
// when no attempt of the loop dials.
bool DeferPress(Program& prog, std::function<void()> press, bool turnGoesOn);
// After an attempt's dial: the press waiting, if any, carried out; true when the turn ends there.
bool CarryOutPress(Program& prog);

}  // namespace vt::supervisor
