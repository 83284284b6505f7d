#include "supervisor/Settings.h"

#include "support/ErrorReport.h"
#include "support/IniFiles.h"
#include "support/Paths.h"

namespace vt::supervisor {

using support::ReadINI;

bool FichierINI(Program& prog, int mode) {
    auto& s = prog.settings;
    auto& core = prog.core;
    s.bIniExists = core.platform.system.fileExists(support::settingsPath(core));
    if (mode != kLecture || !s.bIniExists) return false;

    forms::Form& m = prog.frmMain();
    bool loaded = guardedMain(prog, "FichierINI", [&](support::Step& step) {
        step(10);
        for (int i = 0; i < kApplicationSlots; ++i)
            m("chkApplicationSupporte", i)
                .setCaption("Libre" + std::to_string(i))
                .setTag("")
                .setToolTip("")
                .setVisible(false)
                .setValue(1);
        step(20);
        s.sNombreApplications = ReadINI(core, "Paramètres des applications", "Nombre d'applications");
        double n = support::leadingNumber(s.sNombreApplications);
        if (n > 0) {
            step(30);
            const long count = support::roundHalfEven(n);
            for (long i = 1; i <= count; ++i) {
                // A count past the six slots has no slot to fill: that is the failure to report.
                auto& slot = m("chkApplicationSupporte", static_cast<int>(i - 1));
                std::string path =
                    ReadINI(core, "Paramètres des applications", "Application" + std::to_string(i));
                slot.setCaption(support::NomSansExtension(path))
                    .setTag(support::NomDeFichier(path))
                    .setToolTip(path)
                    .setVisible(true);
                std::string state = ReadINI(core, "Paramètres des applications",
                                            "Checkbox" + std::to_string(i - 1));
                slot.setValue(static_cast<int>(support::roundHalfEven(support::leadingNumber(state))));
            }
        }
    });
    if (!loaded) return false;

    // Each of these stands alone; a value that does not read keeps what the field held.
    s.sVpnIP = ReadINI(core, "Paramètres du VPN", "Adresse IP");
    s.sPasserelleIP = ReadINI(core, "Sécurisation du tunnel VPN", "Adresse IP de la passerelle");
    s.sDefautIP = ReadINI(core, "Sécurisation du tunnel VPN", "Adresse IP par défaut");
    s.sTestIP = ReadINI(core, "Paramètres du VPN", "Adresse IP de test");
    struct Flag {
        const char* section;
        const char* key;
        bool& field;
    };
    const Flag flags[] = {
        {"Autodémarrage", "Windows", s.bAutoWin},
        {"Paramètres du VPN", "En cas de problème", s.bAdressIPproblem},
        {"Divers", "Bouton croix pour réduire", s.bIconQuit},
        {"Divers", "Fermer applications gérées en quittant", s.bCloseAppliOnQuit},
        {"Autodémarrage", "Applications gérées", s.bAutoAppli},
        {"Autodémarrage", "Réduire", s.bAutoReduire},
        {"Autodémarrage", "Démarrer", s.bAutoDemarrer},
        {"Divers", "Lancer le widget au démarrage", s.bWidget},
        {"Divers", "Log de déconnexions", s.bLog},
        {"Sécurisation du tunnel VPN", "Activer", s.bSecuTunnel},
        {"Sécurisation du tunnel VPN", "Bloquer internet pendant la reconnexion",
         s.bBloquerReconnexion},
    };
    for (auto& f : flags) support::readFlag(ReadINI(core, f.section, f.key), f.field);
    return true;
}

}  // namespace vt::supervisor
