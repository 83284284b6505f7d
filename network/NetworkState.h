// What the route timer remembers between its ticks, on the user-interface thread only.
// bRouteSupprimee lives with the supervision state, which the configuration dialog reads too.
#pragma once

#include <cstdint>

namespace vt::network {

struct NetworkState {
    bool bReDelRouteEnCours = false;    // a tick is being handled
    std::int32_t nTicksReDelRoute = 0;  // ticks since the route was last deleted again
};

}  // namespace vt::network
