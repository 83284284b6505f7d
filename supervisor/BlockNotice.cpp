#include "supervisor/BlockNotice.h"

#include "platform/RouteSwitch.h"

#include "support/DisconnectionLog.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/Systray.h"

namespace vt::supervisor {

namespace {

// "The internet could not be blocked ...".
constexpr const char* kKeyBlockFailed = "0083";

}  // namespace

void tellBlock(Program& prog) {
    auto& core = prog.core;
    const platform::LaunchResult r = core.platform.routes.lastBlock();
    if (r) {
        prog.sup.bBlocageSignale = false;
        return;
    }
    if (prog.sup.bBlocageSignale) return;
    prog.sup.bBlocageSignale = true;
    const std::string text = support::GetLangString(core, kKeyBlockFailed);
    if (prog.settings.bLog)
        support::WriteLog(core, support::kLogDisconnections,
                          " " + text + (r.description.empty() ? "" : " (" + r.description + ")"));
    prog.ui().lblOperationEnCours.setCaption(text);
    // Too long for a balloon's title: the notice is its body.
    support::ShowTrayBalloon(core, prog.frmMain(), text, support::kAppTitle);
}

}  // namespace vt::supervisor
