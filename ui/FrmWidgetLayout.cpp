#include "ui/FrmWidgetLayout.h"

namespace vt::forms {

std::unique_ptr<Form> makeFrmWidget() {
    auto f = std::make_unique<Form>("frmWidget");
    Form& m = *f;
    m.setCaption("VPN Tessavon");
    // The designed size only has to hold the holders; the load gives the window the picture's.
    m.setRect({7935, 8955, 2655, 1335});
    m.border = Border::None;
    m.minButton = false;
    m.maxButton = false;
    m.centered = false;
    m.showInTaskbar = false;

    m.add(Kind::Picture, kTileSurface).move(0, 0, 750, 750);
    // Holders beyond the tile's 750 x 750 twips: never seen, only read.
    m.add(Kind::Picture, "picBlack").move(840, 0, 750, 750).setPicture(kPictureTileConnected);
    m.add(Kind::Picture, "picRed").move(1680, 0, 750, 750).setPicture(kPictureTileDisconnected);
    m.add(Kind::Button, "cmdQuit").move(840, 840, 975, 375).setCaption("Quitter");
    return f;
}

FrmWidgetControls::FrmWidgetControls(Form& f)
    : picTile(f(kTileSurface)),
      picBlack(f("picBlack")),
      picRed(f("picRed")),
      cmdQuit(f("cmdQuit")) {}

}  // namespace vt::forms
