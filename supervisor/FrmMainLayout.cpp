/*
 * Builds the main window's controls in code, then gives the rest of the program typed references
 * to them. makeFrmMain adds each control under a string name with its place, caption, container
 * and starting state. The FrmMainUi constructor looks the same strings up in the form it is given,
 * so a name changed in one half must change in the other. The references point into that form,
 * which therefore has to outlive the FrmMainUi. The application check boxes share one name and are
 * told apart by index, in the layout and in the binding alike.
 */
#include "supervisor/FrmMainLayout.h"

#include <utility>

#include "supervisor/SupervisorTiming.h"

namespace vt::forms {

namespace {
const Font kSansSerif{"MS Sans Serif", 8.25, false};

// Passes on the reference that move returns, so that caption, colour and container calls chain
// straight onto the placement.
Control& at(Control& c, int left, int top, int width, int height) {
    return c.move(left, top, width, height);
}
}  // namespace

// The caller owns the returned form, and nothing here loads or shows it. A control that names a
// container has coordinates that fit that container's own size: the network list spans 240 + 4935
// = 5175 within the 5415 of Frame1.
std::unique_ptr<Form> makeFrmMain() {
    auto f = std::make_unique<Form>("frmMain");
    Form& m = *f;
    m.setCaption("VPN Tessavon");
    m.setIcon(kPictureIconNormal);
    // The width takes in the column of controls placed from 5760 rightwards, the last of which
    // ends at 9720 + 2415 = 12135. Form_Load later sets the width to kMainWindowWidth.
    m.setRect({0, 0, 12255, 3960});
    m.setFont({"Arial", 8.25, true});
    m.border = Border::FixedSingle;
    m.maxButton = false;
    m.minButton = true;
    // Holds until Form_Activate finds a saved position and clears it.
    m.centered = true;

    // The phone-book list.
    at(m.add(Kind::Frame, "Frame1"), 120, 120, 5415, 1215);
    // The fixed labels share the name "lbl" and differ by index, 0 to 2. FrmMainUi binds none of
    // them.
    at(m.add(Kind::Label, "lbl", 0), 120, 0, 1500, 210)
        .setCaption("Liste des réseaux")
        .setColors(kColorBlue, kColorDefault)
        .setContainer("Frame1");
    // Empty at this point: Form_Activate hands the list to RemplirListeReseaux and selects the
    // first entry if there is one.
    at(m.add(Kind::ListBox, "listConnexionsReseaux"), 240, 360, 4935, 645)
        .setSorted(true)
        .setToolTip("Connexions VPN disponibles. Sélectionnez celle du VPN")
        .setFont(kSansSerif)
        .setContainer("Frame1");

    auto& ip = at(m.add(Kind::Label, "lblIpVpn"), 1680, 1395, 2655, 210);
    ip.setCaption("IP locale du VPN : xxx.xxx.xxx.xxx");
    ip.autoSize = true;
    ip.runTimeCaption = true;

    // The managed applications.
    at(m.add(Kind::Frame, "Frame3"), 120, 1680, 5415, 1095);
    at(m.add(Kind::Label, "lbl", 1), 120, 0, 1665, 210)
        .setCaption("Applications à gérer")
        .setColors(kColorBlue, kColorDefault)
        .setContainer("Frame3");
    struct Slot {
        int left, top, width;
    };
    // Two rows of three, at tops 480 and 720, so slot 4 is the middle one of the second row. The
    // binding below asks for guard::kApplicationSlots indices, so this table and the loop bound
    // must cover that number.
    const Slot slots[6] = {{360, 480, 1575}, {2040, 480, 1575}, {3840, 480, 1335},
                           {360, 720, 1575}, {2040, 720, 1815}, {3840, 720, 1455}};
    for (int i = 0; i < 6; ++i) {
        // The captions run from "Libre0" to "Libre5". FichierINI puts the same caption and value
        // back before it fills the slots, so a change here belongs there too.
        at(m.add(Kind::CheckBox, "chkApplicationSupporte", i), slots[i].left, slots[i].top,
           slots[i].width, 255)
            .setCaption("Libre" + std::to_string(i))
            .setValue(1)
            .setFont(kSansSerif)
            .setContainer("Frame3");
    }
    // Shares Frame3 with the check boxes. Form_Load hides it, and when the settings do not load it
    // enlarges it over the rows where the hidden slots lie.
    auto& first = at(m.add(Kind::TextBox, "txtPremierLancement"), 2640, 120, 1575, 315);
    first.setText("1er lancement").setColors(kColorInfoText, kColorInfoBack).setContainer("Frame3");
    first.multiLine = true;
    first.readOnly = true;
    first.alignment = Align::Center;

    // Commands.
    at(m.add(Kind::Button, "cmdDemarrer"), 240, 2880, 1215, 375)
        .setCaption("Démarrer")
        .setToolTip("Démarre la connexion du VPN sélectionné dans la liste");
    at(m.add(Kind::Button, "cmdArreter"), 1560, 2880, 1215, 375)
        .setCaption("Arrêter")
        .setToolTip("Arrête la surveillance du VPN et le déconnecte");
    at(m.add(Kind::Button, "cmdConfigurer"), 2880, 2880, 975, 375)
        .setCaption("Config.")
        .setToolTip("Configure les adresses IP et la liste des applications à gérer");
    at(m.add(Kind::Button, "cmdAbout"), 3960, 2880, 375, 375)
        .setCaption("?")
        .setToolTip("À propos de...");
    at(m.add(Kind::Button, "cmdQuitter"), 4440, 2880, 975, 375)
        .setCaption("Quitter")
        .setToolTip("Déconnecte le VPN puis quitte");

    // State lines. The strip comes before the labels drawn over it.
    at(m.add(Kind::Label, "lbl", 2), -120, 3600, 5895, 615)
        .setColors(kColorDefault, kColorScrollBar)
        .setFont(kSansSerif);
    at(m.add(Kind::Label, "lblOperationEnCours"), 240, 3360, 1875, 195).setFont(kSansSerif);
    at(m.add(Kind::Label, "lblDateDeconnexion"), 2160, 3360, 3615, 255).setFont(kSansSerif);
    // Has the same top, 3600, and the same background colour as the strip, so the two read as one
    // band. InitialisationVar replaces the caption with a text in the user's language.
    at(m.add(Kind::Label, "lblStatut"), 120, 3600, 3735, 495)
        .setCaption("Service arrêté")
        .setFont({"Arial", 14.25, true})
        .setColors(kColorBlue, kColorScrollBar)
        .runTimeCaption = true;
    at(m.add(Kind::CheckBox, "chkDecoOFF"), 4500, 3650, 975, 255)
        .setCaption("OFF/quit")
        .setValue(1)
        .setColors(kColorDefault, kColorScrollBar)
        .setToolTip(
            "Laissez cette option activée si vous avez activé l'option VPN exclusif. Déconnexion "
            "du VPN et rétablie la route principale en quittant. Sinon la route ne sera pas "
            "rétablie empêchant la reconnexion ultérieur au vpn.");

    // Beyond the visible width: the address list, the icon sources and development aids that
    // never do anything.
    at(m.add(Kind::Frame, "Frame2"), 5760, 120, 2535, 1575).setCaption("IP local du VPN");
    // Locked from the start, which is why Form_Load unlocks it for the moment it takes to clear
    // the text.
    auto& combo = at(m.add(Kind::ComboBox, "comboListingIP"), 120, 240, 2295, 1215);
    combo.setLocked(true).setContainer("Frame2");
    // These two controls only store pictures for other code to take: Form_Activate copies the one
    // of ImageIconDeconnected into the window's icon.
    at(m.add(Kind::Picture, "ImageIconNormal"), 5880, 1800, 480, 480)
        .setPicture(kPictureIconNormal);
    at(m.add(Kind::Picture, "ImageIconDeconnected"), 6480, 1800, 480, 480)
        .setPicture(kPictureIconDisconnected);
    const char* tests[5][2] = {{"cmdPing", "Check IP"},
                               {"cmdTest1", "Test 1"},
                               {"cmdTest2", "Del route"},
                               {"cmdTest3", "Add route"},
                               {"cmdTest4", "Test 4"}};
    // The buttons stack downwards in steps of 480, from 120 for the first to 120 + 4 * 480 = 2040
    // for the last.
    for (int i = 0; i < 5; ++i)
        at(m.add(Kind::Button, tests[i][0]), 8400, 120 + i * 480, 1215, 375)
            .setCaption(tests[i][1])
            .setEnabled(false);
    at(m.add(Kind::Frame, "Frame4"), 9720, 120, 2415, 1575).setCaption("Test").setEnabled(false);
    at(m.add(Kind::TextBox, "txtDebugInfo"), 120, 240, 2175, 315)
        .setText("Debug Info")
        .setContainer("Frame4");
    at(m.add(Kind::ComboBox, "comboDebugInfo"), 120, 720, 2175, 315)
        .setText("Debug Info")
        .setContainer("Frame4");

    // Every timer is added disabled, so none ticks before some procedure arms it. timerTest has no
    // member in FrmMainUi.
    for (const char* name : {"timerInitialisation", "timerPing", "timerReDelRoute", "timerTest"})
        m.add(Kind::Timer, name).setEnabled(false);
    m("timerReDelRoute").setInterval(vt::supervisor::kTimerReDelRouteMs);

    // Menus: never shown as a menu bar, only popped up.
    m.add(Kind::Menu, "mnuPopup").setCaption("mnuPopup").setVisible(false);
    // Each row is a control name and its caption, added in this order under mnuPopup. The
    // separators are ordinary items with "-" as caption, and need distinct names but no member in
    // FrmMainUi.
    const char* entries[][2] = {{"mnuPopupAbout", "À propos"},
                                {"mnuPopupSeparator", "-"},
                                {"mnuPopupArreter", "Arrêter VPN"},
                                {"mnuPopupResetVPN", "Réinitialiser VPN"},
                                {"mnuPopupLog", "Consulter le log"},
                                {"mnuPopupCheckUpdate", "Vérifier les mises à jour"},
                                {"mnuPopupWidget", "Afficher le widget"},
                                {"mnuPopupShowMe", "Afficher l'interface"},
                                {"mnuPopupSeparator2", "-"},
                                {"mnuPopupQuit", "Quitter"}};
    for (auto& e : entries) m.add(Kind::MenuItem, e[0]).setCaption(e[1]).setContainer("mnuPopup");
    m.add(Kind::Menu, "mnuPopupTrucs").setCaption("mnuPopupTrucs").setVisible(false);
    // Belongs to mnuPopupTrucs, not to mnuPopup. Only this item is bound in FrmMainUi, its parent
    // menu is not.
    m.add(Kind::MenuItem, "mnuPopupDelRoute")
        .setCaption("Rendre le VPN exclusif")
        .setContainer("mnuPopupTrucs");
    return f;
}

}  // namespace vt::forms

namespace vt::supervisor {

namespace {
// Expands the index pack into one braced list, f(name, 0), f(name, 1) and so on. A
// reference_wrapper has no default constructor, so the array cannot be created empty and filled by
// a loop afterwards.
template <std::size_t... I>
FrmMainUi::Controls bindArray(forms::Form& f, const char* name, std::index_sequence<I...>) {
    return {std::ref(f(name, static_cast<int>(I)))...};
}
}  // namespace

// References cannot be set later, so a new member needs both its declaration and a lookup here.
// Members are initialised in the order the struct declares them, whatever the order of this list;
// keep the two alike.
FrmMainUi::FrmMainUi(forms::Form& f)
    : form(f),
      listConnexionsReseaux(f("listConnexionsReseaux")),
      lblIpVpn(f("lblIpVpn")),
      chkApplicationSupporte(bindArray(f, "chkApplicationSupporte",
                                       std::make_index_sequence<guard::kApplicationSlots>())),
      txtPremierLancement(f("txtPremierLancement")),
      cmdDemarrer(f("cmdDemarrer")),
      cmdArreter(f("cmdArreter")),
      cmdConfigurer(f("cmdConfigurer")),
      cmdAbout(f("cmdAbout")),
      cmdQuitter(f("cmdQuitter")),
      lblOperationEnCours(f("lblOperationEnCours")),
      lblDateDeconnexion(f("lblDateDeconnexion")),
      lblStatut(f("lblStatut")),
      chkDecoOFF(f("chkDecoOFF")),
      comboListingIP(f("comboListingIP")),
      ImageIconNormal(f("ImageIconNormal")),
      ImageIconDeconnected(f("ImageIconDeconnected")),
      timerInitialisation(f("timerInitialisation")),
      timerPing(f("timerPing")),
      timerReDelRoute(f("timerReDelRoute")),
      mnuPopup(f("mnuPopup")),
      mnuPopupArreter(f("mnuPopupArreter")),
      mnuPopupResetVPN(f("mnuPopupResetVPN")),
      mnuPopupLog(f("mnuPopupLog")),
      mnuPopupCheckUpdate(f("mnuPopupCheckUpdate")),
      mnuPopupShowMe(f("mnuPopupShowMe")),
      mnuPopupQuit(f("mnuPopupQuit")),
      mnuPopupDelRoute(f("mnuPopupDelRoute")),
      mnuPopupAbout(f("mnuPopupAbout")),
      mnuPopupWidget(f("mnuPopupWidget")) {}

// The index is signed and wide so that a caller's "count minus one" can be range-checked before it
// is narrowed.
forms::Control& FrmMainUi::applicationSlot(long i) const {
    if (i >= 0 && i < static_cast<long>(chkApplicationSupporte.size()))
        return chkApplicationSupporte[static_cast<std::size_t>(i)];
    // With six slots, index 6 arrives here and is left to the form's own lookup, for which the
    // layout added no such element.
    return form("chkApplicationSupporte", static_cast<int>(i));
}

}  // namespace vt::supervisor
