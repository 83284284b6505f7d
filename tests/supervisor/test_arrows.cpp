// The edges of a supervision that only some settings or some computers take: the list position
// kept from the last run and the connection dialled last, gateway texts that are no address or the
// loopback, the portable edition, the automatic redial, the end of the hang-up loop and two
// connections up at once.
#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;

namespace {
constexpr const char* kPositionSection = "Paramètres du VPN";
// The whole text, semicolon included, is the key. It must match the program's own spelling, or the
// value written before launch would go unread.
constexpr const char* kPositionKey = "N° connexion choisis ; listConnexionsReseaux.ListIndex";
}  // namespace

// Three entries give valid positions 0 to 2. A stored "2" selects charlie, while "5" is out of
// range and "deux" is no number, so both fall back to 0.
TEST(Arrows, TheStoredListPositionIsRestoredAtStartWhenTheListHoldsIt) {
    struct Row {
        const char* stored;
        int selected;
    } rows[] = {{"2", 2}, {"1", 1}, {"5", 0}, {"deux", 0}, {"", 0}};
    for (const auto& r : rows) {
        // Without the default entry the list holds just these three names; labvpn would otherwise
        // be added first and shift every position by one.
        Supervised w({.withEntry = false});
        for (const char* e : {"alpha", "bravo", "charlie"}) w.ras.addEntry(e);
        support::WriteINI(w.prog().core, kPositionSection, kPositionKey, r.stored);
        w.launch();
        EXPECT_EQ(w.main()("listConnexionsReseaux").listIndex(), r.selected) << r.stored;
        w.clickStart();
        ASSERT_EQ(w.ras.dials().size(), 1u) << r.stored;
        const char* names[] = {"alpha", "bravo", "charlie"};
        EXPECT_EQ(w.ras.dials()[0].entry, names[r.selected]) << r.stored;
        // After a fallback the unusable value is replaced as well: a stored "5" reads back as "0"
        // once Start has dialled alpha.
        EXPECT_EQ(support::ReadINI(w.prog().core, kPositionSection, kPositionKey),
                  std::to_string(r.selected))
            << "Start keeps the position it dialled";
    }
}

// Two entries share a name, so only the stored identity tells them apart. With theirs listed
// first, the stored position 0 points at the wrong one, and the dial must still go to ours. The
// list shows the second as "labvpn (2)" in either order.
TEST(Arrows, TheConnectionDialledLastIsDialledAgainWhenAnotherTakesItsName) {
    struct Case {
        const char* where;
        std::vector<const char*> book;  // identities of the connections named "labvpn"
    } cases[] = {
        {"theirs listed before ours", {"theirs", "ours"}},
        {"theirs listed after ours", {"ours", "theirs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Supervised w({.withEntry = false});
        for (const char* uuid : c.book) w.ras.addEntry("labvpn", uuid);
        support::WriteINI(w.prog().core, kPositionSection, kPositionKey, "0");
        support::WriteINI(w.prog().core, kPositionSection, "UUID connexion choisie", "ours");
        w.launch();
        w.clickStart();
        ASSERT_EQ(w.ras.dials().size(), 1u);
        EXPECT_EQ(w.ras.dials()[0].uuid, "ours");
        EXPECT_EQ(w.main()("listConnexionsReseaux").items(),
                  (std::vector<std::string>{"labvpn", "labvpn (2)"}));
    }
}

TEST(Arrows, AGatewayTextOfSevenCharactersOrFewerIsNeverAskedAndTheStartDials) {
    for (const char* gateway : {"", "1.1.1.1", "box"}) {
        Supervised w;
        // With the default box silent, a check still sent to it would stop the dial; reaching
        // status 0026 shows that the check was skipped.
        w.icmp.hostSilent(testkit::kGateway);
        support::WriteINI(w.prog().core, "Sécurisation du tunnel VPN",
                          "Adresse IP de la passerelle", gateway);
        w.launch();
        const auto echoes = w.icmp.sent.size();
        w.clickStart();
        EXPECT_EQ(w.icmp.sent.size(), echoes) << "no echo to '" << gateway << "'";
        EXPECT_EQ(w.ras.dials().size(), 1u) << gateway;
        EXPECT_EQ(w.caption("lblStatut"), w.L("0026")) << gateway;
    }
}

// Nine characters pass the length limit, so this gateway is asked, and the fixture makes it
// answer. The exclusive setting would normally switch routes, so the test walks through start,
// drop, redial and stop to show that none of them does.
TEST(Arrows, TheLoopbackGatewayIsAskedButTheRouteIsNeverSwitched) {
    SupervisedOptions o;
    o.gateway = "127.0.0.1";
    o.exclusive = true;
    Supervised w(o);
    w.launch();
    w.clickStart();
    w.untilWatching();
    w.vpn.serverDies();
    w.loop.run(1000);
    w.vpn.serverBack();
    w.loop.run(20000);
    w.main()("cmdArreter").click();
    // Proves that the drop and redial took place; without them the empty route list would say
    // little.
    EXPECT_GE(w.ras.dials().size(), 2u) << "a drop and a redial happened";
    EXPECT_TRUE(w.routes.launches.empty()) << "no route deleted or added back";
    EXPECT_TRUE(w.routes.defaultRoutePresent);
}

TEST(Arrows, ThePortableEditionDialsThroughASilentGateway) {
    for (bool portable : {false, true}) {
        Supervised w;
        // The marker file must exist before launch. With it the silent box does not hold back the
        // dial; without it Start ends on status 0020 with no dial.
        if (portable) w.folder.write(support::kPortableMarker, "");
        w.icmp.hostSilent(testkit::kGateway);
        w.launch();
        w.clickStart();
        EXPECT_EQ(w.ras.dials().size(), portable ? 1u : 0u) << portable;
        EXPECT_EQ(w.caption("lblStatut"), w.L(portable ? "0026" : "0020")) << portable;
    }
}

TEST(Arrows, AFailedAutomaticDialIsTriedAgainFiveSecondsLater) {
    SupervisedOptions o;
    o.autoStart = true;
    Supervised w(o);
    // The server is down before launch, so the automatic dial made during launch fails.
    w.vpn.serverDies();
    w.launch();
    ASSERT_EQ(w.ras.dials().size(), 1u);
    // The five seconds count from the end of the failed dial, not from its start. The runs of 4900
    // and 200 ms bracket that moment: one dial at 4.9 s, two at 5.1 s.
    const auto firstEnded = w.ras.dials()[0].endedAt;
    EXPECT_EQ(w.caption("lblOperationEnCours"), w.L("0024"));
    w.vpn.serverBack();
    w.loop.run(4900);
    EXPECT_EQ(w.ras.dials().size(), 1u) << "not before five seconds";
    w.loop.run(200);
    ASSERT_EQ(w.ras.dials().size(), 2u);
    EXPECT_GE(w.ras.dials()[1].startedAt - firstEnded, 5000);
    w.untilWatching();
    EXPECT_EQ(w.caption("lblStatut"), w.L("0026"));
}

TEST(Arrows, TheHangUpLoopEndsAfterNineHangUpsOfAConnectionThatStaysListed) {
    Supervised w;
    w.launch();
    w.clickStart();
    w.untilWatching();
    // The connection stays listed for a minute after a hang-up, so the loop cannot end by seeing
    // it gone and must stop on its own count. The connected flag is cleared even though the entry
    // is still there.
    w.ras.hangUpLingers(60000);
    const auto before = w.ras.hangUps().size();
    w.main()("cmdArreter").click();
    EXPECT_EQ(w.ras.hangUps().size() - before, 9u);
    EXPECT_FALSE(w.prog().state.bVpnConnecte);
    EXPECT_EQ(w.caption("lblOperationEnCours"), w.L("0030"));
}

TEST(Arrows, TwoConnectionsUpAreNeitherHungUpNorTakenForTheVpn) {
    Supervised w;
    w.ras.addEntry("autre");
    w.launch();
    w.clickStart();
    w.untilWatching();
    // Brought up only after the watch is on, so Start still had a single connection to work with.
    // With two active, Stop hangs up neither but resets the program's own state.
    w.ras.connectionAlreadyUp("autre");
    ASSERT_EQ(w.ras.activeConnections().size(), 2u);
    w.main()("cmdArreter").click();
    EXPECT_EQ(w.ras.connected().size(), 2u) << "no first connection to hang up";
    EXPECT_FALSE(w.prog().state.bVpnConnecte) << "cleared all the same";
    EXPECT_EQ(w.caption("lblOperationEnCours"), w.L("0030"));
    // The next Start sees no single connection to take over, so it dials its own.
    const auto dials = w.ras.dials().size();
    w.clickStart();
    EXPECT_EQ(w.ras.dials().size(), dials + 1);
}

TEST(Arrows, AManualStartsRetryTickOnlyRestoresTheSelection) {
    Supervised w({.withEntry = false});
    for (const char* e : {"alpha", "bravo"}) w.ras.addEntry(e);
    w.icmp.hostSilent(testkit::kGateway);
    support::WriteINI(w.prog().core, kPositionSection, kPositionKey, "1");
    w.launch();
    // Must follow launch, which restores the stored position 1. The list now differs from the
    // file, and the failed Start does not save the 0, so the tick has a selection to put back.
    w.main()("listConnexionsReseaux").setListIndex(0);
    w.clickStart();  // the box is silent: nothing stored, the retry armed
    ASSERT_TRUE(w.timer("timerInitialisation").enabled());
    const auto echoes = w.icmp.sent.size();
    w.loop.run(4000);
    EXPECT_EQ(w.main()("listConnexionsReseaux").listIndex(), 1);
    EXPECT_FALSE(w.timer("timerInitialisation").enabled());
    // A further minute shows that the tick was a single one: the timer stays quiet and nothing is
    // dialled, unlike the automatic start, which dials again after a failure.
    w.loop.run(60000);
    EXPECT_EQ(w.icmp.sent.size(), echoes) << "the box is not asked again";
    EXPECT_TRUE(w.ras.dials().empty());
}
