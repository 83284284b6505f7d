// The main window as laid out at design time: a fresh, unloaded model at each call.
#pragma once

#include <memory>

#include "forms/Form.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmMain();

}  // namespace vt::forms
