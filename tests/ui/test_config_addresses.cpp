// The addresses of the configuration dialog: the gateway and VPN lists, typed addresses and the
// test address.
#include <gtest/gtest.h>

#include <functional>

#include "support/Cp1252.h"
#include "tests/ui/ConfigWorld.h"

using namespace vt;
using testkit::Config;
using What = sim::RouteLaunch::What;

// --- The addresses ---------------------------------------------------------------------------

TEST_F(Config, TheGatewayListAlwaysEndsWithTheLoopbackAddress) {
    // The worlds act on the one fixture in this order and nothing undoes them: the last case still
    // has the cleared neighbour rows when the tables also turn unreadable.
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
            core.settings.bAdressIPproblem = c.problem;
            d.CreationListeIP(true);
            EXPECT_EQ(f("ComboPasserelleIP").items(), c.gateways);
            // The first entry is chosen, so the loopback address is the choice only when no
            // gateway stands before it.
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
    // The close writes the chosen gateway, so a choice lost during the activation would have
    // overwritten the saved address here.
    EXPECT_EQ(ini("Sécurisation du tunnel VPN", "Adresse IP de la passerelle"), "192.168.1.77");
}

TEST_F(Config, ATypedAddressIsTakenOnEnterWhenItHasADotAndSevenToFifteenCharacters) {
    struct Case {
        std::string text;
        // 13 is the Enter key and 65 the letter A. Among the refused texts, 1234567 has the length
        // but no dot, 1.2.3. has only 6 characters and 255.255.255.2555 has 16.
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
                // The dialog stays open across the cases, so accepted texts pile up in the list.
                // Each case is therefore measured against the list as it stood just before the
                // typing.
                const auto before = combo.items();
                // Emptied for each case, or the focus move of an earlier accepted text would be
                // counted again.
                w.desktop.focuses.clear();
                typeInto(combo, c.text, c.key);
                if (c.taken) {
                    ASSERT_EQ(combo.items().size(), before.size() + 1);
                    EXPECT_EQ(combo.items().back(), c.text);
                    // The old size is the index of the appended entry: with one entry before, the
                    // new one is chosen at index 1.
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
        // Message keys, turned into texts by lang() below. An empty list also means that the
        // dialog is expected to close.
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
        // An empty settings file for each case, so that an address stored by the previous one is
        // neither preselected nor mistaken for this one's result.
        settings("");
        bool stayed = false;
        open([&](ui::FrmConfig&, forms::Form& f) {
            auto& combo = f(list);
            const auto before = combo.items();
            combo.setText(c.text);  // typed, no Enter
            // Only boxes raised by the close count, not those of the opening.
            w.desktop.boxes.clear();
            if (c.closeBox) {
                // The answer has to be queued before the close, because the question comes up
                // during it.
                w.desktop.answerNextMessageBox(platform::kIdOk);
                closeBox(f);
                w.desktop.boxes.erase(w.desktop.boxes.begin());  // the close box's question
            } else {
                f("cmdFermer").click();
            }
            // Read before the second close below, which would unload a form that the first attempt
            // had kept open.
            stayed = f.loaded();
            std::vector<std::string> expected;
            for (auto* k : c.warnings) expected.push_back(lang(k));
            EXPECT_EQ(boxTexts(), expected);
            EXPECT_EQ(ini(section, key), c.stored);
            if (c.warnings.empty() && !c.closeBox) {
                // A fatal assertion leaves the lambda at once, so a choice of -1 never reaches the
                // indexing below.
                ASSERT_GE(combo.listIndex(), 0);
                EXPECT_EQ(combo.items()[combo.listIndex()], c.text) << "taken as the choice";
                EXPECT_EQ(std::count(combo.items().begin(), combo.items().end(), c.text), 1);
            }
            if (stayed) {
                // A refused close leaves the dialog open. Entry 0 is a real address in both lists,
                // so putting it back lets the second close go through and open() return.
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
    // Comparing the whole list of launches also shows that the click and the close started nothing
    // else.
    EXPECT_EQ(routes.launches, (std::vector<sim::RouteLaunch>{{What::ShowIpConfig, "", 0}}));
}

TEST_F(Config, TheTestAddressIsShownAndOnlyADottedAddressOrNothingIsSaved) {
    struct Case {
        const char* stored;  // nullptr: no such key
        const char* typed;
        // Closing an untouched dialog must not create the key. An emptied box replaces the stored
        // address, while 10.8.0 and "le serveur" leave it as it was.
        const char* saved;  // nullptr: still no such key
    } cases[] = {
        {nullptr, nullptr, nullptr},        {nullptr, "10.8.0.1", "10.8.0.1"},
        {"10.8.0.1", nullptr, "10.8.0.1"},  {"10.8.0.1", "", ""},
        {"10.8.0.1", "10.8.0", "10.8.0.1"}, {"10.8.0.1", "le serveur", "10.8.0.1"},
    };
    for (auto& c : cases) {
        std::string text = "[Paramètres du VPN]\r\nAdresse IP=10.8.0.6\r\n";
        // Without a stored value the whole line is left out, which is a different case from a key
        // with an empty value.
        if (c.stored) text += std::string("Adresse IP de test=") + c.stored + "\r\n";
        settings(text);
        // Only the first case starts the program; the later ones rewrite the file while it runs,
        // and the next opening has to show the new value.
        if (!w.program->running()) start();
        open([&](ui::FrmConfig&, forms::Form& f) {
            EXPECT_EQ(f("TextTestIP").text(), c.stored ? c.stored : "");
            if (c.typed) f("TextTestIP").setText(c.typed);
            f("cmdFermer").click();
        });
        const std::string file = support::cp1252ToUtf8(w.folder.read("VPN Tessavon.ini"));
        // The search is made in the text of the file, where an absent key and an empty one can be
        // told apart.
        const bool has = file.find("Adresse IP de test=") != std::string::npos;
        EXPECT_EQ(has, c.saved != nullptr) << (c.typed ? c.typed : "(untouched)");
        if (c.saved) {
            EXPECT_EQ(support::ReadINI(core, "Paramètres du VPN", "Adresse IP de test"), c.saved)
                << (c.typed ? c.typed : "(untouched)");
        }
    }
}
