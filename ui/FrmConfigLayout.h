// The configuration dialog as laid out at design time.
#pragma once

#include <memory>

#include "forms/Form.h"

namespace vt::forms {

// A fresh, unloaded model of frmConfig with its French built-in texts.
std::unique_ptr<Form> makeFrmConfig();

}  // namespace vt::forms
