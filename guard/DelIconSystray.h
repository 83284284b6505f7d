// Takes a process's icon out of the notification area before the process is ended from outside,
// since a process that is killed cannot take it away itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/TrayIcons.h"
#include "support/Core.h"

namespace vt::guard {

class CDelIconSystray {
  public:
    explicit CDelIconSystray(support::Core& core) : core_(core) {}
    // true when an icon of the process was found and its removal sent. Only its first icon, in
    // the notification area's order, goes. The list is read once per object, that is once per
    // stop, however many processes the stop ends.
    bool DelIconByPID(std::uint32_t processId);

  private:
    const std::vector<platform::TrayIconEntry>& ListTrayIcons();
    support::Core& core_;
    std::optional<std::vector<platform::TrayIconEntry>> icons_;
};

}  // namespace vt::guard
