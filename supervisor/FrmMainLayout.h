// The main window as laid out at design time, and the supervision's typed hold on its controls.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "forms/Form.h"
#include "guard/KillProcess.h"

namespace vt::forms {

// A fresh, unloaded model at each call.
std::unique_ptr<Form> makeFrmMain();

}  // namespace vt::forms

namespace vt::supervisor {

// Every control of the main window that the program's procedures use, bound once by name when
// the window is built: a procedure reaches a control as a member, and a control missing from the
// layout stops the program at its start rather than in the middle of a supervision.
struct FrmMainUi {
    explicit FrmMainUi(forms::Form& form);
    FrmMainUi(const FrmMainUi&) = delete;
    FrmMainUi& operator=(const FrmMainUi&) = delete;

    using Controls = std::array<std::reference_wrapper<forms::Control>, guard::kApplicationSlots>;

    // Slot i of the managed programs; past the last one, the failure the window gives for an
    // element it does not have.
    forms::Control& applicationSlot(long i) const;

    forms::Form& form;
    forms::Control& listConnexionsReseaux;
    forms::Control& lblIpVpn;
    Controls chkApplicationSupporte;
    forms::Control& txtPremierLancement;
    forms::Control& cmdDemarrer;
    forms::Control& cmdArreter;
    forms::Control& cmdConfigurer;
    forms::Control& cmdAbout;
    forms::Control& cmdQuitter;
    forms::Control& lblOperationEnCours;
    forms::Control& lblDateDeconnexion;
    forms::Control& lblStatut;
    forms::Control& chkDecoOFF;
    forms::Control& comboListingIP;
    forms::Control& ImageIconNormal;
    forms::Control& ImageIconDeconnected;
    forms::Control& timerInitialisation;
    forms::Control& timerPing;
    forms::Control& timerReDelRoute;
    forms::Control& mnuPopup;
    forms::Control& mnuPopupArreter;
    forms::Control& mnuPopupResetVPN;
    forms::Control& mnuPopupLog;
    forms::Control& mnuPopupCheckUpdate;
    forms::Control& mnuPopupShowMe;
    forms::Control& mnuPopupQuit;
    forms::Control& mnuPopupDelRoute;
    forms::Control& mnuPopupAbout;
    forms::Control& mnuPopupWidget;
};

}  // namespace vt::supervisor
