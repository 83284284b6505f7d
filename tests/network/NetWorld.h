// A program on the simulated computer with its echoes, address tables and route commands wired
// in, for the network procedures.
#pragma once

#include "network/NetworkState.h"
#include "platform/sim/SimAddressTables.h"
#include "platform/sim/SimIcmp.h"
#include "platform/sim/SimRouteSwitch.h"
#include "tests/harness/SimWorld.h"

namespace vt::testkit {

struct NetWorld : SimWorld {
    NetWorld() {
        rewire(icmp);
        rewire(tables);
        rewire(routes);
    }
    support::Core& core() { return prog().core; }
    // The simulated user confirms every error report with its button.
    void confirmReports() {
        desktop.whenShownModal("frmMessageErreur", [](forms::Form& f) { f("cmdQuitter").click(); });
    }

    sim::SimIcmp icmp{loop};
    sim::SimAddressTables tables;
    sim::SimRouteSwitch routes;
    network::NetworkState net;
};

}  // namespace vt::testkit
