/*
 * Runs the program against a simulated computer and checks what happens around its configuration
 * dialog. A callback takes the dialog's place: it writes chosen keys into the settings and
 * returns, and the flow that opened it then rereads them and decides whether supervision starts
 * again. Each test launches the program, installs the callback through dialogWrites, clicks the
 * button or the first-launch prompt, then looks at controls, timers and recorded dials. The
 * callback must be installed before the click, because the dialog opens and closes within it.
 */
#include "supervisor/ConfigFlow.h"
#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;

namespace {
// Stands in for the dialog: the user's choices reach the settings file before it closes.
void dialogWrites(Supervised& w, std::vector<std::pair<std::string, std::string>> keys,
                  int* shown) {
    // The callback keeps its own copy of keys but only a reference to w and the caller's pointer,
    // so both the Supervised and the counter must still exist when the dialog opens.
    w.prog().showConfigModal = [&w, keys, shown] {
        ++*shown;
        for (auto& [section, kv] : std::vector<std::pair<std::string, std::string>>(keys)) {
            auto eq = kv.find('=');
            support::WriteINI(w.prog().core, section, kv.substr(0, eq), kv.substr(eq + 1));
        }
    };
}
}  // namespace

TEST(ConfigFlow, FirstLaunchPromptOpensTheDialogAndLoadsWhatItStored) {
    Supervised w;
    // The settings file has to go before launch, since its absence is what makes the prompt
    // appear.
    std::filesystem::remove(w.folder.file("VPN Tessavon.ini"));
    w.launch();
    ASSERT_TRUE(w.main()("txtPremierLancement").visible());
    int shown = 0;
    dialogWrites(w,
                 {{"Paramètres des applications", "Nombre d'applications=1"},
                  {"Paramètres des applications", "Application1=/opt/x/deluge"},
                  {"Paramètres du VPN", "Adresse IP=10.8.0.9"}},
                 &shown);
    w.main()("txtPremierLancement").click();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(w.main()("txtPremierLancement").visible());
    auto& slot = w.main()("chkApplicationSupporte", 0);
    EXPECT_EQ(slot.caption(), "deluge");
    EXPECT_TRUE(slot.visible());
    EXPECT_EQ(slot.value(), 1) << "every listed application starts ticked";
    EXPECT_EQ(w.caption("lblIpVpn"), w.L("0039") + " 10.8.0.9");
    EXPECT_EQ(w.main()("listConnexionsReseaux").listIndex(), 0);
    EXPECT_EQ(w.tray.sent.back().tip, "VPN Tessavon\r\n" + w.L("0040"));
    EXPECT_TRUE(w.ras.dials().empty()) << "nothing was running, nothing starts";
}

TEST(ConfigFlow, OpenedWhileConnectedStartsAgainAndTakesTheConnectionOver) {
    Supervised w;
    w.launch();
    w.clickStart();
    w.untilWatching();
    int shown = 0;
    dialogWrites(w, {}, &shown);
    w.main()("cmdConfigurer").click();
    EXPECT_EQ(shown, 1);
    // The single dial is the one clickStart made; a second would mean the new start ignored the
    // live connection.
    EXPECT_EQ(w.ras.dials().size(), 1u) << "taken over, not dialled again";
    EXPECT_TRUE(w.timer("timerPing").enabled());
    EXPECT_EQ(w.timer("timerPing").interval(), 100) << "connected: the first tick comes at once";
    EXPECT_EQ(w.caption("lblStatut"), w.L("0026"));
}

TEST(ConfigFlow, OpenedWhileStoppedStartsNothing) {
    Supervised w;
    w.launch();
    int shown = 0;
    dialogWrites(w, {}, &shown);
    w.main()("cmdConfigurer").click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(w.ras.dials().empty());
    EXPECT_TRUE(w.main()("cmdDemarrer").enabled());
}

TEST(ConfigFlow, OpenedDuringTheAutomaticStartsGatewayWaitStopsItForGood) {
    SupervisedOptions o;
    o.autoStart = true;
    Supervised w(o);
    // A silent gateway keeps the automatic start waiting on timerInitialisation, so the click
    // finds it still pending.
    w.icmp.hostSilent(testkit::kGateway);
    w.launch();
    ASSERT_TRUE(w.timer("timerInitialisation").enabled());
    int shown = 0;
    dialogWrites(w, {}, &shown);
    w.main()("cmdConfigurer").click();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(w.timer("timerInitialisation").enabled());
    const auto echoes = w.icmp.sent.size();
    // A whole simulated minute passes, so a timer armed again later would show up as extra echoes.
    w.loop.run(60000);
    EXPECT_EQ(w.icmp.sent.size(), echoes) << "no more gateway checks";
}

TEST(ConfigFlow, DuringADialTheButtonDoesNothing) {
    Supervised w;
    w.launch();
    int shown = 0;
    dialogWrites(w, {}, &shown);
    w.ras.dialTakes(5000);
    // Queued before clickStart because that call handles events while it dials: the click lands at
    // 1000 ms, inside the 5000 ms dial.
    w.loop.after(1000, [&] { w.main()("cmdConfigurer").click(); });
    w.clickStart();
    EXPECT_EQ(shown, 0);
}

TEST(ConfigFlow, AStoredCountAboveSixIsReportedUnderTheFlow) {
    Supervised w;
    w.launch();
    int shown = 0;
    dialogWrites(w, {{"Paramètres des applications", "Nombre d'applications=7"}}, &shown);
    // The answer to the error form is prepared first, because the form comes up modally during the
    // click.
    w.desktop.whenShownModal("frmMessageErreur", [](forms::Form& f) { f("cmdQuitter").click(); });
    w.main()("cmdConfigurer").click();
    EXPECT_NE(w.prog().core.report.sErreur.find("ConfigurerAppli"), std::string::npos)
        << w.prog().core.report.sErreur;
}

TEST(ConfigFlow, TheStoredListPositionIsRestoredAfterTheDialogWhenTheListHoldsIt) {
    // Three entries make 0 to 2 the valid positions. "5" is past the end and "deux" is no number,
    // so both fall back to 0.
    struct Row {
        const char* stored;  // what the dialog leaves in the settings
        int selected;
    } rows[] = {{"1", 1}, {"2", 2}, {"5", 0}, {"deux", 0}, {"", 0}};
    for (const auto& r : rows) {
        // The default entry is left out so that the list holds just the three names and the
        // positions match the rows.
        Supervised w({.withEntry = false});
        for (const char* e : {"alpha", "bravo", "charlie"}) w.ras.addEntry(e);
        // Position 2 is stored before launch, so a later 0 proves the selection was reset rather
        // than left untouched.
        support::WriteINI(w.prog().core, "Paramètres du VPN",
                          "N° connexion choisis ; listConnexionsReseaux.ListIndex", "2");
        w.launch();
        ASSERT_EQ(w.main()("listConnexionsReseaux").listIndex(), 2) << r.stored;
        int shown = 0;
        dialogWrites(
            w,
            {{"Paramètres du VPN",
              std::string("N° connexion choisis ; listConnexionsReseaux.ListIndex=") + r.stored}},
            &shown);
        w.main()("cmdConfigurer").click();
        ASSERT_EQ(shown, 1) << r.stored;
        EXPECT_EQ(w.main()("listConnexionsReseaux").listIndex(), r.selected) << r.stored;
        EXPECT_TRUE(w.prog().core.report.sErreur.empty()) << r.stored;
    }
}
