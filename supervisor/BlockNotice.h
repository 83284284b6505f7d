// The block of exclusive mode, as the user is told of it: a block that the system would not put
// in place is never a silent fallback to an open box.
#pragma once

#include "supervisor/Program.h"

namespace vt::supervisor {

// After a switch that wanted the block: when it is not in place, the log, a balloon and the
// window say so, once until it stands again.
void tellBlock(Program& prog);

}  // namespace vt::supervisor
