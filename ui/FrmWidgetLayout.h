// The status tile as laid out at design time: a borderless window that takes the size of the
// picture it shows, with its two pictures and a button kept outside the visible tile.
#pragma once

#include <memory>

#include "forms/Form.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmWidget();

}  // namespace vt::forms
