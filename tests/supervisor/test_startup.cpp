/*
 * Starts the program in a simulated world for each case and checks how far startup gets. start()
 * gives back an exit code when the program ends during startup and nothing when it goes on
 * running, so each test settles that first and then looks at what was left behind: message boxes,
 * files, the main window, the tray. World options, settings and planted files are in place before
 * start(). Expected texts are looked up by key through lang() once the program has started.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/Lang.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
using testkit::SimWorld;
using testkit::SimWorldOptions;

namespace {
std::string lang(SimWorld& w, const char* key) {
    return support::GetLangString(w.prog().core, key);
}
}  // namespace

// Two answers lead to the same refusal: false for a user without the rights, and an empty optional
// for a check that gave no answer.
TEST(Startup, RefusedWithoutAdministratorRightsOrWhenTheTestFails) {
    for (std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        SimWorld w;
        w.system->admin = answer;
        auto code = w.start();
        ASSERT_TRUE(code.has_value());
        ASSERT_EQ(w.desktop.boxes.size(), 1u);
        auto& box = w.desktop.boxes[0];
        EXPECT_EQ(box.text, lang(w, "0041") + "\r\n" + lang(w, "0042"));
        // Two empty texts would still match the box, so the lookup itself is checked too.
        EXPECT_FALSE(lang(w, "0041").empty());
        EXPECT_EQ(box.style, platform::kExclamation);
        EXPECT_EQ(box.caption, "VPN Tessavon");
        EXPECT_FALSE(w.main().loaded());
        EXPECT_TRUE(w.desktop.shownForms.empty());
        // The refusal comes before any settings are written, so the folder has no ini file.
        EXPECT_FALSE(std::filesystem::exists(w.folder.file("VPN Tessavon.ini")));
    }
}

TEST(Startup, WrongExecutableNamePlacesACorrectlyNamedCopyAndEnds) {
    SimWorld w({.exeName = "DurEravoduv-1.4.14"});
    auto code = w.start();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(w.folder.read("DurEravoduv"), "#!/bin/sh\n");
    ASSERT_EQ(w.desktop.boxes.size(), 1u);
    EXPECT_EQ(w.desktop.boxes[0].text, lang(w, "0043"));
    EXPECT_EQ(w.desktop.boxes[0].caption, "VPN Tessavon" + lang(w, "0044"));
    EXPECT_FALSE(w.main().loaded());
}

// Here the file under the expected name has other content than the program, and it still has to
// survive: no copy is even tried, yet the program ends as before.
TEST(Startup, WrongNameLeavesAnExistingCorrectCopyAlone) {
    SimWorld w({.exeName = "vpn-old"});
    w.folder.write("DurEravoduv", "keep me");
    ASSERT_TRUE(w.start().has_value());
    EXPECT_EQ(w.folder.read("DurEravoduv"), "keep me");
    EXPECT_EQ(w.system->copies, 0);
}

// Key 0090 is expected when the folder is not the user's alone, 0091 when the folder is fine but
// the file under the name is not. The folder counts first: the first case has both a shared folder
// and a planted file of another user, and expects 0090.
TEST(Startup, WrongNameTellsToStartTheCopyOnlyOnceItIsTheUsersWithTheProgramsBytes) {
    const std::string copy = "DurEravoduv";
    struct Case {
        const char* what;
        platform::Owner folder;
        const char* planted;  // a file of the expected name left there before, or nothing
        // Matters only where planted is set; the other rows fill it in to reach the later fields.
        platform::Owner plantedOwner;
        // Applied after the world is built and before start(), to make the copy fail or come out
        // different; null leaves the system as it is.
        std::function<void(sim::SimSystem&)> system;
        const char* key;
        // A planted file must keep its bytes, while a copy that came out wrong must be gone again,
        // hence null in that row.
        const char* left;  // what lies under the expected name afterwards, or nothing
    } cases[] = {
        {"a folder others may change, a file of theirs under the name", platform::Owner::Shared,
         "#!/bin/sh\nrm -rf ~\n", platform::Owner::OtherUser, nullptr, "0090",
         "#!/bin/sh\nrm -rf ~\n"},
        {"a folder others may change, nothing under the name", platform::Owner::Shared, nullptr,
         platform::Owner::User, nullptr, "0090", nullptr},
        {"another user's folder", platform::Owner::OtherUser, nullptr, platform::Owner::User,
         nullptr, "0090", nullptr},
        {"the copy fails", platform::Owner::User, nullptr, platform::Owner::User,
         [](sim::SimSystem& s) { s.copyRefused = true; }, "0091", nullptr},
        {"the copy comes out otherwise", platform::Owner::User, nullptr, platform::Owner::User,
         [](sim::SimSystem& s) { s.copyComesOutAs = "not the program"; }, "0091", nullptr},
        {"a file of the name another user may change", platform::Owner::User, "theirs",
         platform::Owner::OtherUser, nullptr, "0091", "theirs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimWorld w(
            {.exeName = "DurEravoduv-1.4.15",
             .exeFolder = "dl",
             // Where the program then reads its language files.
             .langFolder = c.folder == platform::Owner::User ? "dl" : "home/.config/dureravoduv",
             .exeFolderOwner = c.folder});
        const std::string folder = w.folder.file("dl");
        if (c.planted) {
            w.folder.write("dl/" + copy, c.planted);
            // Owners are recorded by full path, so the key is the folder's path plus the name, not
            // the relative path used for writing.
            w.system->owners[folder + "/" + copy] = c.plantedOwner;
        }
        if (c.system) c.system(*w.system);
        EXPECT_EQ(w.start(), 2);
        ASSERT_EQ(w.desktop.boxes.size(), 1u);
        EXPECT_FALSE(lang(w, c.key).empty());
        // The message ends with the folder's path.
        EXPECT_EQ(w.desktop.boxes[0].text, lang(w, c.key) + folder) << "never told to start it";
        EXPECT_EQ(w.desktop.boxes[0].caption, "VPN Tessavon" + lang(w, "0044"));
        const bool there = std::filesystem::exists(w.folder.file("dl/" + copy));
        EXPECT_EQ(there, c.left != nullptr);
        // The expectation above does not stop the test, so a file that is missing must not be read
        // here.
        if (c.left && there) {
            EXPECT_EQ(w.folder.read("dl/" + copy), c.left);
        }
        EXPECT_FALSE(w.main().loaded());
    }
}

// For example DurEravoduv.exe loses its extension and then matches, and DURERAVODUV matches
// despite its case. No copy may be made for any of them.
TEST(Startup, NameIsComparedWithoutCaseAndWithoutAWindowsExtension) {
    for (const char* name : {"dureravoduv", "DURERAVODUV", "DurEravoduv.exe"}) {
        SimWorld w({.exeName = name});
        EXPECT_FALSE(w.start().has_value()) << name;
        EXPECT_TRUE(w.main().loaded()) << name;
        EXPECT_EQ(w.system->copies, 0) << name;
    }
}

TEST(Startup, FirstLaunchShowsThePromptAndTheNarrowWindow) {
    SimWorld w;
    ASSERT_FALSE(w.start().has_value());
    auto& m = w.main();
    EXPECT_EQ(m.caption(), "VPN Tessavon - 1.4.14");
    EXPECT_EQ(m.rect().width, 5760);
    auto& hint = m("txtPremierLancement");
    EXPECT_TRUE(hint.visible());
    EXPECT_EQ(hint.text(), lang(w, "0033") + "\r\n" + lang(w, "0034"));
    EXPECT_EQ(hint.rect(), (forms::Rect{240, 360, 4935, 555}));
    EXPECT_TRUE(w.prog().state.bPremierDemarrage);
    // No settings were written before start(), which is what makes this a first launch.
    EXPECT_FALSE(w.prog().settings.bIniExists);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(m("chkApplicationSupporte", i).visible());
    EXPECT_FALSE(m("mnuPopup").visible());
    EXPECT_EQ(m("lblStatut").caption(), lang(w, "0035"));
    // first activation: tray icon with the start text, disconnected picture
    ASSERT_FALSE(w.tray.sent.empty());
    EXPECT_EQ(w.tray.sent[0].op, sim::SimTray::Op::Add);
    EXPECT_EQ(w.tray.sent[0].tip, "VPN Tessavon\r\n" + lang(w, "0032"));
    EXPECT_EQ(m.icon(), forms::kPictureIconDisconnected);
}

TEST(Startup, WithSettingsThePromptStaysHiddenAndThePortableMarkerShows) {
    SimWorld w;
    w.writeSettings("[Paramètres du VPN]\r\nAdresse IP=10.8.0.2\r\n");
    // The marker is empty: its presence alone turns the caption into the portable one.
    w.folder.write("DurEravoduv-portable.so", "");
    ASSERT_FALSE(w.start().has_value());
    EXPECT_FALSE(w.main()("txtPremierLancement").visible());
    EXPECT_EQ(w.main().caption(), "VPN Tessavon 1.4.14 portable");
    EXPECT_EQ(w.prog().settings.sVpnIP, "10.8.0.2");
}

TEST(Startup, ASecondInstanceBringsTheFirstForwardAndEndsWithoutAWindow) {
    // The session is the one thing both worlds are given in common. Each keeps its own folder,
    // desktop and tray, so what the second instance did can be told apart from what the first did.
    auto session = std::make_shared<sim::SimSession>();
    SimWorld first({.session = session});
    ASSERT_FALSE(first.start().has_value());
    first.main().setWindowState(forms::WindowState::Minimized);
    // Minimized and hidden at once, so the second start has to undo both for the checks at the end
    // to hold.
    first.main().setVisible(false);  // hidden in the notification area

    SimWorld second({.session = session});
    auto code = second.start();
    ASSERT_TRUE(code.has_value());
    EXPECT_FALSE(second.main().visible());
    EXPECT_TRUE(second.tray.sent.empty());
    EXPECT_FALSE(std::filesystem::exists(second.folder.file("VPN Tessavon.ini")));

    EXPECT_TRUE(first.main().visible());
    EXPECT_EQ(first.main().windowState(), forms::WindowState::Normal);
    EXPECT_FALSE(first.desktop.foregrounds.empty());
}

// Each coordinate is judged on its own: Left=-48000 is dropped and the window stays at 0, while
// Top=1200 from the same section is applied.
TEST(Startup, SavedWindowPositionAppliesOnlyWhenPositive) {
    SimWorld w;
    w.writeSettings("[Paramètres de la fenêtre]\r\nLeft=-48000\r\nTop=1200\r\n");
    ASSERT_FALSE(w.start().has_value());
    EXPECT_EQ(w.main().rect().top, 1200);
    EXPECT_EQ(w.main().rect().left, 0);
}
