// The status tile on the simulated computer: its faces and tips, its menu, its drag, where it is
// kept, and how it follows the supervision.
#include "support/Cp1252.h"
#include "support/Translate.h"
#include "tests/supervisor/Supervised.h"
#include "tests/ui/TileWorld.h"
#include "ui/FrmAboutLayout.h"

using namespace vt;
using testkit::TileWorld;

// Showing the tile and telling it the state are separate steps: showWidget leaves the disconnected
// picture without a tip, and the first widgetChangeState supplies one.
TEST(Tile, StartsRedWithoutTipThenChangeStateSwitchesFaceAndTip) {
    TileWorld w;
    w.launch();
    w.prog().showWidget();
    forms::Form& t = w.tile();
    ASSERT_TRUE(t.loaded());
    EXPECT_TRUE(w.prog().state.bWidgetAffiche);
    EXPECT_EQ(w.desktop.shownForms.back(), "frmWidget") << "shown without blocking";
    // Sizes are in twips, 15 to a pixel at 96 dpi, so 750 is a tile of 50 by 50 pixels.
    EXPECT_EQ(t.rect().width, 750);
    EXPECT_EQ(t.rect().height, 750);
    EXPECT_EQ(t.opacity, 200);
    EXPECT_EQ(t.transparentKey, forms::kTileKeyColor);
    EXPECT_EQ(w.surface().picture(), forms::kPictureTileDisconnected);
    EXPECT_EQ(w.surface().toolTip(), "");

    // The third case repeats the first on purpose: the first starts from a tile without a tip, the
    // third from one that already carries the disconnected tip.
    struct Case {
        bool connected;
        const char* picture;
        const char* tip;
    } cases[] = {{true, forms::kPictureTileConnected, "VPN connecté"},
                 {false, forms::kPictureTileDisconnected, "VPN déconnecté"},
                 {true, forms::kPictureTileConnected, "VPN connecté"}};
    for (const auto& c : cases) {
        w.prog().widgetChangeState(c.connected);
        EXPECT_EQ(w.surface().picture(), c.picture) << c.connected;
        EXPECT_EQ(w.surface().toolTip(), c.tip) << c.connected;
    }
}

TEST(Tile, TrayEntryShowsItInTheSupervisionsState) {
    TileWorld w;
    w.launch();
    // The flag is set by hand, with no supervision running. Since showWidget alone starts red, the
    // green picture below shows that the tray entry also passes the current state on.
    w.prog().state.bVpnConnecte = true;
    w.main()("mnuPopupWidget").click();
    ASSERT_TRUE(w.tile().loaded());
    EXPECT_EQ(w.surface().picture(), forms::kPictureTileConnected);
    EXPECT_EQ(w.surface().toolTip(), w.L("0075"));
}

TEST(Tile, StartUpShowsItOnlyWhenTheSettingAsksForIt) {
    for (bool wanted : {true, false}) {
        TileWorld w;
        // The setting is written before launch because it is consulted during start-up; the tile
        // must then appear, or stay away, without any further call.
        w.writeSettings(std::string("[Divers]\r\nLancer le widget au démarrage=") +
                        (wanted ? "1" : "0") + "\r\n");
        w.launch();
        EXPECT_EQ(w.tile().loaded(), wanted) << wanted;
        EXPECT_EQ(w.prog().state.bWidgetAffiche, wanted) << wanted;
    }
}

TEST(Tile, FollowsTheSupervisionAndItsStopAndResetEntriesDriveIt) {
    testkit::Supervised w;
    // This world gets its widget by hand, wired before launch. The local pointer keeps the form
    // alive to the end of the test, which surface and the menu lambda rely on.
    auto widget = std::make_shared<ui::FrmWidget>(w.prog());
    ui::wireWidget(w.prog(), widget);
    auto& surface = widget->form()(forms::kTileSurface);
    auto menu = [&](int n) {
        // The choice is queued first because the menu opens and is answered inside onMouseUp.
        w.desktop.pickInNextMenu(ui::kWidgetMenu, ui::widgetMenuEntryKey(n));
        surface.onMouseUp({forms::kRightButton, 0, 0, 0});
    };
    w.launch();
    w.main()("mnuPopupWidget").click();
    w.clickStart();
    w.untilWatching();
    EXPECT_EQ(surface.picture(), forms::kPictureTileConnected) << "the monitor found the VPN";

    menu(4);  // Stop VPN
    EXPECT_TRUE(w.ras.connected().empty());
    EXPECT_EQ(w.caption("lblOperationEnCours"), w.L("0030"));
    EXPECT_EQ(surface.picture(), forms::kPictureTileDisconnected);

    // The first start has already dialled, so a count above zero would prove nothing. Only growth
    // from this point shows that the reset dialled again.
    const auto dials = w.ras.dials().size();
    menu(3);  // Reset VPN: stop, then start again
    EXPECT_GT(w.ras.dials().size(), dials);
    w.untilWatching();
    EXPECT_EQ(surface.picture(), forms::kPictureTileConnected);

    w.vpn.serverDies();
    // The tile is not told of the dead server directly. The loop has to run so that the
    // supervision can notice the drop and change the picture.
    w.loop.run(2000);
    EXPECT_EQ(surface.picture(), forms::kPictureTileDisconnected) << "a drop turns it red";
    EXPECT_EQ(surface.toolTip(), w.L("0076"));
}

TEST(Tile, MenuHasItsFiveEntriesAndChoosingNothingDoesNothing) {
    TileWorld w;
    w.launch();
    w.prog().showWidget();
    // Launching and showing the tile may already have added to both lists, so the test compares
    // their sizes before and after the menu instead of expecting them to be empty.
    const auto foregrounds = w.desktop.foregrounds.size();
    const auto sent = w.tray.sent.size();
    // 0 opens the menu and picks nothing. 1 to 5 pick an entry in the order of the captions below:
    // 1 closes the tile, 2 shows the main window, 3 resets, 4 stops and 5 quits.
    w.menu(0);
    EXPECT_EQ(w.desktop.poppedMenus, (std::vector<std::string>{ui::kWidgetMenu}));
    EXPECT_EQ(w.menuCaptions(), (std::vector<std::string>{"Fermer le widget", "Show interface",
                                                          "Reset VPN", "Stop VPN", "Quit"}));
    EXPECT_TRUE(w.tile().loaded());
    EXPECT_EQ(w.desktop.foregrounds.size(), foregrounds);
    EXPECT_EQ(w.tray.sent.size(), sent);

    // A menu that cannot appear chooses nothing either, and the next one works.
    w.desktop.failNextPopup();
    // Entry 1 would close the tile, so a tile that is still loaded shows that the pick was not
    // carried out. The same call then succeeds, so the failure lasts for one popup.
    w.menu(1);
    EXPECT_TRUE(w.tile().loaded());
    w.menu(1);
    EXPECT_FALSE(w.tile().loaded());
}

TEST(Tile, PositionIsKeptInTwipsAndAReopenedTileStartsAfresh) {
    TileWorld w;
    w.launch();
    w.prog().showWidget();
    EXPECT_EQ(w.tile().rect().left, 7935) << "the designed place while nothing is saved";
    EXPECT_EQ(w.tile().rect().top, 8955);
    w.prog().widgetChangeState(true);
    // The two edges differ, so swapped Top and Left keys would be caught. The position is looked
    // up in the settings after the tile has been closed through its menu.
    w.tile().setRect({3000, 4500, 750, 750});  // where the user dragged it
    w.menu(1);
    EXPECT_FALSE(w.tile().loaded());
    EXPECT_FALSE(w.prog().state.bWidgetAffiche);
    EXPECT_EQ(w.divers("Widget Top"), "4500");
    EXPECT_EQ(w.divers("Widget Left"), "3000");
    EXPECT_EQ(w.surface().toolTip(), "") << "the tip went with the closed tile";

    // The closed form is put back at its designed place, so that 3000 and 4500 can only come from
    // the settings and not from a form that kept its last position.
    w.tile().setRect({7935, 8955, 750, 750});
    w.prog().showWidget();
    EXPECT_EQ(w.tile().rect().left, 3000);
    EXPECT_EQ(w.tile().rect().top, 4500);
    // The tile was green when it was closed. Its position is restored but its state is not:
    // showWidget starts red and without a tip again.
    EXPECT_EQ(w.surface().picture(), forms::kPictureTileDisconnected);
    EXPECT_EQ(w.surface().toolTip(), "");
}

TEST(Tile, AnEdgeThatCannotBeReadLeavesTheTileWhereItIs) {
    // The whole value must be a number, so 12ab is refused although it starts with digits. Spaces
    // around it are accepted, 1200.6 is rounded to 1201, and a negative edge is kept. 99999999999
    // does not fit in 32 bits and counts as unreadable, which leaves the designed 8955.
    struct Case {
        const char* saved;
        int top;
    } cases[] = {{"abc", 8955},    {"", 8955},     {"12ab", 8955},       {" 1200 ", 1200},
                 {"1200.6", 1201}, {"-300", -300}, {"99999999999", 8955}};
    for (const auto& c : cases) {
        TileWorld w;
        // The left edge stays readable in every case, which shows that the edges are taken
        // separately: a bad top does not stop the left one from being applied.
        w.writeSettings(std::string("[Divers]\r\nWidget Top=") + c.saved +
                        "\r\nWidget Left=15\r\n");
        w.launch();
        w.prog().showWidget();
        EXPECT_EQ(w.tile().rect().top, c.top) << c.saved;
        EXPECT_EQ(w.tile().rect().left, 15) << c.saved;
    }
}

TEST(Tile, OnlyTheLeftButtonDragsIt) {
    TileWorld w;
    w.launch();
    w.prog().showWidget();
    // The two other buttons come first, while the count must still be 0. The left button then
    // raises it to exactly 1.
    w.press(forms::kRightButton);
    w.press(forms::kMiddleButton);
    EXPECT_EQ(w.desktop.systemMoves, 0);
    w.press(forms::kLeftButton);
    EXPECT_EQ(w.desktop.systemMoves, 1);
}

TEST(Tile, ShowInterfaceBringsTheMainWindowBack) {
    TileWorld w;
    w.launch();
    // The window is both minimized and hidden, because the entry has to undo both: making it
    // visible alone would leave it minimized.
    w.main().setWindowState(forms::WindowState::Minimized);
    w.main().setVisible(false);
    w.prog().showWidget();
    w.menu(2);
    EXPECT_TRUE(w.main().visible());
    EXPECT_EQ(w.main().windowState(), forms::WindowState::Normal);
    EXPECT_EQ(w.desktop.foregrounds.back(), "frmMain");
    EXPECT_EQ(w.desktop.focuses.back(), "frmMain");
    EXPECT_EQ(w.tray.sent.back().text, "") << "its balloon cleared";
    EXPECT_TRUE(w.tile().loaded());
}

TEST(Tile, QuitEntryEndsTheProgramExactlyLikeTheTrayQuit) {
    // Both worlds are brought to the same state and differ only in the way they quit, so any
    // difference in the settings file or the tray messages comes from the quit path.
    TileWorld byTile, byTray;
    for (TileWorld* w : {&byTile, &byTray}) {
        w->launch();
        w->prog().showWidget();
        // The tile is moved away from its designed place, so the 1500 found in the settings later
        // proves that quitting saves the position as closing the tile does.
        w->tile().setRect({1500, 1500, 750, 750});
    }
    byTile.menu(5);
    byTray.main()("mnuPopupQuit").click();
    for (TileWorld* w : {&byTile, &byTray}) {
        EXPECT_FALSE(w->prog().running());
        EXPECT_FALSE(w->tile().loaded());
        EXPECT_FALSE(w->tray.present);
        EXPECT_EQ(w->divers("Widget Top"), "1500");
    }
    EXPECT_EQ(byTile.folder.read("VPN Tessavon.ini"), byTray.folder.read("VPN Tessavon.ini"));
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(byTile.tray.sent.size(), byTray.tray.sent.size());
    for (std::size_t i = 0; i < byTile.tray.sent.size(); ++i)
        EXPECT_EQ(byTile.tray.sent[i].tip, byTray.tray.sent[i].tip) << i;
}

TEST(TileAndAbout, FrenchIsBuiltInAndEachLanguageFileTranslatesBoth) {
    struct Case {
        const char* language;
        const char* quit;
        const char* firstEntry;
        const char* connected;
        const char* aboutCaption;
        const char* aboutClose;
    } cases[] = {
        {"Français", "Quitter", "Fermer le widget", "VPN connecté", "À propos de...", "Fermer"},
        {"English", "Quit", "Close the widget", "VPN connected", "About...", "Close"}};
    for (const auto& c : cases) {
        TileWorld w;
        // The text is converted because the literals here are UTF-8: the ç of Français takes two
        // bytes there and the single byte E7 in Windows-1252. It must be in place before launch,
        // which picks the language.
        w.folder.write("LangSetting.ini",
                       support::utf8ToCp1252(std::string("[Language]\r\nCurrentLanguage=") +
                                             c.language + "\r\n"));
        w.launch();
        w.prog().showWidget();
        w.prog().widgetChangeState(true);
        // Opening the menu without choosing anything fills menuCaptions and leaves the tile open
        // for the checks that follow.
        w.menu(0);
        w.main()("mnuPopupAbout").click();
        EXPECT_EQ(w.tile()("cmdQuit").caption(), c.quit) << c.language;
        ASSERT_FALSE(w.menuCaptions().empty());
        EXPECT_EQ(w.menuCaptions()[0], c.firstEntry) << c.language;
        EXPECT_EQ(w.surface().toolTip(), c.connected) << c.language;
        EXPECT_EQ(w.box().caption(), c.aboutCaption) << c.language;
        EXPECT_EQ(w.box()("cmdQuit").caption(), c.aboutClose) << c.language;
        EXPECT_EQ(w.box()("lblURL", 1).tag(), ui::DonationPage(w.prog().core))
            << "addresses stay the settings' in every language";
    }

    // The French file says what the windows say by themselves.
    TileWorld w;
    w.launch();
    w.prog().showWidget();
    w.main()("mnuPopupAbout").click();
    // These two forms come straight from their makers and have not been through a launch or a
    // translation, so they serve as the reference for the built-in texts.
    auto tile = forms::makeFrmWidget();
    auto about = forms::makeFrmAbout();
    for (auto [fresh, shown] : {std::pair{tile.get(), &w.tile()}, {about.get(), &w.box()}}) {
        EXPECT_EQ(shown->caption(), fresh->caption()) << fresh->name();
        for (auto& c : fresh->controls()) {
            const std::string key = c->key();
            // texts the windows set themselves at load
            if (key == "lblTitle" || key == "lblURL(0)" || key == "cmdSiteWeb" ||
                key == forms::kTileSurface)
                continue;
            // Controls are paired by key, not by position. The key of an array element includes
            // its index, as in lblURL(0), so each element meets its own counterpart.
            EXPECT_EQ(shown->findKey(key)->caption(), c->caption()) << key;
            EXPECT_EQ(shown->findKey(key)->toolTip(), c->toolTip()) << key;
        }
    }

    // Another language picked while both are open retranslates both.
    support::SwitchLanguage(w.prog().core, "English");
    EXPECT_EQ(w.tile()("cmdQuit").caption(), "Quit");
    EXPECT_EQ(w.box()("lblNotice").caption(), "Read me");
}
