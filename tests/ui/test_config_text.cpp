// Names and paths that Windows-1252 cannot hold, chosen in the configuration dialog, are the same
// on the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/Lang.h"
#include "tests/harness/SimWorld.h"
#include "ui/FrmConfig.h"

using namespace vt;

namespace {

// The dialog opened modally; act runs as the user inside it.
void inConfig(testkit::SimWorld& w, std::function<void(forms::Form&)> act) {
    // The handler has to be registered before showFrmConfigModal is called, since act and the
    // click on cmdFermer both happen while that call is still running.
    w.desktop.whenShownModal("frmConfig", [&](forms::Form& f) {
        act(f);
        w.prog().state.bReseauxDisponibles = false;  // no phone book: the close checks nothing
        f("cmdFermer").click();
    });
    ui::showFrmConfigModal(w.prog());
    EXPECT_TRUE(w.desktop.abandoned.empty()) << "the dialog stayed open";
}

// The program folder's file as the next start finds it.
void carry(const testkit::SimWorld& from, testkit::SimWorld& to, const std::string& name) {
    // Just the named file crosses over, so what the second world knows of the first can come from
    // nothing else.
    to.folder.write(name, from.folder.read(name));
}

}  // namespace

TEST(ConfigText, AnApplicationPathOutsideWindows1252ComesBackWhole) {
    const std::string path = "/home/用户/bin/client";
    testkit::SimWorld first;
    ASSERT_FALSE(first.start().has_value());
    // The answer to the file picker is queued before the dialog opens, so that the click on
    // cmdAjouterAppli finds it.
    first.desktop.pickNextFile(path);
    inConfig(first, [](forms::Form& f) {
        f("ComboNombreApplications").setListIndex(1);
        f("cmdAjouterAppli").click();
    });
    // The line break belongs to the search: a path that was cut short or had something added to it
    // would not match.
    EXPECT_NE(first.folder.read("VPN Tessavon.ini").find("Application1=" + path + "\r\n"),
              std::string::npos)
        << "stored as UTF-8";

    testkit::SimWorld next;
    carry(first, next, "VPN Tessavon.ini");
    ASSERT_FALSE(next.start().has_value());
    // The file counts applications from 1 and the control array from 0, so Application1 is shown
    // by element 0.
    auto& slot = next.main()("chkApplicationSupporte", 0);
    EXPECT_TRUE(slot.visible());
    // Caption and tag hold the last component of the path, client, so the characters outside the
    // code page are checked through the tooltip.
    EXPECT_EQ(slot.caption(), "client");
    EXPECT_EQ(slot.tag(), "client") << "the name its processes are matched by";
    EXPECT_EQ(slot.toolTip(), path) << "the file that is started again";
}

TEST(ConfigText, ALanguageNamedOutsideWindows1252KeepsEveryMessageOnTheNextStart) {
    const std::string language = "日本語";
    testkit::SimWorld first;
    // The language is a copy of English.lng under another name, which gives each of its messages a
    // known text to compare with.
    first.folder.write(language + ".lng", first.folder.read("English.lng"));
    ASSERT_FALSE(first.start().has_value());
    inConfig(first, [&](forms::Form& f) {
        auto& combo = f("ComboLang");
        const auto& items = combo.items();
        const auto it = std::find(items.begin(), items.end(), language);
        // A failure here leaves only the lambda, so inConfig still closes the dialog. Without the
        // check, a missing name would select an index one past the last item.
        ASSERT_NE(it, items.end());
        combo.setListIndex(static_cast<int>(it - items.begin()));
    });

    testkit::SimWorld next;
    carry(first, next, language + ".lng");
    // The language file alone is not enough: this second file is the one that tells the next start
    // which language was chosen.
    carry(first, next, support::kLangSettingFile);
    ASSERT_FALSE(next.start().has_value());
    auto& core = next.prog().core;
    EXPECT_EQ(core.lang.sCurrentLanguage, language);
    for (int k = 1; k <= 78; ++k) {
        // Four digits and the terminating zero: 1 becomes 0001 and 78 becomes 0078.
        char key[5];
        std::snprintf(key, sizeof key, "%04d", k);
        // The expected text is read by switching to English for a moment. The lambda restores the
        // language before it returns, so it does not matter which argument is evaluated first.
        EXPECT_EQ(support::GetLangString(core, key), [&] {
            core.lang.sCurrentLanguage = "English";
            std::string english = support::GetLangString(core, key);
            core.lang.sCurrentLanguage = language;
            return english;
        }()) << key;
    }
    EXPECT_EQ(next.main()("cmdQuitter").caption(), "Quit") << "the windows are translated too";
}
