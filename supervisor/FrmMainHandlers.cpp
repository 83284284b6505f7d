#include "ui/FrmMainHandlers.h"

#include "platform/Tray.h"
#include "support/ErrorReport.h"
#include "support/Systray.h"
#include "supervisor/Startup.h"
#include "ui/FrmAbout.h"
#include "ui/FrmConfig.h"
#include "ui/FrmWidget.h"
#include "update/FrmCheckUpdate.h"

namespace vt::ui {

using supervisor::Program;

namespace {
void showMain(Program& prog) {
    forms::Form& m = prog.frmMain();
    m.setWindowState(forms::WindowState::Normal);
    m.setVisible(true);
    prog.core.platform.desktop.showForm(m, false);
    prog.core.platform.desktop.setFocus(m, "");
}
}  // namespace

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
        switch (args.x) {
            case platform::kWmRButtonDown:
                core.platform.desktop.setForeground(m);
                support::ClearTrayBalloon(core, m);
                core.platform.desktop.popupMenu(m, "mnuPopup");
                break;
            case platform::kWmLButtonDblClk:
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
    busy = false;
}

void Form_Resize(Program& prog) {
    forms::Form& m = prog.frmMain();
    if (prog.state.bRasdialEnCours) return;
    if (m.windowState() == forms::WindowState::Minimized && prog.state.bMasquerAuReduire) {
        m.setVisible(false);
        prog.state.bMasquerAuReduire = false;
    }
}

void mnuPopupShowMe_Click(Program& prog) {
    auto& core = prog.core;
    support::Guarded(core, prog.frmMain(), "mnuPopupShowMe_Click",
                     {support::Variant::MainWindow, true}, [&](support::Step&) {
                         core.platform.desktop.setForeground(prog.frmMain());
                         support::ClearTrayBalloon(core, prog.frmMain());
                         showMain(prog);
                     });
}

void wireFrmMainUi(Program& prog) {
    forms::Form& m = prog.frmMain();
    m.onMouseMove = [&prog](const forms::MouseArgs& a) { Form_MouseMove(prog, a); };
    m.onResize = [&prog] { Form_Resize(prog); };
    m("mnuPopupShowMe").onClick = [&prog] { mnuPopupShowMe_Click(prog); };
    prog.showConfigModal = [&prog] { showFrmConfigModal(prog); };
    wireWidget(prog);
    wireAbout(prog);
    m("mnuPopupCheckUpdate").onClick = [&prog] { update::mnuPopupCheckUpdate_Click(prog.core); };
    m("lblIpVpn").onMouseUp = [&prog](const forms::MouseArgs& a) {
        if (a.button == forms::kRightButton)
            prog.core.platform.desktop.popupMenu(prog.frmMain(), "mnuPopupTrucs");
    };
    for (int i = 0; i < 6; ++i)
        m("chkApplicationSupporte", i).onMouseMove = [&prog](const forms::MouseArgs&) {
            prog.core.platform.desktop.setHandCursor();
        };
}

}  // namespace vt::ui
