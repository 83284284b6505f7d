// The about box as laid out at design time: the program's name and version, a few lines about the
// program, its links and two buttons.
#pragma once

#include <memory>

#include "forms/Form.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmAbout();

}  // namespace vt::forms
