// The controls that hold the user's text and choices: text boxes, lists and combo boxes.
#pragma once

#include "qt/ControlBinding.h"

namespace vt::qt {

const ControlBinding& textBoxBinding();
const ControlBinding& listBoxBinding();
const ControlBinding& comboBoxBinding();

}  // namespace vt::qt
