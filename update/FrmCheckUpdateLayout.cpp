#include "update/FrmCheckUpdateLayout.h"

#include "forms/DialogStyle.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmCheckUpdate() {
    auto f = std::make_unique<Form>("frmCheckUpdate");
    Form& m = *f;
    m.setCaption("VPN Tessavon");
    m.setRect({0, 0, 4905, 720});
    m.setFont({"Arial", 8.25, true});
    styleAsDialog(m);

    auto& info = m.add(Kind::Label, "LabelInfo").move(120, 120, 4665, 480);
    info.setCaption("Connexion aux serveurs en cours...");
    info.setFont({"Arial", 8.25, true});
    info.setColors(kColorBlue, kColorDefault);
    info.border = true;

    m.add(Kind::Timer, "TimerUnloadMe").setEnabled(false);
    return f;
}

FrmCheckUpdateControls::FrmCheckUpdateControls(Form& f)
    : LabelInfo(f("LabelInfo")), TimerUnloadMe(f("TimerUnloadMe")) {}

}  // namespace vt::forms
