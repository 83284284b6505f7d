/*
 * Runs the modal configuration dialog, then rebuilds the settings and the main window from what is
 * on disk. Both click handlers end in ConfigurerAppli; the button's one first deals with a running
 * dial, an automatic start still waiting and the exclusive route. A supervision under way is
 * recognised by the disabled Start button and started again as the last step.
 */
#include "supervisor/ConfigFlow.h"

#include "dialer/modRasFunction.h"
#include "network/AlwaysBlock.h"
#include "network/ExclusiveRoute.h"
#include "supervisor/Reconnection.h"
#include "supervisor/Settings.h"
#include "supervisor/Startup.h"
#include "supervisor/Supervision.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/Systray.h"

namespace vt::supervisor {

void cmdConfigurer_Click(Program& prog) {
    auto& st = prog.state;
    auto& s = prog.settings;
    guardedMain(prog, "cmdConfigurer_Click", [&](support::Step& step) {
        step(10);
        // Inside an outage DeferPress gives the dial up and calls this procedure again once it has
        // reported. Outside one it does nothing, so the press is dropped.
        if (st.bRasdialEnCours) {
            DeferPress(
                prog, [&prog] { cmdConfigurer_Click(prog); }, false);
            return;
        }
        step(20);
        // The automatic start still waiting for the box must not go on behind the dialog.
        if (st.bPremierDemarrage && s.bAutoDemarrer) ArreterVPN(prog);
        step(30);
        if (!st.bVpnConnecte && s.bSecuTunnel && s.sPasserelleIP != network::kNoGateway)
            network::DelAddRoute(prog.core, network::kRouteAddBack);
        step(40);
        ConfigurerAppli(prog);
    });
}

void txtPremierLancement_Click(Program& prog) {
    ConfigurerAppli(prog);
}

void ConfigurerAppli(Program& prog) {
    auto& core = prog.core;
    FrmMainUi& ui = prog.ui();
    guardedMain(prog, "ConfigurerAppli", [&](support::Step& step) {
        step(10);
        // Read before the dialog: step 90 enables the button again, and the sign that a
        // supervision was running would be lost.
        const bool supervising = !ui.cmdDemarrer.enabled();
        step(20);
        if (prog.showConfigModal) prog.showConfigModal();
        step(30);
        ui.txtPremierLancement.setVisible(false);
        step(40);
        dialer::RemplirListeReseaux(core, prog.dialer, ui.listConnexionsReseaux,
                                    readSetting(core, kKeyEntryUuid));
        auto& list = ui.listConnexionsReseaux;
        if (!list.items().empty()) list.setListIndex(0);
        step(50);
        InitialisationVar(prog);
        step(60);
        FichierINI(prog, kLecture);
        restoreListPosition(prog);
        step(70);
        // Ticked, the internet is blocked from now on whenever the VPN is not up; unticked, the
        // block goes from disk too, and the box opened above carries the internet again.
        const bool standing = network::KeepAlwaysBlock(core, false);
        step(80);
        const long listed =
            support::roundHalfEven(support::leadingNumber(prog.settings.sNombreApplications));
        // Each listed program is set to 1, over the state FichierINI has just read for it: a count
        // of "3" does so for slots 0, 1 and 2.
        for (long i = 0; i < listed; ++i) ui.applicationSlot(i).setValue(1);
        step(90);
        ui.timerPing.setEnabled(false);
        ui.cmdDemarrer.setEnabled(true);
        ui.lblOperationEnCours.setCaption(network::AlwaysBlockShown(core, standing));
        step(100);
        auto& combo = ui.comboListingIP;
        combo.setLocked(false);
        combo.clearItems();
        combo.addItem(prog.settings.sVpnIP);
        ui.lblIpVpn.setCaption(support::GetLangString(core, "0039") + " " + prog.settings.sVpnIP);
        combo.setListIndex(0);
        combo.setLocked(true);
        step(110);
        support::SetTrayTip(
            core, ui.form,
            std::string(support::kAppTitle) + "\r\n" + support::GetLangString(core, "0040"));
        step(120);
        // Start's own handler runs last, so that the new supervision begins with the settings
        // reloaded and the old timer stopped.
        if (supervising) cmdDemarrer_Click(prog);
    });
}

}  // namespace vt::supervisor
