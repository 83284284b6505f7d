// The configuration dialog's texts in each shipped language, and switching the language from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/Cp1252.h"
#include "support/FormLifecycle.h"
#include "tests/ui/ConfigWorld.h"
#include "ui/FrmConfigLayout.h"

using namespace vt;
using support::GetLangString;
using testkit::Config;

// --- Language ---------------------------------------------------------------------------------

namespace {
// The [frmConfig] section of a shipped language source: key -> value without its quotes.
std::map<std::string, std::string> frmConfigKeys(const std::string& language) {
    // The name "Français" is UTF-8 in this source, and u8path() reads it as such whatever the
    // narrow encoding of the platform. A file that cannot be opened gives an empty map, not an
    // error.
    std::ifstream in(
        std::filesystem::u8path(testkit::sourceLangDir() + "/src/" + language + ".lng.utf8"));
    std::map<std::string, std::string> out;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // The whole line must match, so a header with anything after the bracket, such as a
            // carriage return, would not open the section. Any other header ends it.
            inside = line == "[frmConfig]";
            continue;
        }
        // The first equals sign separates the two, so a value may contain more of them.
        auto eq = line.find('=');
        if (!inside || eq == std::string::npos) continue;
        std::string v = line.substr(eq + 1);
        // Only one surrounding pair of quotes is taken off. The size check keeps a value made of a
        // single quote, whose first and last character are the same one.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        out[line.substr(0, eq)] = v;
    }
    return out;
}

// The text a key of the window's section stands for, as the model holds it now.
std::string textOf(const forms::Form& f, const std::string& key) {
    // Cut at the last dot: "CheckAutoWin(0).Caption" gives the owner "CheckAutoWin(0)" and the
    // property "Caption".
    auto dot = key.rfind('.');
    const std::string owner = key.substr(0, dot), prop = key.substr(dot + 1);
    // The form is not among its own controls, so its keys are answered here before the search. A
    // property other than Caption is read as the tag.
    if (owner == f.name()) return prop == "Caption" ? f.caption() : f.tag();
    const forms::Control* c = f.findKey(owner);
    // A text that no language file holds, returned in place of a failure, so that the comparison
    // in the caller fails and its message names the control.
    if (!c) return "<no control " + owner + ">";
    if (prop == "Caption") return c->caption();
    if (prop == "ToolTipText") return c->toolTip();
    return c->tag();
}
}  // namespace

TEST(ConfigLayout, TheFrenchFileHoldsTheBuiltInTextsOfControlsThatExist) {
    auto keys = frmConfigKeys("Français");
    // An unreadable file or a renamed section would give an empty map, and the loops below would
    // then pass without checking anything.
    ASSERT_GT(keys.size(), 40u);
    // The form is built but not loaded, so its texts are the built-in ones and no language file
    // has touched them.
    auto f = forms::makeFrmConfig();
    for (auto& [key, value] : keys) EXPECT_EQ(textOf(*f, key), value) << key;
    auto english = frmConfigKeys("English");
    for (auto& [key, value] : keys) EXPECT_TRUE(english.count(key)) << key << " not in English";
    // Every French key is in the English map, so equal sizes leave no room for a key that exists
    // in English only.
    EXPECT_EQ(english.size(), keys.size());
}

TEST(ConfigLanguage, TheDialogShowsTheLanguageOfTheFileChosen) {
    for (const char* language : {"Français", "English"}) {
        SCOPED_TRACE(language);
        // A new world for each language, because the choice is read from LangSetting.ini when the
        // program starts; the file must be there before start().
        testkit::SimWorld world;
        world.folder.write("LangSetting.ini",
                           support::utf8ToCp1252(std::string("[Language]\r\nCurrentLanguage=") +
                                                 language + "\r\n"));
        ASSERT_FALSE(world.start().has_value());
        // Registered before the dialog is shown: the modal call below returns only after it has
        // closed, so the checks have to run from inside.
        world.desktop.whenShownModal("frmConfig", [&](forms::Form& f) {
            for (auto& [key, value] : frmConfigKeys(language))
                EXPECT_EQ(textOf(f, key), value) << key;
            // This caption depends on the number of applications, so it is compared with the
            // numbered text and not with a key of the section.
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
    // Loaded by hand and not through open(), because the title with the version exists only
    // between the load and the activation.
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
        // Looked up by its text, so the test does not depend on the order in which the languages
        // are listed.
        auto english = std::find(items.begin(), items.end(), "English");
        ASSERT_NE(english, items.end());
        combo.setListIndex(static_cast<int>(english - items.begin()));
        // The switch takes effect at the selection, before any close; the file is checked only
        // after the dialog has gone.
        EXPECT_EQ(core.lang.sCurrentLanguage, "English");
        EXPECT_EQ(f("cmdFermer").caption(), "Close");
        EXPECT_EQ(w.main()("cmdQuitter").caption(), "Quit") << "the main window follows";
        f("cmdFermer").click();
    });
    EXPECT_EQ(
        support::ReadINI(core, "Language", "CurrentLanguage", w.folder.file("LangSetting.ini")),
        "English");
}

// The browse button's text tells what it will do: it follows a switch of language as well as a
// change of the count.
TEST_F(Config, TheBrowseButtonSpeaksTheLanguageSwitchedTo) {
    struct Case {
        const char* count;
        const char* english;
        const char* french;
    } cases[] = {{"0", "Clear the list", "Vider la liste"}, {"2", "Browse...", "Parcourir..."}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // Both cases save the same two applications and differ only in the count, so the count
        // alone decides the caption: 0 offers to clear the list although two paths are saved.
        settings(std::string("[Paramètres des applications]\r\nNombre d'applications=") + c.count +
                 "\r\nApplication1=/a/one\r\nApplication2=/b/two\r\n");
        open([&](ui::FrmConfig&, forms::Form& f) {
            auto pick = [&](const char* language) {
                auto& items = f("ComboLang").items();
                auto it = std::find(items.begin(), items.end(), language);
                // This leaves only pick(), not the test. If the language is missing, the caption
                // check after the call still runs.
                ASSERT_NE(it, items.end());
                f("ComboLang").setListIndex(static_cast<int>(it - items.begin()));
            };
            EXPECT_EQ(f("cmdAjouterAppli").caption(), c.french);
            pick("English");
            EXPECT_EQ(f("cmdAjouterAppli").caption(), c.english);
            // Going back to French also prepares the next case: the close stores the current
            // language, and each case expects French captions when it opens.
            pick("Français");
            EXPECT_EQ(f("cmdAjouterAppli").caption(), c.french);
            w.prog().state.bReseauxDisponibles = false;
            f("cmdFermer").click();
        });
    }
}

TEST_F(Config, TheMainWindowsRunTimeLabelsKeepTheirTextThroughTheDialogAndASwitch) {
    start();
    forms::Form& m = w.main();
    // As the supervision leaves them while the VPN is watched.
    const std::string status = lang("0023"), address = lang("0005") + " 10.8.0.6";
    m("lblStatut").setCaption(status);
    m("lblIpVpn").setCaption(address);
    open([&](ui::FrmConfig&, forms::Form& f) {
        // Opening the dialog applies the language too, so the labels are checked before the switch
        // as well as after it. A translation that put the design texts back would already show
        // here.
        EXPECT_EQ(m("lblStatut").caption(), status);
        EXPECT_EQ(m("lblIpVpn").caption(), address);
        auto& items = f("ComboLang").items();
        auto english = std::find(items.begin(), items.end(), "English");
        ASSERT_NE(english, items.end());
        f("ComboLang").setListIndex(static_cast<int>(english - items.begin()));
        EXPECT_EQ(m("cmdQuitter").caption(), "Quit") << "the rest of the window follows";
        f("cmdFermer").click();
    });
    // Checked once more because the close has its own work to do on the settings and the language.
    EXPECT_EQ(m("lblStatut").caption(), status);
    EXPECT_EQ(m("lblIpVpn").caption(), address);
}
