#include "guard/DelIconSystray.h"

namespace vt::guard {

std::vector<platform::TrayIconEntry> CDelIconSystray::ListTrayIcons() {
    if (!core_.p.trayIcons) return {};
    return core_.p.trayIcons->list();
}

bool CDelIconSystray::DelIconByPID(std::uint32_t processId) {
    for (const auto& icon : ListTrayIcons()) {
        if (icon.pid != processId) continue;
        core_.p.trayIcons->remove(icon);
        return true;
    }
    return false;
}

}  // namespace vt::guard
