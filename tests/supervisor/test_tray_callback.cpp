/*
 * Sends activations to the tray icon and mouse events to the main window, then checks which menus
 * open and whether the window shows. The helper type starts the program in its constructor, so a
 * test begins with a running one. Activations go through the simulated tray, and the desktop
 * records the menus, boxes and opened files that result. A modal window or a reaction still in
 * progress blocks the icon, and that block has to be lifted again afterwards, even when the
 * reaction fails.
 */
#include <gtest/gtest.h>

#include "platform/Tray.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
using testkit::SimWorld;

namespace {
struct Running : SimWorld {
    // A fatal assertion cannot be used in a constructor, so a failed start is recorded and the
    // test body still runs.
    Running() { EXPECT_FALSE(start().has_value()); }
};
}  // namespace

TEST(TrayCallback, RightPressOpensTheMenuDoubleClickShowsTheWindowOthersDoNothing) {
    Running w;
    // Minimised and hidden together, so the double click has to undo both.
    w.main().setWindowState(forms::WindowState::Minimized);
    w.main().setVisible(false);
    w.tray.activate(platform::TrayActivation::Click);
    EXPECT_TRUE(w.desktop.poppedMenus.empty());
    EXPECT_FALSE(w.main().visible());

    w.tray.activate(platform::TrayActivation::ContextMenu);
    // Comparing the whole list also proves that the plain click before added no menu.
    EXPECT_EQ(w.desktop.poppedMenus, (std::vector<std::string>{"mnuPopup"}));
    EXPECT_FALSE(w.main().visible());

    w.tray.activate(platform::TrayActivation::DoubleClick);
    EXPECT_TRUE(w.main().visible());
    EXPECT_EQ(w.main().windowState(), forms::WindowState::Normal);
    // each reaction clears a balloon first
    EXPECT_EQ(w.tray.sent.back().op, sim::SimTray::Op::ClearBalloon);
    EXPECT_EQ(w.tray.sent.back().text, "");
}

TEST(TrayCallback, APointerOverTheMainWindowIsNoMessageOfTheIcon) {
    Running w;
    // The window starts hidden, so a pointer position mistaken for a double click would make it
    // visible.
    w.main().setVisible(false);
    // Twips that happen to equal the icon's mouse messages.
    for (int x : {513, 515, 516})
        if (w.main().onMouseMove) w.main().onMouseMove({0, 0, x, 0});
    EXPECT_TRUE(w.desktop.poppedMenus.empty());
    EXPECT_FALSE(w.main().visible());
}

TEST(TrayCallback, AModalWindowOrABusyHandlerIgnoresTheIcon) {
    Running w;
    w.prog().core.bFormModal = true;
    w.tray.activate(platform::TrayActivation::ContextMenu);
    EXPECT_TRUE(w.desktop.poppedMenus.empty());
    w.prog().core.bFormModal = false;

    // A second right press arriving while the first menu is up is not handled inside it.
    w.desktop.pickInNextMenu("mnuPopup", "mnuPopupShowMe");
    // This handler runs while the first activation is still being handled, which is how the second
    // one comes to be nested in it.
    w.main()("mnuPopupShowMe").onClick = [&] {
        w.tray.activate(platform::TrayActivation::ContextMenu);
    };
    w.tray.activate(platform::TrayActivation::ContextMenu);
    // One menu in total means that the nested activation was dropped, not kept for later.
    EXPECT_EQ(w.desktop.poppedMenus.size(), 1u);
    EXPECT_FALSE(w.prog().state.bTrayBusy);
}

TEST(TrayCallback, AReportedFailureDoesNotStick) {
    Running w;
    // The failure brings up a modal dialog, so the way to close it is registered before the
    // failure is provoked.
    w.desktop.whenShownModal("frmMessageErreur",
                             [](forms::Form& f) { f.onCloseRequest(forms::kCloseFromCode); });
    w.desktop.failNextPopup();
    w.tray.activate(platform::TrayActivation::ContextMenu);
    EXPECT_NE(w.prog().core.report.sErreur.find("Form_MouseMove"), std::string::npos);
    EXPECT_FALSE(w.prog().state.bTrayBusy);
    // The second try must work normally. The list then holds one menu, as the failed popup left no
    // entry.
    w.tray.activate(platform::TrayActivation::ContextMenu);
    EXPECT_EQ(w.desktop.poppedMenus, (std::vector<std::string>{"mnuPopup"}));
}

TEST(TrayCallback, MinimisingHidesOnlyWhenAsked) {
    Running w;
    w.main().setWindowState(forms::WindowState::Minimized);
    EXPECT_TRUE(w.main().visible()) << "an ordinary minimise leaves it on the task bar";
    // Restored first, so that the next line is again a change into the minimised state.
    w.main().setWindowState(forms::WindowState::Normal);
    w.prog().state.bMasquerAuReduire = true;
    w.main().setWindowState(forms::WindowState::Minimized);
    EXPECT_FALSE(w.main().visible());
    // The request serves once: hiding the window uses it up, and a later minimise is an ordinary
    // one again.
    EXPECT_FALSE(w.prog().state.bMasquerAuReduire);
}

TEST(MainWindow, RightClickOnTheAddressOpensTheExclusiveMenuALeftClickDoesNothing) {
    Running w;
    auto& label = w.main()("lblIpVpn");
    label.onMouseUp({forms::kLeftButton, 0, 10, 10});
    EXPECT_TRUE(w.desktop.poppedMenus.empty());
    label.onMouseUp({forms::kRightButton, 0, 10, 10});
    EXPECT_EQ(w.desktop.poppedMenus, (std::vector<std::string>{"mnuPopupTrucs"}));
}

TEST(MainWindow, TheSlotsShowAHandAndTheLogEntryTellsWhenThereIsNoLog) {
    Running w;
    w.main()("chkApplicationSupporte", 2).onMouseMove({0, 0, 100, 100});
    EXPECT_EQ(w.desktop.handCursors, 1);
    // Without a log the entry shows an information box and opens nothing; once the file exists,
    // the same entry opens it.
    w.main()("mnuPopupLog").onClick();
    ASSERT_EQ(w.desktop.boxes.size(), 1u);
    EXPECT_EQ(w.desktop.boxes[0].style, platform::kInformation);
    EXPECT_TRUE(w.desktop.opened.empty());
    w.folder.write("Déconnexions.log", "[Log info]\r\n");
    w.main()("mnuPopupLog").onClick();
    EXPECT_EQ(w.desktop.opened, (std::vector<std::string>{w.folder.file("Déconnexions.log")}));
}
