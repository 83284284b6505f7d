// The controls the user reads rather than changes: labels, pictures, frames and tab strips.
#pragma once

#include "qt/ControlBinding.h"

namespace vt::qt {

const ControlBinding& labelBinding();
const ControlBinding& pictureBinding();
const ControlBinding& frameBinding();
const ControlBinding& tabStripBinding();

}  // namespace vt::qt
