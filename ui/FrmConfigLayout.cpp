/*
 * Builds the configuration dialog's model in one pass and then gives typed access to it.
 * makeFrmConfig adds frames, labels, lists, boxes and buttons at fixed positions, using two small
 * helpers for the repeated shapes, and hands the form to its caller. FrmConfigControls then looks
 * the interactive controls up by the same name strings, so a control renamed in one place must be
 * renamed in the other. Nothing here reads a setting, fills a list or attaches an event handler;
 * the lists leave this code without entries.
 */
#include "ui/FrmConfigLayout.h"

#include "forms/DialogStyle.h"

namespace vt::forms {

namespace {
const Font kSansSerif{"MS Sans Serif", 8.25, false};
// Red is the low byte in this colour order, with green and blue above it, so 0x00FF0000 would give
// blue instead.
constexpr Color kColorRed = 0x000000FFu;

// A group: its frame and the blue title label over the frame's top-left corner.
Control& group(Form& m, const std::string& frame, const std::string& title,
               const std::string& caption, Rect r, const std::string& container = "") {
    // The frame is added before its title because the title names it as container. Positions
    // inside a container count from that container's corner, which is why the same 120, 0 suits
    // every title wherever its frame stands.
    auto& f = m.add(Kind::Frame, frame).setRect(r);
    // An empty container name leaves the frame directly on the form; a nested group passes its
    // outer frame's name.
    if (!container.empty()) f.setContainer(container);
    // The width of 3000 is only a starting value, since autoSize is switched on. That is a plain
    // field and not a chained setter, so it has to end the chain.
    m.add(Kind::Label, title)
        .move(120, 0, 3000, 210)
        .setCaption(caption)
        .setColors(kColorBlue, kColorDefault)
        .setContainer(frame)
        .autoSize = true;
    return f;
}

// Adds one check box of the standard height, 255. An index of -1 is passed for a box that stands
// alone, 0 and up for members of a set sharing one name. The control is returned so that a caller
// can chain further setters.
Control& check(Form& m, const std::string& name, int index, const std::string& frame, int left,
               int top, int width, const std::string& caption, const std::string& tip) {
    return m.add(Kind::CheckBox, name, index)
        .move(left, top, width, 255)
        .setCaption(caption)
        .setToolTip(tip)
        .setFont(kSansSerif)
        .setContainer(frame);
}
}  // namespace

// The caller owns the returned form. Containers are referred to by name, and each frame is added
// before the controls placed in it.
std::unique_ptr<Form> makeFrmConfig() {
    auto f = std::make_unique<Form>("frmConfig");
    // This reference stays good until the return, which moves only the pointer and not the form.
    Form& m = *f;
    m.setCaption("VPN Tessavon - Configuration et options");
    // The width holds two columns: the left runs from 120 to 3975, the right from 4080 to 8235,
    // leaving a margin of 120. The dialog's kFrmConfigWidth repeats this 8355, so both change
    // together.
    m.setRect({0, 0, 8355, 9180});
    m.setFont({"Arial", 8.25, true});
    styleAsDialog(m);

    // Left column: the two addresses, the applications, the start options.
    group(m, "Frame1", "lblGroupeAdressesIP", "Adresses IP ", {120, 120, 3855, 3015});
    // The reference is kept because alignment is set as a field after the chain.
    auto& choix = m.add(Kind::Label, "labelChoixIP")
                      .move(120, 270, 3615, 210)
                      .setCaption("Sélectionnez ou confirmez les adresses IP")
                      .setColors(kColorRed, kColorDefault)
                      .setContainer("Frame1");
    choix.alignment = Align::Center;

    // A nested frame is 240 narrower than its parent: 120 + 3615 + 120 = 3855, the width of
    // Frame1.
    group(m, "Frame5", "lblGroupeIpVpn", "IP locale du VPN ", {120, 600, 3615, 735}, "Frame1");
    // Unlike the number and language lists, the two address lists are not made read-only, because
    // the dialog also accepts an address typed into them.
    m.add(Kind::ComboBox, "ComboVpnIP")
        .move(120, 300, 1815, 315)
        .setToolTip("Adresse IP locale du VPN")
        .setFont(kSansSerif)
        .setContainer("Frame5");
    // Beside our own address: where the far end of the tunnel answers, when the search cannot tell.
    m.add(Kind::Label, "LabelTestIP")
        .move(2040, 120, 1455, 180)
        .setCaption("Adresse IP de test")
        .setFont(kSansSerif)
        .setContainer("Frame5");
    m.add(Kind::TextBox, "TextTestIP")
        .move(2040, 300, 1455, 315)
        .setToolTip(
            "Une adresse qui répond aux pings au bout du tunnel, le serveur VPN par exemple "
            "(vide : recherchée à la connexion)")
        .setFont(kSansSerif)
        .setContainer("Frame5");

    group(m, "Frame6", "lblGroupeIpBox", "IP de la box ", {120, 1440, 3615, 975}, "Frame1");
    m.add(Kind::Label, "lblPasserelle")
        .move(120, 240, 3375, 210)
        .setCaption("= de la passerelle = du routeur")
        .setFont(kSansSerif)
        .setContainer("Frame6");
    m.add(Kind::ComboBox, "ComboPasserelleIP")
        .move(120, 540, 3375, 315)
        .setToolTip(
            "Correspond à l'adresse IP de votre box internet. Si le programme ne parvient pas à "
            "la trouver, alors sélectionnez 127.0.0.1")
        .setFont(kSansSerif)
        .setContainer("Frame6");

    m.add(Kind::Button, "cmdListerIP")
        .move(120, 2520, 975, 375)
        .setCaption("Lister IP")
        .setToolTip("Récupère les adresses IP de la passerelle et du VPN connecté.")
        .setContainer("Frame1");
    m.add(Kind::Button, "cmdIpConfig")
        .move(1200, 2520, 375, 375)
        .setCaption("?")
        .setToolTip("Ouvre IPCONFIG")
        .setContainer("Frame1");
    check(m, "CheckAdressIPproblem", -1, "Frame1", 1680, 2580, 2115, "En cas de problème",
          "Cochez cette case si votre VPN connecté n'est pas listé");

    group(m, "Frame3", "lblGroupeApplications", "Applications à gérer ", {120, 3240, 3855, 2895});
    m.add(Kind::Label, "lblNombre")
        .move(120, 360, 855, 210)
        .setCaption("Nombre : ")
        .setColors(kColorBlue, kColorDefault)
        .setContainer("Frame3");
    auto& nombre = m.add(Kind::ComboBox, "ComboNombreApplications")
                       .move(1080, 300, 735, 315)
                       .setFont(kSansSerif)
                       .setContainer("Frame3");
    // Read-only keeps the number to the entries the dialog puts in the list.
    nombre.readOnly = true;
    m.add(Kind::Button, "cmdAjouterAppli")
        .move(1920, 270, 1815, 375)
        .setCaption("Parcourir...")
        .setContainer("Frame3");
    group(m, "Frame7", "lblGroupeListe", "Liste ", {120, 780, 3615, 1995}, "Frame3");
    m.add(Kind::ListBox, "ListAppli")
        .move(120, 300, 3375, 1560)
        .setFont(kSansSerif)
        .setContainer("Frame7");

    group(m, "Frame4", "lblGroupeAutodemarrage", "Autodémarrage ", {120, 6240, 3855, 1455});
    // The indexes 0 and 1 are part of the contract: FrmConfigControls binds them in this order and
    // the click handler receives the index.
    check(m, "CheckAutoWin", 0, "Frame4", 240, 300, 3495, "Lancer avec la session",
          "Lance le programme à l'ouverture de la session sans pour autant démarrer la "
          "connexion au VPN");
    check(m, "CheckAutoWin", 1, "Frame4", 240, 570, 3495, "Démarrer au lancement",
          "Démarre la connexion du VPN à l'ouverture du programme");
    // The two boxes that only mean something with the automatic start sit indented under it.
    check(m, "CheckAutoAppli", -1, "Frame4", 480, 840, 3255, "Démarrer les applications",
          "Démarre les applications cochées au démarrage du programme");
    // The four boxes step down by 270 (300, 570, 840, 1110), and this one ends at 1365 within a
    // frame 1455 high. A fifth would need a taller frame.
    check(m, "CheckAutoReduire", -1, "Frame4", 480, 1110, 3255, "Réduire au lancement",
          "Se réduit en icône au lancement du programme");

    // Right column: the update check, the other options, the exclusive mode.
    group(m, "Frame8", "lblGroupeMiseAJour", "Mise à jour ", {4080, 120, 4155, 855});
    m.add(Kind::Button, "cmdUpdate")
        .move(240, 300, 3675, 375)
        .setCaption("Vérifer la dernière version")
        .setContainer("Frame8");

    group(m, "Frame2", "lblGroupeDivers", "Divers", {4080, 1080, 4155, 2295});
    auto& lang = m.add(Kind::ComboBox, "ComboLang")
                     .move(120, 300, 1815, 315)
                     .setFont(kSansSerif)
                     .setContainer("Frame2");
    lang.readOnly = true;
    check(m, "CheckIconQuit", -1, "Frame2", 120, 720, 3975,
          "Réduire au lieu de quitter par la croix",
          "En cliquant sur le bouton croix en haut à droite, permet de réduire le programme en "
          "icône dans le systray plutôt que de le quitter");
    // The only box given a value by the layout: it starts ticked. Its tooltip is left empty.
    check(m, "CheckCloseAppliOnQuit", -1, "Frame2", 120, 990, 3975,
          "Fermer les applications gérées en quittant", "")
        .setValue(1);
    check(m, "CheckLog", -1, "Frame2", 120, 1260, 3975, "Log de déconnexion",
          "Sauvegarde l'historique des déconnexions et connexions");
    check(m, "CheckWidget", -1, "Frame2", 120, 1530, 3975, "Afficher le widget au lancement",
          "Objet qui change de couleur en fonction de la connexion");
    // The help page's address is the link's tooltip; the dialog puts the configured one there.
    m.add(Kind::Label, "LabelTutoURL")
        .move(120, 1920, 3795, 210)
        .setCaption("Consulter l'aide du site web")
        .setColors(kColorBlue, kColorDefault)
        .setContainer("Frame2");

    // This frame ends at 3480 + 4215 = 7695, level with Frame4 on the left (6240 + 1455), so
    // resizing either one breaks the shared bottom edge.
    group(m, "Frame9", "lblGroupeSecuTunnel", "Connexion VPN exclusive ", {4080, 3480, 4155, 4215});
    // The text area ends at 3135, just above the first box at 3195. A longer text needs the three
    // boxes below moved down too, and the last already ends at 4020 of 4215.
    m.add(Kind::Label, "labelInfoSecuTunnel")
        .move(120, 300, 3915, 2835)
        .setCaption(
            "Être sûr de passer par le VPN. Rend la connexion VPN exclusive en supprimant la "
            "route de la connexion internet principale : toutes les données de votre pc allant "
            "vers internet passent par le VPN. À une déconnexion, la route est rétablie pour "
            "reconnecter le VPN puis re-supprimée ; avec « Bloquer internet pendant la "
            "reconnexion », elle reste supprimée et seuls les serveurs du VPN restent "
            "joignables jusqu'à son retour. Nécessite l'IP de la passerelle (en général votre "
            "box internet).")
        .setFont(kSansSerif)
        .setContainer("Frame9");
    check(m, "CheckSecuTunnel", -1, "Frame9", 120, 3195, 3795, "VPN exclusif",
          "Être sûr de passer par le VPN");
    check(m, "CheckBloquerReconnexion", -1, "Frame9", 120, 3480, 3915,
          "Bloquer internet pendant la reconnexion",
          "Pendant la reconnexion du VPN, seul son serveur reste joignable : la route principale "
          "n'est pas rétablie.");
    check(m, "CheckToujoursBloquer", -1, "Frame9", 120, 3765, 3915,
          "Toujours bloquer internet sans le VPN",
          "Internet reste bloqué tant que le VPN n'est pas connecté, dès l'ouverture de votre "
          "session, que VPN Tessavon soit lancé ou non. Le réseau local reste joignable.");

    // Without a container the button sits on the form itself, below both columns; its right edge,
    // 6900 + 1335 = 8235, lines up with the right column.
    m.add(Kind::Button, "cmdFermer").move(6900, 7860, 1335, 375).setCaption("Fermer");
    return f;
}

// Every member is a reference into the given form, so the form must exist first and outlive this
// object; FrmConfig ensures that by declaring form_ before ui_. Purely decorative labels and
// frames are not bound. Frame2 is, because the dialog handles mouse moves over it.
FrmConfigControls::FrmConfigControls(Form& f)
    : form(f),
      ComboVpnIP(f("ComboVpnIP")),
      TextTestIP(f("TextTestIP")),
      ComboPasserelleIP(f("ComboPasserelleIP")),
      cmdListerIP(f("cmdListerIP")),
      cmdIpConfig(f("cmdIpConfig")),
      CheckAdressIPproblem(f("CheckAdressIPproblem")),
      ComboNombreApplications(f("ComboNombreApplications")),
      cmdAjouterAppli(f("cmdAjouterAppli")),
      ListAppli(f("ListAppli")),
      CheckAutoWin{f("CheckAutoWin", 0), f("CheckAutoWin", 1)},
      CheckAutoAppli(f("CheckAutoAppli")),
      CheckAutoReduire(f("CheckAutoReduire")),
      cmdUpdate(f("cmdUpdate")),
      Frame2(f("Frame2")),
      ComboLang(f("ComboLang")),
      CheckIconQuit(f("CheckIconQuit")),
      CheckCloseAppliOnQuit(f("CheckCloseAppliOnQuit")),
      CheckLog(f("CheckLog")),
      CheckWidget(f("CheckWidget")),
      LabelTutoURL(f("LabelTutoURL")),
      CheckSecuTunnel(f("CheckSecuTunnel")),
      CheckBloquerReconnexion(f("CheckBloquerReconnexion")),
      CheckToujoursBloquer(f("CheckToujoursBloquer")),
      cmdFermer(f("cmdFermer")) {}

}  // namespace vt::forms
