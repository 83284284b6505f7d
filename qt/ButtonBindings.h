// The controls the user presses: buttons and check boxes.
#pragma once

#include "qt/ControlBinding.h"

namespace vt::qt {

const ControlBinding& buttonBinding();
const ControlBinding& checkBoxBinding();

}  // namespace vt::qt
