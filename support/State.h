// The program's persisted settings and the supervision's state: read and written by every
// subsystem, on the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::support {

struct Settings {
    std::string sVpnIP;
    std::string sPasserelleIP;
    std::string sDefautIP;
    // Where the tunnel's far end answers echoes, when the user knows better than the search.
    std::string sTestIP;
    std::string sNombreApplications;
    bool bAdressIPproblem = false;
    bool bSecuTunnel = false;
    // In exclusive mode, a drop keeps the box closed to all but the VPN's servers.
    bool bBloquerReconnexion = false;
    // The block stands whenever the VPN is not up, from the session's start, program or not.
    bool bToujoursBloquer = false;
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

struct RunState {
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
    // The user was told that the window stays in the task bar, the desktop having no
    // notification area: once a run is enough.
    bool bSansZoneSignale = false;
    bool bRasdialEnCours = false;
    bool bWidgetAffiche = false;
    bool bRouteSupprimee = false;
    // A redial gave the routes back and nothing touched them since.
    bool bRoutesRendues = false;
    // The start found a block a killed run left and kept it: the first Start dials into it.
    bool bBlocageLaisse = false;
    // The main window is unloading or gone: nothing dials, relaunches or waits for the VPN again.
    bool bFermeture = false;
    // The VPN servers' addresses found at the last good connection of sServeursVpnEntree, for
    // the routes that stay open while it is away.
    std::vector<std::string> vServeursVpn;
    std::string sServeursVpnEntree;
    // The box's interface while only the servers are reachable: dials base the VPN on it.
    std::string sInterfaceBox;
    // Kept between calls of one procedure each.
    bool bDejaActive = false;
    bool bTrayBusy = false;  // a notification-area message is being handled
};

}  // namespace vt::support
