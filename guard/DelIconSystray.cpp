#include "guard/DelIconSystray.h"

namespace vt::guard {

const std::vector<platform::TrayIconEntry>& CDelIconSystray::ListTrayIcons() {
    if (!icons_) icons_ = core_.platform.trayIcons.list();
    return *icons_;
}

bool CDelIconSystray::DelIconByPID(std::uint32_t processId) {
    auto& icons = ListTrayIcons();
    for (auto it = icons.begin(); it != icons.end(); ++it) {
        if (it->pid != processId) continue;
        core_.platform.trayIcons.remove(*it);
        // Gone with its removal: the next process of the stop must not find it again.
        icons_->erase(it);
        return true;
    }
    return false;
}

}  // namespace vt::guard
