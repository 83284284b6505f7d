// The error report dialog as laid out at design time: a fresh, unloaded model at each call.
#pragma once

#include <memory>

#include "forms/Form.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmMessageErreur();

// The dialog's controls, bound once to a model makeFrmMessageErreur made.
struct FrmMessageErreurControls {
    explicit FrmMessageErreurControls(Form& f);

    Form& form;
    Control& txtEntete;  // the header asking to send the report
    Control& txtErreur;  // the report line
    Control& cmdQuitter;
    Control& timerDemarrage;  // puts the focus on the button once the dialog is up
};

}  // namespace vt::forms
