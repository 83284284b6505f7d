// A program on the simulated computer with a simulated phone book and VPN server wired in.
#pragma once

#include "dialer/DialerState.h"
#include "platform/sim/SimRemoteAccess.h"
#include "supervisor/FrmMainHandlers.h"
#include "tests/harness/SimWorld.h"

namespace vt::testkit {

struct DialWorld : SimWorld {
    // started: run the process entry, so that the main window is loaded and its timers tick.
    explicit DialWorld(bool started = true) {
        rewire(ras);
        if (started) start();
    }
    support::Core& core() { return prog().core; }
    // The simulated user confirms every error report with OK.
    void confirmReports() {
        desktop.whenShownModal("frmMessageErreur", [](forms::Form& f) { f("cmdQuitter").click(); });
    }

    sim::SimRemoteAccess ras{loop};
    dialer::DialerState dialer;
};

}  // namespace vt::testkit
