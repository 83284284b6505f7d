// What the dialer remembers between calls, on the user-interface thread only. bRasdialEnCours
// lives with the supervision state, which every subsystem reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/RemoteAccess.h"

namespace vt::dialer {

class CMultithreadingRasdial;

struct DialerState {
    std::string sConnName;           // entry of the dial being made
    platform::PhoneEntry connEntry;  // the same entry, with its identity
    // The phone book as the list shows it: each row's text and the entry it stands for.
    std::vector<std::pair<std::string, platform::PhoneEntry>> phoneRows;
    bool bRasdialTermine = false;         // the worker of the current dial has reported
    std::uint32_t hRasConnDial = 0;       // handle of the last report
    std::int32_t lRasdialReturnCode = 0;  // return code of the last report
    std::uint32_t hRasConnVpn = 0;        // the VPN connection in use
    // A failed dial's half-made connection was hung up; its tunnel has yet to go away.
    bool bDemiConnexionRaccrochee = false;
    // How long the last dials that connected took, oldest first; when the first of the dials given
    // up in a row since began (-1: none given up), and when the last one with all the time began.
    std::vector<std::int64_t> dureesConnexion;
    std::int64_t nPremierAbandonMs = -1;
    std::int64_t nDernierEssaiLongMs = -1;
    // The last dial was given up at its bound rather than failed by the service.
    bool bDernierAbandonne = false;
    // The current worker; its events reach the main window through it. Both event handlers
    // release it, and a worker released early never reports.
    std::shared_ptr<CMultithreadingRasdial> m_clsRasdial;
};

}  // namespace vt::dialer
