// Closing the configuration dialog: what each way of closing checks, and what it leaves in the
// settings file for the loads to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "supervisor/Settings.h"
#include "support/Cp1252.h"
#include "tests/ui/ConfigWorld.h"
#include "ui/FrmConfigLayout.h"

using namespace vt;
using testkit::Config;

// --- Closing ---------------------------------------------------------------------------------

TEST_F(Config, CloseBoxAsksOnceAndOkClosesWithoutCheckingTheAddresses) {
    // With no address in the VPN list and the phone book flag set, cmdFermer would warn with
    // "0061" and stay open. This is the state in which the two ways of closing differ.
    tables.removeAddress("10.8.0.6");  // no VPN address to choose
    start();
    ASSERT_TRUE(w.prog().state.bReseauxDisponibles);
    bool open = false;
    this->open([&](ui::FrmConfig&, forms::Form& f) {
        // Opening without a VPN address may already have shown the warning of the listing, so the
        // record is emptied here and the count of one below belongs to the close alone.
        w.desktop.boxes.clear();
        // The answer has to be prepared first, because the question is asked and answered inside
        // the closeBox() call.
        w.desktop.answerNextMessageBox(platform::kIdOk);
        closeBox(f);
        // Read inside the callback into an outer variable, so that the result tells what the close
        // box itself did and not what happened afterwards.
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

// The settings are written before the answer to the question counts. Cancel therefore keeps the
// window on the screen but does not bring back the earlier content of the file.
TEST_F(Config, CloseBoxCancelKeepsTheDialogButHasWrittenTheSettings) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        f("CheckLog").click();
        // One prepared answer serves one message box, which is why the second attempt below
        // prepares its own.
        w.desktop.answerNextMessageBox(platform::kIdCancel);
        closeBox(f);
        EXPECT_TRUE(f.loaded());
        // Read while the dialog is still open: the tick made above is in the file although the
        // close was refused.
        EXPECT_EQ(ini("Divers", "Log de déconnexions"), "1");
        EXPECT_EQ(w.desktop.focuses.back(), "frmConfig");
        EXPECT_TRUE(core.bFormModal) << "the tray keeps ignoring the mouse while it is open";
        // The second attempt ends the dialog, so that the check after open() can see the modal
        // flag go down.
        w.desktop.answerNextMessageBox(platform::kIdOk);
        closeBox(f);
    });
    EXPECT_FALSE(core.bFormModal);
}

// Each row breaks the conditions it names and lists the warnings due, in order. With three
// applications announced, no VPN address and no gateway, the dialog must show "0061", "0062" and
// "0063", one box each, and stay open. The last row is just as wrong but has the phone book flag
// off, so it expects no box and a close at the first click.
TEST_F(Config, FermerChecksTheAddressesAndTheApplicationsWhileThePhoneBookHasEntries) {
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
        // The address table outlives a case, so each one sets the state it needs: the second row
        // removes the address and the third has to add it again.
        if (c.vpnAddress)
            tables.addAddress("10.8.0.6", 20);
        else
            tables.removeAddress("10.8.0.6");
        // Set directly in the program's state after start(), so one run of the program can serve
        // the rows with and without a phone book.
        w.prog().state.bReseauxDisponibles = c.phoneBook;
        bool stayed = false;
        open([&](ui::FrmConfig&, forms::Form& f) {
            // The discovery offers a gateway that would otherwise be chosen. Index -1 takes the
            // selection away and the empty text makes sure that nothing is left in the edit part.
            if (!c.gatewayChosen) f("ComboPasserelleIP").setListIndex(-1).setText("");
            f("ComboNombreApplications").setListIndex(c.announced);
            // The activation announces a missing VPN address with a box of its own when no address
            // is saved. Without this line that box would be counted among the warnings of the
            // close.
            w.desktop.boxes.clear();
            f("cmdFermer").click();
            // Taken right after the first click, since the code below may close the dialog with a
            // second one.
            stayed = f.loaded();
            std::vector<std::string> expected;
            for (auto* k : c.warnings) expected.push_back(lang(k));
            // Whole lists are compared, so a missing warning, an extra one or a changed order all
            // fail.
            EXPECT_EQ(boxTexts(), expected);
            for (auto& b : w.desktop.boxes) EXPECT_EQ(b.style, platform::kExclamation);
            // Written all the same, the address as the list shows it.
            EXPECT_EQ(ini("Paramètres du VPN", "Adresse IP"), c.vpnAddress ? "10.8.0.6" : "");
            if (stayed) {
                // A dialog that warned would warn again at the next click. Turning the flag off
                // takes the path without checks, as in the last row, and lets the case end with
                // the dialog closed.
                w.prog().state.bReseauxDisponibles = false;
                f("cmdFermer").click();
            }
        });
        // The dialog stays exactly when something was warned about. A warning that still let it
        // close would fail here.
        EXPECT_EQ(stayed, !c.warnings.empty());
    }
}

TEST_F(Config, FermerDoesNothingWhileADialRuns) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        // Nothing else stands in the way of this close: the addresses found at the start are valid
        // and no application is announced. The same click works once the flag is down, so the flag
        // alone held the dialog.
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
    // In a file that already existed, old sections and keys would keep their places and the text
    // below would no longer show the order of the writes.
    ASSERT_FALSE(std::filesystem::exists(w.folder.file("VPN Tessavon.ini")));
    // Emptied so that the [Language] section found at the end can only come from the close.
    w.folder.write("LangSetting.ini", "");
    // Changed in memory only, without touching the list of languages: the close stores the current
    // language even if the user picked none.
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
    // The files are kept in Windows-1252 while the literals here are UTF-8, so the accented
    // letters match only after the conversion.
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
    core.settings.bLog = true;        // a word that does not read keeps the flag
    core.settings.bAutoAppli = true;  // these two come from the last full load, not the file
    core.settings.bAutoReduire = false;
    open([&](ui::FrmConfig&, forms::Form& f) {
        // Checked first inside the callback, when both the load and the activation have run; what
        // follows relies on the two of them.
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
        // The keys carry the index of a control array in brackets, the form findKey() takes.
        // CheckLog shows 1 because "oui" leaves the flag at true, and CheckAutoAppli shows 1
        // although the file says "Applications gérées=0", since that value is taken from memory.
        std::map<std::string, int> expected = {
            {"CheckAutoWin(0)", 1},      {"CheckAutoWin(1)", 1}, {"CheckSecuTunnel", 1},
            {"CheckAdressIPproblem", 0}, {"CheckIconQuit", 1},   {"CheckCloseAppliOnQuit", 0},
            {"CheckWidget", 1},          {"CheckLog", 1},        {"CheckAutoAppli", 1},
            {"CheckAutoReduire", 0},
        };
        for (auto& [key, value] : expected) EXPECT_EQ(f.findKey(key)->value(), value) << key;
        // Follows from "Démarrer=1", which ticks CheckAutoWin(1); without the automatic start this
        // box would be disabled.
        EXPECT_TRUE(f("CheckAutoAppli").enabled());
        EXPECT_TRUE(w.desktop.boxes.empty()) << "saved addresses make the listing silent";
        f("cmdFermer").click();
    });
}

TEST_F(Config, WithoutSavedAddressesAMissingVpnAddressIsAnnounced) {
    tables.removeAddress("10.8.0.6");
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        // An ASSERT leaves the callback at once, so boxes[0] on the next line is not reached if no
        // box was shown.
        ASSERT_EQ(boxTexts(), std::vector<std::string>{lang("0056")});
        EXPECT_EQ(w.desktop.boxes[0].style, platform::kExclamation);
        EXPECT_TRUE(f("ComboVpnIP").items().empty());
        // The VPN list is empty, so with the flag still set cmdFermer would warn and the dialog
        // would stay open.
        w.prog().state.bReseauxDisponibles = false;
        f("cmdFermer").click();
    });
}

// --- The table of settings -------------------------------------------------------------------

// A box written from one control and loaded into another field would pass every test that ticks
// all boxes alike: each box is ticked alone here, and only its own field may come back set.
TEST_F(Config, EachBoxTheCloseWritesComesBackThroughTheLoadIntoItsOwnFieldAlone) {
    start();
    // The table itself drives the test: a box added to it is covered without a change here.
    for (const auto& ticked : supervisor::settingsTable()) {
        if (ticked.shown != supervisor::Shown::Box) continue;
        const std::string name = std::string(ticked.where.section) + "/" + ticked.where.key;
        open([&](ui::FrmConfig&, forms::Form& f) {
            // All the boxes are set and not just the one under test, because the dialog opens with
            // the settings saved by the pass before, whose box is still ticked there.
            for (const auto& row : supervisor::settingsTable())
                if (row.shown == supervisor::Shown::Box)
                    f(row.control, row.controlIndex).setValue(&row == &ticked ? 1 : 0);
            f("TextTestIP").setText("10.8.0.1");
            f("cmdFermer").click();
        });
        // Back to the defaults before the load. Otherwise a flag left from the dialog could pass
        // for one read from the file.
        w.prog().settings = support::Settings{};
        ASSERT_TRUE(supervisor::FichierINI(w.prog(), supervisor::kLecture)) << name;
        const auto& s = w.prog().settings;
        // The comparison is by address: a flag must be set only if its row is the very element
        // ticked above. This needs settingsTable() to hand out the same elements at each call;
        // copies would never compare equal.
        for (const auto& row : supervisor::settingsTable()) {
            // Rows without a flag have no on/off field to compare; the text settings are checked
            // by name after the loop.
            if (!row.flag) continue;
            EXPECT_EQ(s.*row.flag, &row == &ticked) << name << " ticked, read " << row.where.key;
        }
        // The texts must come back unchanged whichever box is ticked, which would show a box
        // written over one of their keys.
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
        // The test of the write order leaves this field alone and finds no key for it in the file.
        // An address is typed here so that its key is among those checked.
        f("TextTestIP").setText("10.8.0.1");
        f("cmdFermer").click();
    });
    // The main window gets a known place before it closes, as its position is part of what that
    // close writes.
    w.prog().frmMain().setRect({1200, 900, 5760, 3960});
    w.prog().frmMain()("cmdQuitter").click();
    // The file is read only after this window has really closed; a refused close could leave it
    // incomplete and the test would check too little.
    ASSERT_FALSE(w.prog().frmMain().loaded());

    using supervisor::SettingKey;
    // Keys that are read outside the table of settings. A key of this kind that a close starts to
    // write has to be added here with its reader.
    const SettingKey elsewhere[] = {supervisor::kKeyEntryIndex, supervisor::kKeyWindowLeft,
                                    supervisor::kKeyWindowTop, supervisor::kKeyWidgetTop,
                                    supervisor::kKeyWidgetLeft};
    auto numbered = [](const std::string& section, const std::string& key) {
        // The bound includes kApplicationSlots itself, so the names match whether the numbering
        // starts at 0 or at 1.
        for (long n = 0; n < supervisor::kApplicationSlots + 1; ++n)
            if (section == supervisor::kSectionApplications &&
                (key == supervisor::applicationKey(n) || key == supervisor::checkboxKey(n)))
                return true;
        return false;
    };
    std::istringstream file(support::cp1252ToUtf8(w.folder.read("VPN Tessavon.ini")));
    std::string section;
    // Counted because the loop alone would also succeed on an empty or missing file; the minimum
    // at the end rules that out.
    std::size_t keys = 0;
    for (std::string line; std::getline(file, line);) {
        // getline() cuts at the line feed and leaves the carriage return of each CRLF at the end
        // of the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            // For "[Divers]" the bracket is found at 7, so six characters from position 1 are
            // taken: "Divers". The name holds for the keys that follow until the next header.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        ++keys;
        // Section and key must fit together: a known key written under the wrong section counts as
        // unread.
        const bool known =
            supervisor::findSetting(section, key) || numbered(section, key) ||
            std::any_of(std::begin(elsewhere), std::end(elsewhere),
                        [&](const SettingKey& k) { return section == k.section && key == k.key; });
        EXPECT_TRUE(known) << "[" << section << "] " << key << " is written but never read";
    }
    // The dialog's rows, the six slots and the position at least.
    EXPECT_GE(keys, supervisor::settingsTable().size() - 1 + 6 + 2);
}
