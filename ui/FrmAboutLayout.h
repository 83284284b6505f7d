// The about box as laid out at design time: the program's name and version, a few lines about the
// program, its links and two buttons.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "forms/Form.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmAbout();

// The box's controls the program acts on, bound once to a model makeFrmAbout made.
struct FrmAboutControls {
    explicit FrmAboutControls(Form& f);

    Control& lblTitle;
    Control& lblNotice;
    // lblURL(0) the download page, lblURL(1) the donation page.
    std::array<std::reference_wrapper<Control>, 2> lblURL;
    Control& cmdSiteWeb;
    Control& cmdQuit;
};

}  // namespace vt::forms
