// The update check window as laid out at design time: a fresh, unloaded model at each call.
#pragma once

#include <memory>

#include "forms/Form.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmCheckUpdate();

// The window's controls, bound once to a model makeFrmCheckUpdate made.
struct FrmCheckUpdateControls {
    explicit FrmCheckUpdateControls(Form& f);

    Control& LabelInfo;      // where the check stands
    Control& TimerUnloadMe;  // closes the window a moment after the verdict
};

}  // namespace vt::forms
