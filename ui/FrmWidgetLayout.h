// The status tile as laid out at design time: a borderless window that takes the size of the
// picture it shows, with its two pictures and a button kept outside the visible tile.
#pragma once

#include <memory>

#include "forms/Form.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmWidget();

// The tile's controls, bound once to a model makeFrmWidget made.
struct FrmWidgetControls {
    explicit FrmWidgetControls(Form& f);

    Control& picTile;   // the surface the face is drawn on
    Control& picBlack;  // the face while connected
    Control& picRed;    // the face while not
    Control& cmdQuit;
};

}  // namespace vt::forms
