#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;

TEST(Soak, TenThousandDropsAndReconnectionsLeaveNothingBehind) {
    constexpr int kCycles = 10000;
    Supervised w({.log = false});
    w.launch();
    w.processes.process("qbittorrent");
    w.ras.dialTakes(200);
    w.clickStart();
    w.untilWatching();
    w.loop.run(500);
    const auto windows = w.prog().core.loadedForms.size();
    int drops = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        w.processes.process("qbittorrent");  // the user started a second one meanwhile
        w.vpn.serverDies();
        w.loop.run(500);
        ASSERT_EQ(w.qbittorrents(), 0) << "cycle " << cycle;
        ++drops;
        w.vpn.serverBack();
        // back within the redial that the drop started: watching again, programs back
        for (int i = 0; i < 40 && !(w.prog().state.bVpnConnecte && w.qbittorrents() == 1 &&
                                    w.timer("timerPing").interval() == 500);
             ++i)
            w.loop.run(500);
        ASSERT_EQ(w.qbittorrents(), 1) << "cycle " << cycle;
        ASSERT_EQ(w.prog().state.nNombreDeconnexions, drops) << "cycle " << cycle;
        ASSERT_EQ(w.main()("comboListingIP").items().size(), 1u);
        ASSERT_EQ(w.prog().core.loadedForms.size(), windows);
        ASSERT_LE(w.ras.connected().size(), 1u);
        ASSERT_FALSE(w.prog().sup.bPingEnCours);
    }
    // every drop dials once while the server is away and once more when it is back
    EXPECT_EQ(w.ras.dials().size(), 1u + 2u * kCycles);
}
