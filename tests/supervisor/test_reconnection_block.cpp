// Exclusive mode with the internet blocked during the reconnection: what the box's routes are
// after a drop, a failed and a good redial, a Stop, a Quit and the first Start, and which dials
// are based on the box's device.
#include <gmock/gmock.h>

#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;
using What = sim::RouteLaunch::What;
using ::testing::ElementsAre;

namespace {

// One IPv4 and one IPv6 address, so that both families must be kept open. The tests compare whole
// vectors with it, so the order counts as well as the content.
const std::vector<std::string> kServers = {"203.0.113.7", "2001:db8::7"};

// Holds the supervised program of the running test, so that since() and lastBase() can read its
// route switches and dials without being handed it. A test that loops over cases calls make()
// again and gets a fresh program for each.
struct Blocking : ::testing::Test {
    // Builds and launches a program in exclusive mode unless told otherwise. The returned
    // reference is to what w owns: the next make() replaces it, after which the earlier reference
    // must not be used.
    Supervised& make(bool block = true, bool serversKnown = true, bool blockLeftBehind = false,
                     bool exclusive = true) {
        SupervisedOptions o;
        o.exclusive = exclusive;
        o.blockWhileReconnecting = block;
        w = std::make_unique<Supervised>(o);
        // Without this the entry has no server address to keep open, which is the case where a
        // drop cannot be handled with the block.
        if (serversKnown) w->ras.serverOf("labvpn", kServers);
        // Set before launch(), because the program already decides at its launch whether a block
        // it finds is kept or lifted.
        w->routes.blockPresent = blockLeftBehind;
        w->launch();
        w->processes.process("qbittorrent");
        return *w;
    }
    // Route switches since mark, by kind.
    std::vector<What> since(std::size_t mark) const {
        // The mark is a launches.size() taken earlier, so index mark is the first switch made
        // after it. With 4 launches at the mark and 7 now, entries 4, 5 and 6 are returned; with
        // none since, the result is empty.
        std::vector<What> out;
        for (std::size_t i = mark; i < w->routes.launches.size(); ++i)
            out.push_back(w->routes.launches[i].what);
        return out;
    }
    // The device the latest dial was based on, empty for an ordinary dial. There must have been a
    // dial already, since back() on an empty list is undefined.
    std::string lastBase() const { return w->ras.dials().back().baseInterface; }
    std::unique_ptr<Supervised> w;
};

TEST_F(Blocking, TheFirstStartRestoresAndDialsAsUsualThenTheServersAreKept) {
    auto& v = make();
    // Both marks of an interrupted outage are set by hand after the launch, so that it is the
    // Start, not the launch, that has to deal with them.
    v.prog().state.bRouteSupprimee = true;  // as a crash in the middle of an outage leaves it
    v.routes.blockPresent = true;
    // The -1 means that no default route has been deleted yet. If that never happens it stays -1
    // and the check for at least 1 fails too.
    int liftsBeforeTheDial = -1;
    // The deletion of the default route belongs to the good connection, so the lifts counted at
    // the first one are those made before it. Later deletions leave the figure alone.
    v.routes.whenLaunched([&](const sim::RouteLaunch& l) {
        if (l.what == What::DeleteDefault && liftsBeforeTheDial < 0)
            liftsBeforeTheDial = v.routes.blockLifts;
    });
    v.clickStart();
    v.untilWatching();
    EXPECT_GE(liftsBeforeTheDial, 1) << "the first dial goes out on an open box";
    EXPECT_TRUE(v.routes.blockPresent) << "and the good connection puts the block back";
    ASSERT_GE(v.routes.launches.size(), 4u);
    // The exact sequence from the very first switch: the routes are given back before the
    // connection and deleted after it, with nothing else in between.
    EXPECT_THAT(since(0), ElementsAre(What::AddDefault, What::AddDefault, What::DeleteDefault,
                                      What::DeleteDefault));
    EXPECT_EQ(lastBase(), "") << "the box still had its routes";
    EXPECT_EQ(v.prog().state.vServeursVpn, kServers) << "found while the tunnel was up";
}

TEST_F(Blocking, ADropAndItsFailedRedialsKeepOnlyTheServersOpenTheGoodOneKeepsTheBoxClosed) {
    auto& v = make();
    v.clickStart();
    v.untilWatching();
    // Taken once the tunnel is watched, so that the switches of the first Start, which do include
    // AddDefault, stay out of what is checked for the outage.
    const std::size_t mark = v.routes.launches.size();
    v.vpn.serverDies();
    for (int i = 0; i < 4; ++i) v.loop.run(10000);  // several failed redials
    EXPECT_EQ(v.qbittorrents(), 0);
    ASSERT_GE(v.ras.dials().size(), 3u);
    // Starts at 1 because dial 0 is the user's own Start, which goes out without a base device.
    // Every dial after it is a redial of this outage.
    for (std::size_t i = 1; i < v.ras.dials().size(); ++i)
        EXPECT_EQ(v.ras.dials()[i].baseInterface, "eth0") << "redial " << i;
    const auto kinds = since(mark);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), What::HoldBlock) << "the block first, before the drop is handled";
    // Neither giving the default route back nor deleting it may appear here: while the server is
    // away the box is only switched between these two closed states.
    for (What k : kinds) EXPECT_TRUE(k == What::KeepServersOnly || k == What::HoldBlock);
    EXPECT_FALSE(v.routes.defaultRoutePresent);
    EXPECT_EQ(v.routes.serversRouted, kServers);
    EXPECT_TRUE(v.prog().state.bRouteSupprimee);
    EXPECT_TRUE(v.routes.blockPresent);
    EXPECT_EQ(v.routes.blockLifts, 1) << "only the first Start's";

    v.vpn.serverBack();
    // A second mark, so that the switches of the return are judged apart from those of the failed
    // redials.
    const std::size_t back = v.routes.launches.size();
    v.loop.run(20000);
    v.untilWatching();
    EXPECT_TRUE(v.prog().state.bVpnConnecte);
    EXPECT_EQ(lastBase(), "eth0");
    // A redial already under way may still fail and close the box once more before the good one.
    const auto after = since(back);
    ASSERT_GE(after.size(), 2u);
    // Only the last two switches are fixed. A list such as KeepServersOnly, DeleteDefault,
    // DeleteDefault passes, while an AddDefault anywhere in it is refused by the loop below.
    EXPECT_THAT(std::vector<What>(after.end() - 2, after.end()),
                ElementsAre(What::DeleteDefault, What::DeleteDefault));
    for (What k : after) EXPECT_NE(k, What::AddDefault);
    EXPECT_FALSE(v.routes.defaultRoutePresent) << "never given back during the whole outage";
    EXPECT_TRUE(v.routes.blockPresent);
    EXPECT_EQ(v.routes.blockLifts, 1);
    v.loop.run(500);
    EXPECT_EQ(v.qbittorrents(), 1) << "relaunched once the VPN answers";
}

// Stop and Quit are held to the same end state: route back, no server routes, no block and both
// state fields cleared.
TEST_F(Blocking, StopAndQuitWithOffQuitRestoreTheBoxFullyDuringAnOutage) {
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit with OFF/quit" : "stop");
        auto& v = make();
        v.clickStart();
        v.untilWatching();
        v.vpn.serverDies();
        v.loop.run(2000);
        // The three asserts make sure the outage really closed the box; otherwise the checks after
        // the Stop or Quit could pass with nothing having been restored.
        ASSERT_FALSE(v.routes.defaultRoutePresent);
        ASSERT_TRUE(v.routes.blockPresent);
        ASSERT_EQ(v.prog().state.sInterfaceBox, "eth0");
        if (quit) {
            ASSERT_EQ(v.main()("chkDecoOFF").value(), 1);
            v.main()("cmdQuitter").click();
            EXPECT_FALSE(v.main().loaded());
        } else {
            v.main()("cmdArreter").click();
        }
        EXPECT_EQ(v.routes.launches.back().what, What::AddDefault);
        EXPECT_TRUE(v.routes.defaultRoutePresent);
        EXPECT_TRUE(v.routes.serversRouted.empty());
        EXPECT_FALSE(v.routes.blockPresent);
        EXPECT_FALSE(v.prog().state.bRouteSupprimee);
        EXPECT_EQ(v.prog().state.sInterfaceBox, "");
        // The main window is unloaded after a Quit, so only the Stop case can go on to a second
        // Start.
        if (quit) continue;
        v.vpn.serverBack();
        v.clickStart();
        v.untilWatching();
        // The Stop emptied sInterfaceBox, so this dial has no box device to be based on, although
        // the redials of the outage just before could use one.
        EXPECT_EQ(lastBase(), "") << "a Start after a Stop dials as usual";
    }
}

// Blocking is asked for, but with no server address to leave open the redials could not get out.
// The drop therefore falls back to giving the default route back.
TEST_F(Blocking, WithoutAKnownServerAddressTheDropRestoresTheRouteAndTheLogSaysWhy) {
    auto& v = make(true, false);
    v.clickStart();
    v.untilWatching();
    v.loop.run(1000);  // the log's entries are a second apart
    EXPECT_TRUE(v.prog().state.vServeursVpn.empty());
    const std::size_t mark = v.routes.launches.size();
    v.vpn.serverDies();
    v.loop.run(500);
    ASSERT_GE(since(mark).size(), 1u);
    EXPECT_EQ(since(mark).front(), What::AddDefault);
    EXPECT_TRUE(v.routes.defaultRoutePresent);
    EXPECT_EQ(lastBase(), "");
    // The whole log is compared, so the reason must be written once, and before the line of the
    // drop itself.
    EXPECT_EQ(v.logLines(),
              (std::vector<std::string>{
                  " connexion", " reconnexion sans blocage : adresse du serveur VPN inconnue",
                  " déconnexion"}));
}

TEST_F(Blocking, AnEntryWhoseServersVanishKeepsTheAddressesOfItsLastGoodConnection) {
    auto& v = make();
    v.clickStart();
    v.untilWatching();
    // Emptied after the first good connection has stored the addresses, so the lookup of the
    // second connection comes back with nothing.
    v.ras.serverOf("labvpn", {});  // names that no longer resolve
    v.vpn.serverDies();
    v.loop.run(2000);
    v.vpn.serverBack();
    v.loop.run(20000);
    v.untilWatching();
    // At least two lookups prove that the empty answer was really received. With a single one, the
    // stored addresses would be intact without having had to survive anything.
    EXPECT_GE(v.ras.serverLookups, 2);
    EXPECT_EQ(v.prog().state.vServeursVpn, kServers);
}

// Exclusive mode stays on and only the blocking is off: the drop begins by giving the route back,
// and the servers are not even looked up.
TEST_F(Blocking, SettingOffKeepsTheUsualDropNoLookupNoDeviceRouteBackBeforeTheRedial) {
    auto& v = make(false);
    v.clickStart();
    v.untilWatching();
    const std::size_t mark = v.routes.launches.size();
    v.vpn.serverDies();
    v.loop.run(500);
    ASSERT_GE(since(mark).size(), 2u);
    EXPECT_EQ(since(mark)[0], What::AddDefault);
    EXPECT_EQ(v.ras.serverLookups, 0);
    EXPECT_EQ(lastBase(), "");
    EXPECT_TRUE(v.routes.defaultRoutePresent);
}

// Shows that the block does not depend on the blocking setting while connected: exclusive mode
// alone raises it, and the setting decides what becomes of it at the drop.
TEST_F(Blocking, ExclusiveModeKeepsTheBlockWhileTheVpnIsUpADropWithoutBlockingLiftsIt) {
    auto& v = make(false);
    v.clickStart();
    v.untilWatching();
    EXPECT_TRUE(v.routes.blockPresent) << "a new activation of the box must find it in place";
    v.vpn.serverDies();
    v.loop.run(500);
    EXPECT_FALSE(v.routes.blockPresent);
    EXPECT_TRUE(v.routes.defaultRoutePresent);
}

TEST_F(Blocking, QuitLeavingTheVpnUpKeepsTheBlockOnlyWhenTheSettingsAskForIt) {
    for (bool block : {true, false}) {
        SCOPED_TRACE(block ? "blocking" : "exclusive mode only");
        auto& v = make(block);
        v.clickStart();
        v.untilWatching();
        ASSERT_TRUE(v.routes.blockPresent);
        // The box is ticked by default, which would hang the VPN up at the Quit. It has to be
        // cleared first for the VPN to outlive the program.
        v.main()("chkDecoOFF").setValue(0);
        v.main()("cmdQuitter").click();
        EXPECT_FALSE(v.main().loaded());
        // The expected value is the setting itself: the block remains with blocking on and is gone
        // with it off, while the default route stays deleted in both cases.
        EXPECT_EQ(v.routes.blockPresent, block);
        EXPECT_FALSE(v.routes.defaultRoutePresent) << "the VPN stays up, and exclusive";
    }
}

TEST_F(Blocking, TheNextStartAfterAKillKeepsTheBlockOnlyWhenTheSettingsStillAskForIt) {
    const std::string kept = " blocage d'internet laissé par l'arrêt précédent : maintenu";
    const std::string lifted = " blocage d'internet laissé par l'arrêt précédent : levé";
    // The inputs are the two settings, whether a block was left and whether its presence can be
    // told; keeps and log are what the launch must make of them. Of the five cases, only the first
    // keeps a block.
    struct Case {
        const char* name;
        bool exclusive, block, leftBehind, unknown;
        bool keeps;
        std::vector<std::string> log;
    } cases[] = {
        {"still blocking", true, true, true, false, true, {kept}},
        {"blocking unticked since", true, false, true, false, false, {lifted}},
        {"exclusive mode unticked since", false, true, true, false, false, {lifted}},
        {"nothing left", true, true, false, false, false, {}},
        {"NetworkManager cannot say", true, true, false, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SupervisedOptions o;
        o.exclusive = c.exclusive;
        o.blockWhileReconnecting = c.block;
        // Not built with make(), as no server address is given to the entry here. That is why the
        // Start further down lifts the kept block instead of dialling into it.
        w = std::make_unique<Supervised>(o);
        w->routes.blockPresent = c.leftBehind;
        w->routes.blockUnknown = c.unknown;
        w->launch();
        auto& v = *w;
        EXPECT_EQ(v.routes.blockPresent, c.keeps);
        // One lift is expected only where a block was there and is not kept. "Still blocking"
        // gives 0 because it is kept, and "nothing left" gives 0 because there is nothing to lift.
        EXPECT_EQ(v.routes.blockLifts, c.leftBehind && !c.keeps ? 1 : 0);
        EXPECT_EQ(v.caption("lblOperationEnCours") == v.L("0088"), c.keeps)
            << v.caption("lblOperationEnCours");
        EXPECT_EQ(v.logLines(), c.log);
        // The remaining steps concern a kept block, so the four other cases end with the launch.
        if (!c.keeps) continue;
        // The first Start lifts it, as it gives the box its routes back, and dials as usual.
        v.clickStart();
        v.untilWatching();
        EXPECT_EQ(v.routes.blockLifts, 1);
        EXPECT_EQ(lastBase(), "");
    }
}

}  // namespace

TEST_F(Blocking, TheServersKeptOpenAreThoseOfTheConnectionDialledWhenTwoShareItsName) {
    SupervisedOptions o;
    o.exclusive = true;
    o.blockWhileReconnecting = true;
    // The default entry is left out, so that the list holds just the two of the same name and
    // index 1 is the second one added.
    o.withEntry = false;
    w = std::make_unique<Supervised>(o);
    auto& v = *w;
    v.ras.addEntry("labvpn", "uuid-home");
    v.ras.addEntry("labvpn", "uuid-work");
    // The servers are registered by uuid here, not by name as in make(), since the name would not
    // tell the two entries apart.
    v.ras.serverOf("uuid-home", {"198.51.100.1"});
    v.ras.serverOf("uuid-work", kServers);
    v.launch();
    auto& list = v.main()("listConnexionsReseaux");
    ASSERT_EQ(list.items().size(), 2u);
    list.setListIndex(1);
    v.clickStart();
    v.untilWatching();
    // Confirms that the selection reached the dial. Without it, a wrong set of routed servers
    // could come from the wrong entry having been dialled.
    ASSERT_EQ(v.ras.dials().back().uuid, "uuid-work");
    v.vpn.serverDies();
    v.loop.run(3000);
    EXPECT_EQ(v.routes.serversRouted, kServers) << "the work connection's, not the other's";
}

// Nothing the reconnection loop does by itself opens the box while blocking is wanted: not a box
// that stops answering (its link away, a network that drops the echoes to it), not a box whose
// device cannot be switched meanwhile. Only the user's Stop does.
TEST_F(Blocking, TheBlockStandsForTheWholeOutageWhateverTheLoopMeets) {
    for (const char* what : {"box silent", "box device away"}) {
        SCOPED_TRACE(what);
        auto& v = make();
        v.clickStart();
        v.untilWatching();
        const std::size_t mark = v.routes.launches.size();
        // The first Start may have lifted a block already, so the count is compared with this
        // value and not with zero.
        const int lifts = v.routes.blockLifts;
        bool openedDuringTheOutage = false;
        // Installed after the Start, whose own AddDefault must not count. For the same reason the
        // flag is last read before the Stop at the end, which gives the route back.
        v.routes.whenLaunched([&](const sim::RouteLaunch& l) {
            if (l.what == What::AddDefault) openedDuringTheOutage = true;
        });
        v.vpn.serverDies();
        // Lets the drop be handled with the box still reachable, so that the trouble with the box
        // comes in the middle of the outage.
        v.loop.run(3000);
        if (std::string(what) == "box silent")
            v.icmp.hostSilent(testkit::kGateway);
        else
            v.routes.boxAway = true;
        for (int i = 0; i < 6; ++i) {
            v.loop.run(5000);
            EXPECT_TRUE(v.routes.blockPresent) << "after " << (i + 1) * 5 << " s";
        }
        EXPECT_EQ(v.routes.blockLifts, lifts);
        EXPECT_FALSE(openedDuringTheOutage);
        EXPECT_FALSE(v.routes.defaultRoutePresent);
        EXPECT_EQ(v.qbittorrents(), 0);
        if (std::string(what) == "box device away") {
            const auto kinds = since(mark);
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), What::HoldBlock), kinds.end())
                << "held while the box could not be switched";
        }

        // Both are put right whichever case is running; the one that was not disturbed is merely
        // set to what it already was.
        v.icmp.hostAnswers(testkit::kGateway);
        v.routes.boxAway = false;
        v.vpn.serverBack();
        v.loop.run(5000);
        // A silent box ends the loop of a program that does not start by itself: the user starts
        // again, into the block that stood meanwhile.
        if (std::string(what) == "box silent") v.clickStart();
        v.loop.run(20000);
        v.untilWatching();
        EXPECT_TRUE(v.prog().state.bVpnConnecte);
        EXPECT_FALSE(openedDuringTheOutage);
        EXPECT_EQ(v.routes.blockLifts, lifts);
        v.loop.run(500);
        EXPECT_EQ(v.qbittorrents(), 1);

        v.main()("cmdArreter").click();
        EXPECT_FALSE(v.routes.blockPresent) << "the user's Stop lifts it";
        EXPECT_TRUE(v.routes.defaultRoutePresent);
    }
}

TEST_F(Blocking, ABlockTheSystemRefusesIsToldOnceAndTheBoxIsNotOpenedForIt) {
    auto& v = make();
    // Refused before the Start, so that the first attempt to raise the block, made at the
    // connection, already fails.
    v.routes.blockRefused = true;
    v.clickStart();
    v.untilWatching();
    const std::string notice = v.L("0083");
    // An empty notice would be found in every log line, and the counts below would mean nothing.
    ASSERT_FALSE(notice.empty());
    auto told = [&] {
        auto b = v.tray.balloons();
        return std::count_if(b.begin(), b.end(), [&](auto& r) { return r.text == notice; });
    };
    auto logged = [&] {
        int n = 0;
        for (const auto& l : v.logLines()) n += l.find(notice) != std::string::npos;
        return n;
    };
    EXPECT_EQ(told(), 1) << "at the connection, whose switch wanted the block";
    EXPECT_NE(v.tray.sent.back().tip.find(v.L("0084")), std::string::npos) << "the tip keeps it";
    v.vpn.serverDies();
    for (int i = 0; i < 4; ++i) v.loop.run(5000);
    EXPECT_EQ(told(), 1) << "once while it stays refused";
    EXPECT_EQ(logged(), 1);
    EXPECT_FALSE(v.routes.defaultRoutePresent) << "the box is kept closed as far as it goes";

    // The notice is tied to a change, not to each failure: refusals in a row leave the count at 1,
    // five seconds with the block standing arm it again, and the next refusal brings it to 2.
    v.routes.blockRefused = false;
    v.loop.run(5000);
    EXPECT_TRUE(v.routes.blockPresent);
    v.routes.blockRefused = true;
    v.loop.run(5000);
    EXPECT_EQ(told(), 2) << "told again once it failed after it had stood";
}

// A run killed during an outage left the block; the next one, whose settings still block, dials
// its first Start into it when the entry names its servers by address, and never opens the box.
TEST_F(Blocking, TheFirstStartAfterAKilledRunDialsIntoTheBlockItLeft) {
    // Server addresses known, blocking on and a block already there: these together let the first
    // Start skip the usual restoring of the routes.
    auto& v = make(true, true, true);
    ASSERT_TRUE(v.routes.blockPresent);
    bool opened = false;
    v.routes.whenLaunched([&](const sim::RouteLaunch& l) {
        if (l.what == What::AddDefault) opened = true;
    });
    v.clickStart();
    v.untilWatching();
    EXPECT_FALSE(opened);
    // Zero, where an ordinary first Start counts one lift: the block was never taken down, not
    // even briefly before the dial.
    EXPECT_EQ(v.routes.blockLifts, 0);
    EXPECT_EQ(lastBase(), "eth0") << "the dial through the box's device, which only lets it by";
    EXPECT_EQ(v.routes.serversRouted, kServers);

    // A Stop still opens all; the next Start after it is an ordinary one.
    v.main()("cmdArreter").click();
    EXPECT_FALSE(v.routes.blockPresent);
    EXPECT_TRUE(v.routes.defaultRoutePresent);
}

// The service tells of the VPN going away (a box connection activated again takes the VPN down
// with it) before the tunnel's device goes: the block of a VPN away stands then, not at the
// watch's next look, since the box's default routes may be back any moment.
TEST_F(Blocking, TheServicesWordThatTheVpnWentAwayRaisesTheBlockAtOnce) {
    auto& v = make();
    v.clickStart();
    v.untilWatching();
    v.loop.run(2000);
    const std::size_t mark = v.routes.launches.size();
    const auto handles = v.ras.connected();
    ASSERT_EQ(handles.size(), 1u);
    // Keeps the time of the first HoldBlock only. The check that it is not negative is needed
    // beside the 5 ms limit, since a leftover -1 minus t0 would satisfy that limit as well.
    std::int64_t heldAt = -1;
    v.routes.whenLaunched([&](const sim::RouteLaunch& l) {
        if (l.what == What::HoldBlock && heldAt < 0) heldAt = v.loop.nowMs();
    });
    const auto dials = v.ras.dials().size();
    const auto t0 = v.loop.nowMs();
    // Unlike serverDies(), this reports the end of the connection through the service while the
    // tunnel's device is still there, so a program that watched only the device would notice
    // later.
    v.ras.connectionDrops(handles[0]);  // the device stays a moment longer
    // Five milliseconds leave room for the service's word to be handled but not for waiting on a
    // later look.
    v.loop.run(5);
    EXPECT_GE(heldAt, 0) << "held on the service's word";
    EXPECT_LE(heldAt - t0, 5);
    v.loop.run(1000);
    EXPECT_GT(v.ras.dials().size(), dials)
        << "and the drop follows, without waiting for the device";
    EXPECT_GT(v.routes.launches.size(), mark);
}
