// One running program: its core services, its settings, the supervision state and its windows.
// Everything the program remembers between two events lives here, nowhere else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/Core.h"
#include "support/ErrorReport.h"
#include "ui/forms/Form.h"

namespace vt::supervisor {

struct Settings {
    std::string sVpnIP;
    std::string sPasserelleIP;
    std::string sDefautIP;
    std::string sNombreApplications;
    bool bAdressIPproblem = false;
    bool bSecuTunnel = false;
    bool bAutoWin = false;
    bool bAutoDemarrer = false;
    bool bAutoAppli = false;
    bool bAutoReduire = false;
    bool bIconQuit = false;
    bool bCloseAppliOnQuit = false;
    bool bWidget = false;
    bool bLog = false;
    bool bIniExists = false;
};

struct SupervisorState {
    bool bVpnConnecte = false;
    std::int32_t nNombreDeconnexions = 0;
    std::string sDateDeconnexion;
    bool bPremiereConnexion = false;
    bool bApplisFermees = false;
    bool bRelancerApplis = false;
    bool bReseauxDisponibles = false;
    bool bPremierDemarrage = false;
    bool bDelaiPasserelleDepasse = false;
    bool bArretDemande = false;
    bool bArretEnCours = false;
    bool bConfigChargee = false;
    bool bMasquerAuReduire = false;
    bool bRasdialEnCours = false;
    bool bWidgetAffiche = false;
    bool bRouteSupprimee = false;
    // Kept between calls of one procedure each.
    bool bDejaActive = false;
    bool bTrayBusy = false;  // a notification-area message is being handled
};

class Program {
public:
    explicit Program(platform::Platform& platform);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    support::Core core;
    Settings settings;
    SupervisorState state;
    forms::Form& frmMain() { return *frmMain_; }

    // The process entry. Returns once the main window has been shown; the caller then runs the
    // event loop until the main window is gone.
    void Main();
    bool running() const;

private:
    std::unique_ptr<forms::Form> frmMain_;
};

// Guarded wrappers keep the main window's report name next to the procedure.
bool guardedMain(Program& prog, const std::string& name,
                 const std::function<void(support::Step&)>& body);

}  // namespace vt::supervisor
