// Every value of the settings file in one place: its section and key, the field of
// support::Settings that holds it, and the configuration dialog's control that shows and writes it.
// The settings load, the configuration dialog and the main window's close all go through here.
#pragma once

#include <span>
#include <string>

#include "guard/KillProcess.h"
#include "supervisor/Program.h"

namespace vt::supervisor {

inline constexpr int kLecture = 1;
// The main window has one slot a managed program; the settings keep as many.
using guard::kApplicationSlots;

inline constexpr const char* kSectionApplications = "Paramètres des applications";
inline constexpr const char* kSectionVpn = "Paramètres du VPN";
inline constexpr const char* kSectionTunnel = "Sécurisation du tunnel VPN";
inline constexpr const char* kSectionAutoStart = "Autodémarrage";
inline constexpr const char* kSectionMisc = "Divers";
inline constexpr const char* kSectionWindow = "Paramètres de la fenêtre";

struct SettingKey {
    const char* section;
    const char* key;
};

// The keys of the table's rows below.
inline constexpr SettingKey kKeyApplicationCount{kSectionApplications, "Nombre d'applications"};
inline constexpr SettingKey kKeyVpnAddress{kSectionVpn, "Adresse IP"};
inline constexpr SettingKey kKeyAddressProblem{kSectionVpn, "En cas de problème"};
inline constexpr SettingKey kKeyTestAddress{kSectionVpn, "Adresse IP de test"};
inline constexpr SettingKey kKeyGateway{kSectionTunnel, "Adresse IP de la passerelle"};
inline constexpr SettingKey kKeyDefaultAddress{kSectionTunnel, "Adresse IP par défaut"};
inline constexpr SettingKey kKeyExclusive{kSectionTunnel, "Activer"};
inline constexpr SettingKey kKeyBlockReconnection{kSectionTunnel,
                                                  "Bloquer internet pendant la reconnexion"};
inline constexpr SettingKey kKeyAlwaysBlock{kSectionTunnel, "Toujours bloquer"};
inline constexpr SettingKey kKeyAutoWindows{kSectionAutoStart, "Windows"};
inline constexpr SettingKey kKeyAutoStart{kSectionAutoStart, "Démarrer"};
inline constexpr SettingKey kKeyAutoApplications{kSectionAutoStart, "Applications gérées"};
inline constexpr SettingKey kKeyAutoMinimise{kSectionAutoStart, "Réduire"};
inline constexpr SettingKey kKeyCrossMinimises{kSectionMisc, "Bouton croix pour réduire"};
inline constexpr SettingKey kKeyCloseApplicationsOnQuit{kSectionMisc,
                                                        "Fermer applications gérées en quittant"};
inline constexpr SettingKey kKeyWidgetAtStart{kSectionMisc, "Lancer le widget au démarrage"};
inline constexpr SettingKey kKeyLog{kSectionMisc, "Log de déconnexions"};

// Keys no field of support::Settings holds; their readers and writers are named beside them.
// The list position stored by the last Start (the supervision), restored at the next launch.
inline constexpr SettingKey kKeyEntryIndex{
    kSectionVpn, "N° connexion choisis ; listConnexionsReseaux.ListIndex"};
// The connection the last dial brought up, by its identity and by its name: written when a dial
// connects (dialWindow), the identity read when the phone book is listed (Startup, ConfigFlow).
inline constexpr SettingKey kKeyEntryUuid{kSectionVpn, "UUID connexion choisie"};
inline constexpr SettingKey kKeyEntryName{kSectionVpn, "Nom connexion choisie"};
// The far end that answered last on each connection, keyed by the connection's identity: written
// when a watch of a far end begins, read at every address search (the supervision).
inline constexpr const char* kSectionFarEnds = "Bouts des tunnels";
// The main window's position, written by its close, read at its first activation.
inline constexpr SettingKey kKeyWindowLeft{kSectionWindow, "Left"};
inline constexpr SettingKey kKeyWindowTop{kSectionWindow, "Top"};
// The tile's position, written by its close, read by its load.
inline constexpr SettingKey kKeyWidgetTop{kSectionMisc, "Widget Top"};
inline constexpr SettingKey kKeyWidgetLeft{kSectionMisc, "Widget Left"};
// Numbered keys: "Application1" .. (the dialog's choice, read by the load), "Checkbox0" .. (the
// main window's slots, written by its close, read by the load).
inline constexpr const char* kKeyApplicationPrefix = "Application";
inline constexpr const char* kKeyCheckboxPrefix = "Checkbox";
std::string applicationKey(long number);  // 1-based
std::string checkboxKey(long slot);       // 0-based

// How the configuration dialog shows a value and what its close writes for it.
enum class Shown {
    None,         // the dialog neither shows nor writes it
    Box,          // a check box: "1" or "0"
    Address,      // an address list: the address the close settles on (typed or chosen)
    TestAddress,  // the test address box: only a change, and only a dotted address or nothing
    Count,        // the number of entries in the list of applications
};

// One value of the settings file. A key the file lacks, or cannot give, reads as "": a text field
// becomes empty, a flag keeps what it held (the field's initial value at the first load).
struct Setting {
    SettingKey where;
    std::string support::Settings::*text = nullptr;  // exactly one of text and flag
    bool support::Settings::*flag = nullptr;
    // Which readers take it: the settings load takes every row; the dialog's load takes again
    // the rows it shows itself, but leaves the automatic start's two sub-options to the last
    // settings load.
    bool dialogLoads = false;
    Shown shown = Shown::None;
    const char* control = nullptr;  // the dialog's control for it
    int controlIndex = -1;
};

// In the order the dialog's close writes them: a file the close creates lists them this way.
std::span<const Setting> settingsTable();
// The row of a key, or null when no row holds it.
const Setting* findSetting(const std::string& section, const std::string& key);

std::string readSetting(const support::Core& core, SettingKey k);
std::string writeSetting(support::Core& core, SettingKey k, const std::string& value);
// One row read into its field: the text taken as it stands, a flag read as a flag.
void loadSetting(const support::Core& core, support::Settings& s, const Setting& row);

// Loads every setting into the record and the managed-application slots. True when loaded.
bool FichierINI(Program& prog, int mode);

}  // namespace vt::supervisor
