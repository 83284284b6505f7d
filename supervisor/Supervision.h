// One supervision: Start, the link monitor, Stop, Reset and Quit.
#pragma once

#include "supervisor/Program.h"

namespace vt::supervisor {

void timerStart_Timer(Program& prog);
void timerInitialisation_Timer(Program& prog);
void cmdDemarrer_Click(Program& prog);
void ConnexionVPN(Program& prog);
void timerPing_Timer(Program& prog);
// byLoop: a Stop that the program runs by itself (a silent box, a failed dial), which leaves a
// block that the settings want in place; only the user's own Stop and Quit lift it.
void ArreterVPN(Program& prog, bool byLoop = false);
// Hangs every connection up and gives the tunnel a second to go away; with settleAlways false
// (a drop seen while nothing was up) the second is only waited when something was hung up.
void DeconnexionDuVpn(Program& prog, bool settleAlways = true);
void ArretUtilisateur(Program& prog);
void StopVPN(Program& prog);
void ResetVPN(Program& prog);
void cmdQuitter_Click(Program& prog);
void mnuPopupQuit_Click(Program& prog);
void Form_QueryUnload(Program& prog, int& cancel, int reason);
// The connection chosen at the last Start selected again, the first one when the list no longer
// reaches that far; a stored position that is no whole number leaves the selection as it is.
void restoreListPosition(Program& prog);

// The count label: "3 " followed by the text for that many drops.
std::string countLabel(Program& prog, const char* keyOneOrLess, const char* keyMore);
std::string dropLabel(Program& prog);

}  // namespace vt::supervisor
