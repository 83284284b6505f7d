// The configuration dialog as laid out at design time.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "forms/Form.h"

namespace vt::forms {

// A fresh, unloaded model of frmConfig with its French built-in texts.
std::unique_ptr<Form> makeFrmConfig();

// The dialog's controls, bound once to a model makeFrmConfig made.
struct FrmConfigControls {
    explicit FrmConfigControls(Form& f);

    Form& form;
    // The addresses.
    Control& ComboVpnIP;
    Control& TextTestIP;
    Control& ComboPasserelleIP;
    Control& cmdListerIP;
    Control& cmdIpConfig;
    Control& CheckAdressIPproblem;
    // The managed applications.
    Control& ComboNombreApplications;
    Control& cmdAjouterAppli;
    Control& ListAppli;
    // The automatic start: CheckAutoWin(0) with the system, CheckAutoWin(1) the supervision.
    std::array<std::reference_wrapper<Control>, 2> CheckAutoWin;
    Control& CheckAutoAppli;
    Control& CheckAutoReduire;
    // The other options.
    Control& cmdUpdate;
    Control& Frame2;
    Control& ComboLang;
    Control& CheckIconQuit;
    Control& CheckCloseAppliOnQuit;
    Control& CheckLog;
    Control& CheckWidget;
    Control& LabelTutoURL;
    Control& CheckSecuTunnel;
    Control& CheckBloquerReconnexion;
    Control& CheckToujoursBloquer;
    Control& cmdFermer;
};

}  // namespace vt::forms
