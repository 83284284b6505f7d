// Loading, showing and closing the program's windows, with their events in the order the
// handlers expect: initialise, load, then activate on the first show; query-unload, unload.
#pragma once

#include "forms/Form.h"
#include "support/Core.h"

namespace vt::support {

// Runs the window's load once; later calls do nothing.
void LoadForm(Core& core, forms::Form& form);
// Loads when needed, then shows. A modal show returns once the window is closed.
void ShowForm(Core& core, forms::Form& form, bool modal);
// Asks the window to close for a reason; false when its query-unload cancelled.
bool UnloadForm(Core& core, forms::Form& form, int reason);
bool isLoaded(const Core& core, const forms::Form& form);

}  // namespace vt::support
