// Exclusive mode with the internet always blocked without the VPN: the standing block is made
// at the start, gives way while the VPN is up, stands again at a drop, a Stop and a Quit, and
// the user is told where it stands; unticked, it goes.
#include <gmock/gmock.h>

#include "network/AlwaysBlock.h"
#include "support/Lang.h"
#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;
using What = sim::RouteLaunch::What;

namespace {

const std::vector<std::string> kServers = {"203.0.113.7"};

struct Always : ::testing::Test {
    Supervised& make(bool always = true, bool serversKnown = true) {
        SupervisedOptions o;
        o.exclusive = true;
        o.blockWhileReconnecting = true;
        o.alwaysBlock = always;
        w = std::make_unique<Supervised>(o);
        if (serversKnown) w->ras.serverOf("labvpn", kServers);
        w->launch();
        w->processes.process("qbittorrent");
        return *w;
    }
    std::string operation() { return w->main()("lblOperationEnCours").caption(); }
    std::string text(const char* key) { return support::GetLangString(w->prog().core, key); }
    std::unique_ptr<Supervised> w;
};

TEST_F(Always, TheStartMakesItAndTheWindowSaysSoEveryStartDialsThroughIt) {
    auto& v = make();
    EXPECT_TRUE(v.routes.alwaysOnDisk);
    EXPECT_TRUE(v.routes.alwaysActive) << "the VPN is not up yet";
    EXPECT_EQ(operation(), text("0097"));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first Start" : "Start after a Stop");
        const std::size_t mark = v.routes.launches.size();
        v.clickStart();
        v.untilWatching();
        ASSERT_LT(mark, v.routes.launches.size());
        // Never an open box on the way: the servers get their routes, the dial its base.
        for (std::size_t i = mark; i < v.routes.launches.size(); ++i)
            EXPECT_NE(v.routes.launches[i].what, What::AddDefault) << i;
        EXPECT_EQ(v.ras.dials().back().baseInterface, "eth0");
        EXPECT_TRUE(v.routes.alwaysOnDisk);
        EXPECT_FALSE(v.routes.alwaysActive) << "it gives way to the VPN";
        v.main()("cmdArreter").click();
        EXPECT_TRUE(v.routes.alwaysActive) << "a Stop leaves the internet blocked";
        EXPECT_FALSE(v.routes.blockPresent) << "only the standing block stays";
    }
}

TEST_F(Always, ADropBringsItBackAndTheVpnsReturnTakesItDown) {
    auto& v = make();
    v.clickStart();
    v.untilWatching();
    ASSERT_FALSE(v.routes.alwaysActive);
    v.vpn.serverDies();
    v.loop.run(3000);
    EXPECT_TRUE(v.routes.alwaysActive);
    EXPECT_EQ(v.qbittorrents(), 0);
    v.vpn.serverBack();
    v.loop.run(30000);
    ASSERT_TRUE(v.watching());
    EXPECT_FALSE(v.routes.alwaysActive);
}

TEST_F(Always, QuitSaysPlainlyThatTheInternetStaysBlockedOnlyWhenItIsTicked) {
    for (bool always : {true, false}) {
        SCOPED_TRACE(always ? "always blocked" : "blocked while reconnecting only");
        auto& v = make(always);
        v.clickStart();
        v.untilWatching();
        v.main()("cmdQuitter").click();
        ASSERT_FALSE(v.main().loaded());
        const auto& boxes = v.desktop.boxes;
        const bool told = std::any_of(boxes.begin(), boxes.end(),
                                      [&](const auto& b) { return b.text == text("0098"); });
        EXPECT_EQ(told, always);
        EXPECT_EQ(v.routes.alwaysOnDisk, always) << "Quit keeps it on disk";
        EXPECT_EQ(v.routes.alwaysActive, always) << "the VPN was hung up at Quit";
    }
}

TEST_F(Always, UntickedTheNextStartDeletesAStandingBlockItFindsAndTheLogSaysSo) {
    auto& v = make(false);
    // What another run with it ticked left, and what this one makes of it.
    v.routes.alwaysOnDisk = true;
    v.routes.alwaysActive = true;
    EXPECT_FALSE(network::KeepAlwaysBlock(v.prog().core, true));
    EXPECT_FALSE(v.routes.alwaysOnDisk);
    EXPECT_FALSE(v.routes.alwaysActive);
    EXPECT_THAT(v.logLines(),
                ::testing::Contains(" blocage permanent d'internet trouvé : supprimé"));
    // Ticked afterwards (the dialog's close), it is made again and said once.
    v.prog().settings.bToujoursBloquer = true;
    EXPECT_TRUE(network::KeepAlwaysBlock(v.prog().core, false));
    EXPECT_TRUE(v.routes.alwaysOnDisk);
    EXPECT_THAT(v.logLines(), ::testing::Contains(" blocage permanent d'internet mis en place"));
}

TEST_F(Always, ABlockTheSystemRefusesIsToldInTheWindowNotTakenForOne) {
    SupervisedOptions o;
    o.exclusive = o.blockWhileReconnecting = o.alwaysBlock = true;
    w = std::make_unique<Supervised>(o);
    w->routes.blockRefused = true;
    w->launch();
    EXPECT_FALSE(w->routes.alwaysOnDisk);
    EXPECT_EQ(operation(), text("0099"));
    EXPECT_THAT(
        w->logLines(),
        ::testing::Contains(::testing::StartsWith(" blocage permanent d'internet refusé : ")));
}

}  // namespace
