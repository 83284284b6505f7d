// The configuration dialog: the two addresses the supervision needs, the managed applications,
// the start and display options and the language. It reads the settings at its load, shows them
// at each activation and writes them all back at every close attempt.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "forms/Form.h"
#include "supervisor/Program.h"
#include "supervisor/Settings.h"
#include "ui/FrmConfigLayout.h"

namespace vt::ui {

inline constexpr const char* kFrmConfigName = "frmConfig";
// The width the dialog is given at each load, as it always opened.
inline constexpr int kFrmConfigWidth = 8355;
// The key that confirms an address typed into one of the two lists.
inline constexpr int kKeyReturn = 13;
// Shortest and longest dotted address: "0.0.0.0" and "255.255.255.255".
inline constexpr std::size_t kTypedAddressMin = 7;
inline constexpr std::size_t kTypedAddressMax = 15;
// The managed applications the main window has slots for.
inline constexpr int kMaxApplications = supervisor::kApplicationSlots;
// The help page on the project's site (the site's address is a setting).
inline constexpr const char* kHelpPath = "/p/aide.html";

// The help page the dialog's link opens.
std::string HelpPage(const support::Core& core);

class FrmConfig {
  public:
    explicit FrmConfig(supervisor::Program& prog);
    ~FrmConfig();
    FrmConfig(const FrmConfig&) = delete;
    FrmConfig& operator=(const FrmConfig&) = delete;

    forms::Form& form() { return *form_; }

    // Window events.
    void Form_Load();
    void Form_Activate();  // reports as "TimerStart_Timer"
    void Form_QueryUnload(int& cancel, int unloadMode);

    // The addresses.
    void CreationListeIP(bool bSilent);
    void cmdListerIP_Click();
    void CheckAdressIPproblem_Click();
    void ComboVpnIP_KeyUp(int keyCode, int shift);
    void ComboPasserelleIP_KeyUp(int keyCode, int shift);
    void cmdIpConfig_Click();

    // The options.
    void CheckAutoWin_Click(int index);
    // Blocking during the reconnection only means something in exclusive mode.
    void CheckSecuTunnel_Click();
    void CheckToujoursBloquer_Click();
    void ComboLang_Click();
    void cmdUpdate_Click();
    void LabelTutoURL_MouseMove();
    void Frame2_MouseMove();
    void LabelTutoURL_Click();
    void cmdFermer_Click();
    bool linkUnderlined() const { return bLienSouligne_; }

    // The managed applications.
    void RemplirNombreApplications();
    void RemplirListeAppli();
    // False when applications are announced but none is listed.
    bool VerifierApplications() const;
    void EcrireNombreApplications();
    void ComboNombreApplications_Click();
    void cmdAjouterAppli_Click();
    const std::string& sFichierAppli() const { return sFichierAppli_; }

  private:
    void wire();
    // The saved address chosen in the list, added at its end when the list lacks it.
    static void choisirAdresse(forms::Control& combo, const std::string& address);
    void choisirAdressesEnregistrees();
    void typedAddress(forms::Control& combo);
    // The close takes text typed without Enter as Enter would; the value to store, or nothing
    // when the text is no address and the list's chosen entry (if any) stands instead.
    std::optional<std::string> typedAtClose(forms::Control& combo);
    // A box set from a setting acts as if clicked when its value changes.
    void setBox(forms::Control& box, bool checked, const std::function<void()>& onChange);

    support::Core& core_;
    const dialer::DialerState& dialer_;  // the dialled connection names the VPN's address
    std::unique_ptr<forms::Form> form_;
    forms::FrmConfigControls ui_;
    // The settings the dialog shows, each with its control, in the order the close writes them.
    struct ShownSetting {
        const supervisor::Setting& row;
        forms::Control& control;
    };
    std::vector<ShownSetting> shown_;
    std::string sFichierAppli_;
    bool bLienSouligne_ = false;
};

// Opens the dialog modally and returns once it is closed and gone. The supervision reloads the
// settings afterwards.
void showFrmConfigModal(supervisor::Program& prog);
// The same; setup runs on the dialog before it is shown (a test keeps a hold on it).
void showFrmConfigModal(supervisor::Program& prog, const std::function<void(FrmConfig&)>& setup);

}  // namespace vt::ui
