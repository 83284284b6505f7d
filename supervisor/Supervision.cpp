#include "supervisor/Supervision.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "dialer/modRasFunction.h"
#include "guard/KillProcess.h"
#include "network/AlwaysBlock.h"
#include "network/CGetOthersIp.h"
#include "network/ExclusiveRoute.h"
#include "network/GetIpVpn.h"
#include "network/TunnelProbe.h"
#include "network/TunnelWatch.h"
#include "network/modPingICMP2.h"
#include "platform/RouteSwitch.h"
#include "supervisor/BlockNotice.h"
#include "supervisor/ConfigFlow.h"
#include "supervisor/FrmMainHandlers.h"
#include "supervisor/Reconnection.h"
#include "supervisor/Settings.h"
#include "supervisor/Startup.h"
#include "supervisor/StatusShown.h"
#include "supervisor/SupervisorTiming.h"
#include "supervisor/TunnelShown.h"
#include "support/DisconnectionLog.h"
#include "support/FormLifecycle.h"
#include "support/Ignoring.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/Systray.h"

namespace vt::supervisor {

using support::GetLangString;
using support::kAppTitle;
using support::Step;

namespace {

// The notice that no far end of the tunnel answers and that the probe stays on our address.
constexpr const char* kKeyNoFarEnd = "0079";
// "The VPN does not answer": its tunnel came up, its server did not show itself.
constexpr const char* kKeyNoServer = "0085";

void disableAllTimers(Program& prog) {
    for (auto& c : prog.frmMain().controls())
        if (c->kind() == forms::Kind::Timer) c->setEnabled(false);
}

void closeOtherWindows(Program& prog, bool keepWidget) {
    auto windows = prog.core.loadedForms;
    for (auto* f : windows) {
        if (f == &prog.frmMain() || (keepWidget && f->name() == "frmWidget")) continue;
        if (support::isLoaded(prog.core, *f))
            support::UnloadForm(prog.core, *f, forms::kCloseFromCode);
    }
}

// A Stop or a Quit that ran inside one of a procedure's waits has done all there was to do: the
// procedure notes the count of stops when it begins and, after a wait, gives up what is left of
// it once a stop was carried out since or the main window is closing.
bool stoppedSince(const Program& prog, std::uint32_t stops) {
    return prog.sup.nArrets != stops || prog.state.bFermeture;
}

// Whole-number text only; anything else leaves the selection as it is.
bool parseIndex(const std::string& text, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0' && out >= 0;
}

// The watch of the tunnel that the address search found: its far end through the tunnel's
// device, or our own address when none answered (or no device was named, when echoes could only
// leave toward the box).
void startWatch(Program& prog, network::FarEnd far) {
    auto& core = prog.core;
    const auto& tunnel = prog.sup.tunnel;
    const platform::Ipv4 own = platform::parseDottedIpv4(prog.settings.sVpnIP).value_or(0);
    platform::Ipv4 target = far.target;
    auto echoes = std::move(far.echoes);
    if (target == 0 && !far.noSocket) {
        // Our own address answers from this computer: never through the tunnel's device.
        target = own;
        echoes = core.platform.icmp.watchEchoes(own, "", network::WatchRequest());
    }
    prog.sup.cibleSonde = far.target;
    prog.sup.veille = std::make_unique<network::TunnelWatch>(
        core.platform.loop, target, std::move(echoes),
        core.platform.tables.watchDevice(own, tunnel.device), far.roundTrip);
}

// One look of the watch. Our address gone from the tunnel's device, or the device gone, is a
// drop at once; otherwise the tunnel is alive until it gave no sign of life for its window.
bool tunnelAnswers(Program& prog) {
    auto& core = prog.core;
    if (!prog.sup.veille) return false;
    auto& w = *prog.sup.veille;
    if (w.echoes()) {
        const bool up = w.look() == network::Verdict::Alive;
        if (up) {
            prog.ui().timerPing.setInterval(w.nextLookMs());
            refreshTrayTip(prog);
        }
        return up;
    }
    if (w.addressGone()) return false;
    // No echo socket here: one echo after the other, as the probe always could.
    bool up = false;
    for (int i = 0; i < kEchoesWithoutSocket; ++i)
        if (network::PingIP(core, prog.settings.sVpnIP)) up = true;
    return up;
}

}  // namespace

void restoreListPosition(Program& prog) {
    support::ignoring([&] {
        long pos = 0;
        if (!parseIndex(readSetting(prog.core, kKeyEntryIndex), pos)) return;
        auto& list = prog.ui().listConnexionsReseaux;
        if (list.items().empty()) return;
        list.setListIndex(static_cast<long>(list.items().size()) < pos + 1 ? 0
                                                                           : static_cast<int>(pos));
    });
}

std::string countLabel(Program& prog, const char* keyOneOrLess, const char* keyMore) {
    const auto n = prog.state.nNombreDeconnexions;
    return std::to_string(n) + " " + L(prog, n > 1 ? keyMore : keyOneOrLess);
}

std::string dropLabel(Program& prog) {
    auto t = prog.core.platform.system.localNow();
    char hm[8], date[16];
    std::snprintf(hm, sizeof hm, "%02d:%02d", t.hour, t.minute);
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", t.day, t.month, t.year);
    return L(prog, "0077") + " " + hm + " " + L(prog, "0078") + " " + date;
}

void timerInitialisation_Timer(Program& prog) {
    prog.ui().timerInitialisation.setEnabled(false);
    timerStart_Timer(prog);
}

void timerStart_Timer(Program& prog) {
    auto& core = prog.core;
    FrmMainUi& ui = prog.ui();
    const auto stops = prog.sup.nArrets;
    bool go = guardedMain(prog, "timerStart_Timer", [&](Step& step) {
        step(10);
        if (prog.settings.bWidget && prog.showWidget) prog.showWidget();
        core.platform.loop.processEvents();
    });
    if (!go || !prog.state.bReseauxDisponibles || stoppedSince(prog, stops)) return;

    restoreListPosition(prog);

    guardedMain(prog, "timerStart_Timer", [&](Step& step) {
        step(40);
        if (!prog.settings.sVpnIP.empty()) {
            auto& combo = ui.comboListingIP;
            combo.setLocked(false);
            combo.clearItems();
            combo.addItem(prog.settings.sVpnIP);
            ui.lblIpVpn.setCaption(L(prog, "0038") + " " + prog.settings.sVpnIP);
            combo.setListIndex(0);
            combo.setLocked(true);
        }
        step(50);
        if (prog.state.bArretDemande) {
            ArreterVPN(prog);
            return;
        }
        step(60);
        if (prog.settings.bAutoDemarrer) {
            cmdDemarrer_Click(prog);
            if (prog.state.bFermeture) return;
            prog.state.bRelancerApplis = prog.settings.bAutoAppli;
            // The retries of an outage leave the window as the user put it.
            if (prog.settings.bAutoReduire && !prog.state.bDelaiPasserelleDepasse &&
                !OutageUnderway(prog))
                minimiseToTray(prog);
        } else {
            prog.state.bRelancerApplis = false;
        }
    });
}

void cmdDemarrer_Click(Program& prog) {
    auto& core = prog.core;
    auto& s = prog.settings;
    auto& st = prog.state;
    FrmMainUi& ui = prog.ui();
    forms::Form& m = ui.form;
    if (st.bFermeture) return;
    const auto stops = prog.sup.nArrets;
    guardedMain(prog, "cmdDemarrer_Click", [&](Step& step) {
        step(10);
        if (ui.listConnexionsReseaux.items().empty()) {
            core.platform.desktop.messageBox(
                L(prog, "0016") + "\"" + L(prog, "0017") + "\"" + " " + L(prog, "0018"),
                platform::kExclamation, L(prog, "0019"));
            return;
        }
        step(20);
        if (s.sPasserelleIP.size() > kMinGatewayChars) {
            bool answered = network::PingIP(core, s.sPasserelleIP);
            if (core.portable()) answered = true;
            if (!answered) {
                ArreterVPN(prog, true);
                ui.lblStatut.setCaption(L(prog, "0020"));
                if (st.bPremierDemarrage && s.bAutoDemarrer) {
                    ++prog.sup.nEssaisPasserelle;
                    if (prog.sup.nEssaisPasserelle > kGatewayTriesBeforeGivingUp)
                        st.bDelaiPasserelleDepasse = true;
                }
                setOperation(prog, L(prog, "0021"), true);
                if (!prog.sup.bBulleAffichee) {
                    prog.sup.bBulleAffichee = true;
                    support::ShowTrayBalloon(core, m, kAppTitle, L(prog, "0022"));
                }
                // A box that went silent in the middle of an outage (its link lost, a Wi-Fi
                // left) is asked again at the outage's pace: it is most likely back any moment.
                // Without the automatic start nothing asks again: the loop ends here.
                if (!s.bAutoDemarrer) OutageStopped(prog);
                ui.timerInitialisation.setInterval(
                    ReconnectionPaceMs(prog, kGatewayRetryMs, false));
                ui.timerInitialisation.setEnabled(true);
                return;
            }
        }
        step(30);
        // A block the previous run left stands through the first dial where it can.
        if ((st.bPremierDemarrage || network::AlwaysBlockWanted(s)) &&
            s.sPasserelleIP != network::kNoGateway &&
            !network::StartIntoBlockLeftBehind(core, {SelectedEntry(prog), ""}))
            network::DelAddRoute(core, network::kRouteAddBack);
        step(40);
        st.bPremierDemarrage = false;
        prog.sup.nEssaisPasserelle = 0;
        st.bDelaiPasserelleDepasse = false;
        step(50);
        writeSetting(core, kKeyEntryIndex, std::to_string(ui.listConnexionsReseaux.listIndex()));
        step(60);
        ui.cmdDemarrer.setEnabled(false);
        step(70);
        InitialisationVar(prog);
        step(80);
        if (stoppedSince(prog, stops)) return;
        ConnexionVPN(prog);
        step(90);
        if (CarryOutPress(prog)) return;
        if (st.bArretDemande) {
            ArreterVPN(prog);
            return;
        }
        if (stoppedSince(prog, stops)) return;
        step(100);
        if (!st.bPremiereConnexion || st.bVpnConnecte) {
            // Through the attempts of an outage whose tunnels showed no server, that is what
            // the user is told.
            const bool proving = st.bVpnConnecte && prog.sup.bPreuveAttendue;
            // An attempt of an outage that did not connect changes nothing the user sees.
            const bool quiet = OutageUnderway(prog) && !st.bVpnConnecte;
            if (!quiet)
                ui.lblStatut.setCaption(L(prog, !proving                    ? "0026"
                                                : prog.sup.bAvisSansServeur ? kKeyNoServer
                                                                            : "0013"));
            prog.sup.bRechercheAdresse = true;
            ui.timerPing.setInterval(
                st.bVpnConnecte
                    ? kPingFirstTickMs
                    : ReconnectionPaceMs(prog, kPingArmMs, prog.dialer.bDernierAbandonne));
            ui.timerPing.setEnabled(true);
            if (!quiet)
                setOperation(prog, proving ? ui.lblStatut.caption() : L(prog, "0027"), false);
            return;
        }
        step(110);
        ui.lblStatut.setCaption(L(prog, "0023"));
        setOperation(prog, "", false);
        if (s.bAutoDemarrer) {
            setOperation(prog, L(prog, "0024"), false);
            ui.timerInitialisation.setInterval(kDialRetryMs);
            ui.timerInitialisation.setEnabled(true);
            return;
        }
        step(120);
        ArreterVPN(prog, true);
        ++prog.sup.nEchecsConnexion;
        if (prog.sup.nEchecsConnexion < kManualDialAttempts) {
            cmdDemarrer_Click(prog);
        } else {
            prog.sup.nEchecsConnexion = 0;
            core.platform.desktop.messageBox(L(prog, "0025"), platform::kInformation, kAppTitle);
        }
    });
}

void ConnexionVPN(Program& prog) {
    auto& core = prog.core;
    auto& st = prog.state;
    FrmMainUi& ui = prog.ui();
    const auto stops = prog.sup.nArrets;
    guardedMain(prog, "ConnexionVPN", [&](Step& step) {
        step(10);
        // The attempts of an outage leave the outage told.
        if (!OutageUnderway(prog)) setOperation(prog, L(prog, "0013"), true);
        step(20);
        ui.lblIpVpn.setCaption(L(prog, "0014"));
        core.platform.loop.processEvents();
        if (stoppedSince(prog, stops)) return;
        step(30);
        closeOtherWindows(prog, true);
        step(40);
        const std::uint32_t handle =
            dialer::AutoDialThreaded(core, prog.dialer, SelectedEntry(prog), dialWindow(prog));
        step(50);
        if (handle != 0) {
            std::uint32_t state = kStateGone;
            // A dial reports once its connection is up: the state is read again only while it is
            // on its way.
            for (;;) {
                state = dialer::GetRasConnectState(core, dialer::GetHandleVpn(prog.dialer));
                if (state == kStateConnected || state == kStateGone) break;
                core.platform.loop.waitWithEvents(kStateWaitMs);
                if (stoppedSince(prog, stops)) return;
            }
            if (state == kStateConnected) {
                st.bVpnConnecte = true;
                prog.sup.traits = core.platform.ras.tunnelTraits(DialledEntry(prog));
                // Up is not connected for a tunnel that comes up without its server: the outage
                // goes on until the server has shown itself.
                prog.sup.bPreuveAttendue = prog.sup.traits.upWithoutServer;
            }
            if (state == kStateGone) {
                st.bVpnConnecte = false;
                prog.settings.sVpnIP.clear();
            }
            // Until its server showed itself, the hourly deletion of the box's routes must not
            // make the block give way either.
            if (prog.sup.bPreuveAttendue) ui.timerReDelRoute.setEnabled(false);
            if (st.bVpnConnecte && !prog.sup.bPreuveAttendue) {
                RoutesForConnected(prog);
                if (stoppedSince(prog, stops)) return;
                setOperation(prog, L(prog, "0015"), false);
                if (ExclusiveApplies(prog)) tellBlock(prog);
                ui.timerReDelRoute.setEnabled(true);
            }
            st.bPremiereConnexion = false;
        } else {
            st.bVpnConnecte = false;
        }
        step(60);
        core.platform.loop.processEvents();
    });
}

void timerPing_Timer(Program& prog) {
    if (prog.sup.bPingEnCours || prog.state.bFermeture) return;
    prog.sup.bPingEnCours = true;
    const auto stops = prog.sup.nArrets;
    auto& core = prog.core;
    auto& s = prog.settings;
    auto& st = prog.state;
    FrmMainUi& ui = prog.ui();
    forms::Form& m = ui.form;
    guardedMain(prog, "timerPing_Timer", [&](Step& step) {
        step(10);
        auto& timer = ui.timerPing;
        if (st.bVpnConnecte && prog.sup.bRechercheAdresse) {
            prog.sup.bRechercheAdresse = false;
            timer.setInterval(kPingWatchMs);
            auto& combo = ui.comboListingIP;
            combo.setLocked(false);
            bool found = false;
            std::uint32_t state = kStateGone;
            network::VpnTunnel tunnel;
            do {
                combo.clearItems();
                combo.setText("");
                found = network::GetIpVpn(core, m, combo, dialer::GetHandleVpn(prog.dialer),
                                          &tunnel, FarEndHintsOf(prog));
                state = dialer::GetRasConnectState(core, dialer::GetHandleVpn(prog.dialer));
                core.platform.loop.processEvents();
                core.platform.loop.sleep(kAddressSearchSleepMs);
            } while (!found && state != kStateGone && !stoppedSince(prog, stops));
            if (stoppedSince(prog, stops)) {
                combo.setLocked(true);
                return;
            }
            // A connection that went away while it was looked at has no address, whatever else the
            // computer's table lists: the tick goes on as for a drop seen while nothing was up.
            if (state == kStateGone) {
                found = false;
                st.bVpnConnecte = false;
                combo.clearItems();
                combo.setText("");
            }
            s.sVpnIP = combo.text();
            combo.setLocked(true);
            prog.sup.tunnel = tunnel;
            prog.sup.cibleSonde = 0;
            prog.sup.veille.reset();
            if (found && st.bVpnConnecte) {
                auto search = SearchOrProve(
                    prog, tunnel, [&] { return timer.enabled() && !stoppedSince(prog, stops); });
                // A Stop or a new configuration ran meanwhile: it decides, not this tick.
                if (!timer.enabled() || stoppedSince(prog, stops)) return;
                if (!search.proven) {
                    // A failed attempt of the reconnection loop: hung up and dialled again below,
                    // as a dial that did not connect.
                    NoServerShown(prog);
                    found = false;
                } else {
                    if (std::exchange(prog.sup.bPreuveAttendue, false) &&
                        !ServerShown(prog, [&] { return stoppedSince(prog, stops); }))
                        return;
                    startWatch(prog, WithKnownFarEnd(prog, std::move(search.far), tunnel.device));
                    RememberFarEnd(prog);
                }
            }
            step(20);
            if (found && st.bVpnConnecte) {
                ui.lblIpVpn.setCaption(L(prog, "0005") + " " + s.sVpnIP);
                writeSetting(core, kKeyVpnAddress, s.sVpnIP);
                support::ClearTrayBalloon(core, m);
                const std::string label = countLabel(prog, "0006", "0007");
                m.setIcon(ui.ImageIconNormal.picture());
                widgetState(prog, true);
                setOperation(prog, label, true);
                OutageEnds(prog);
                if (s.bLog) support::LogDeconnexion(core, false);
                if (prog.sup.cibleSonde == 0 && !prog.sup.bAvisSonde) {
                    prog.sup.bAvisSonde = true;
                    // The log keeps entries of the same second apart: it follows the connection's.
                    if (s.bLog)
                        support::WriteLog(core, support::kLogDisconnections,
                                          " " + L(prog, kKeyNoFarEnd));
                    // Too long for a balloon's title: the notice is its body.
                    support::ShowTrayBalloon(core, m, L(prog, kKeyNoFarEnd), kAppTitle);
                }
            }
        }
        step(30);
        bool up = false;
        if (s.sVpnIP.size() > kMinVpnAddressChars) up = tunnelAnswers(prog);
        if (std::exchange(prog.sup.bConnexionPerdue, false)) up = false;
        // A Stop or a new configuration ran while the echoes were awaited: it decides, not a drop.
        if (!timer.enabled()) return;
        if (up) {
            step(40);
            // Both marks may stand (an automatic start again after an outage that also closed the
            // programs): the programs are started once.
            bool relaunched = false;
            if (st.bRelancerApplis && st.bVpnConnecte && !st.bArretEnCours) {
                st.bRelancerApplis = false;
                guard::RelancerAppli(core, managedApps(prog));
                relaunched = true;
            }
            if (st.bApplisFermees) {
                st.bApplisFermees = false;
                setOperation(prog, L(prog, "0008"), true);
                if (!relaunched && st.bVpnConnecte && !st.bArretEnCours)
                    guard::RelancerAppli(core, managedApps(prog));
                setOperation(prog, countLabel(prog, "0009", "0010"), true);
            }
            return;
        }
        step(50);
        const bool wasUp = st.bVpnConnecte;
        timer.setEnabled(false);
        if (wasUp && ExclusiveApplies(prog)) network::HoldBlockAtDrop(core);
        const bool begins = DropSeen(prog, wasUp);
        CloseAppsForTurn(prog, wasUp);
        if (stoppedSince(prog, stops)) return;
        TellDrop(prog);
        step(60);
        if (begins && ExclusiveApplies(prog)) network::LogRedialWithoutBlocking(core);
        // A drop seen while nothing was up is the reconnection loop's next turn: a redial failed
        // and there is no tunnel to wait for, unless it left a half-made one that was hung up:
        // the next dial must not meet it on its way down.
        const bool halfMade = std::exchange(prog.dialer.bDemiConnexionRaccrochee, false);
        DeconnexionDuVpn(prog, wasUp || halfMade);
        if (stoppedSince(prog, stops)) return;
        step(70);
        RoutesForRedial(prog);
        step(80);
        LogDrop(prog);
        step(90);
        if (stoppedSince(prog, stops)) return;
        cmdDemarrer_Click(prog);
    });
    prog.sup.bPingEnCours = false;
}

void ArreterVPN(Program& prog, bool byLoop) {
    auto& core = prog.core;
    auto& st = prog.state;
    FrmMainUi& ui = prog.ui();
    forms::Form& m = ui.form;
    bool pending = false;
    bool quiet = false;
    bool done = guardedMain(prog, "ArreterVPN", [&](Step& step) {
        step(10);
        if (st.bRasdialEnCours) {
            // The dial is given up rather than awaited: the Stop follows once it has reported.
            st.bArretDemande = true;
            core.platform.ras.cancelDial();
            ui.cmdArreter.setEnabled(false);
            setOperation(prog, L(prog, "0028"), false);
            pending = true;
            return;
        }
        step(20);
        st.bArretDemande = false;
        ++prog.sup.nArrets;
        // A drop this Stop landed in the middle of was seen before it: told first.
        TellDrop(prog);
        LogDrop(prog);
        // The loop's own stop while it waits for the box leaves the outage told.
        quiet = byLoop && OutageUnderway(prog);
        if (!byLoop) OutageStopped(prog);
        core.platform.loop.processEvents();
        step(30);
        disableAllTimers(prog);
        step(40);
        writeSetting(core, kKeyVpnAddress, prog.settings.sVpnIP);
        step(50);
        InitialisationVar(prog);
        step(60);
        ui.cmdDemarrer.setEnabled(true);
        step(70);
        if (!quiet) setOperation(prog, L(prog, "0029"), false);
        step(80);
        DeconnexionDuVpn(prog);
        step(90);
        if (ExclusiveApplies(prog) && !(byLoop && network::BlockingWanted(prog.settings)))
            network::DelAddRoute(core, network::kRouteAddBack);
    });
    if (!done || pending || quiet) return;
    support::ignoring([&] { setOperation(prog, L(prog, "0030"), false); });
    support::ignoring([&] { m.setIcon(ui.ImageIconDeconnected.picture()); });
    support::ignoring([&] { widgetState(prog, false); });
    support::ignoring(
        [&] { support::SetTrayTip(core, m, std::string(kAppTitle) + "\r\n" + L(prog, "0031")); });
    support::ignoring([&] { support::ClearTrayBalloon(core, m); });
    support::ignoring([&] { ui.cmdArreter.setEnabled(true); });
}

void DeconnexionDuVpn(Program& prog, bool settleAlways) {
    auto& core = prog.core;
    guardedMain(prog, "DeconnexionDuVpn", [&](Step& step) {
        step(10);
        bool anyHungUp = false;
        for (int i = 0; i < kMaxHangUps; ++i) {
            bool hungUp = dialer::HangUpRasConn(core, dialer::GetFirstRasConn(core));
            core.platform.loop.processEvents();
            if (!hungUp) break;
            anyHungUp = true;
        }
        step(20);
        prog.state.bVpnConnecte = false;
        prog.sup.veille.reset();
        prog.sup.cibleSonde = 0;
        step(30);
        if (settleAlways || anyHungUp) {
            // The next dial must not meet the old connection on its way down; once the service
            // has let go of it, its addresses and routes are gone too.
            auto& loop = core.platform.loop;
            const std::int64_t end = loop.nowMs() + kHangUpSettleMs;
            for (std::int64_t left = kHangUpSettleMs;
                 left > 0 && !core.platform.ras.activeConnections().empty();
                 left = end - loop.nowMs())
                loop.waitWithEvents(static_cast<int>(std::min<std::int64_t>(left, kHangUpLookMs)));
        }
    });
}

void ArretUtilisateur(Program& prog) {
    prog.core.platform.loop.processEvents();
    prog.state.bArretEnCours = true;
    guard::FermerAppli(prog.core, managedApps(prog));
    ArreterVPN(prog);
    prog.state.nNombreDeconnexions = 0;
    prog.state.bArretEnCours = false;
}

void StopVPN(Program& prog) {
    guard::FermerAppli(prog.core, managedApps(prog));
    ArreterVPN(prog);
}

void ResetVPN(Program& prog) {
    StopVPN(prog);
    cmdDemarrer_Click(prog);
}

void cmdQuitter_Click(Program& prog) {
    if (prog.state.bRasdialEnCours && !OutageUnderway(prog)) return;
    disableAllTimers(prog);
    support::UnloadForm(prog.core, prog.frmMain(), forms::kCloseFromCode);
}

void mnuPopupQuit_Click(Program& prog) {
    disableAllTimers(prog);
    auto windows = prog.core.loadedForms;
    for (auto* f : windows)
        if (f->name() == "frmAbout" && support::isLoaded(prog.core, *f))
            support::UnloadForm(prog.core, *f, forms::kCloseFromCode);
    support::UnloadForm(prog.core, prog.frmMain(), forms::kCloseFromCode);
}

void Form_QueryUnload(Program& prog, int& cancel, int reason) {
    auto& core = prog.core;
    auto& s = prog.settings;
    FrmMainUi& ui = prog.ui();
    forms::Form& m = ui.form;
    bool cancelling = cancel != 0;
    if (reason == forms::kCloseFromControlMenu)
        cancelling = s.bIconQuit;
    else if (reason == forms::kCloseFromCode || reason == forms::kCloseAppWindows)
        cancelling = false;
    // The reconnection loop dials most of the time while a server is away: there a quit is not
    // turned away by a dial, which is given up so that the quit follows at once. A dial the user
    // started still turns it away, as it always did.
    if (prog.state.bRasdialEnCours && !cancelling &&
        DeferPress(
            prog, [&prog, reason] { support::UnloadForm(prog.core, prog.frmMain(), reason); },
            false)) {
        cancel = 1;
        return;
    }
    if (prog.state.bRasdialEnCours) cancelling = true;
    if (cancelling) {
        cancel = 1;
        support::ignoring([&] { minimiseToTray(prog); });
        return;
    }
    cancel = 0;
    prog.state.bFermeture = true;
    support::ignoring([&] { LogDrop(prog); });
    support::ignoring([&] { setOperation(prog, L(prog, "0002"), false); });
    support::ignoring([&] {
        if (s.bCloseAppliOnQuit) guard::FermerAppli(core, managedApps(prog));
    });
    for (int j = 0; j < kApplicationSlots; ++j)
        support::ignoring([&] {
            support::WriteINI(core, kSectionApplications, checkboxKey(j),
                              ui.applicationSlot(j).value() == 1 ? "1" : "0");
        });
    support::ignoring([&] {
        if (m.rect().left > 0 && m.rect().top > 0) {
            writeSetting(core, kKeyWindowLeft, std::to_string(m.rect().left));
            writeSetting(core, kKeyWindowTop, std::to_string(m.rect().top));
        }
    });
    support::ignoring([&] { writeSetting(core, kKeyVpnAddress, s.sVpnIP); });
    support::ignoring([&] {
        if (reason != forms::kCloseAppWindows && ui.chkDecoOFF.value() == 1) ArreterVPN(prog);
    });
    support::ignoring([&] { network::LiftBlockAtQuit(core); });
    support::ignoring([&] {
        // Said plainly, once: the internet stays blocked when the program is gone.
        const std::string notice = network::AlwaysBlockQuitNotice(core);
        if (reason != forms::kCloseAppWindows && !notice.empty())
            core.platform.desktop.messageBox(notice, platform::kInformation, kAppTitle);
    });
    support::ignoring([&] { setOperation(prog, L(prog, "0003"), false); });
    support::ignoring([&] { closeOtherWindows(prog, false); });
    support::ignoring([&] { support::RemoveTrayIcon(core, m); });
}

}  // namespace vt::supervisor
