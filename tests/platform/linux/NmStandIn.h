// The stand-in NetworkManager on a private bus (nm_stand_in.cpp says what a world holds),
// for the tests that ask NetworkManager something without root and without the system bus.
#pragma once

#include "tests/harness/PrivateBus.h"

namespace vt::testkit {

// The stand-in serving `world` on the bus at `address`; ready() once it holds the name.
struct NmStandIn : Child {
    NmStandIn(const std::string& address, const std::string& world)
        : Child({VT_NM_STAND_IN, address, world}) {}
    bool ready() const { return firstLine == "ready"; }
};

}  // namespace vt::testkit
