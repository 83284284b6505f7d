// The way into the configuration dialog and back out of it into a supervision.
#pragma once

#include "supervisor/Program.h"

namespace vt::supervisor {

void cmdConfigurer_Click(Program& prog);
void txtPremierLancement_Click(Program& prog);
void ConfigurerAppli(Program& prog);

}  // namespace vt::supervisor
