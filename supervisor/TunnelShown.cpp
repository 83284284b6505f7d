#include "supervisor/TunnelShown.h"

#include <algorithm>
#include <utility>

#include "dialer/modRasFunction.h"
#include "network/CGetOthersIp.h"
#include "network/ExclusiveRoute.h"
#include "platform/RouteSwitch.h"
#include "supervisor/BlockNotice.h"
#include "supervisor/Settings.h"
#include "supervisor/SupervisorTiming.h"
#include "support/IniFiles.h"
#include "support/Lang.h"

namespace vt::supervisor {

namespace {

// "The VPN does not answer": its tunnel came up, its server did not show itself.
constexpr const char* kKeyNoServer = "0085";

// The far end that answered last on the connection dialled, kept across runs by its identity.
platform::Ipv4 rememberedFarEnd(Program& prog) {
    const std::string& uuid = prog.dialer.connEntry.uuid;
    if (uuid.empty()) return 0;
    return platform::parseDottedIpv4(support::ReadINI(prog.core, kSectionFarEnds, uuid))
        .value_or(0);
}

// How long this attempt's tunnel has to show its server: longer after each that showed none.
int serverProofBoundMs(const Program& prog) {
    const int doublings = std::min(prog.sup.nEchecsPreuve, 4);
    return std::min(kServerProofCapMs, kServerProofFirstMs << doublings);
}

}  // namespace

bool ExclusiveApplies(const Program& prog) {
    return prog.settings.bSecuTunnel && prog.settings.sPasserelleIP != network::kNoGateway;
}

std::string SelectedEntry(Program& prog) {
    auto& list = prog.ui().listConnexionsReseaux;
    int i = list.listIndex();
    return i >= 0 ? list.items()[static_cast<std::size_t>(i)] : std::string();
}

platform::PhoneEntry DialledEntry(Program& prog) {
    return prog.dialer.connEntry.name.empty() ? platform::PhoneEntry{SelectedEntry(prog), ""}
                                              : prog.dialer.connEntry;
}

void RoutesForConnected(Program& prog) {
    if (!ExclusiveApplies(prog)) return;
    network::DelAddRoute(prog.core, network::kRouteDelete);
    if (prog.settings.bBloquerReconnexion)
        network::KeepServerAddresses(prog.core, DialledEntry(prog));
}

network::FarEndHints FarEndHintsOf(Program& prog) {
    network::FarEndHints hints;
    hints.remembered = rememberedFarEnd(prog);
    hints.hosts = prog.sup.traits.hosts;
    hints.dns = prog.sup.traits.dns;
    hints.dnsAnywhere = prog.sup.traits.upWithoutServer;
    return hints;
}

FarEndSearch SearchOrProve(Program& prog, const network::VpnTunnel& tunnel,
                           const std::function<bool()>& stillWanted) {
    auto& core = prog.core;
    FarEndSearch out;
    out.proven = !prog.sup.bPreuveAttendue;
    // Without a device named, echoes to the far end could leave toward the box and be answered
    // there.
    if (tunnel.device.empty()) return out;
    if (prog.sup.bPreuveAttendue) {
        auto counter = core.platform.tables.watchDevice(tunnel.address, tunnel.device);
        auto proof = network::ProveServer(core.platform.loop, core.platform.icmp, tunnel.targets,
                                          tunnel.device, counter.get(), serverProofBoundMs(prog),
                                          stillWanted);
        out.far = std::move(proof.far);
        out.proven = proof.proven;
    } else {
        out.far = network::SearchFarEnd(core.platform.loop, core.platform.icmp, tunnel.targets,
                                        tunnel.device, stillWanted);
    }
    return out;
}

void NoServerShown(Program& prog) {
    ++prog.sup.nEchecsPreuve;
    prog.sup.bSansServeur = true;
    prog.state.bVpnConnecte = false;
}

bool ServerShown(Program& prog, const std::function<bool()>& stopped) {
    prog.sup.nEchecsPreuve = 0;
    prog.sup.bAvisSansServeur = false;
    RoutesForConnected(prog);
    if (stopped()) return false;
    prog.ui().lblStatut.setCaption(support::GetLangString(prog.core, "0026"));
    if (ExclusiveApplies(prog)) tellBlock(prog);
    prog.ui().timerReDelRoute.setEnabled(true);
    return true;
}

network::FarEnd WithKnownFarEnd(Program& prog, network::FarEnd far, const std::string& device) {
    const platform::Ipv4 known = rememberedFarEnd(prog);
    // Silent, it is a drop.
    if (far.target == 0 && !far.noSocket && known != 0 && !device.empty()) {
        far.target = known;
        far.echoes = prog.core.platform.icmp.watchEchoes(known, device, network::WatchRequest());
    }
    return far;
}

void RememberFarEnd(Program& prog) {
    const std::string& uuid = prog.dialer.connEntry.uuid;
    if (uuid.empty() || prog.sup.cibleSonde == 0) return;
    const std::string text = network::CGetOthersIp::IpToString(prog.sup.cibleSonde);
    if (support::ReadINI(prog.core, kSectionFarEnds, uuid) != text)
        support::WriteINI(prog.core, kSectionFarEnds, uuid, text);
}

void connectionsChanged(Program& prog) {
    auto& st = prog.state;
    // Only while a tunnel is watched: a dial and a turn of the loop look for themselves.
    if (!st.bVpnConnecte || !prog.sup.veille || prog.sup.bPingEnCours || st.bRasdialEnCours ||
        st.bFermeture || !ExclusiveApplies(prog) || !network::BlockingWanted(prog.settings))
        return;
    const std::uint32_t state =
        dialer::GetRasConnectState(prog.core, dialer::GetHandleVpn(prog.dialer));
    if (state == kStateConnected) return;
    network::HoldBlockAtDrop(prog.core);
    // The service's word is the drop: the next look need not wait for the device to go.
    prog.sup.bConnexionPerdue = true;
    prog.ui().timerPing.setInterval(kPingFirstTickMs);
}

}  // namespace vt::supervisor
