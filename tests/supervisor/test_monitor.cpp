/*
 * Runs the supervision's timer tick against the simulated computer and checks how a live tunnel is
 * told from a dead one, and what a drop sets off. The tests share one path: build a Supervised,
 * shape its VPN, line or settings, launch, click Start, run the loop until the watch stands, then
 * break something and let loop time pass. Marks such as the size of the echo or dial list are
 * taken just before the event, so that what Start did earlier does not count. Values written into
 * the program's settings come after launch and, where the search is to use them, before Start.
 */
#include <functional>
#include <optional>
#include <random>

#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;

namespace {
constexpr platform::Ipv4 kFarEnd = 0x0A080001u;  // 10.8.0.1, the server's end of the tunnel
}

TEST(Monitor, FirstTickFindsTheAddressShowsItLogsAndWatchesEveryHalfSecond) {
    Supervised w;
    w.launch();
    w.processes.process("qbittorrent");
    w.clickStart();
    EXPECT_EQ(w.timer("timerPing").interval(), 100) << "connected: the first tick comes at once";
    // Room for the first tick at 100 ms, the search for the far end and the first good echo, which
    // together fill in all that is checked below.
    w.loop.run(500);
    auto& m = w.main();
    EXPECT_LE(w.timer("timerPing").interval(), 500) << "the watch looks at least every echo";
    EXPECT_EQ(w.caption("lblIpVpn"), w.L("0005") + " 10.8.0.2");
    EXPECT_EQ(w.prog().settings.sVpnIP, "10.8.0.2");
    EXPECT_EQ(support::ReadINI(w.prog().core, "Paramètres du VPN", "Adresse IP"), "10.8.0.2");
    EXPECT_EQ(w.caption("lblOperationEnCours"), "0 " + w.L("0006"));
    EXPECT_EQ(w.tray.sent.back().tip, "VPN Tessavon\r\n0 " + w.L("0006") + "\r\n" + w.L("0081") +
                                          " 10.8.0.1, " + w.L("0082") + " 1 ms")
        << "the far end watched and its round trip";
    EXPECT_EQ(m.icon(), forms::kPictureIconNormal);
    EXPECT_EQ(w.logLines(), (std::vector<std::string>{" connexion"}));
    // Counted as a difference, because the gateway check and the far end search have already sent
    // echoes: 5000 ms at one echo every 500 ms gives 10.
    auto before = w.icmp.sent.size();
    w.loop.run(5000);
    EXPECT_EQ(w.icmp.sent.size() - before, 10u) << "one echo every 500 ms on a good line";
    EXPECT_EQ(w.qbittorrents(), 1) << "nothing touched while the link is up";
}

TEST(Monitor, FarLossyAndQueuedLinesAreNoDropsAndAServerGoneSilentIsSeenWithinTheWindow) {
    // trip gives an echo's round trip in milliseconds, or nothing when the echo is lost;
    // seenWithinMs is the longest a silent server may go unnoticed on that line. The slower the
    // line, the longer the allowance, since a late answer must not pass for a missing one.
    struct Line {
        const char* name;
        std::function<std::optional<int>(std::mt19937&)> trip;
        int seenWithinMs;
    } lines[] = {
        {"far, 300 ms give or take 100",
         [](std::mt19937& r) { return std::uniform_int_distribution(200, 400)(r); }, 3000},
        {"10 % lost each way",
         [](std::mt19937& r) -> std::optional<int> {
             // One draw for the way out and one for the way back: an echo survives with 0.9 x 0.9
             // = 0.81, so about 19 in 100 go unanswered.
             std::bernoulli_distribution lost(0.1);
             if (lost(r) || lost(r)) return std::nullopt;
             return 30;
         },
         2000},
        {"a queue of 1.5 s", [](std::mt19937&) { return 1500; }, 10000},
    };
    for (auto& l : lines) {
        Supervised w;
        // A fixed seed, started afresh for each line, so a failure repeats exactly and one line's
        // draws do not shift the next one's.
        std::mt19937 rng(7);
        w.icmp.line([&](std::int64_t) { return l.trip(rng); });
        w.launch();
        w.processes.process("qbittorrent");
        w.clickStart();
        w.untilWatching();
        // Ten minutes give random losses and delays many chances to line up into a false drop; the
        // count must still be 0.
        w.loop.run(10 * 60 * 1000);
        EXPECT_EQ(w.prog().state.nNombreDeconnexions, 0) << l.name;
        EXPECT_EQ(w.qbittorrents(), 1) << l.name << ": never killed on a live tunnel";
        EXPECT_TRUE(w.processes.terminated.empty()) << l.name;

        // Stays at -1 if nothing is terminated, which then fails the comparison with t0 instead of
        // passing for a very quick kill.
        std::int64_t killedAt = -1;
        w.processes.onExit = [&](std::uint32_t) { killedAt = w.loop.nowMs(); };
        w.vpn.serverGoesSilent();
        const auto t0 = w.loop.nowMs();
        // Longer than the largest allowance, 10000 ms, so a late kill is measured and reported as
        // late. It also leaves time for failed reconnection attempts, which must not raise the
        // count above 1.
        w.loop.run(20000);
        EXPECT_EQ(w.qbittorrents(), 0) << l.name;
        ASSERT_GE(killedAt, t0) << l.name;
        EXPECT_LE(killedAt - t0, l.seenWithinMs) << l.name;
        EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1) << l.name;
    }
}

TEST(Monitor, ADropIsHandledInOrderAndStartRunsAgainInsideTheTick) {
    SupervisedOptions o;
    o.exclusive = true;
    Supervised w(o);
    w.launch();
    w.processes.process("qbittorrent");
    // A second instance, to show that a drop closes every process of that name and not just the
    // first found; it accounts for the two "kill" entries expected below.
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
    const auto routesBefore = w.routes.launches.size();
    const auto hangUpsBefore = w.ras.hangUps().size();
    std::vector<std::string> seen;
    // Process exits and window changes go into the same list, which is what makes their order
    // relative to each other checkable.
    w.processes.onExit = [&](std::uint32_t) { seen.push_back("kill"); };
    // what the user would see when the drop's steps are done: watch the model as it changes
    w.main().subscribe([&](forms::Form& f, forms::Control* c, forms::Prop p) {
        // A null control means that the form itself changed.
        if (!c && p == forms::Prop::Icon) seen.push_back("icon " + f.icon());
        if (c && c->name() == "lblOperationEnCours" && p == forms::Prop::Caption &&
            c->caption() == w.L("0012"))
            seen.push_back("op 0012");
        if (c && c->name() == "lblDateDeconnexion" && p == forms::Prop::Caption)
            seen.push_back("date");
    });
    // The redial inside the tick now takes 3 s of loop time, well past the 500 ms asked for below;
    // the drop's own steps come before it.
    w.ras.dialTakes(3000);
    w.vpn.serverDies();
    w.loop.run(500);

    EXPECT_EQ(w.qbittorrents(), 0) << "both instances terminated";
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1);
    // Fatal on purpose: the next check takes the first five entries, and a shorter list would send
    // the iterator past its end. Only five are compared because the new Start may add more.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
              (std::vector<std::string>{"kill", "kill",
                                        std::string("icon ") + forms::kPictureIconDisconnected,
                                        "op 0012", "date"}));
    // rfind from position 0 can match only at the very start, so a result of 0 means that the
    // caption begins with this text.
    EXPECT_EQ(w.caption("lblDateDeconnexion").rfind(w.L("0077") + " 09:", 0), 0u)
        << w.caption("lblDateDeconnexion");
    EXPECT_NE(w.caption("lblDateDeconnexion").find(" " + w.L("0078") + " 22/12/2026"),
              std::string::npos);
    EXPECT_EQ(w.balloonsTitled(w.L("0011")), 1u);
    EXPECT_GT(w.ras.hangUps().size(), hangUpsBefore) << "hung up";
    // Guards the index: launches[routesBefore] is the first launch made after the mark, which
    // exists only if the list has grown.
    ASSERT_GT(w.routes.launches.size(), routesBefore);
    EXPECT_EQ(w.routes.launches[routesBefore].what, sim::RouteLaunch::What::AddDefault)
        << "route back before the redial";
    EXPECT_EQ(w.logLines(), (std::vector<std::string>{" connexion", " déconnexion"}));
    EXPECT_EQ(w.ras.dials().size(), 2u) << "Start ran again inside the tick";
}

TEST(Monitor, ReconnectionLoopCountsOnlyDropsSeenWhileConnectedAndRelaunchesOnce) {
    Supervised w;
    w.launch();
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
    w.vpn.serverDies();
    w.loop.run(60000);  // the server stays away for a minute
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1);
    // The first dial counts too, so the minute's outage has to bring at least three more.
    EXPECT_GE(w.ras.dials().size(), 4u) << "a new dial about every 10 s";
    EXPECT_EQ(w.qbittorrents(), 0);
    EXPECT_EQ(w.balloonsTitled(w.L("0011")), 1u) << "one balloon for the outage, not one a turn";
    // Programs put there by process() leave no entry in started, so this list holds the
    // supervision's own launches, and none may come before the tunnel is back.
    EXPECT_TRUE(w.processes.started.empty());

    w.vpn.serverBack();
    w.loop.run(30000);
    EXPECT_EQ(w.processes.started.size(), 1u) << "relaunched once";
    EXPECT_EQ(w.qbittorrents(), 1);
    EXPECT_EQ(w.processes.started[0].workingFolder, w.folder.str());
    EXPECT_EQ(w.caption("lblOperationEnCours"), "1 " + w.L("0009"));
    // Cleared by the relaunch, so the second drop below starts from the same state as the first.
    EXPECT_FALSE(w.prog().state.bApplisFermees);

    // A second drop: the label says 2 and the plural text.
    w.vpn.serverDies();
    // One second is enough for the drop to be seen and counted before the server returns; an
    // outage too short to notice would leave the count at 1.
    w.loop.run(1000);
    w.vpn.serverBack();
    w.loop.run(30000);
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 2);
    EXPECT_EQ(w.caption("lblOperationEnCours"), "2 " + w.L("0010"));
}

TEST(Monitor, AutomaticStartWithApplicationsStartsThemAtTheFirstGoodEcho) {
    SupervisedOptions o;
    o.autoStart = true;
    o.autoAppli = true;
    Supervised w(o);
    w.launch();
    EXPECT_TRUE(w.processes.started.empty());
    // Nobody clicks here: these 11 s have to cover the automatic Start, its dial and the first
    // good echo.
    w.loop.run(11000);
    EXPECT_EQ(w.processes.started.size(), 1u);
    // Another 5 s of good echoes, none of which may launch the program a second time.
    w.loop.run(5000);
    EXPECT_EQ(w.processes.started.size(), 1u) << "only once";
}

TEST(Monitor, AShortAddressIsADropWithoutAnyEcho) {
    Supervised w;
    w.launch();
    w.clickStart();
    w.untilWatching();
    // Overwrites the address the monitor found with one cut short. The tick has to take that alone
    // as a drop, before it asks the far end anything.
    w.prog().settings.sVpnIP = "0.0.0.";
    auto before = w.icmp.sent.size();
    w.vpn.serverDies();
    w.loop.run(500);
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1);
    // the only echoes sent are those of the gateway check of the new Start
    for (auto i = before; i < w.icmp.sent.size(); ++i)
        EXPECT_EQ(w.icmp.sent[i].target, 0xC0A80101u);
}

namespace {

// Matches the balloon's text, not its title as balloonsTitled does, so other balloons do not count
// whatever their title.
std::size_t notices(Supervised& w) {
    auto b = w.tray.balloons();
    return static_cast<std::size_t>(
        std::count_if(b.begin(), b.end(), [&](auto& r) { return r.text == w.L("0079"); }));
}

std::string dotted(platform::Ipv4 a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

// The targets of the echoes bound to device since the echo at position from, each once, in the
// order they were first asked.
std::vector<std::string> triedOn(const sim::SimIcmp& icmp, std::size_t from,
                                 const std::string& device) {
    // A vector searched from the start keeps the order of first asking, which a sorted set would
    // lose and which the callers compare.
    std::vector<std::string> out;
    for (auto i = from; i < icmp.sent.size(); ++i)
        if (icmp.sent[i].device == device &&
            std::find(out.begin(), out.end(), dotted(icmp.sent[i].target)) == out.end())
            out.push_back(dotted(icmp.sent[i].target));
    return out;
}

}  // namespace

TEST(Monitor, TheProbeGoesThroughTheTunnelToTheFirstFarEndThatAnswers) {
    struct Case {
        const char* name;
        std::string test, gateway, peer;
        std::vector<std::string> dns;
        std::string farEnd;              // the one host behind the tunnel that answers
        std::vector<std::string> tried;  // all asked at once, best first
    } cases[] = {
        {"every source silent but the subnet's first host",
         "",
         "10.8.0.254",
         "10.8.0.5",
         {"9.9.9.9", "10.8.0.53"},
         "10.8.0.1",
         {"10.8.0.254", "10.8.0.5", "10.8.0.53", "10.8.0.1"}},
        {"the test address alone", "10.8.0.77", "10.8.0.254", "", {}, "10.8.0.77", {"10.8.0.77"}},
        {"the connection's gateway",
         "",
         "10.8.0.254",
         "10.8.0.5",
         {},
         "10.8.0.254",
         {"10.8.0.254", "10.8.0.5", "10.8.0.1"}},
        {"the peer",
         "",
         "",
         "10.8.0.5",
         {"10.8.0.53"},
         "10.8.0.5",
         {"10.8.0.5", "10.8.0.53", "10.8.0.1"}},
        {"a pushed name server inside the tunnel",
         "",
         "",
         "",
         {"10.8.0.53"},
         "10.8.0.53",
         {"10.8.0.53", "10.8.0.1"}},
    };
    for (auto& c : cases) {
        Supervised w;
        w.vpn.gateway = c.gateway;
        w.vpn.peer = c.peer;
        w.vpn.dns = c.dns;
        w.vpn.farEnd = c.farEnd;
        w.launch();
        // Set on the running program after launch and before the click, because the search that
        // Start leads to reads it.
        w.prog().settings.sTestIP = c.test;
        const auto before = w.icmp.sent.size();
        w.clickStart();
        w.untilWatching();
        // Compares whole lists, so a candidate too many, one missing or a wrong order fails alike.
        // Later echoes of the watch go to the far end already listed and add nothing.
        EXPECT_EQ(triedOn(w.icmp, before, "tun0"), c.tried) << c.name;
        EXPECT_EQ(dotted(w.prog().sup.cibleSonde), c.farEnd) << c.name;
        EXPECT_EQ(w.prog().settings.sVpnIP, "10.8.0.2")
            << c.name << ": our address, shown and saved";
        const auto watching = w.icmp.sent.size();
        w.loop.run(1000);
        // 1000 ms at one echo every 500 ms. Exactly two also shows that the losing candidates are
        // no longer asked.
        ASSERT_EQ(w.icmp.sent.size() - watching, 2u) << c.name;
        for (auto i = watching; i < w.icmp.sent.size(); ++i) {
            EXPECT_EQ(dotted(w.icmp.sent[i].target), c.farEnd) << c.name;
            EXPECT_EQ(w.icmp.sent[i].device, "tun0") << c.name;
        }
        EXPECT_EQ(notices(w), 0u) << c.name;
    }
}

TEST(Monitor, WithoutAFarEndTheProbeStaysOnOurAddressAndTheUserIsToldOnce) {
    struct Case {
        const char* name;
        std::string farEnd, test, device;
    } cases[] = {
        {"nothing answers through the tunnel", "", "", "tun0"},
        {"the test address never answers", "10.8.0.1", "10.8.0.77", "tun0"},
        {"no device named: nothing goes toward the box", "10.8.0.1", "", ""},
    };
    for (const auto& c : cases) {
        Supervised w;
        w.vpn.farEnd = c.farEnd;
        w.vpn.device = c.device;
        w.launch();
        w.prog().settings.sTestIP = c.test;
        w.clickStart();
        w.untilWatching();
        // Zero stands for no far end found; the watch then falls back on the tunnel's own address.
        EXPECT_EQ(w.prog().sup.cibleSonde, 0u) << c.name;
        EXPECT_EQ(notices(w), 1u) << c.name;
        for (const auto& e : w.icmp.sent)
            EXPECT_TRUE(e.device.empty() || e.device == "tun0") << c.name;
        if (c.device.empty()) {
            for (const auto& e : w.icmp.sent)
                EXPECT_NE(dotted(e.target), "10.8.0.1") << c.name << ": no unbound far end";
        }
    }
    Supervised w;
    w.vpn.farEnd = "";
    w.launch();
    w.clickStart();
    w.untilWatching();
    // Lets the search and its notice pass first, so that the 500 ms measured next hold a single
    // echo of the settled watch.
    w.loop.run(2000);
    const auto before = w.icmp.sent.size();
    w.loop.run(500);
    ASSERT_EQ(w.icmp.sent.size() - before, 1u);
    for (auto i = before; i < w.icmp.sent.size(); ++i) {
        EXPECT_EQ(dotted(w.icmp.sent[i].target), "10.8.0.2");
        EXPECT_EQ(w.icmp.sent[i].device, "") << "our own address answers from this computer";
    }
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 0) << "watched as before";

    // A second connection, whose search again finds no far end: the notice must not be repeated,
    // in the balloons or in the log.
    w.vpn.serverDies();
    w.loop.run(1000);
    w.vpn.serverBack();
    w.loop.run(30000);
    ASSERT_TRUE(w.watching());
    EXPECT_EQ(notices(w), 1u) << "once per run of the program";
    auto log = w.logLines();
    // Needed before log[0] and log[1] are read: connection, notice, and at least the entry of the
    // reconnection.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], " connexion") << "the notice keeps the connection's entry";
    EXPECT_EQ(log[1], " " + w.L("0079"));
    EXPECT_EQ(log.back(), " connexion");
    EXPECT_EQ(std::count(log.begin(), log.end(), " " + w.L("0079")), 1);
}

TEST(Monitor, AServerThatDiesBehindATunnelThatStaysIsADrop) {
    // With a prefix of 32 the WireGuard network holds no address but its own, so there is no first
    // host to derive and the test address has to name the far end.
    struct Profile {
        const char* name;
        std::string device, address, farEnd, test;
        int prefix;
    } profiles[] = {
        {"OpenVPN with a persistent tunnel", "tun0", "10.8.0.2", "10.8.0.1", "", 24},
        {"WireGuard, through its test address", "wg0", "10.66.0.2", "10.66.0.1", "10.66.0.1", 32},
    };
    for (auto& p : profiles) {
        Supervised w;
        w.vpn.device = p.device;
        w.vpn.address = p.address;
        w.vpn.farEnd = p.farEnd;
        w.vpn.prefix = p.prefix;
        w.launch();
        w.prog().settings.sTestIP = p.test;
        w.processes.process("qbittorrent");
        w.clickStart();
        w.untilWatching();
        EXPECT_EQ(dotted(w.prog().sup.cibleSonde), p.farEnd) << p.name;
        // Unlike an address that vanishes, silence leaves the device and our address in place, so
        // only the missing answers can reveal the drop.
        w.vpn.serverGoesSilent();
        w.loop.run(2000);
        EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1) << p.name;
        EXPECT_EQ(w.qbittorrents(), 0) << p.name << ": terminated within the window";
        w.vpn.serverBack();
        w.loop.run(30000);
        EXPECT_EQ(w.qbittorrents(), 1) << p.name << ": back with the server";
    }
}

TEST(Monitor, OurAddressLeavingTheTunnelsDeviceIsADropWithoutWaitingForEchoes) {
    for (bool movedToAnotherDevice : {false, true}) {
        Supervised w;
        w.launch();
        w.clickStart();
        w.untilWatching();
        w.tables.vpnAddressVanishes("10.8.0.2");
        // The same address on another interface: finding it somewhere on the computer is not
        // enough, it must still belong to the tunnel's device.
        if (movedToAnotherDevice) w.tables.addAddress("10.8.0.2", 9, "eth1");
        const auto before = w.icmp.sent.size();
        const auto t0 = w.loop.nowMs();
        w.loop.run(500);
        EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1) << movedToAnotherDevice;
        // The run can outlast its 500 ms, since the tick handles the drop inside it; the 5 s on
        // top allow for that.
        EXPECT_LE(w.loop.nowMs() - t0, 500 + 5000) << "a drop handled, not a search";
        for (auto i = before; i < w.icmp.sent.size(); ++i)
            EXPECT_NE(dotted(w.icmp.sent[i].target), "10.8.0.1")
                << movedToAnotherDevice << ": no echo awaited for a tunnel without our address";
    }
}

TEST(Monitor, TheFirstTickComesAtOnceAfterADialThatConnectedAndSoonAfterOneThatFailed) {
    Supervised w;
    w.launch();
    w.clickStart();
    // Stops one millisecond short of the first tick, and the next run takes just that millisecond,
    // which pins the delay to 100 ms exactly.
    w.loop.run(99);
    EXPECT_EQ(w.prog().settings.sVpnIP, "") << "no search before 100 ms";
    w.loop.run(1);
    EXPECT_EQ(w.prog().settings.sVpnIP, "10.8.0.2");

    w.vpn.serverDies();  // the redial of the drop fails
    w.loop.run(500);
    ASSERT_EQ(w.prog().state.nNombreDeconnexions, 1);
    EXPECT_TRUE(w.timer("timerPing").enabled());
    EXPECT_EQ(w.timer("timerPing").interval(), 1000) << "the reconnection loop's pace, at first";
    const auto dials = w.ras.dials().size();
    // Together the two runs bracket the next attempt between 900 and 1200 ms after the mark, which
    // fits the interval of 1000 ms.
    w.loop.run(900);
    EXPECT_EQ(w.ras.dials().size(), dials);
    w.loop.run(300);
    EXPECT_EQ(w.ras.dials().size(), dials + 1) << "no second waited: nothing was up";
}

namespace {

// The simulated computer's echoes, with a hook into the next watch made.
struct HookedIcmp : platform::Icmp {
    // Keeps a reference, so the simulated echoes must outlive this wrapper; resolve and echo pass
    // straight through.
    explicit HookedIcmp(sim::SimIcmp& i) : inner(i) {}
    std::optional<platform::Ipv4> resolve(const std::string& h) override {
        return inner.resolve(h);
    }
    platform::EchoReply echo(platform::Ipv4 t, const platform::EchoRequest& r) override {
        return inner.echo(t, r);
    }
    std::unique_ptr<platform::EchoWatch> watchEchoes(platform::Ipv4 t, const std::string& d,
                                                     const platform::EchoRequest& r) override {
        // Taken out and cleared before it is called, so it fires for one watch only and may itself
        // install another. The explicit null matters because a moved-from std::function is left in
        // an unspecified state.
        if (auto f = std::move(onWatch)) {
            onWatch = nullptr;
            f();
        }
        return inner.watchEchoes(t, d, r);
    }
    sim::SimIcmp& inner;
    std::function<void()> onWatch;
};

}  // namespace

TEST(Monitor, AStopDuringTheFarEndSearchWins) {
    Supervised w;
    HookedIcmp hooked(w.icmp);
    // Before launch, so that the program does its work through the hooked echoes from the start.
    w.rewire(hooked);
    w.launch();
    w.prog().settings.sTestIP = "10.8.0.77";  // silent: the search waits its whole time
    w.processes.process("qbittorrent");
    bool insideTheTick = false;
    hooked.onWatch = [&] {
        // Queued when the search opens its watch and due 50 ms later, while the search still waits
        // for the silent address. The flag read just before the click proves that the tick was
        // under way.
        w.loop.after(50, [&] {
            insideTheTick = w.prog().sup.bPingEnCours;
            w.main()("cmdArreter").click();
        });
    };
    w.clickStart();
    const auto dials = w.ras.dials().size();
    w.loop.run(5000);
    EXPECT_TRUE(insideTheTick) << "the window handled the click while the search waited";
    EXPECT_EQ(w.ras.dials().size(), dials) << "the stopped supervision is not dialled again";
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 0);
    EXPECT_EQ(notices(w), 0u) << "nothing was found, and nothing is said";
    // The Stop ran nested inside the tick; when the search returns, the tick must notice it and
    // neither set up a watch nor arm the timer again.
    EXPECT_FALSE(w.prog().sup.veille) << "no watch left behind";
    EXPECT_TRUE(w.main()("cmdDemarrer").enabled());
    EXPECT_FALSE(w.timer("timerPing").enabled());
    EXPECT_EQ(w.caption("lblOperationEnCours"), w.L("0030"));
}
