/*
 * Builds the about box's form with its positions, fonts, colours and French texts, and binds the
 * controls the program works with. The click handlers and web addresses are added later by the
 * code that owns the box. The names and indexes given to add() are the keys FrmAboutControls looks
 * up, so both must change together, and its references hold only while the form lives.
 */
#include "ui/FrmAboutLayout.h"

#include "forms/DialogStyle.h"

namespace vt::forms {

namespace {
const Font kText{"Arial", 8.25, false};
}  // namespace

std::unique_ptr<Form> makeFrmAbout() {
    auto f = std::make_unique<Form>("frmAbout");
    Form& m = *f;
    m.setCaption("À propos de...");
    // At 15 units to a pixel, as for the separator strip below, the box is 273 by 274 pixels.
    m.setRect({0, 0, 4095, 4110});
    m.setFont(kText);
    styleAsDialog(m);

    auto& title = m.add(Kind::Label, "lblTitle").move(120, 120, 3855, 285);
    title.setFont({"Times New Roman", 12, true});
    // The caption is only set at load and its length depends on the version text.
    title.autoSize = true;

    // The indexes do not follow the screen order: 1 and 2 are the short upper lines, 0 the long
    // text under them.
    m.add(Kind::Label, "lblInfo", 1)
        .move(120, 480, 3855, 210)
        .setFont(kText)
        .setCaption("Conçu et programmé par l'équipe Tessavon, 2024");
    m.add(Kind::Label, "lblInfo", 2)
        .move(120, 720, 3855, 210)
        .setFont(kText)
        .setCaption("Logiciel libre, sous licence GNU GPL version 3");
    auto& about = m.add(Kind::Label, "lblInfo", 0).move(120, 1020, 3855, 1860).setFont(kText);
    about.setCaption(
        "Merci d'utiliser VPN Tessavon ! Ce programme reconnecte automatiquement votre VPN quand "
        "il se coupe, tout en bloquant les programmes de votre choix tant qu'il n'est pas "
        "rétabli. Retrouvez sur le site web les améliorations, l'historique des versions et le "
        "moyen de me contacter. Si le programme vous rend service, pensez à faire un don. Un "
        "grand merci aux membres de la communauté de programmation qui m'ont aidé.");
    about.multiLine = true;

    // The links: the notice and the donation on one line, the download page under them. Their
    // addresses are settings, put in the tags when the box loads.
    m.add(Kind::Label, "lblNotice")
        .move(120, 2940, 1335, 210)
        .setFont(kText)
        .setColors(kColorBlue, kColorDefault)
        .setCaption("Notice")
        .setTag("Lisez-moi.html");
    auto& donation = m.add(Kind::Label, "lblURL", 1).move(1560, 2940, 2415, 210);
    donation.setFont(kText)
        .setColors(kColorBlue, kColorDefault)
        .setCaption("Faire un don")
        .setToolTip("Soutenez le projet par un don");
    // The text ends at 1560 + 2415 = 3975, the right edge shared by the full-width labels (120 +
    // 3855) and the close button (2760 + 1215).
    donation.alignment = Align::Right;
    m.add(Kind::Label, "lblURL", 0)
        .move(120, 3180, 3855, 210)
        .setFont(kText)
        .setColors(kColorBlue, kColorDefault)
        .setCaption("Dernière version et code source");

    // The model has no line control: a one-pixel strip in the shadow colour draws the separator.
    m.add(Kind::Label, "Line").move(0, 3480, 4095, 15).setColors(kColorDefault, kSystemColor | 16);

    m.add(Kind::Button, "cmdSiteWeb").move(120, 3600, 1215, 375).setCaption("Site web");
    m.add(Kind::Button, "cmdQuit").move(2760, 3600, 1215, 375).setCaption("Fermer");
    return f;
}

// lblURL is filled by index and not by creation order: the donation link is added first but is
// element 1.
FrmAboutControls::FrmAboutControls(Form& f)
    : lblTitle(f("lblTitle")),
      lblNotice(f("lblNotice")),
      lblURL{f("lblURL", 0), f("lblURL", 1)},
      cmdSiteWeb(f("cmdSiteWeb")),
      cmdQuit(f("cmdQuit")) {}

}  // namespace vt::forms
