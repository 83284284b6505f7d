// The error report dialog as laid out at design time: a fresh, unloaded model at each call.
#pragma once

#include <memory>

#include "forms/Form.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmMessageErreur();

}  // namespace vt::forms
