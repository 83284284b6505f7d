/*
 * Builds the error dialog's model control by control, under the names that the binding constructor
 * then looks up, so a name must change in both functions together.
 */
#include <tuple>

#include "support/FrmMessageErreurLayout.h"

namespace vt::forms {

namespace {
// Added to the form's height, the report box's height and the button's top alike: the box ends at
// 960 + 735 = 1695, still above the button at 1800.
constexpr int kExtraLine = 240;
}

std::unique_ptr<Form> makeFrmMessageErreur() {
    auto f = std::make_unique<Form>("frmMessageErreur");
    Form& m = *f;
    m.setCaption("Erreur");
    // One text line taller than designed: a report line naming a Linux system needs three.
    m.setRect({0, 0, 6690, 2085 + kExtraLine});
    m.setFont({"MS Sans Serif", 8.25, false});
    m.border = Border::FixedSingle;
    m.minButton = false;
    m.maxButton = false;
    m.centered = true;

    m.add(Kind::Picture, "imageIcon").move(240, 240, 480, 480).setPicture(kPictureIconNormal);
    for (auto [name, top, height] :
         {std::tuple{"txtEntete", 240, 615}, {"txtErreur", 960, 495 + kExtraLine}}) {
        auto& t = m.add(Kind::TextBox, name).move(960, top, 5655, height);
        t.setColors(kColorButtonText, kColorButtonFace);
        t.multiLine = true;
        t.readOnly = true;
        t.border = false;
    }
    m.add(Kind::Button, "cmdQuitter").move(5280, 1560 + kExtraLine, 1215, 375).setCaption("OK");
    m.add(Kind::Timer, "timerDemarrage").setEnabled(false);
    return f;
}

// The members refer into f, so the form must outlive this struct.
FrmMessageErreurControls::FrmMessageErreurControls(Form& f)
    : form(f),
      txtEntete(f("txtEntete")),
      txtErreur(f("txtErreur")),
      cmdQuitter(f("cmdQuitter")),
      timerDemarrage(f("timerDemarrage")) {}

}  // namespace vt::forms
