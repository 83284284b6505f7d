#include "supervisor/StatusShown.h"

#include <algorithm>
#include <cstdlib>

#include "network/CGetOthersIp.h"
#include "supervisor/SupervisorTiming.h"
#include "support/Lang.h"
#include "support/Systray.h"

namespace vt::supervisor {

namespace {

// The tray tip's words for the far end watched and its round trip.
constexpr const char* kKeyFarEndWatched = "0081";
constexpr const char* kKeyRoundTrip = "0082";
constexpr const char* kKeyBlockFailedShort = "0084";

}  // namespace

std::string L(Program& prog, const char* key) {
    return support::GetLangString(prog.core, key);
}

void showTrayTip(Program& prog) {
    std::string tip = std::string(support::kAppTitle) + "\r\n";
    // For as long as the block is not in place, first so that the tip's length never cuts it.
    if (prog.sup.bBlocageSignale) tip += L(prog, kKeyBlockFailedShort) + "\r\n";
    tip += prog.sup.sTexteInfobulle;
    if (prog.sup.veille && prog.sup.cibleSonde != 0) {
        const int ms = prog.sup.veille->roundTrip().smoothedMs();
        prog.sup.nAllerRetourAffiche = ms;
        prog.sup.nInfobulleMs = prog.core.platform.loop.nowMs();
        tip += "\r\n" + L(prog, kKeyFarEndWatched) + " " +
               network::CGetOthersIp::IpToString(prog.sup.cibleSonde) + ", " +
               L(prog, kKeyRoundTrip) + " " + std::to_string(ms) + " ms";
    }
    support::SetTrayTip(prog.core, prog.frmMain(), tip);
}

void setOperation(Program& prog, const std::string& text, bool alsoTray) {
    prog.ui().lblOperationEnCours.setCaption(text);
    if (!alsoTray) return;
    prog.sup.sTexteInfobulle = text;
    showTrayTip(prog);
}

// The round trip in the tip follows the line, but a tray that is told of every millisecond
// wakes the whole desktop: a change of a tenth, at most every so often.
void refreshTrayTip(Program& prog) {
    const auto& w = *prog.sup.veille;
    if (prog.sup.cibleSonde == 0 || !w.roundTrip().known()) return;
    const int shown = prog.sup.nAllerRetourAffiche;
    const int now = w.roundTrip().smoothedMs();
    if (std::abs(now - shown) * 10 <= std::max(shown, kTipRoundTripStepMs * 10)) return;
    if (prog.core.platform.loop.nowMs() - prog.sup.nInfobulleMs < kTipRefreshMs) return;
    showTrayTip(prog);
}

void widgetState(Program& prog, bool connected) {
    if (prog.state.bWidgetAffiche && prog.widgetChangeState) prog.widgetChangeState(connected);
}

}  // namespace vt::supervisor
