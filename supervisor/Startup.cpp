#include "supervisor/Startup.h"

#include <cstdlib>

#include "dialer/modRasFunction.h"
#include "guard/KillProcess.h"
#include "network/AlwaysBlock.h"
#include "network/ExclusiveRoute.h"
#include "platform/Processes.h"
#include "supervisor/FrmMainHandlers.h"
#include "supervisor/Settings.h"
#include "supervisor/Supervision.h"
#include "supervisor/SupervisorTiming.h"
#include "supervisor/TunnelShown.h"
#include "support/Cp1252.h"
#include "support/ErrorReport.h"
#include "support/FormLifecycle.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/Paths.h"
#include "support/Systray.h"
#include "support/Translate.h"

namespace vt::supervisor {

using support::GetLangString;
using support::kAppTitle;

namespace {
// Executables carry no extension here, but a copy brought over from Windows may.
std::string nameWithoutExe(const std::string& exePath) {
    std::string name = support::NomDeFichier(exePath);
    if (name.size() > 4 && support::equalsNoCase(name.substr(name.size() - 4), ".exe"))
        name.resize(name.size() - 4);
    return name;
}

bool usersOrRoots(platform::Owner o) {
    return o == platform::Owner::User || o == platform::Owner::System;
}

// What the user is told to do about the name: start the copy under the expected name, once it is
// known to be a file only the user or root may change (and, when this run made it, one with the
// program's own bytes); otherwise why there is no such copy. A folder others may change is left
// as it is: whatever lies there under that name may be theirs, and a copy of ours could be
// replaced by theirs before the user starts it.
std::string copyUnderExpectedName(support::Core& core, const std::string& exe) {
    auto& sys = core.platform.system;
    const std::string folder = support::folderOf(exe);
    const std::string expected = support::joinPath(folder, support::kExeName);
    if (!usersOrRoots(sys.ownerOf(folder))) return GetLangString(core, "0090") + folder;
    if (sys.fileExists(expected))
        return usersOrRoots(sys.ownerOf(expected)) ? GetLangString(core, "0043")
                                                   : GetLangString(core, "0091") + folder;
    if (!sys.copyFile(exe, expected)) return GetLangString(core, "0091") + folder;
    const auto copied = sys.readFile(expected);
    if (sys.ownerOf(expected) != platform::Owner::User || !copied || copied != sys.readFile(exe)) {
        sys.removeFile(expected);
        return GetLangString(core, "0091") + folder;
    }
    return GetLangString(core, "0043");
}
}  // namespace

void Main(Program& prog) {
    auto& core = prog.core;
    auto& sys = core.platform.system;
    auto& desk = core.platform.desktop;

    if (!sys.isAdministrator().value_or(false)) {
        desk.messageBox(GetLangString(core, "0041") + "\r\n" + GetLangString(core, "0042"),
                        platform::kExclamation, kAppTitle);
        sys.exitProcess(kExitRefused);
    }

    const std::string exe = sys.executablePath();
    if (!support::equalsNoCase(nameWithoutExe(exe), support::kExeName)) {
        desk.messageBox(copyUnderExpectedName(core, exe), platform::kExclamation,
                        std::string(kAppTitle) + GetLangString(core, "0044"));
        core.platform.loop.processEvents();
        sys.exitProcess(kExitWrongName);
    }

    // A program that cannot be started as a component has no automation start to turn away.
    support::ShowForm(core, prog.frmMain(), false);
}

void Form_Initialize(Program&) {
    // The toolkit sets up its controls when the host starts; nothing is left to do here.
}

std::string mainCaption(const Program& prog) {
    const std::string v = support::Core::version();
    return prog.core.portable() ? std::string(kAppTitle) + " " + v + " portable"
                                : std::string(kAppTitle) + " - " + v;
}

void Form_Load(Program& prog) {
    auto& core = prog.core;
    FrmMainUi& ui = prog.ui();
    forms::Form& m = ui.form;
    support::ListLanguages(core);
    support::TranslateForm(core, m);

    prog.core.platform.ras.whenConnectionsChange(
        [&prog, alive = std::weak_ptr<bool>(prog.sup.vivant)] {
            if (alive.lock()) connectionsChanged(prog);
        });
    guardedMain(prog, "Form_Load", [&](support::Step& step) {
        step(10);
        if (!prog.state.bConfigChargee && IsAlreadyRunning(prog))
            core.platform.system.exitProcess(kExitSecondInstance);
        step(20);
        ui.mnuPopup.setVisible(false);
        step(30);
        auto& combo = ui.comboListingIP;
        combo.setLocked(false).setText("");
        combo.setLocked(true);
        step(40);
        ui.timerReDelRoute.setEnabled(false);
        ui.timerReDelRoute.setInterval(kTimerReDelRouteMs);
        step(50);
        guard::GetProcessList(core);
        // Nothing is ended from this list: the processes it holds are let go at once.
        core.platform.processes.releaseSnapshot();
        step(60);
        ui.txtPremierLancement.setVisible(false);
        for (forms::Control& slot : ui.chkApplicationSupporte) slot.setVisible(false);
        step(70);
        m.setCaption(mainCaption(prog));
        step(80);
        InitialisationVar(prog);
        step(90);
        if (!FichierINI(prog, kLecture)) {
            auto& hint = ui.txtPremierLancement;
            hint.setText(GetLangString(core, "0033") + "\r\n" + GetLangString(core, "0034"));
            hint.move(240, 360, 4935, 555);
            hint.setVisible(true);
        }
        step(95);
        // A run killed during an outage leaves the user offline: never without a word.
        const bool left = network::KeepOrLiftBlockLeftBehind(core);
        const std::string standing =
            network::AlwaysBlockShown(core, network::KeepAlwaysBlock(core, true));
        if (!standing.empty())
            ui.lblOperationEnCours.setCaption(standing);
        else if (left)
            ui.lblOperationEnCours.setCaption(GetLangString(core, "0088"));
        step(100);
        prog.state.bPremierDemarrage = true;
        step(110);
        m.setWidth(kMainWindowWidth);
    });
}

void InitialisationVar(Program& prog) {
    if (prog.state.bApplisFermees) return;  // a reconnection keeps its counters and labels
    auto& core = prog.core;
    FrmMainUi& ui = prog.ui();
    guardedMain(prog, "InitialisationVar", [&](support::Step& step) {
        step(10);
        prog.state.nNombreDeconnexions = 0;
        step(20);
        prog.state.bPremiereConnexion = true;
        step(30);
        ui.lblStatut.setCaption(GetLangString(core, "0035"));
        step(40);
        ui.lblOperationEnCours.setCaption("");
        step(50);
        ui.timerPing.setEnabled(false);
        step(60);
        ui.lblDateDeconnexion.setCaption("");
        step(70);
        ui.comboListingIP.setToolTip(GetLangString(core, "0036"));
    });
}

// Acquiring the lock means this is the first instance, hence the negation. The callback holds prog
// by reference, so prog must live as long as the lock can call it.
bool IsAlreadyRunning(Program& prog) {
    // A failing lock never stops the program: it then runs as the first instance.
    return !prog.core.platform.instance.acquire(kAppTitle, [&prog] { bringForward(prog); });
}

void Form_Activate(Program& prog) {
    if (prog.state.bDejaActive) return;
    prog.state.bDejaActive = true;
    auto& core = prog.core;
    FrmMainUi& ui = prog.ui();
    forms::Form& m = ui.form;

    // The saved position is a convenience: whatever goes wrong here is ignored.
    for (auto [key, isLeft] : {std::pair{kKeyWindowLeft, true}, {kKeyWindowTop, false}}) {
        std::string v = readSetting(core, key);
        if (support::leadingNumber(v) > 0) {
            char* end = nullptr;
            long pos = std::strtol(v.c_str(), &end, 10);
            if (end && *end == '\0') {
                m.centered = false;
                isLeft ? m.setLeft(static_cast<int>(pos)) : m.setTop(static_cast<int>(pos));
            }
        }
    }
    core.platform.loop.processEvents();

    guardedMain(prog, "Form_Activate", [&](support::Step& step) {
        step(10);
        if (prog.settings.bAutoReduire) m.setWindowState(forms::WindowState::Minimized);
        step(20);
        support::AddTrayIcon(core, m,
                             std::string(kAppTitle) + "\r\n" + GetLangString(core, "0032"));
        step(25);
        // The user looks for the files beside the program: where they are instead, and why.
        if (!core.refusedFolder.empty())
            support::ShowTrayBalloon(core, m, GetLangString(core, "0093") + core.userFolder,
                                     kAppTitle);
        step(30);
        m.setIcon(ui.ImageIconDeconnected.picture());
        step(40);
        dialer::RemplirListeReseaux(core, prog.dialer, ui.listConnexionsReseaux,
                                    readSetting(core, kKeyEntryUuid));
        step(50);
        auto& list = ui.listConnexionsReseaux;
        prog.state.bReseauxDisponibles = !list.items().empty();
        if (prog.state.bReseauxDisponibles) list.setListIndex(0);
        step(60);
        timerStart_Timer(prog);
    });
}

}  // namespace vt::supervisor
