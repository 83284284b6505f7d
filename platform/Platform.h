// Every system service the core uses, handed to it by the one place that wires a platform.
#pragma once

#include "platform/Desktop.h"
#include "platform/Loop.h"
#include "platform/System.h"
#include "platform/Tray.h"

namespace vt::platform {

struct Platform {
    Loop& loop;
    Desktop& desktop;
    Tray& tray;
    System& system;
    InstanceLock& instance;
};

}  // namespace vt::platform
