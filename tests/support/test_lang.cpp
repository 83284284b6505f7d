/*
 * Looks up texts by key and follows them into the main window. A lookup uses the language named in
 * core.lang.sCurrentLanguage and turns to LangSetting.ini while that name is empty, so some tests
 * set the name directly to skip the file. ListLanguages fills the list of languages, and
 * SwitchLanguage translates a window that is already up. Tests that look at controls call start()
 * first, the others work on the core alone. Each builds its own world, so an edited or removed
 * file does not reach the next test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "supervisor/FrmMainLayout.h"
#include "support/Lang.h"
#include "support/Translate.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
using testkit::SimWorld;

TEST(Lang, ShippedFilesHoldEveryMessageKeyInBothLanguages) {
    SimWorld w;
    auto& core = w.prog().core;
    for (const char* language : {"Français", "English"}) {
        core.lang.sCurrentLanguage = language;
        for (int k = 1; k <= 78; ++k) {
            // Four digits and the closing zero: k = 7 gives "0007".
            char key[5];
            std::snprintf(key, sizeof key, "%04d", k);
            EXPECT_FALSE(support::GetLangString(core, key).empty()) << language << " " << key;
        }
    }
}

TEST(Lang, WithoutLangSettingEveryLookupIsEmptyAndReadsItAgain) {
    SimWorld w;
    std::filesystem::remove(w.folder.file("LangSetting.ini"));
    auto& core = w.prog().core;
    // The failed lookup leaves the language name empty, and this is what sends the next call back
    // to the file instead of keeping the failure.
    EXPECT_EQ(support::GetLangString(core, "0035"), "");
    EXPECT_EQ(core.lang.sCurrentLanguage, "");
    // Section and key are in lower case on purpose, as their names are matched without regard to
    // case.
    w.folder.write("LangSetting.ini", "[language]\r\ncurrentlanguage=English\r\n");
    EXPECT_FALSE(support::GetLangString(core, "0035").empty()) << "read again on the next call";
    EXPECT_EQ(core.lang.sCurrentLanguage, "English");
}

TEST(Lang, AnEditedLanguageFileTakesEffectAtOnceThoughItsTextsAreKept) {
    SimWorld w;
    w.system->filesSettle = true;
    auto& core = w.prog().core;
    core.lang.sCurrentLanguage = "English";
    const std::string first = support::GetLangString(core, "0035");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(support::GetLangString(core, "0035"), first);
    {
        // The inner block closes the stream, so the new text is on disk before the next lookup.
        std::ofstream edit(std::filesystem::u8path(support::langFilePath(core)),
                           std::ios::binary | std::ios::trunc);
        edit << "[Strings]\r\n0035=\"Edited while running\"\r\n";
    }
    EXPECT_EQ(support::GetLangString(core, "0035"), "Edited while running");
    EXPECT_EQ(support::GetLangString(core, "0036"), "") << "nor is a text of the old file kept";
}

TEST(Lang, ListingFindsTheLanguagesByNameOrWarns) {
    SimWorld w;
    auto& core = w.prog().core;
    support::ListLanguages(core);
    EXPECT_TRUE(core.lang.bLanguesListees);
    EXPECT_EQ(core.lang.sCurrentLanguage, "Français");
    std::vector<std::string> names = core.lang.colLangues;
    // The order of the list is not part of what is tested, so a sorted copy is compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"English", "Français"}));

    SimWorld bare({.withLanguages = false});
    support::ListLanguages(bare.prog().core);
    ASSERT_EQ(bare.desktop.boxes.size(), 1u);
    EXPECT_EQ(bare.desktop.boxes[0].text, "No language file exist");
    EXPECT_EQ(bare.desktop.boxes[0].style, platform::kExclamation);
    // A listing that found nothing does not count as done, so a later one tries again and warns
    // again. The next test sees this as two boxes.
    EXPECT_FALSE(bare.prog().core.lang.bLanguesListees);
}

TEST(Lang, WithoutLanguageFilesTheMainWindowKeepsItsFrenchAndWarnsAtEachTranslation) {
    SimWorld w({.withLanguages = false});
    ASSERT_FALSE(w.start().has_value());
    EXPECT_EQ(w.main()("cmdDemarrer").caption(), "Démarrer");
    EXPECT_EQ(w.desktop.boxes.size(), 2u) << "listing at load, then again before translating";
    EXPECT_EQ(w.main()("lblStatut").caption(), "") << "message texts are empty";
}

TEST(Lang, FrenchFileMatchesTheBuiltInCaptionsAndEnglishTranslatesThem) {
    SimWorld w;
    ASSERT_FALSE(w.start().has_value());
    auto& m = w.main();
    // A second window that has not gone through start(), so its controls still carry the built-in
    // texts to compare with.
    auto fresh = forms::makeFrmMain();
    for (auto& c : fresh->controls()) {
        // Looked up by name and index, because controls of one array share their name.
        auto& now = m(c->name(), c->index());
        // texts the program sets itself at load
        if (c->name() == "chkApplicationSupporte" || c->name() == "comboListingIP") continue;
        EXPECT_EQ(now.toolTip(), c->toolTip()) << c->key();
        // Menus have their tooltips compared above, but not their captions.
        if (c->kind() != forms::Kind::Menu) {
            EXPECT_EQ(now.caption(), c->caption()) << c->key();
        }
    }
    support::SwitchLanguage(w.prog().core, "English");
    EXPECT_NE(m("cmdDemarrer").caption(), "Démarrer");
    EXPECT_NE(m("mnuPopupQuit").caption(), "Quitter");
    // An empty caption would also differ from "Démarrer", so the inequality alone would not prove
    // a translation.
    EXPECT_FALSE(m("cmdDemarrer").caption().empty());
}
