/*
 * Drives the configuration dialog as a user would, against simulated address tables, routes,
 * remote access, desktop and web, and checks the screen, the settings file and the routes
 * afterwards. Most tests start the program, write a settings file, then call open(), which shows
 * the dialog modally and runs the test's actions inside it. The actions must leave the dialog
 * closed, so tests that are about something else often clear bReseauxDisponibles first, which lets
 * cmdFermer close without its checks. The tests outside the fixture cover the shipped language
 * files and the open-file dialog, the latter without a running program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/sim/SimAddressTables.h"
#include "platform/sim/SimDesktopUser.h"
#include "platform/sim/SimHttp.h"
#include "platform/sim/SimRemoteAccess.h"
#include "platform/sim/SimRouteSwitch.h"
#include "supervisor/Settings.h"
#include "support/Cp1252.h"
#include "support/FormLifecycle.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "tests/harness/SimWorld.h"
#include "ui/CCommonDialog.h"
#include "ui/FrmConfig.h"
#include "ui/FrmConfigLayout.h"

using namespace vt;
using support::GetLangString;
using What = sim::RouteLaunch::What;

namespace {

// Section and key names are written in UTF-8 here, while the settings file is in Windows-1252.
// Tests that look at the raw file convert it with cp1252ToUtf8 before comparing.
constexpr const char* kApplis = "Paramètres des applications";

// The members are initialised in the order they are declared, and the initialisers of ras and core
// use w, so w has to stay first. The simulated devices are members as well, so a test can change
// the tables or read the routes while the program runs on them.
struct Config : ::testing::Test {
    testkit::SimWorld w;
    sim::SimAddressTables tables;
    sim::SimRouteSwitch routes;
    sim::SimRemoteAccess ras{w.loop};
    support::Core& core = w.prog().core;
    // Points at a dialog only while open() runs. It is set by the callback that showFrmConfigModal
    // calls with the dialog, and cleared once the modal call has returned.
    ui::FrmConfig* dlg = nullptr;

    // Wires the simulated devices in before start(), so the program meets them from its first
    // listing and a test can still add or remove an address before it starts. The basic world
    // holds one loopback, one local and one tunnel address.
    void SetUp() override {
        tables.addAddress("127.0.0.1", 1);
        tables.addAddress("192.168.1.10", 2);  // the computer's own network
        tables.addAddress("10.8.0.6", 20);     // the tunnel, created last
        // The two neighbours differ in the first byte of their hardware address, 00 against A4.
        // The plain gateway listing gives only the first one, the listing with "En cas de
        // problème" gives both, so one world serves both cases.
        tables.addNeighbour("192.168.1.1", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 2);
        tables.addNeighbour("192.168.1.77", {0xA4, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 2);
        ras.addEntry("Mon VPN");
        w.rewire(tables);
        w.rewire(routes);
        w.rewire(ras);
    }
    // Clears the boxes so that a message shown at start-up is not counted against the dialog. A
    // failed ASSERT here leaves this helper only; the calling test goes on to its next line.
    void start() {
        ASSERT_FALSE(w.start().has_value());
        w.desktop.boxes.clear();
    }
    // Settings written once the program runs, so that only the dialog acts on them.
    void settings(const std::string& text) { w.writeSettings(text); }

    // Opens the dialog modally; act runs as the user inside it, after the first activation.
    void open(std::function<void(ui::FrmConfig&, forms::Form&)> act,
              std::function<void(ui::FrmConfig&)> setup = nullptr) {
        // The handler is registered before the dialog is shown, because the modal call returns
        // only when the dialog has closed. It takes act by value but reads dlg through this when
        // it runs, after the callback below has filled it in.
        w.desktop.whenShownModal("frmConfig", [this, act](forms::Form& f) { act(*dlg, f); });
        ui::showFrmConfigModal(w.prog(), [&](ui::FrmConfig& d) {
            dlg = &d;
            if (setup) setup(d);
        });
        dlg = nullptr;
        // Catches a test whose actions ended with the dialog still up, for instance because
        // cmdFermer gave a warning and kept it open.
        EXPECT_TRUE(w.desktop.abandoned.empty()) << "the test left the dialog open";
    }
    std::string ini(const std::string& section, const std::string& key) {
        return support::ReadINI(core, section, key);
    }
    std::string lang(const char* key) { return GetLangString(core, key); }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> out;
        for (auto& b : w.desktop.boxes) out.push_back(b.text);
        return out;
    }
    // Stands for the title bar's close box. It takes another path than cmdFermer: it asks a
    // question first and does not check the addresses.
    static void closeBox(forms::Form& f) { f.onCloseRequest(forms::kCloseFromControlMenu); }
    // Setting the text and releasing a key are separate steps. Key 13 is Enter, the one that takes
    // the text into the list; another code leaves the text merely typed.
    static void typeInto(forms::Control& combo, const std::string& text, int key = 13) {
        combo.setText(text);
        combo.onKeyUp(key, 0);
    }
};

}  // namespace

// --- Closing ---------------------------------------------------------------------------------

TEST_F(Config, CloseBoxAsksOnceAndOkClosesWithoutCheckingTheAddresses) {
    // With the tunnel address gone before the start, cmdFermer would warn and stay open. A close
    // that goes through therefore shows that the close box skips the checks.
    tables.removeAddress("10.8.0.6");  // no VPN address to choose
    start();
    ASSERT_TRUE(w.prog().state.bReseauxDisponibles);
    bool open = false;
    // The local bool named open hides the method, hence the explicit this.
    this->open([&](ui::FrmConfig&, forms::Form& f) {
        w.desktop.boxes.clear();
        // The answer is queued before the close request, since the question is answered while
        // closeBox is still running.
        w.desktop.answerNextMessageBox(platform::kIdOk);
        closeBox(f);
        open = f.loaded();
    });
    EXPECT_FALSE(open);
    ASSERT_EQ(w.desktop.boxes.size(), 1u);
    EXPECT_EQ(w.desktop.boxes[0].text, lang("0060"));
    EXPECT_EQ(w.desktop.boxes[0].style, platform::kQuestion | platform::kOkCancel);
    EXPECT_EQ(w.desktop.boxes[0].caption, "VPN Tessavon");
    EXPECT_EQ(ini("Paramètres du VPN", "Adresse IP"), "");
    EXPECT_EQ(ini("Divers", "Log de déconnexions"), "0") << "every setting written";
    EXPECT_FALSE(core.bFormModal);
}

TEST_F(Config, CloseBoxCancelKeepsTheDialogButHasWrittenTheSettings) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        // Changes one setting from its default so that the "1" read back after the Cancel can only
        // come from the write made by that refused close.
        f("CheckLog").click();
        w.desktop.answerNextMessageBox(platform::kIdCancel);
        closeBox(f);
        EXPECT_TRUE(f.loaded());
        EXPECT_EQ(ini("Divers", "Log de déconnexions"), "1");
        EXPECT_EQ(w.desktop.focuses.back(), "frmConfig");
        EXPECT_TRUE(core.bFormModal) << "the tray keeps ignoring the mouse while it is open";
        // The second close request needs its own queued answer; OK lets the dialog go and ends the
        // modal call.
        w.desktop.answerNextMessageBox(platform::kIdOk);
        closeBox(f);
    });
    EXPECT_FALSE(core.bFormModal);
}

TEST_F(Config, FermerChecksTheAddressesAndTheApplicationsWhileThePhoneBookHasEntries) {
    // Each row breaks one condition, and "nothing right" breaks all three. That row expects three
    // messages in a fixed order, address, gateway, applications, so the checks must not stop at
    // the first failure. The last row has two applications' worth of reason to warn and more, yet
    // stays silent because the phone book counts as empty.
    struct Case {
        const char* name;
        bool phoneBook;
        bool vpnAddress;
        bool gatewayChosen;
        int announced;  // entry of the count list; no application is listed
        std::vector<const char*> warnings;
    } cases[] = {
        {"all chosen", true, true, true, 0, {}},
        {"no VPN address", true, false, true, 0, {"0061"}},
        {"no gateway chosen", true, true, false, 0, {"0062"}},
        {"applications announced, none listed", true, true, true, 2, {"0063"}},
        {"nothing right", true, false, false, 3, {"0061", "0062", "0063"}},
        {"empty phone book: no check", false, false, false, 3, {}},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings("");  // no saved address to fall back on
        if (c.vpnAddress)
            tables.addAddress("10.8.0.6", 20);
        else
            tables.removeAddress("10.8.0.6");
        w.prog().state.bReseauxDisponibles = c.phoneBook;
        bool stayed = false;
        open([&](ui::FrmConfig&, forms::Form& f) {
            if (!c.gatewayChosen) f("ComboPasserelleIP").setListIndex(-1).setText("");
            // Announces a number of applications without listing one. With 2 announced and an
            // empty list the close warns with 0063; with 0 the two agree and nothing is said.
            f("ComboNombreApplications").setListIndex(c.announced);
            w.desktop.boxes.clear();
            f("cmdFermer").click();
            stayed = f.loaded();
            std::vector<std::string> expected;
            for (auto* k : c.warnings) expected.push_back(lang(k));
            EXPECT_EQ(boxTexts(), expected);
            for (auto& b : w.desktop.boxes) EXPECT_EQ(b.style, platform::kExclamation);
            // Written all the same, the address as the list shows it.
            EXPECT_EQ(ini("Paramètres du VPN", "Adresse IP"), c.vpnAddress ? "10.8.0.6" : "");
            // A dialog kept open by a warning must still be closed before act returns. Clearing
            // the flag turns the checks off, so the second click goes through whatever the row
            // left wrong.
            if (stayed) {
                w.prog().state.bReseauxDisponibles = false;
                f("cmdFermer").click();
            }
        });
        // Staying open and warning go together: the dialog remains exactly in the rows that expect
        // at least one message.
        EXPECT_EQ(stayed, !c.warnings.empty());
    }
}

// While bRasdialEnCours is set, the click leaves the dialog loaded. The same click after the flag
// is cleared closes it, so the flag alone makes the difference.
TEST_F(Config, FermerDoesNothingWhileADialRuns) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        w.prog().state.bRasdialEnCours = true;
        f("cmdFermer").click();
        EXPECT_TRUE(f.loaded());
        w.prog().state.bRasdialEnCours = false;
        f("cmdFermer").click();
        EXPECT_FALSE(f.loaded());
    });
}

TEST_F(Config, EveryCloseWritesTheSettingsInTheirOrderThenTheLanguage) {
    start();
    // The order of the text below proves the order of the writes only if the file starts out
    // missing. In an existing file, keys already present would keep their old places.
    ASSERT_FALSE(std::filesystem::exists(w.folder.file("VPN Tessavon.ini")));
    w.folder.write("LangSetting.ini", "");
    core.lang.sCurrentLanguage = "Français";
    open([&](ui::FrmConfig&, forms::Form& f) { f("cmdFermer").click(); });
    // A file the dialog creates shows the order of the writes: new sections and keys are
    // appended in the order they come.
    EXPECT_EQ(support::cp1252ToUtf8(w.folder.read("VPN Tessavon.ini")),
              "[Paramètres des applications]\r\n"
              "Nombre d'applications=0\r\n"
              "[Paramètres du VPN]\r\n"
              "Adresse IP=10.8.0.6\r\n"
              "En cas de problème=0\r\n"
              "[Sécurisation du tunnel VPN]\r\n"
              "Adresse IP de la passerelle=192.168.1.1\r\n"
              "Activer=0\r\n"
              "Bloquer internet pendant la reconnexion=0\r\n"
              "Toujours bloquer=0\r\n"
              "[Autodémarrage]\r\n"
              "Windows=0\r\n"
              "Démarrer=0\r\n"
              "Applications gérées=0\r\n"
              "Réduire=0\r\n"
              "[Divers]\r\n"
              "Bouton croix pour réduire=0\r\n"
              "Fermer applications gérées en quittant=0\r\n"
              "Lancer le widget au démarrage=0\r\n"
              "Log de déconnexions=0\r\n");
    EXPECT_EQ(support::cp1252ToUtf8(w.folder.read("LangSetting.ini")),
              "[Language]\r\nCurrentLanguage=Français\r\n");
}

TEST_F(Config, LoadReadsTheSettingsAndActivationShowsThem) {
    start();
    settings(
        "[Paramètres du VPN]\r\nAdresse IP=10.8.0.99\r\nEn cas de problème=0\r\n"
        "[Sécurisation du tunnel VPN]\r\nAdresse IP de la passerelle=192.168.1.254\r\n"
        "Activer=1\r\n"
        "[Autodémarrage]\r\nWindows=1\r\nDémarrer=1\r\nApplications gérées=0\r\nRéduire=0\r\n"
        "[Divers]\r\nBouton croix pour réduire=1\r\nFermer applications gérées en quittant=0\r\n"
        "Lancer le widget au démarrage=1\r\nLog de déconnexions=oui\r\n");
    // The three flags are given values the file contradicts or cannot supply. bAutoAppli is true
    // while the file says 0, so a box shown ticked must have come from memory; "oui" leaves bLog
    // true, so CheckLog ends at 1.
    core.settings.bLog = true;        // a word that does not read keeps the flag
    core.settings.bAutoAppli = true;  // these two come from the last full load, not the file
    core.settings.bAutoReduire = false;
    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_TRUE(core.state.bConfigChargee);
        EXPECT_TRUE(core.bFormModal);
        EXPECT_EQ(f.rect().width, ui::kFrmConfigWidth);
        EXPECT_EQ(core.settings.sPasserelleIP, "192.168.1.254");
        // Saved addresses the discovery does not know are added and chosen.
        EXPECT_EQ(f("ComboPasserelleIP").items(),
                  (std::vector<std::string>{"192.168.1.1", "127.0.0.1", "192.168.1.254"}));
        EXPECT_EQ(f("ComboPasserelleIP").text(), "192.168.1.254");
        EXPECT_EQ(f("ComboVpnIP").items(), (std::vector<std::string>{"10.8.0.6", "10.8.0.99"}));
        EXPECT_EQ(f("ComboVpnIP").text(), "10.8.0.99");
        std::map<std::string, int> expected = {
            {"CheckAutoWin(0)", 1},      {"CheckAutoWin(1)", 1}, {"CheckSecuTunnel", 1},
            {"CheckAdressIPproblem", 0}, {"CheckIconQuit", 1},   {"CheckCloseAppliOnQuit", 0},
            {"CheckWidget", 1},          {"CheckLog", 1},        {"CheckAutoAppli", 1},
            {"CheckAutoReduire", 0},
        };
        // findKey takes the full name with its index, such as "CheckAutoWin(1)", which lets one
        // map cover plain controls and members of a control array.
        for (auto& [key, value] : expected) EXPECT_EQ(f.findKey(key)->value(), value) << key;
        EXPECT_TRUE(f("CheckAutoAppli").enabled());
        EXPECT_TRUE(w.desktop.boxes.empty()) << "saved addresses make the listing silent";
        f("cmdFermer").click();
    });
}

TEST_F(Config, WithoutSavedAddressesAMissingVpnAddressIsAnnounced) {
    // Removed before the start and with no settings file to supply an address, so the listing
    // finds no candidate and says so with 0056. A saved address would have kept it silent.
    tables.removeAddress("10.8.0.6");
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        ASSERT_EQ(boxTexts(), std::vector<std::string>{lang("0056")});
        EXPECT_EQ(w.desktop.boxes[0].style, platform::kExclamation);
        EXPECT_TRUE(f("ComboVpnIP").items().empty());
        // The VPN list is still empty, so cmdFermer would warn with 0061 and stay open if the
        // checks were on.
        w.prog().state.bReseauxDisponibles = false;
        f("cmdFermer").click();
    });
}

// --- The addresses ---------------------------------------------------------------------------

TEST_F(Config, TheGatewayListAlwaysEndsWithTheLoopbackAddress) {
    // The rows share one world and run in order, and nothing undoes a row's change: the neighbours
    // cleared in the third row are still gone in the fourth. A new row that needs neighbours
    // belongs before those two.
    struct Case {
        const char* name;
        std::function<void()> world;
        bool problem;
        std::vector<std::string> gateways;
    } cases[] = {
        {"boxes whose address starts with 00", [] {}, false, {"192.168.1.1", "127.0.0.1"}},
        {"every neighbour with En cas de problème",
         [] {},
         true,
         {"192.168.1.1", "192.168.1.77", "127.0.0.1"}},
        {"no neighbour", [this] { tables.neighbourRows.clear(); }, true, {"127.0.0.1"}},
        {"tables unreadable", [this] { tables.unreadable(true); }, false, {"127.0.0.1"}},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.world();
        open([&](ui::FrmConfig& d, forms::Form& f) {
            // The flag is set in the settings and the listing called directly, so the result
            // depends on the flag alone and not on a click of the box, which would run a listing
            // of its own.
            core.settings.bAdressIPproblem = c.problem;
            d.CreationListeIP(true);
            EXPECT_EQ(f("ComboPasserelleIP").items(), c.gateways);
            EXPECT_EQ(f("ComboPasserelleIP").listIndex(), 0);
            w.prog().state.bReseauxDisponibles = false;
            f("cmdFermer").click();
        });
    }
}

TEST_F(Config, ListerIpAndEnCasDeProblemeListTheVpnCandidatesAgain) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_EQ(f("ComboVpnIP").items(), std::vector<std::string>{"10.8.0.6"});
        f("CheckAdressIPproblem").click();
        EXPECT_TRUE(core.settings.bAdressIPproblem) << "follows the box at once";
        EXPECT_EQ(f("ComboVpnIP").items(), (std::vector<std::string>{"192.168.1.10", "10.8.0.6"}));
        EXPECT_EQ(f("ComboVpnIP").text(), "10.8.0.6") << "the adapter created last";
        tables.addAddress("10.9.0.2", 30);
        f("cmdListerIP").click();
        EXPECT_EQ(f("ComboVpnIP").text(), "10.9.0.2");
        f("CheckAdressIPproblem").click();
        EXPECT_FALSE(core.settings.bAdressIPproblem);
        EXPECT_EQ(f("ComboVpnIP").items().size(), 3u) << "unticking lists nothing again";
        f("cmdFermer").click();
    });
    EXPECT_EQ(ini("Paramètres du VPN", "En cas de problème"), "0");
}

TEST_F(Config, SavedAddressesSurviveTheListingThatEnCasDeProblemeRunsAtActivation) {
    start();
    settings(
        "[Paramètres du VPN]\r\nAdresse IP=10.8.0.6\r\nEn cas de problème=1\r\n"
        "[Sécurisation du tunnel VPN]\r\nAdresse IP de la passerelle=192.168.1.77\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_EQ(f("CheckAdressIPproblem").value(), 1);
        EXPECT_EQ(f("ComboPasserelleIP").text(), "192.168.1.77");
        EXPECT_EQ(f("ComboVpnIP").text(), "10.8.0.6");
        f("cmdFermer").click();
    });
    EXPECT_EQ(ini("Sécurisation du tunnel VPN", "Adresse IP de la passerelle"), "192.168.1.77");
}

TEST_F(Config, ATypedAddressIsTakenOnEnterWhenItHasADotAndSevenToFifteenCharacters) {
    struct Case {
        std::string text;
        int key;
        bool taken;
    } cases[] = {
        {"1.2.3.4", 13, true},           {"255.255.255.255", 13, true}, {"1234567", 13, false},
        {"255.255.255.2555", 13, false}, {"1.2.3.", 13, false},         {"1.2.3.4", 65, false},
        {"box.lan", 13, true},  // the length and the dot are the whole rule
    };
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        for (const char* list : {"ComboVpnIP", "ComboPasserelleIP"}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(list) + " " + c.text + " key " + std::to_string(c.key));
                auto& combo = f(list);
                // A copy rather than a reference, since typeInto may add to the list and the check
                // compares with what it held before.
                const auto before = combo.items();
                w.desktop.focuses.clear();
                typeInto(combo, c.text, c.key);
                if (c.taken) {
                    ASSERT_EQ(combo.items().size(), before.size() + 1);
                    EXPECT_EQ(combo.items().back(), c.text);
                    // The new entry goes to the end and becomes the choice, so its index equals
                    // the old size. The texts that are taken differ from each other and from the
                    // listed ones, so each adds exactly one entry.
                    EXPECT_EQ(combo.listIndex(), static_cast<int>(before.size()));
                    EXPECT_EQ(w.desktop.focuses, std::vector<std::string>{"frmConfig.cmdListerIP"});
                } else {
                    EXPECT_EQ(combo.items(), before);
                    EXPECT_TRUE(w.desktop.focuses.empty());
                }
                EXPECT_TRUE(w.desktop.boxes.empty()) << "ignored without a message";
            }
        }
        f("cmdFermer").click();
    });
}

TEST_F(Config, TextTypedWithoutEnterIsCheckedAtTheCloseLikeAChosenEntry) {
    enum List { Vpn, Gateway };
    struct Case {
        List list;
        std::string text;
        bool closeBox;
        std::vector<const char*> warnings;
        std::string stored;  // what the settings file holds after the first attempt
    } cases[] = {
        {Vpn, "1.2.3.4", false, {}, "1.2.3.4"},
        {Vpn, "not an address", false, {"0061"}, "10.8.0.6"},
        {Vpn, "", false, {"0061"}, "10.8.0.6"},
        {Gateway, "box.lan", false, {}, "box.lan"},
        {Gateway, "1.2.3.", false, {"0062"}, "192.168.1.1"},
        {Gateway, "127.0.0.1", false, {}, "127.0.0.1"},  // an entry of the list, typed
        // The close box checks nothing, and still never stores a text that is no address.
        {Vpn, "not an address", true, {}, "10.8.0.6"},
    };
    start();
    for (const auto& c : cases) {
        const char* list = c.list == Vpn ? "ComboVpnIP" : "ComboPasserelleIP";
        const char* section = c.list == Vpn ? "Paramètres du VPN" : "Sécurisation du tunnel VPN";
        const char* key = c.list == Vpn ? "Adresse IP" : "Adresse IP de la passerelle";
        SCOPED_TRACE(std::string(list) + " \"" + c.text + "\"");
        settings("");
        bool stayed = false;
        open([&](ui::FrmConfig&, forms::Form& f) {
            auto& combo = f(list);
            const auto before = combo.items();
            combo.setText(c.text);  // typed, no Enter
            w.desktop.boxes.clear();
            if (c.closeBox) {
                w.desktop.answerNextMessageBox(platform::kIdOk);
                closeBox(f);
                // Drops the question so that only warnings remain to be compared. It is the first
                // box because the list was cleared just before the close.
                w.desktop.boxes.erase(w.desktop.boxes.begin());  // the close box's question
            } else {
                f("cmdFermer").click();
            }
            stayed = f.loaded();
            std::vector<std::string> expected;
            for (auto* k : c.warnings) expected.push_back(lang(k));
            EXPECT_EQ(boxTexts(), expected);
            EXPECT_EQ(ini(section, key), c.stored);
            if (c.warnings.empty() && !c.closeBox) {
                ASSERT_GE(combo.listIndex(), 0);
                EXPECT_EQ(combo.items()[combo.listIndex()], c.text) << "taken as the choice";
                EXPECT_EQ(std::count(combo.items().begin(), combo.items().end(), c.text), 1);
            }
            if (stayed) {
                // Puts a valid entry back in both the selection and the text. The checks are still
                // on in this test, so the second click closes only because nothing is wrong any
                // more.
                combo.setListIndex(0).setText(combo.items()[0]);
                f("cmdFermer").click();
            }
        });
        EXPECT_EQ(stayed, !c.warnings.empty());
    }
}

TEST_F(Config, IpConfigButtonOpensTheAddressWindow) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        f("cmdIpConfig").click();
        f("cmdFermer").click();
    });
    EXPECT_EQ(routes.launches, (std::vector<sim::RouteLaunch>{{What::ShowIpConfig, "", 0}}));
}

// --- The options -----------------------------------------------------------------------------

TEST_F(Config, DemarrerAuLancementDecidesTheTwoBoxesBelowIt) {
    start();
    // Set after the start because these two flags are shown from memory. If they were off already,
    // the zeros expected after the unticking would prove nothing.
    core.settings.bAutoAppli = true;
    core.settings.bAutoReduire = true;
    settings("[Autodémarrage]\r\nDémarrer=1\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        auto& appli = f("CheckAutoAppli");
        auto& reduire = f("CheckAutoReduire");
        EXPECT_EQ(appli.value(), 1);
        EXPECT_EQ(reduire.value(), 1);
        f("CheckAutoWin", 1).click();  // unticked
        EXPECT_EQ(appli.value(), 0);
        EXPECT_EQ(reduire.value(), 0);
        EXPECT_FALSE(appli.enabled());
        EXPECT_FALSE(reduire.enabled());
        // Box 0 starts the program with the session, box 1 is "Démarrer". Clicking box 0 runs the
        // shared rule again, which looks at box 1 only, so the two dependent boxes stay disabled.
        f("CheckAutoWin", 0).click();  // the other box runs the same rule
        EXPECT_FALSE(appli.enabled());
        f("CheckAutoWin", 1).click();  // ticked again
        EXPECT_TRUE(appli.enabled());
        EXPECT_TRUE(reduire.enabled());
        EXPECT_EQ(appli.value(), 0) << "enabled, not ticked";
        EXPECT_EQ(reduire.value(), 0);
        f("cmdFermer").click();
    });
    EXPECT_EQ(ini("Autodémarrage", "Applications gérées"), "0");
}

// The same choice is closed twice, with only the owner of the program's folder changed in between.
// The first close creates the start-up entry; the second must remove it and explain why, rather
// than merely not make a new one.
TEST_F(Config, StartWithTheSessionNeverPointsIntoAFolderOthersMayChange) {
    start();
    settings("[Autodémarrage]\r\nWindows=1\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) { f("cmdFermer").click(); });
    ASSERT_EQ(w.desktopUser.entries().size(), 1u) << "from a folder of the user's";
    EXPECT_TRUE(w.desktop.boxes.empty()) << boxTexts().front();

    // As when the program runs from /tmp: whoever puts a file there after a reboot would run
    // at the next log-on.
    w.system->owners[core.programFolder] = platform::Owner::Shared;
    open([&](ui::FrmConfig&, forms::Form& f) { f("cmdFermer").click(); });
    EXPECT_TRUE(w.desktopUser.entries().empty()) << "the entry of the earlier close goes too";
    ASSERT_EQ(boxTexts(), std::vector<std::string>{lang("0092") + core.programFolder});
    // If 0092 had no text, the comparison above would still hold, with the folder name alone as
    // the message. This line makes sure that there is an explanation in it.
    EXPECT_FALSE(lang("0092").empty());
    // The setting and the entry are kept apart: the user's choice stays in the file although no
    // entry exists for it.
    EXPECT_EQ(ini("Autodémarrage", "Windows"), "1") << "the choice itself is kept";
}

TEST_F(Config, WithoutTheAutomaticStartTheTwoBoxesAreDisabledAtActivation) {
    start();
    // Turned on so that the box has a reason to look active. It must still come up disabled, since
    // no saved "Démarrer" turns the automatic start on.
    core.settings.bAutoAppli = true;
    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_FALSE(f("CheckAutoAppli").enabled());
        EXPECT_FALSE(f("CheckAutoReduire").enabled());
        f("cmdFermer").click();
    });
}

TEST_F(Config, BlockingDuringTheReconnectionIsOfferedOnlyInExclusiveModeAndSaved) {
    start();
    const char* key = "Bloquer internet pendant la reconnexion";
    settings(
        "[Sécurisation du tunnel VPN]\r\nActiver=1\r\nAdresse IP de la passerelle=192.168.1.1"
        "\r\nBloquer internet pendant la reconnexion=1\r\n");
    // Goes through the dependency both ways: unticking CheckSecuTunnel disables the blocking box,
    // ticking it again enables it. Only then is the blocking box unticked, so the "0" read after
    // the close comes from that click.
    open([&](ui::FrmConfig&, forms::Form& f) {
        auto& block = f("CheckBloquerReconnexion");
        EXPECT_EQ(block.value(), 1);
        EXPECT_TRUE(block.enabled());
        f("CheckSecuTunnel").click();
        EXPECT_FALSE(block.enabled());
        f("CheckSecuTunnel").click();
        EXPECT_TRUE(block.enabled());
        block.click();
        f("cmdFermer").click();
    });
    EXPECT_EQ(ini("Sécurisation du tunnel VPN", key), "0");
    // Starts from the option already off, to show that the disabled state is also set when the
    // dialog opens and not only when CheckSecuTunnel is clicked.
    settings(
        "[Sécurisation du tunnel VPN]\r\nActiver=0\r\n"
        "Bloquer internet pendant la reconnexion=0\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_EQ(f("CheckBloquerReconnexion").value(), 0);
        EXPECT_FALSE(f("CheckBloquerReconnexion").enabled());
        f("cmdFermer").click();
    });
}

TEST_F(Config, UntickingVpnExclusifOrTheBlockingDuringABlockedReconnectionOpensTheBoxAgain) {
    start();
    // Either box alone must be enough to lift the block. The close clears the blocked state, so
    // the settings, the routes and the two state values are all rebuilt at the start of each
    // round.
    for (const char* box : {"CheckSecuTunnel", "CheckBloquerReconnexion"}) {
        SCOPED_TRACE(box);
        settings(
            "[Sécurisation du tunnel VPN]\r\nActiver=1\r\nAdresse IP de la passerelle=192.168.1.1"
            "\r\nBloquer internet pendant la reconnexion=1\r\n");
        // What a drop left: only the servers reachable, the redial based on the box's device.
        ASSERT_TRUE(routes.keepServersOnly("192.168.1.1", {"203.0.113.7"}));
        ASSERT_TRUE(routes.blockPresent);
        w.prog().state.bRouteSupprimee = true;
        w.prog().state.sInterfaceBox = "eth0";
        open([&](ui::FrmConfig&, forms::Form& f) {
            // Each box was loaded as ticked, so this one click unticks it. The restoration is
            // checked after the dialog has closed.
            f(box).click();
            f("cmdFermer").click();
        });
        EXPECT_EQ(routes.launches.back().what, What::AddDefault);
        EXPECT_TRUE(routes.defaultRoutePresent);
        EXPECT_TRUE(routes.serversRouted.empty());
        EXPECT_FALSE(routes.blockPresent);
        EXPECT_FALSE(w.prog().state.bRouteSupprimee);
        EXPECT_EQ(w.prog().state.sInterfaceBox, "") << "the next dial is an ordinary one";
    }
}

// The route comes back only when three things hold together: it was deleted, the box is now
// unticked, and the gateway is a real one. Each of the other rows takes away one of them and
// expects no launch at all.
TEST_F(Config, UntickingVpnExclusifWhileTheRouteIsDeletedPutsItBackAtTheClose) {
    struct Case {
        const char* name;
        const char* gateway;
        bool deleted;
        bool untick;
        bool putBack;
    } cases[] = {
        {"unticked while deleted", "192.168.1.1", true, true, true},
        {"still ticked", "192.168.1.1", true, false, false},
        {"route not deleted", "192.168.1.1", false, true, false},
        {"no gateway", "127.0.0.1", true, true, false},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(std::string("[Sécurisation du tunnel VPN]\r\nActiver=1\r\n") +
                 "Adresse IP de la passerelle=" + c.gateway + "\r\n");
        // The routes object lives as long as the test, so launches recorded by an earlier row
        // would be counted in this one.
        routes.launches.clear();
        w.prog().state.bRouteSupprimee = c.deleted;
        open([&](ui::FrmConfig&, forms::Form& f) {
            EXPECT_EQ(f("CheckSecuTunnel").value(), 1);
            if (c.untick) f("CheckSecuTunnel").click();
            EXPECT_TRUE(routes.launches.empty()) << "nothing before the close";
            f("cmdFermer").click();
        });
        if (c.putBack) {
            // The parentheses call the vector's count constructor, so two equal launches are
            // expected: the default route is asked for twice, with the same arguments.
            EXPECT_EQ(routes.launches,
                      (std::vector<sim::RouteLaunch>(2, {What::AddDefault, "192.168.1.1", 2})));
            EXPECT_FALSE(w.prog().state.bRouteSupprimee);
        } else {
            EXPECT_TRUE(routes.launches.empty());
        }
    }
}

TEST_F(Config, TheStartUpEntryFollowsLancerAvecWindowsAtEveryClose) {
    testkit::TempFolder home;
    sim::SimDesktopUser user(home.str());
    // Must come before start(), so that the program uses this desktop user, whose write and
    // removal counters the test reads, from the beginning.
    w.rewire(user);
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        f("CheckAutoWin", 0).click();
        w.desktop.answerNextMessageBox(platform::kIdCancel);
        closeBox(f);  // refused, yet the entry is made
        ASSERT_EQ(user.entries().size(), 1u);
        f("cmdFermer").click();
    });
    // The refused close and the accepted one each write the entry, giving 2 writes for a single
    // file. The count would be 1 if the entry were made only when the dialog really goes away.
    EXPECT_EQ(user.writes, 2) << "once per close attempt";
    auto entries = user.entries();
    ASSERT_EQ(entries.count("VPN Tessavon.desktop"), 1u);
    EXPECT_NE(entries["VPN Tessavon.desktop"].find(w.folder.file("DurEravoduv")),
              std::string::npos);
    EXPECT_EQ(ini("Autodémarrage", "Windows"), "1");

    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_EQ(f("CheckAutoWin", 0).value(), 1);
        f("CheckAutoWin", 0).click();
        f("cmdFermer").click();
    });
    // Unticking must take the file away, not just skip writing it. The single removal belongs to
    // this second dialog.
    EXPECT_TRUE(user.entries().empty());
    EXPECT_EQ(user.removals, 1);
}

TEST_F(Config, TheHelpLinkOpensTheConfiguredPage) {
    start();
    // Site holds just the base of the address. The dialog adds the page's path to it, and the
    // tooltip carries the full address that a click then opens.
    settings("[Adresses]\r\nSite=https://aide.example.net\r\n");
    open([&](ui::FrmConfig& d, forms::Form& f) {
        auto& link = f("LabelTutoURL");
        EXPECT_EQ(link.toolTip(), "https://aide.example.net/p/aide.html");
        link.onMouseMove({});
        EXPECT_TRUE(d.linkUnderlined());
        EXPECT_EQ(w.desktop.handCursors, 1);
        // No event tells the link that the pointer has left it. Moving over the surrounding frame
        // is what takes the underline off again.
        f("Frame2").onMouseMove({});
        EXPECT_FALSE(d.linkUnderlined());
        link.click();
        EXPECT_EQ(w.desktop.opened,
                  std::vector<std::string>{"https://aide.example.net/p/aide.html"});
        f("cmdFermer").click();
    });
}

TEST_F(Config, TheHelpLinkOfALanguageFileOpensOnlyAWebPage) {
    start();
    // A click opens the address held in the tooltip, and a language file can set that text. A file
    // address, a bare path and a script address must each open nothing, as only web pages are
    // accepted.
    for (const char* link : {"file:///etc/passwd", "/tmp/theirs.desktop", "javascript:x"}) {
        SCOPED_TRACE(link);
        open([&](ui::FrmConfig&, forms::Form& f) {
            f("LabelTutoURL").setToolTip(link);  // as a language file's ToolTipText sets it
            f("LabelTutoURL").click();
            f("cmdFermer").click();
        });
        EXPECT_TRUE(w.desktop.opened.empty());
    }
}

TEST_F(Config, AfterTheUpdateWindowEachListHoldsEachEntryOnce) {
    sim::SimHttp http{w.loop};
    w.rewire(http);
    // The served file is in Windows-1252, so the accented letter is given as the byte E8. The
    // escape ends by itself before the "r", which is not a hexadecimal digit; a letter from a to f
    // there would be read as part of it.
    http.serve(
        "http://downloads.tessavon.example.org/project/dureravoduv/Windows/Version/version.ini",
        sim::SimResponse::ok("[Derni\xE8re version]\r\nv=1.4.14\r\n"));
    start();
    settings(
        "[Paramètres du VPN]\r\nAdresse IP=10.8.0.6\r\n"
        "[Sécurisation du tunnel VPN]\r\nAdresse IP de la passerelle=192.168.1.1\r\n"
        "[Paramètres des applications]\r\nNombre d'applications=1\r\nApplication1=/opt/a/app\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        // Closing the update window activates this dialog a second time, and that activation loads
        // the file again. The unsaved tick therefore returns to 0, which also shows that the
        // second activation really took place.
        f("CheckLog").click();  // an unsaved choice, replaced by the next activation
        f("cmdUpdate").click();
        EXPECT_NE(std::find(w.desktop.shownForms.begin(), w.desktop.shownForms.end(),
                            "frmCheckUpdate (modal)"),
                  w.desktop.shownForms.end());
        EXPECT_EQ(f("ComboPasserelleIP").items(),
                  (std::vector<std::string>{"192.168.1.1", "127.0.0.1"}));
        EXPECT_EQ(f("ComboVpnIP").items(), std::vector<std::string>{"10.8.0.6"});
        // The second activation fills the lists again, so each has to be emptied first. The counts
        // 0 to 6 make 7 entries; without the emptying there would be 14.
        EXPECT_EQ(f("ComboNombreApplications").items().size(), 7u);
        EXPECT_EQ(f("ComboNombreApplications").text(), "1");
        EXPECT_EQ(f("ListAppli").items(), std::vector<std::string>{"/opt/a/app"});
        EXPECT_EQ(f("ComboLang").items(), core.lang.colLangues);
        EXPECT_EQ(f("CheckLog").value(), 0);
        f("cmdFermer").click();
    });
}

// --- Language ---------------------------------------------------------------------------------

namespace {
// The [frmConfig] section of a shipped language source: key -> value without its quotes.
std::map<std::string, std::string> frmConfigKeys(const std::string& language) {
    // The language name contains non-ASCII letters in UTF-8, so the path goes through u8path to be
    // understood on each platform. A file that cannot be opened gives an empty map and no error,
    // so a caller that only loops over the result would check nothing.
    std::ifstream in(
        std::filesystem::u8path(testkit::sourceLangDir() + "/src/" + language + ".lng.utf8"));
    std::map<std::string, std::string> out;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // A header switches reading on or off, and it must match to the last character. A file
            // with CRLF line ends would leave a "\r" on the line and yield an empty map.
            inside = line == "[frmConfig]";
            continue;
        }
        auto eq = line.find('=');
        if (!inside || eq == std::string::npos) continue;
        // Only the first "=" separates, so a value may contain more of them. One pair of outer
        // quotes is removed; the length test keeps a value that is a single quote mark from being
        // cut.
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        out[line.substr(0, eq)] = v;
    }
    return out;
}

// The text a key of the window's section stands for, as the model holds it now.
std::string textOf(const forms::Form& f, const std::string& key) {
    // Splits at the last dot: "CheckAutoWin(0).Caption" gives the control "CheckAutoWin(0)" and
    // the property "Caption". A key without a dot ends up whole in both parts, because npos + 1 is
    // 0.
    auto dot = key.rfind('.');
    const std::string owner = key.substr(0, dot), prop = key.substr(dot + 1);
    if (owner == f.name()) return prop == "Caption" ? f.caption() : f.tag();
    const forms::Control* c = f.findKey(owner);
    // Returns a marker instead of an empty text, so a key for a control that does not exist fails
    // the comparison with its name in the message.
    if (!c) return "<no control " + owner + ">";
    if (prop == "Caption") return c->caption();
    if (prop == "ToolTipText") return c->toolTip();
    return c->tag();
}
}  // namespace

TEST(ConfigLayout, TheFrenchFileHoldsTheBuiltInTextsOfControlsThatExist) {
    auto keys = frmConfigKeys("Français");
    // Guards the loops below, which would pass without comparing anything if the file were missing
    // or its section not found.
    ASSERT_GT(keys.size(), 40u);
    auto f = forms::makeFrmConfig();
    for (auto& [key, value] : keys) EXPECT_EQ(textOf(*f, key), value) << key;
    auto english = frmConfigKeys("English");
    for (auto& [key, value] : keys) EXPECT_TRUE(english.count(key)) << key << " not in English";
    // Every French key was just found in the English file, so equal sizes mean that the two sets
    // of keys are the same and English has none left over.
    EXPECT_EQ(english.size(), keys.size());
}

TEST(ConfigLanguage, TheDialogShowsTheLanguageOfTheFileChosen) {
    for (const char* language : {"Français", "English"}) {
        SCOPED_TRACE(language);
        // Each language gets a world of its own, because the choice has to be in LangSetting.ini
        // before the program starts. The text is converted to Windows-1252 for the "ç" in
        // "Français".
        testkit::SimWorld world;
        world.folder.write("LangSetting.ini",
                           support::utf8ToCp1252(std::string("[Language]\r\nCurrentLanguage=") +
                                                 language + "\r\n"));
        ASSERT_FALSE(world.start().has_value());
        world.desktop.whenShownModal("frmConfig", [&](forms::Form& f) {
            for (auto& [key, value] : frmConfigKeys(language))
                EXPECT_EQ(textOf(f, key), value) << key;
            // This caption is set while the program runs, from the text for a count of zero, so it
            // is compared with the language table and not with the window's own section.
            EXPECT_EQ(f("cmdAjouterAppli").caption(), GetLangString(world.prog().core, "0057"));
            EXPECT_EQ(f("LabelTutoURL").toolTip(), "https://tessavon.example.org/p/aide.html");
            world.prog().state.bReseauxDisponibles = false;
            f("cmdFermer").click();
        });
        ui::showFrmConfigModal(world.prog());
        EXPECT_TRUE(world.desktop.abandoned.empty());
    }
}

TEST_F(Config, LoadGivesTheTitleWithTheVersionUntilTheActivationTranslatesIt) {
    start();
    // Builds, loads and activates the dialog by hand instead of through open(), which would run
    // the activation before the test could see the title that the load gives.
    ui::FrmConfig d(w.prog());
    support::LoadForm(core, d.form());
    EXPECT_EQ(d.form().caption(), "VPN Tessavon - 1.4.14 - Configuration et options");
    EXPECT_EQ(d.form().icon(), forms::kPictureIconNormal);
    d.Form_Activate();
    EXPECT_EQ(d.form().caption(), "VPN Tessavon - Configuration et options");
    w.prog().state.bReseauxDisponibles = false;
    EXPECT_TRUE(support::UnloadForm(core, d.form(), forms::kCloseFromCode));
}

TEST_F(Config, PickingALanguageRetranslatesTheOpenWindowsAndTheCloseStoresIt) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        auto& combo = f("ComboLang");
        EXPECT_EQ(combo.text(), "Français");
        auto& items = combo.items();
        auto english = std::find(items.begin(), items.end(), "English");
        ASSERT_NE(english, items.end());
        // Selecting the entry switches the language at once, before any close. The open dialog and
        // the main window behind it both change; the close only stores the choice.
        combo.setListIndex(static_cast<int>(english - items.begin()));
        EXPECT_EQ(core.lang.sCurrentLanguage, "English");
        EXPECT_EQ(f("cmdFermer").caption(), "Close");
        EXPECT_EQ(w.main()("cmdQuitter").caption(), "Quit") << "the main window follows";
        f("cmdFermer").click();
    });
    EXPECT_EQ(
        support::ReadINI(core, "Language", "CurrentLanguage", w.folder.file("LangSetting.ini")),
        "English");
}

TEST_F(Config, TheMainWindowsRunTimeLabelsKeepTheirTextThroughTheDialogAndASwitch) {
    start();
    forms::Form& m = w.main();
    // As the supervision leaves them while the VPN is watched.
    const std::string status = lang("0023"), address = lang("0005") + " 10.8.0.6";
    m("lblStatut").setCaption(status);
    m("lblIpVpn").setCaption(address);
    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_EQ(m("lblStatut").caption(), status);
        EXPECT_EQ(m("lblIpVpn").caption(), address);
        auto& items = f("ComboLang").items();
        auto english = std::find(items.begin(), items.end(), "English");
        ASSERT_NE(english, items.end());
        f("ComboLang").setListIndex(static_cast<int>(english - items.begin()));
        // Shows that the main window really was translated. Otherwise the two labels might have
        // kept their text simply because nothing touched that window.
        EXPECT_EQ(m("cmdQuitter").caption(), "Quit") << "the rest of the window follows";
        f("cmdFermer").click();
    });
    EXPECT_EQ(m("lblStatut").caption(), status);
    EXPECT_EQ(m("lblIpVpn").caption(), address);
}

// --- The managed applications ------------------------------------------------------------------

TEST_F(Config, TheBrowseButtonSaysWhatItWillDo) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        auto& count = f("ComboNombreApplications");
        // The caption tells zero from the rest: text 0057 at 0, text 0058 once a number is chosen.
        // Going to 2 and back to 0 shows that it follows the list both ways.
        EXPECT_EQ(count.items(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
        EXPECT_EQ(f("cmdAjouterAppli").caption(), lang("0057"));
        count.setListIndex(2);
        EXPECT_EQ(f("cmdAjouterAppli").caption(), lang("0058"));
        count.setListIndex(0);
        EXPECT_EQ(f("cmdAjouterAppli").caption(), lang("0057"));
        f("cmdFermer").click();
    });
}

TEST_F(Config, ABrowseCancelledHalfWayKeepsWhatWasPicked) {
    start();
    settings(
        "[Paramètres des applications]\r\nNombre d'applications=3\r\nApplication1=/old/one\r\n"
        "Application2=/old/two\r\nApplication3=/old/three\r\n");
    // Two answers are queued for three announced files: a path, then a cancel. The old list is
    // gone once browsing starts, so what remains is the one file picked, and the count drops from
    // 3 to 1 to match it.
    w.desktop.pickNextFile("/opt/qbittorrent/qbittorrent");
    w.desktop.pickNextFile(std::nullopt);
    open([&](ui::FrmConfig& d, forms::Form& f) {
        EXPECT_EQ(f("ListAppli").items().size(), 3u);
        f("ComboNombreApplications").setListIndex(3);
        f("cmdAjouterAppli").click();
        EXPECT_EQ(f("ListAppli").items(), std::vector<std::string>{"/opt/qbittorrent/qbittorrent"});
        EXPECT_EQ(d.sFichierAppli(), "/opt/qbittorrent/qbittorrent");
        EXPECT_EQ(core.settings.sNombreApplications, "1");
        EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "1") << "written as each file is picked";
        EXPECT_EQ(ini(kApplis, "Application1"), "/opt/qbittorrent/qbittorrent");
        EXPECT_EQ(ini(kApplis, "Application2"), "/old/two") << "keys past the count stay";
        f("ComboNombreApplications").setListIndex(0);  // the close would write the list anyway
        f("cmdFermer").click();
    });
    // The cancel ends the series, so the third file is never asked for. The titles number the
    // files from 1.
    ASSERT_EQ(w.desktop.fileDialogs.size(), 2u);
    EXPECT_EQ(w.desktop.fileDialogs[0].title, lang("0055") + "1");
    EXPECT_EQ(w.desktop.fileDialogs[1].title, lang("0055") + "2");
    ASSERT_EQ(w.desktop.fileDialogs[0].filters.size(), 1u);
    EXPECT_EQ(w.desktop.fileDialogs[0].filters[0].description, "Programmes");
    EXPECT_EQ(w.desktop.fileDialogs[0].filters[0].pattern, "*");
    // The combo said 0 at the close, yet 1 is stored: the count written is the number of
    // applications listed, not the number announced.
    EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "1");
}

TEST_F(Config, BrowsingWithACountOfZeroOnlyEmptiesTheList) {
    start();
    settings("[Paramètres des applications]\r\nNombre d'applications=1\r\nApplication1=/a/b\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        f("ComboNombreApplications").setListIndex(0);
        f("cmdAjouterAppli").click();
        EXPECT_TRUE(f("ListAppli").items().empty());
        EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "1") << "nothing written before the close";
        f("cmdFermer").click();
    });
    EXPECT_TRUE(w.desktop.fileDialogs.empty());
    // The count is what makes the saved paths valid. Going to 0 leaves Application1 in the file,
    // where it no longer counts.
    EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "0");
    EXPECT_EQ(ini(kApplis, "Application1"), "/a/b");
}

TEST_F(Config, ACountWithAMissingPathListsAnEmptyLine) {
    start();
    settings("[Paramètres des applications]\r\nNombre d'applications=2\r\nApplication1=/a/b\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        // The second path is missing from the file and shows as an empty line instead of being
        // skipped. The list thus keeps 2 lines, and the close, which counts them, writes 2 again.
        EXPECT_EQ(f("ListAppli").items(), (std::vector<std::string>{"/a/b", ""}));
        EXPECT_EQ(f("ComboNombreApplications").text(), "2");
        EXPECT_EQ(f("cmdAjouterAppli").caption(), lang("0058"));
        f("cmdFermer").click();
    });
    EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "2");
}

TEST_F(Config, ACountPastTheListFailsTheActivationIntoAReport) {
    start();
    // The count list runs from 0 to 6, so a saved 7 has no entry to select and the activation
    // fails at that point.
    settings("[Paramètres des applications]\r\nNombre d'applications=7\r\n");
    // Registered before the dialog opens, because the report appears modally during the
    // activation, before the test's own actions run. Nobody would close it otherwise.
    w.desktop.whenShownModal("frmMessageErreur", [](forms::Form& e) { e("cmdQuitter").click(); });
    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_NE(
            core.report.sErreur.find(
                "dans la fenêtre frmConfig de la procédure TimerStart_Timer à la ligne 50 : "),
            std::string::npos)
            << core.report.sErreur;
        EXPECT_TRUE(f("ComboLang").items().empty()) << "the rest of the activation is skipped";
        EXPECT_EQ(std::count(w.desktop.shownForms.begin(), w.desktop.shownForms.end(),
                             "frmMessageErreur (modal)"),
                  1)
            << "the report closing gives the activation back without running it again";
        EXPECT_FALSE(w.tray.balloons().empty()) << "the reminder balloon";
        EXPECT_TRUE(f.loaded());
        w.prog().state.bReseauxDisponibles = false;
        f("cmdFermer").click();
    });
}

// --- The open-file dialog ------------------------------------------------------------------------

TEST(CCommonDialog, TheFilterTextBecomesTheDialogsFilters) {
    using F = platform::Desktop::FileFilter;
    // The text is read as pairs of description and pattern. A last description without a pattern
    // is dropped, and an empty pattern ends the reading: "Programmes||Scripts|*.sh" gives nothing
    // at all, not even the complete pair after the gap.
    struct Case {
        std::string filter;
        std::vector<std::pair<std::string, std::string>> filters;
    } cases[] = {
        {"Programmes|*", {{"Programmes", "*"}}},
        {"Programmes|*|Scripts|*.sh;*.py", {{"Programmes", "*"}, {"Scripts", "*.sh;*.py"}}},
        {"", {}},
        {"Programmes", {}},
        {"Programmes|*|Scripts", {{"Programmes", "*"}}},
        {"Programmes||Scripts|*.sh", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        std::vector<std::pair<std::string, std::string>> got;
        for (const F& f : ui::CCommonDialog::parseFilter(c.filter))
            got.emplace_back(f.description, f.pattern);
        EXPECT_EQ(got, c.filters);
    }
}

TEST(CCommonDialog, ShowOpenGivesThePathAndItsNameOrChangesNothing) {
    sim::SimLoop loop;
    sim::SimDesktop desk{loop};
    ui::CCommonDialog d(desk);
    d.DialogTitle = "Choisissez";
    d.InitDir = "/opt";
    d.Filter = "Programmes|*";
    desk.pickNextFile("/opt/app/bin/my.app");
    ASSERT_TRUE(d.ShowOpen());
    EXPECT_EQ(d.FileName, "/opt/app/bin/my.app");
    // The title is the last part of the path with its extension kept, so "/opt/app/bin/my.app"
    // gives "my.app".
    EXPECT_EQ(d.FileTitle, "my.app");
    ASSERT_EQ(desk.fileDialogs.size(), 1u);
    EXPECT_EQ(desk.fileDialogs[0].title, "Choisissez");
    EXPECT_EQ(desk.fileDialogs[0].initialFolder, "/opt");

    desk.pickNextFile(std::nullopt);
    EXPECT_FALSE(d.ShowOpen());
    EXPECT_EQ(d.FileName, "/opt/app/bin/my.app") << "a cancel changes no property";

    // The path must fit the buffer with its end mark; a buffer is never below 260 characters.
    struct Case {
        // The longest path taken is one less than the larger of MaxFileSize and 260. With 260 or 0
        // that is 259 characters, with 1000 it is 999, and 100 is raised to 260, so a path of 260
        // characters is refused there too.
        std::int16_t maxFileSize;
        std::size_t length;
        bool taken;
    } cases[] = {{260, 259, true},  {260, 260, false}, {0, 259, true},
                 {100, 260, false}, {1000, 999, true}, {1000, 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxFileSize) + " " + std::to_string(c.length));
        // A new dialog for each row, so that FileName is empty beforehand and a refused path can
        // be seen to have left it at length 0.
        ui::CCommonDialog sized(desk);
        sized.MaxFileSize = c.maxFileSize;
        desk.pickNextFile("/" + std::string(c.length - 1, 'a'));
        EXPECT_EQ(sized.ShowOpen(), c.taken);
        EXPECT_EQ(sized.FileName.size(), c.taken ? c.length : 0u);
    }
}

TEST_F(Config, TheTestAddressIsShownAndOnlyADottedAddressOrNothingIsSaved) {
    // A null pointer and an empty string mean different things here: no key at all, and a key
    // without a value. Emptying the field is a valid choice and is stored, while "10.8.0" and "le
    // serveur" are refused and the stored address stays.
    struct Case {
        const char* stored;  // nullptr: no such key
        const char* typed;
        const char* saved;  // nullptr: still no such key
    } cases[] = {
        {nullptr, nullptr, nullptr},        {nullptr, "10.8.0.1", "10.8.0.1"},
        {"10.8.0.1", nullptr, "10.8.0.1"},  {"10.8.0.1", "", ""},
        {"10.8.0.1", "10.8.0", "10.8.0.1"}, {"10.8.0.1", "le serveur", "10.8.0.1"},
    };
    for (auto& c : cases) {
        std::string text = "[Paramètres du VPN]\r\nAdresse IP=10.8.0.6\r\n";
        if (c.stored) text += std::string("Adresse IP de test=") + c.stored + "\r\n";
        settings(text);
        // The first row writes its file before the program starts; later rows reuse the running
        // program and rely on the dialog reading the file each time it opens.
        if (!w.program->running()) start();
        open([&](ui::FrmConfig&, forms::Form& f) {
            EXPECT_EQ(f("TextTestIP").text(), c.stored ? c.stored : "");
            if (c.typed) f("TextTestIP").setText(c.typed);
            f("cmdFermer").click();
        });
        const std::string file = support::cp1252ToUtf8(w.folder.read("VPN Tessavon.ini"));
        // Looks in the raw text, since the first row expects no key at all and a value read back
        // as empty would not tell that from a key stored without one.
        const bool has = file.find("Adresse IP de test=") != std::string::npos;
        EXPECT_EQ(has, c.saved != nullptr) << (c.typed ? c.typed : "(untouched)");
        if (c.saved) {
            EXPECT_EQ(support::ReadINI(core, "Paramètres du VPN", "Adresse IP de test"), c.saved)
                << (c.typed ? c.typed : "(untouched)");
        }
    }
}

// --- The table of settings -------------------------------------------------------------------

// A box written from one control and loaded into another field would pass every test that ticks
// all boxes alike: each box is ticked alone here, and only its own field may come back set.
TEST_F(Config, EachBoxTheCloseWritesComesBackThroughTheLoadIntoItsOwnFieldAlone) {
    start();
    for (const auto& ticked : supervisor::settingsTable()) {
        if (ticked.shown != supervisor::Shown::Box) continue;
        const std::string name = std::string(ticked.where.section) + "/" + ticked.where.key;
        open([&](ui::FrmConfig&, forms::Form& f) {
            // Rows are recognised by their address, which relies on settingsTable() returning the
            // same table on each call and on the loops taking references, not copies.
            for (const auto& row : supervisor::settingsTable())
                if (row.shown == supervisor::Shown::Box)
                    f(row.control, row.controlIndex).setValue(&row == &ticked ? 1 : 0);
            f("TextTestIP").setText("10.8.0.1");
            f("cmdFermer").click();
        });
        // Starts the load from default settings, so a field that the load does not fill cannot
        // pass on a value left over from the dialog or the previous round.
        w.prog().settings = support::Settings{};
        ASSERT_TRUE(supervisor::FichierINI(w.prog(), supervisor::kLecture)) << name;
        const auto& s = w.prog().settings;
        for (const auto& row : supervisor::settingsTable()) {
            // Rows without a flag hold texts or numbers and are checked separately below. The flag
            // is a pointer to a member of the settings, applied to the object just loaded.
            if (!row.flag) continue;
            EXPECT_EQ(s.*row.flag, &row == &ticked) << name << " ticked, read " << row.where.key;
        }
        // The text settings must come through each round unchanged, whichever box was ticked.
        EXPECT_EQ(s.sVpnIP, "10.8.0.6") << name;
        EXPECT_EQ(s.sPasserelleIP, "192.168.1.1") << name;
        EXPECT_EQ(s.sTestIP, "10.8.0.1") << name;
        EXPECT_EQ(s.sNombreApplications, "0") << name;
    }
}

// What the dialog's and the main window's closes leave in the file is what the loads read: a
// row of the table, or a key whose reader is named beside it.
TEST_F(Config, EveryKeyTheClosesWriteIsOneTheLoadsRead) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        // Given a value so that its key is written; an empty field would create none and the key
        // would escape the check.
        f("TextTestIP").setText("10.8.0.1");
        f("cmdFermer").click();
    });
    // Gives the main window a definite place before it is closed, since its position is among the
    // values expected in the file.
    w.prog().frmMain().setRect({1200, 900, 5760, 3960});
    w.prog().frmMain()("cmdQuitter").click();
    ASSERT_FALSE(w.prog().frmMain().loaded());

    using supervisor::SettingKey;
    // Keys that have no row in the table because other code reads them. A key newly written
    // outside the table has to be added here along with its reader, or the test fails.
    const SettingKey elsewhere[] = {supervisor::kKeyEntryIndex, supervisor::kKeyWindowLeft,
                                    supervisor::kKeyWindowTop, supervisor::kKeyWidgetTop,
                                    supervisor::kKeyWidgetLeft};
    auto numbered = [](const std::string& section, const std::string& key) {
        // Runs from 0 to kApplicationSlots inclusive, one number more than there are slots, so
        // numbering from 0 and numbering from 1 are both covered.
        for (long n = 0; n < supervisor::kApplicationSlots + 1; ++n)
            if (section == supervisor::kSectionApplications &&
                (key == supervisor::applicationKey(n) || key == supervisor::checkboxKey(n)))
                return true;
        return false;
    };
    std::istringstream file(support::cp1252ToUtf8(w.folder.read("VPN Tessavon.ini")));
    std::string section;
    // Counted so that the test cannot pass on an empty file, where no unknown key would turn up
    // either.
    std::size_t keys = 0;
    for (std::string line; std::getline(file, line);) {
        // The file has CRLF line ends and getline removes only the "\n". A "\r" left behind would
        // stay attached to the line's text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        ++keys;
        const bool known =
            supervisor::findSetting(section, key) || numbered(section, key) ||
            std::any_of(std::begin(elsewhere), std::end(elsewhere),
                        [&](const SettingKey& k) { return section == k.section && key == k.key; });
        EXPECT_TRUE(known) << "[" << section << "] " << key << " is written but never read";
    }
    // The dialog's rows, the six slots and the position at least.
    EXPECT_GE(keys, supervisor::settingsTable().size() - 1 + 6 + 2);
}
