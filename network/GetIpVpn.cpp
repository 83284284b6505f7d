#include "network/GetIpVpn.h"

#include "network/CGetOthersIp.h"
#include "platform/RouteSwitch.h"
#include "support/ErrorReport.h"

namespace vt::network {

bool GetIpVpn(support::Core& core, forms::Form& window, forms::Control& combo, std::uint32_t handle,
              VpnTunnel* tunnel, const FarEndHints& hints) {
    bool result = false;
    support::Guarded(
        core, window, "GetIpVpn", {support::Variant::Balloon, false}, [&](support::Step& step) {
            step(10);
            std::optional<platform::ConnectionIpConfig> config;
            if (handle != 0) config = core.platform.ras.ipConfig(handle);
            std::vector<std::string> list;
            if (config)
                for (auto& a : config->addresses)
                    if (a.address != 0) list.push_back(CGetOthersIp::IpToString(a.address));
            const bool fromService = !list.empty();
            if (!fromService) {
                list = CGetOthersIp(core.platform.tables).Get_Locals_IPs();
                step(20);
                std::size_t first = core.settings.bAdressIPproblem ? 0 : 1;
                list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(first, list.size())));
            }
            step(30);
            for (auto& a : list) combo.addItem(a);
            step(40);
            if (!combo.items().empty()) {
                int last = static_cast<int>(combo.items().size()) - 1;
                combo.setListIndex(last);
                // A combo box's text is its selected item.
                combo.setText(combo.items()[last]);
                result = true;
            }
            step(50);
            if (!tunnel) return;
            *tunnel = {};
            if (list.empty()) return;
            tunnel->address = platform::parseDottedIpv4(list.back()).value_or(0);
            platform::Ipv4 peer = 0;
            if (fromService) {
                tunnel->device = config->device;
            } else {
                for (auto& row : CGetOthersIp(core.platform.tables).ReadIpAddrTable())
                    if (row.address == tunnel->address) {
                        tunnel->device = row.interfaceName;
                        peer = row.peer;
                    }
            }
            tunnel->targets =
                ProbeCandidates(core.settings.sTestIP, fromService ? &*config : nullptr,
                                tunnel->address, peer, hints);
        });
    return result;
}

}  // namespace vt::network
