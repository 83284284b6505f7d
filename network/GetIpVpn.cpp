#include "network/GetIpVpn.h"

#include "network/CGetOthersIp.h"
#include "support/ErrorReport.h"

namespace vt::network {

bool GetIpVpn(support::Core& core, forms::Control& combo) {
    bool result = false;
    forms::Form& window = core.frmMain ? *core.frmMain : combo.form();
    support::Guarded(core, window, "GetIpVpn", {support::Variant::Balloon, false},
                     [&](support::Step& step) {
                         step(10);
                         auto list = CGetOthersIp(core.p.tables).Get_Locals_IPs();
                         step(20);
                         std::size_t first = core.settings.bAdressIPproblem ? 0 : 1;
                         step(30);
                         for (std::size_t i = first; i < list.size(); ++i) combo.addItem(list[i]);
                         step(40);
                         if (!combo.items().empty()) {
                             int last = static_cast<int>(combo.items().size()) - 1;
                             combo.setListIndex(last);
                             // A combo box's text is its selected item.
                             combo.setText(combo.items()[last]);
                             result = true;
                         }
                     });
    return result;
}

}  // namespace vt::network
