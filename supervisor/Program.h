// One running program: its core services, its settings, the supervision state and its windows.
// Everything the program remembers between two events lives here, nowhere else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dialer/DialerState.h"
#include "forms/Form.h"
#include "network/NetworkState.h"
#include "network/TunnelProbe.h"
#include "network/TunnelWatch.h"
#include "supervisor/FrmMainLayout.h"
#include "support/Core.h"
#include "support/ErrorReport.h"

namespace vt::supervisor {

// One outage of the VPN, from the drop that began it to the connection or the Stop that ended
// it.
struct Outage {
    std::int64_t nDebutMs = -1;  // when it began; -1: no outage under way
    // What the drop that began it still owes the user, noted before anything let events run: its
    // showing, its count (for a VPN that was up) and its line in the log.
    bool bAffichageDu = false;
    bool bCompteDu = false;
    bool bLogDu = false;
    bool bBulleMontree = false;  // its balloon was shown
    // When one of its turns last closed the managed programs (-1: none did).
    std::int64_t nFermetureApplisMs = -1;
    // A button pressed while one of its attempts dialled: the dial is given up and the press
    // carried out once the dial has reported; with bTourContinue the turn goes on after it.
    std::function<void()> appuiEnAttente;
    bool bTourContinue = false;
};

// Values that one supervision procedure each keeps between its calls.
struct SupervisionState {
    std::int32_t nEssaisPasserelle = 0;  // gateway checks failed in the first automatic start
    bool bBulleAffichee = false;         // the gateway balloon was shown once
    std::uint8_t nEchecsConnexion = 0;   // failed manual dials, up to the failure message
    bool bPingEnCours = false;           // a monitor tick is being handled
    std::uint32_t nArrets = 0;           // stops carried out so far, see stoppedSince
    // Start armed the monitor: its next tick that finds the VPN up looks for the address.
    bool bRechercheAdresse = false;
    // What the last address search found: the tunnel and the far end that answered through it
    // (0 when none did and the probe stays on our own address).
    network::VpnTunnel tunnel;
    platform::Ipv4 cibleSonde = 0;
    // The watch of that far end (or of our address) while the tunnel is up.
    std::unique_ptr<network::TunnelWatch> veille;
    // The outage under way, if any: see Reconnection.h.
    Outage coupure;
    // The text of the tray's tip, and when and with which round trip it was last shown.
    std::string sTexteInfobulle;
    int nAllerRetourAffiche = 0;
    std::int64_t nInfobulleMs = 0;
    bool bAvisSonde = false;       // the user was told once that no far end answers
    bool bBlocageSignale = false;  // the user was told that the block is not in place
    // What the settings of the connection dialled last say of its tunnel, and, for one that is
    // up without its server, whether the server is still to show itself; the attempts in a row
    // whose tunnel showed no server, and whether the last one ended so (and was told).
    platform::TunnelTraits traits;
    bool bPreuveAttendue = false;
    int nEchecsPreuve = 0;
    bool bSansServeur = false;
    bool bAvisSansServeur = false;
    // The service said the VPN watched is no longer connected: the next look is a drop.
    bool bConnexionPerdue = false;
    // Held by the service's callbacks, which may outlive the program.
    std::shared_ptr<bool> vivant = std::make_shared<bool>(true);
};

class Program {
  public:
    explicit Program(platform::Platform& platform);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    support::Core core;
    support::Settings& settings;
    support::RunState& state;
    dialer::DialerState dialer;
    network::NetworkState net;
    SupervisionState sup;
    forms::Form& frmMain() { return *frmMain_; }
    // The main window's controls, for the supervision and the window's own handlers.
    FrmMainUi& ui() { return ui_; }

    // The other windows live with the ui layer, which sets these: the supervision only asks them
    // to show. The status tile also changes its look.
    std::function<void()> showWidget;
    std::function<void(bool connected)> widgetChangeState;
    // The configuration dialog, shown modally; it writes the settings on its way out.
    std::function<void()> showConfigModal;

    // The process entry. Returns once the main window has been shown; the caller then runs the
    // event loop until the main window is gone.
    void Main();
    bool running() const;

  private:
    std::unique_ptr<forms::Form> frmMain_;
    FrmMainUi ui_;
};

// Guarded wrappers keep the main window's report name next to the procedure.
bool guardedMain(Program& prog, const std::string& name,
                 const std::function<void(support::Step&)>& body);

}  // namespace vt::supervisor
