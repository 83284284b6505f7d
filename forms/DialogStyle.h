// The window style every dialog of the program shares: a fixed dialog border without minimise or
// maximise boxes, centred at first show and kept off the task bar.
#pragma once

#include "forms/Form.h"

namespace vt::forms {

inline void styleAsDialog(Form& m) {
    m.setIcon(kPictureIconNormal);
    m.border = Border::FixedDialog;
    m.minButton = false;
    m.maxButton = false;
    m.centered = true;
    m.showInTaskbar = false;
}

}  // namespace vt::forms
