// The route commands of the exclusive mode and the address window, each started and left to run.
#pragma once

#include <cstdint>
#include <string>

#include "support/Core.h"

namespace vt::network {

class CRouteAddDell {
  public:
    explicit CRouteAddDell(support::Core& core) : core_(core) {}

    // Starts the deletion of the default route through ip twice; False as soon as a launch fails.
    bool DelRoute(const std::string& ip);
    // Starts putting the default route through ip back on interface index twice; False without
    // launching anything for an index of 0 or below, and as soon as a launch fails.
    bool AddRoute(const std::string& ip, std::int32_t index);
    // Opens the window listing the addresses; on failure says why in a box and returns False.
    bool ShowIPconfig();

  private:
    support::Core& core_;
};

}  // namespace vt::network
