// A tunnel that is up without its server (WireGuard, an OpenVPN profile with a static key) is
// connected only once the server showed itself; the far end that answered on a connection is
// remembered and watched again after every redial.
#include <functional>

#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;
using What = sim::RouteLaunch::What;

namespace {

constexpr const char* kUuid = "3f1c0b52-9e1a-4d0e-8f0c-2a6b1d7e5a10";

struct Proof : ::testing::Test {
    Supervised& make(bool upWithoutServer = true, bool exclusive = true, bool autoStart = false) {
        SupervisedOptions o;
        o.withEntry = false;
        o.exclusive = exclusive;
        o.blockWhileReconnecting = exclusive;
        o.autoStart = autoStart;
        o.autoAppli = autoStart;
        w = std::make_unique<Supervised>(o);
        w->ras.addEntry("labvpn", kUuid);
        w->ras.serverOf(kUuid, {"203.0.113.7"});
        platform::TunnelTraits t;
        t.upWithoutServer = upWithoutServer;
        w->ras.traitsOf(kUuid, t);
        w->ras.dialTakes(100);
        return *w;
    }
    int connexions() {
        int n = 0;
        for (const auto& l : w->logLines()) n += l == " connexion";
        return n;
    }
    // Runs for ms of the virtual clock, calling check every 100 ms or so (a step that runs an
    // attempt's proof may take longer).
    void during(std::int64_t ms, const std::function<void()>& check) {
        const auto t0 = w->loop.nowMs();
        while (w->loop.nowMs() - t0 < ms) {
            w->loop.run(100);
            check();
        }
    }
    std::unique_ptr<Supervised> w;
};

TEST_F(Proof, ARedialThatComesUpWithoutItsServerIsNoConnectionAndRunsNoProgram) {
    auto& v = make();
    v.launch();
    v.processes.process("qbittorrent");
    v.clickStart();
    v.untilWatching();
    ASSERT_EQ(v.prog().sup.cibleSonde, sim::mustParse("10.8.0.1"));
    v.loop.run(1500);  // the log's entries are a second apart
    const int before = connexions();
    ASSERT_EQ(before, 1);

    // WireGuard's device and address stay when its server dies, and a redial comes up at once.
    const std::size_t balloons = v.tray.balloons().size();
    v.vpn.serverGoesSilent();
    v.loop.run(5000);
    ASSERT_EQ(v.qbittorrents(), 0) << "the drop was seen";
    const std::size_t dials = v.ras.dials().size();
    const std::size_t routes = v.routes.launches.size();
    int looks = 0, running = 0;
    during(60000, [&] {
        ++looks;
        running += v.qbittorrents() > 0;
    });
    EXPECT_EQ(running, 0) << "of " << looks << " looks while the server was away";
    EXPECT_EQ(connexions(), before);
    EXPECT_GE(v.ras.dials().size(), dials + 3) << "the loop goes on dialling";
    for (std::size_t i = routes; i < v.routes.launches.size(); ++i)
        EXPECT_NE(v.routes.launches[i].what, What::DeleteDefault)
            << "the block gives way to no tunnel without its server";
    EXPECT_TRUE(v.routes.blockPresent);
    EXPECT_EQ(v.caption("lblStatut"), v.L("0085"));
    // The drop's balloon tells the outage; the tip and the window say the server does not answer.
    EXPECT_EQ(v.tray.balloons().size(), balloons + 1) << "one balloon for the outage";
    EXPECT_EQ(v.balloonsTitled(v.L("0011")), 1u);
    EXPECT_NE(v.tray.sent.back().tip.find(v.L("0085")), std::string::npos);

    v.vpn.serverBack();
    const auto t0 = v.loop.nowMs();
    while (v.qbittorrents() == 0 && v.loop.nowMs() - t0 < 20000) v.loop.run(50);
    EXPECT_EQ(v.qbittorrents(), 1);
    EXPECT_LE(v.loop.nowMs() - t0, 3000) << "back within seconds of the server";
    EXPECT_EQ(v.prog().sup.cibleSonde, sim::mustParse("10.8.0.1")) << "its far end, not ours";
    EXPECT_EQ(v.routes.launches.back().what, What::DeleteDefault) << "the block gives way now";
    v.loop.run(1500);
    EXPECT_EQ(connexions(), before + 1);
}

TEST_F(Proof, AFirstStartAgainstADeadServerLeavesTheProgramsOffAndSaysTheVpnDoesNotAnswer) {
    auto& v = make(true, false, true);
    v.vpn.farEnd = "10.8.0.1";
    v.ras.vpnServerSilent();
    v.launch();
    int running = 0;
    during(60000, [&] { running += v.qbittorrents() > 0; });
    EXPECT_EQ(running, 0);
    EXPECT_GE(v.ras.dials().size(), 3u);
    EXPECT_EQ(v.caption("lblStatut"), v.L("0085"));
    EXPECT_EQ(connexions(), 0);
    v.vpn.serverBack();
    v.loop.run(10000);
    EXPECT_EQ(v.qbittorrents(), 1) << "started once the server answers";
    EXPECT_TRUE(v.prog().state.bVpnConnecte);
}

TEST_F(Proof, TrafficReceivedOnTheDeviceAfterTheFirstEchoShowsAServerThatAnswersNoEcho) {
    auto& v = make(true, false);
    v.vpn.farEnd = "";  // nothing in the tunnel answers an echo
    v.tables.received["tun0"] = 0;
    v.launch();
    v.processes.process("qbittorrent");
    // The handshake's answer, some moments after the tunnel came up.
    v.loop.after(1500, [&] { v.tables.deviceReceives("tun0"); });
    v.clickStart();
    v.untilWatching();
    EXPECT_TRUE(v.prog().state.bVpnConnecte);
    EXPECT_EQ(v.prog().sup.cibleSonde, 0u) << "no far end: our own address, with the notice";
    EXPECT_EQ(v.balloonsTitled(support::kAppTitle), 1u);
}

TEST_F(Proof, AConnectionWhoseActivationShowsItsServerConnectsAsFastAsEver) {
    for (bool upWithoutServer : {false, true}) {
        SCOPED_TRACE(upWithoutServer ? "up without its server" : "activation shows the server");
        auto& v = make(upWithoutServer, false);
        v.launch();
        const auto t0 = v.loop.nowMs();
        v.clickStart();
        v.untilWatching();
        std::cout << "[ figure ] Start to watching: " << v.loop.nowMs() - t0 << " ms\n";
        EXPECT_LE(v.loop.nowMs() - t0, 1500);
    }
}

TEST_F(Proof, TheFarEndThatAnsweredIsRememberedAcrossRunsAndWatchedWhenTheSearchFindsNone) {
    {
        auto& v = make(false, false);
        v.launch();
        v.clickStart();
        v.untilWatching();
        EXPECT_EQ(v.prog().sup.cibleSonde, sim::mustParse("10.8.0.1"));
        EXPECT_NE(v.folder.read("VPN Tessavon.ini").find(std::string(kUuid) + "=10.8.0.1"),
                  std::string::npos);
    }
    // Another run, whose connection names nothing where the far end is (a one-host subnet, no
    // gateway, no name server), and whose far end answers later than the search waits.
    auto settings = w->folder.read("VPN Tessavon.ini");
    auto& v = make(false, false);
    v.folder.write("VPN Tessavon.ini", settings);
    v.vpn.prefix = 32;
    v.icmp.watchAnswersAfter(2500);
    v.launch();
    v.clickStart();
    for (int i = 0; i < 100 && !v.prog().sup.veille; ++i) v.loop.run(100);
    ASSERT_TRUE(v.prog().sup.veille);
    EXPECT_EQ(v.prog().sup.cibleSonde, sim::mustParse("10.8.0.1"))
        << "the far end known, never our own address";
    v.loop.run(5000);
    EXPECT_TRUE(v.prog().state.bVpnConnecte) << "its late replies count";
    auto b = v.tray.balloons();
    EXPECT_EQ(std::count_if(b.begin(), b.end(), [&](auto& r) { return r.text == v.L("0079"); }), 0)
        << "no notice of a far end that answered before";
}

}  // namespace
