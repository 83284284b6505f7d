#include "supervisor/Reconnection.h"

#include <utility>

#include "guard/KillProcess.h"
#include "network/ExclusiveRoute.h"
#include "supervisor/BlockNotice.h"
#include "supervisor/FrmMainHandlers.h"
#include "supervisor/StatusShown.h"
#include "supervisor/Supervision.h"
#include "supervisor/SupervisorTiming.h"
#include "supervisor/TunnelShown.h"
#include "support/DisconnectionLog.h"
#include "support/Lang.h"
#include "support/Systray.h"

namespace vt::supervisor {

namespace {

// "The VPN does not answer": its tunnel came up, its server did not show itself.
constexpr const char* kKeyNoServer = "0085";

std::int64_t now(Program& prog) {
    return prog.core.platform.loop.nowMs();
}

}  // namespace

bool OutageUnderway(const Program& prog) {
    return prog.sup.coupure.nDebutMs >= 0;
}

bool DropSeen(Program& prog, bool wasUp) {
    auto& o = prog.sup.coupure;
    if (!wasUp && OutageUnderway(prog)) return false;
    // The outage begins at its first drop, also one of a connection that failed at once; only a
    // VPN that was up makes a drop to count and to log, so that the log and the count agree.
    o = Outage{};
    o.nDebutMs = now(prog);
    o.bAffichageDu = true;
    o.bCompteDu = wasUp;
    o.bLogDu = wasUp;
    prog.sup.bAvisSansServeur = false;
    return true;
}

void TellDrop(Program& prog) {
    auto& core = prog.core;
    auto& o = prog.sup.coupure;
    FrmMainUi& ui = prog.ui();
    forms::Form& m = ui.form;
    // The tunnel came up, its server did not answer: said as it is, once an outage.
    const bool noServer = std::exchange(prog.sup.bSansServeur, false) && !prog.sup.bAvisSansServeur;
    if (!std::exchange(o.bAffichageDu, false) && !noServer) return;
    m.setIcon(ui.ImageIconDeconnected.picture());
    widgetState(prog, false);
    if (noServer) {
        prog.sup.bAvisSansServeur = true;
        const std::string text = L(prog, kKeyNoServer);
        if (!std::exchange(o.bBulleMontree, true))
            support::ShowTrayBalloon(core, m, text, support::kAppTitle);
        ui.lblStatut.setCaption(text);
        setOperation(prog, text, true);
    } else {
        o.bBulleMontree = true;
        support::ShowTrayBalloon(core, m, support::kAppTitle, L(prog, "0011"));
        setOperation(prog, L(prog, "0012"), true);
    }
    if (std::exchange(o.bCompteDu, false)) {
        ++prog.state.nNombreDeconnexions;
        prog.state.sDateDeconnexion = dropLabel(prog);
        ui.lblDateDeconnexion.setCaption(prog.state.sDateDeconnexion);
    }
}

void LogDrop(Program& prog) {
    if (std::exchange(prog.sup.coupure.bLogDu, false) && prog.settings.bLog)
        support::LogDeconnexion(prog.core, true);
}

void CloseAppsForTurn(Program& prog, bool wasUp) {
    auto& o = prog.sup.coupure;
    const std::int64_t t = now(prog);
    if (!wasUp && o.nFermetureApplisMs >= 0 && t - o.nFermetureApplisMs < kPingArmMs) return;
    o.nFermetureApplisMs = t;
    auto& line = prog.ui().lblOperationEnCours;
    const std::string told = line.caption();
    guard::FermerAppli(prog.core, managedApps(prog));
    // On a later turn the outage has been told already: a program closed meanwhile is only a
    // moment of the line.
    if (!wasUp && OutageUnderway(prog) && !prog.sup.coupure.bAffichageDu) line.setCaption(told);
}

void RoutesForRedial(Program& prog) {
    if (!ExclusiveApplies(prog)) return;
    // Given back once, they stay so for the next turns (RouteForRedial knows).
    network::RouteForRedial(prog.core);
    if (network::BlockingWanted(prog.settings)) tellBlock(prog);
}

void OutageEnds(Program& prog) {
    prog.sup.coupure = Outage{};
    prog.sup.bAvisSansServeur = false;
}

void OutageStopped(Program& prog) {
    prog.sup.coupure = Outage{};
    prog.sup.bAvisSansServeur = false;
    prog.sup.bSansServeur = false;
}

int ReconnectionPaceMs(Program& prog, int fallbackMs, bool afterGivenUp) {
    if (!OutageUnderway(prog)) return fallbackMs;
    const std::int64_t lasted = now(prog) - prog.sup.coupure.nDebutMs;
    const PaceStep* step = &kReconnectionPace.back();
    for (const auto& s : kReconnectionPace)
        if (lasted < s.untilMs) {
            step = &s;
            break;
        }
    return afterGivenUp ? step->afterGivenUpMs : step->paceMs;
}

bool DeferPress(Program& prog, std::function<void()> press, bool turnGoesOn) {
    if (!prog.state.bRasdialEnCours || !OutageUnderway(prog)) return false;
    auto& o = prog.sup.coupure;
    // A press that ends the turn (a Quit) wins over one after which it goes on.
    if (!o.appuiEnAttente || !turnGoesOn) {
        o.appuiEnAttente = std::move(press);
        o.bTourContinue = turnGoesOn;
    }
    prog.core.platform.ras.cancelDial();
    return true;
}

bool CarryOutPress(Program& prog) {
    auto& o = prog.sup.coupure;
    if (!o.appuiEnAttente) return false;
    auto press = std::exchange(o.appuiEnAttente, nullptr);
    const bool goesOn = o.bTourContinue;
    press();
    return !goesOn || prog.state.bFermeture;
}

}  // namespace vt::supervisor
