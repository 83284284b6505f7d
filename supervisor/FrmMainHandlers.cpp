/*
 * Ties the main window's events to the procedures that answer them, and moves the window between
 * the screen, the task bar and the tray. Messages of the tray icon come in through Form_MouseMove,
 * which opens the menu or shows the window. Hiding takes two steps that share bMasquerAuReduire:
 * minimiseToTray sets it, and Form_Resize consumes it when the window is minimised. The dialer and
 * the guard get small bundles of callbacks instead of the whole program.
 */
#include "supervisor/FrmMainHandlers.h"

#include <utility>

#include "network/ExclusiveRoute.h"
#include "supervisor/ConfigFlow.h"
#include "supervisor/Reconnection.h"
#include "supervisor/Settings.h"
#include "supervisor/Startup.h"
#include "supervisor/Supervision.h"
#include "support/DisconnectionLog.h"
#include "support/ErrorReport.h"
#include "support/Lang.h"
#include "support/Systray.h"
#include "update/FrmCheckUpdate.h"

namespace vt::supervisor {

namespace {
// Why the minimised window stays in the task bar.
constexpr const char* kKeyNoNotificationArea = "0094";
}  // namespace

void showMain(Program& prog, bool withFocus) {
    forms::Form& m = prog.frmMain();
    m.setWindowState(forms::WindowState::Normal);
    m.setVisible(true);
    prog.core.platform.desktop.showForm(m, false);
    if (withFocus) prog.core.platform.desktop.setFocus(m, "");
}

// The window may still be hidden at the first request for the foreground, so it is asked for again
// once showMain has made it visible. The events are let run after each step so that it takes
// effect before the next; other handlers can therefore run in the middle of this procedure.
void bringForward(Program& prog) {
    auto& desk = prog.core.platform.desktop;
    forms::Form& m = prog.frmMain();
    desk.setForeground(m);
    prog.core.platform.loop.processEvents();
    showMain(prog, false);
    prog.core.platform.loop.processEvents();
    desk.setForeground(m);
    prog.core.platform.loop.processEvents();
}

void minimiseToTray(Program& prog) {
    forms::Form& m = prog.frmMain();
    // Set before the window is minimised, because the resize that follows looks at it; set
    // afterwards, the window would stay in the task bar.
    prog.state.bMasquerAuReduire = true;
    // Already minimised the window hears no resize; it must still go to the tray.
    if (m.windowState() == forms::WindowState::Minimized) {
        if (m.onResize) m.onResize();
    } else {
        m.setWindowState(forms::WindowState::Minimized);
    }
}

// The callbacks hold prog and its ui by reference, so the returned value must not be used after
// the Program is gone.
dialer::DialWindow dialWindow(Program& prog) {
    FrmMainUi& ui = prog.ui();
    return {ui.form,
            [&prog, &ui](bool enabled) {
                // Through the attempts of an outage they stay usable: a press gives the dial up.
                if (!enabled && OutageUnderway(prog)) return;
                for (forms::Control* button : {&ui.cmdAbout, &ui.cmdConfigurer, &ui.cmdQuitter})
                    button->setEnabled(enabled);
            },
            [&prog](const platform::PhoneEntry& entry) {
                // The entry's identifier and name are written only when they differ from the
                // stored ones, so dialling the same entry again leaves the settings file alone.
                for (auto [key, value] :
                     {std::pair{kKeyEntryUuid, &entry.uuid}, std::pair{kKeyEntryName, &entry.name}})
                    if (readSetting(prog.core, key) != *value) writeSetting(prog.core, key, *value);
            }};
}

guard::ManagedApps managedApps(Program& prog) {
    FrmMainUi& ui = prog.ui();
    return {ui.form, ui.chkApplicationSupporte,
            [&ui](const std::string& text) { ui.lblOperationEnCours.setCaption(text); }};
}

void Form_MouseMove(Program& prog, const forms::MouseArgs& args) {
    if (prog.core.bFormModal) return;
    // A menu popped up from the icon runs a nested loop in which the icon's next messages arrive;
    // they must not be handled inside the first one.
    auto& busy = prog.state.bTrayBusy;
    if (busy) return;
    busy = true;
    auto& core = prog.core;
    forms::Form& m = prog.frmMain();
    supervisor::guardedMain(prog, "Form_MouseMove", [&](support::Step&) {
        // For a message of the tray icon, x carries the mouse message itself and not a position.
        // Other values, such as those of a plain move, fall through to the default and do nothing.
        switch (args.x) {
            case support::kWmRButtonDown:
                // On Windows a menu opened from a tray icon does not close on a click elsewhere
                // unless its window is in the foreground, so this comes before popupMenu.
                core.platform.desktop.setForeground(m);
                support::ClearTrayBalloon(core, m);
                core.platform.desktop.popupMenu(m, "mnuPopup");
                break;
            case support::kWmLButtonDblClk:
                core.platform.desktop.setForeground(m);
                support::ClearTrayBalloon(core, m);
                try {
                    showMain(prog);
                } catch (const std::exception&) {
                    // the window may refuse while a modal one is up; the click is then lost
                }
                break;
            default:
                break;
        }
    });
    // Has to be reached after every handled message: left true, the flag would make the icon deaf
    // to all later clicks.
    busy = false;
}

void Form_Resize(Program& prog) {
    forms::Form& m = prog.frmMain();
    // A resize during a dial is ignored and leaves bMasquerAuReduire set, so the request to hide
    // is still pending for the next resize.
    if (prog.state.bRasdialEnCours) return;
    if (m.windowState() == forms::WindowState::Minimized && prog.state.bMasquerAuReduire) {
        auto& core = prog.core;
        // The request is used up here, whether or not the window can be hidden; a later minimise
        // without a new request leaves it in the task bar.
        prog.state.bMasquerAuReduire = false;
        if (core.platform.tray.iconShown()) {
            m.setVisible(false);
            return;
        }
        // Hidden on a desktop without a notification area, the window could never be reached
        // again: it stays minimised in the task bar, and the user learns why once.
        if (prog.state.bSansZoneSignale) return;
        prog.state.bSansZoneSignale = true;
        support::ShowTrayBalloon(core, m, support::GetLangString(core, kKeyNoNotificationArea),
                                 support::kAppTitle);
    }
}

void mnuPopupShowMe_Click(Program& prog) {
    auto& core = prog.core;
    // The same steps as a double click on the icon, except that a failure of showMain goes to
    // Guarded here instead of being swallowed.
    support::Guarded(core, prog.frmMain(), "mnuPopupShowMe_Click",
                     {support::Variant::MainWindow, true}, [&](support::Step&) {
                         core.platform.desktop.setForeground(prog.frmMain());
                         support::ClearTrayBalloon(core, prog.frmMain());
                         showMain(prog);
                     });
}

// Must run before the window is loaded, since onInitialize and onLoad are themselves set here. The
// handlers capture prog by reference and rely on it outliving the window's events. Stop is reached
// from both the button and the tray menu through the same procedure, so the two cannot drift
// apart.
void wireFrmMain(Program& prog) {
    forms::Form& m = prog.frmMain();
    support::SetTrayCallback(prog.core, m,
                             [&prog](const forms::MouseArgs& a) { Form_MouseMove(prog, a); });
    m.onResize = [&prog] { Form_Resize(prog); };

    FrmMainUi& ui = prog.ui();
    m.onInitialize = [&prog] { Form_Initialize(prog); };
    m.onLoad = [&prog] { Form_Load(prog); };
    m.onActivate = [&prog] { Form_Activate(prog); };
    m.onQueryUnload = [&prog](int& cancel, int reason) { Form_QueryUnload(prog, cancel, reason); };
    ui.timerInitialisation.onTimer = [&prog] { timerInitialisation_Timer(prog); };
    ui.timerPing.onTimer = [&prog] { timerPing_Timer(prog); };
    ui.timerReDelRoute.onTimer = [&prog] { network::timerReDelRoute_Timer(prog.core, prog.net); };
    ui.cmdDemarrer.onClick = [&prog] { cmdDemarrer_Click(prog); };
    ui.cmdArreter.onClick = [&prog] { ArretUtilisateur(prog); };
    ui.cmdQuitter.onClick = [&prog] { cmdQuitter_Click(prog); };
    ui.cmdConfigurer.onClick = [&prog] { cmdConfigurer_Click(prog); };
    ui.txtPremierLancement.onClick = [&prog] { txtPremierLancement_Click(prog); };
    ui.mnuPopupArreter.onClick = [&prog] { ArretUtilisateur(prog); };
    ui.mnuPopupResetVPN.onClick = [&prog] { ResetVPN(prog); };
    ui.mnuPopupQuit.onClick = [&prog] { mnuPopupQuit_Click(prog); };
    ui.mnuPopupLog.onClick = [&prog] { support::mnuPopupLog_Click(prog.core); };
    ui.mnuPopupDelRoute.onClick = [&prog] { network::mnuPopupDelRoute_Click(prog.core); };
    ui.mnuPopupShowMe.onClick = [&prog] { mnuPopupShowMe_Click(prog); };
    ui.mnuPopupCheckUpdate.onClick = [&prog] { update::mnuPopupCheckUpdate_Click(prog.core); };
    ui.lblIpVpn.onMouseUp = [&prog](const forms::MouseArgs& a) {
        if (a.button == forms::kRightButton)
            prog.core.platform.desktop.popupMenu(prog.frmMain(), "mnuPopupTrucs");
    };
    for (forms::Control& slot : ui.chkApplicationSupporte)
        slot.onMouseMove = [&prog](const forms::MouseArgs&) {
            prog.core.platform.desktop.setHandCursor();
        };
}

}  // namespace vt::supervisor
