// Where the main window goes when the program puts it away: into the notification area, or, on a
// desktop that shows none, minimised in the task bar, the user told once why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Cp1252.h"
#include "support/Lang.h"
#include "tests/harness/SimWorld.h"

using namespace vt;

namespace {

struct Minimise : ::testing::Test {
    testkit::SimWorld w;

    void startWith(bool notificationArea) {
        // Has to be set before start(), since the program is to find the desktop in this state
        // from the beginning.
        w.tray.notificationArea = notificationArea;
        // The close box minimises: the program puts the window away at each close.
        w.writeSettings("[Divers]\r\nBouton croix pour réduire=1\r\n");
        ASSERT_FALSE(w.start().has_value());
    }
    // The user closes the window, then brings it back as the desktop offers.
    void closeAndComeBack() {
        w.main().onCloseRequest(forms::kCloseFromControlMenu);
        ASSERT_TRUE(w.main().loaded()) << "the close box only minimises";
        // The way back depends on the desktop: with an icon the window returns by a double click
        // on it, otherwise only the task bar button is there to restore it.
        if (w.tray.iconShown())
            w.tray.activate(platform::TrayActivation::DoubleClick);
        else
            w.main().setWindowState(forms::WindowState::Normal);  // its task bar button
    }
    std::string notice() { return support::GetLangString(w.prog().core, "0094"); }
    int notices() {
        int n = 0;
        // The || gives one truth value per balloon, so a balloon with the notice in both its text
        // and its title still counts as one.
        for (const auto& b : w.tray.balloons()) n += b.text == notice() || b.title == notice();
        return n;
    }
};

}  // namespace

TEST_F(Minimise, WithANotificationAreaTheWindowGoesIntoIt) {
    startWith(true);
    // Called directly and not through closeAndComeBack(), so that the hidden state between closing
    // and coming back can be checked.
    w.main().onCloseRequest(forms::kCloseFromControlMenu);
    EXPECT_EQ(w.main().windowState(), forms::WindowState::Minimized);
    EXPECT_FALSE(w.main().visible()) << "reached through the icon";
    EXPECT_EQ(notices(), 0);
    w.tray.activate(platform::TrayActivation::DoubleClick);
    EXPECT_TRUE(w.main().visible());
}

TEST_F(Minimise, WithoutANotificationAreaTheWindowStaysInTheTaskBarAndTheUserIsToldOnce) {
    startWith(false);
    ASSERT_FALSE(w.tray.iconShown());
    // Each round minimises twice, once here and once in closeAndComeBack(). The window is put away
    // six times in all, yet only one notice may appear.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        w.main().onCloseRequest(forms::kCloseFromControlMenu);
        EXPECT_EQ(w.main().windowState(), forms::WindowState::Minimized);
        EXPECT_TRUE(w.main().visible()) << "its task bar button is left to click";
        EXPECT_FALSE(w.prog().state.bMasquerAuReduire) << "an ordinary minimise stays one";
        // Restored first, so that closeAndComeBack() starts from a normal window and not from one
        // already minimised.
        w.main().setWindowState(forms::WindowState::Normal);
        closeAndComeBack();
        EXPECT_TRUE(w.main().visible());
    }
    EXPECT_EQ(notices(), 1) << "told once a run";
    // An empty notice would also match balloons that merely have no title, and the count above
    // would mean nothing.
    EXPECT_FALSE(notice().empty());
    // Rules out a lookup that hands back the number itself in place of a text.
    EXPECT_NE(notice(), "0094");
}

TEST_F(Minimise, MinimisedAtTheStartWithoutANotificationAreaTheWindowStaysReachable) {
    w.tray.notificationArea = false;
    // The automatic start needs a connection to work with, so the phone book gets an entry before
    // the program runs.
    w.ras.addEntry("Mon VPN");
    w.writeSettings("[Autodémarrage]\r\nDémarrer=1\r\nRéduire=1\r\n");
    ASSERT_FALSE(w.start().has_value());
    // The window is not closed by hand here: the loop has to run for the automatic start to reach
    // its own minimising.
    w.loop.run(20000);
    EXPECT_EQ(w.main().windowState(), forms::WindowState::Minimized);
    EXPECT_TRUE(w.main().visible());
    EXPECT_EQ(notices(), 1);
}

TEST(Lang, TheNoticeOfAMissingNotificationAreaIsInBothLanguages) {
    std::vector<std::string> texts;
    for (const char* language : {"Français", "English"}) {
        testkit::SimWorld world;
        world.folder.write("LangSetting.ini",
                           support::utf8ToCp1252(std::string("[Language]\r\nCurrentLanguage=") +
                                                 language + "\r\n"));
        ASSERT_FALSE(world.start().has_value());
        texts.push_back(support::GetLangString(world.prog().core, "0094"));
        EXPECT_NE(texts.back().find("VPN Tessavon"), std::string::npos) << texts.back();
    }
    // Both languages must have a text of their own; one standing in for the other would give two
    // equal strings.
    EXPECT_NE(texts[0], texts[1]);
}
