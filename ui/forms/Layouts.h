// The program's windows as laid out at design time. Each call builds a fresh, unloaded model.
#pragma once

#include <memory>

#include "ui/forms/Form.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmMain();
std::unique_ptr<Form> makeFrmMessageErreur();
std::unique_ptr<Form> makeFrmCheckUpdate();

}  // namespace vt::forms
