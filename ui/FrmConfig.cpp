#include "ui/FrmConfig.h"

#include <algorithm>

#include "dialer/modRasFunction.h"
#include "network/CGetIpgateway.h"
#include "network/CRouteAddDell.h"
#include "network/ExclusiveRoute.h"
#include "network/GetIpVpn.h"
#include "platform/RouteSwitch.h"
#include "support/Cp1252.h"
#include "support/ErrorReport.h"
#include "support/Ignoring.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/Paths.h"
#include "support/Shortcut.h"
#include "support/Translate.h"
#include "support/FormLifecycle.h"
#include "ui/CCommonDialog.h"
#include "ui/FrmConfigLayout.h"
#include "update/FrmCheckUpdate.h"

namespace vt::ui {

using support::GetLangString;
using support::kAppTitle;
using support::ReadINI;
using support::WriteINI;

namespace {

constexpr const char* kSecVpn = "Paramètres du VPN";
constexpr const char* kKeyTestIP = "Adresse IP de test";
constexpr const char* kSecTunnel = "Sécurisation du tunnel VPN";
constexpr const char* kSecAuto = "Autodémarrage";
constexpr const char* kSecDivers = "Divers";
constexpr const char* kSecApplis = "Paramètres des applications";
constexpr const char* kKeyNombre = "Nombre d'applications";
constexpr const char* kKeyApplication = "Application";
constexpr const char* kKeyBloquer = "Bloquer internet pendant la reconnexion";

constexpr support::GuardOptions kBalloon{support::Variant::Balloon, false};


// Emptying a list also empties the text its edit part shows.
void viderListe(forms::Control& c) {
    c.clearItems();
    if (c.kind() == forms::Kind::ComboBox) c.setText("");
}

// The number a list's chosen entry stands for; no entry stands for 0.
long valeurChoisie(const forms::Control& c) {
    if (c.listIndex() < 0) return 0;
    return support::roundHalfEven(support::leadingNumber(c.items()[c.listIndex()]));
}

std::string flag(const forms::Control& box) {
    return std::to_string(box.value());
}

}  // namespace

std::string HelpPage(const support::Core& core) {
    return core.siteAddress() + kHelpPath;
}

FrmConfig::FrmConfig(supervisor::Program& prog)
    : core_(prog.core), dialer_(prog.dialer), form_(forms::makeFrmConfig()) {
    // The configured page is the link's built-in address; a language file may still replace it.
    (*form_)("LabelTutoURL").setToolTip(HelpPage(core_));
    wire();
}

FrmConfig::~FrmConfig() {
    forms::Form& f = *form_;
    try {
        // A desktop that gave up on the window may leave it loaded; taken down now, without the
        // close's questions, it must not stay among the loaded windows or bound to the loop.
        if (f.loaded() || support::isLoaded(core_, f)) {
            f.onQueryUnload = nullptr;
            f.setLoaded(true);
            support::UnloadForm(core_, f, forms::kCloseFromCode);
            core_.bFormModal = false;
        }
    } catch (const std::exception&) {
    }
    core_.platform.loop.unbind(f);
}

void FrmConfig::wire() {
    forms::Form& f = *form_;
    f.onLoad = [this] { Form_Load(); };
    f.onActivate = [this] { Form_Activate(); };
    f.onQueryUnload = [this](int& cancel, int mode) { Form_QueryUnload(cancel, mode); };
    f("cmdListerIP").onClick = [this] { cmdListerIP_Click(); };
    f("CheckAdressIPproblem").onClick = [this] { CheckAdressIPproblem_Click(); };
    f("ComboVpnIP").onKeyUp = [this](int k, int s) { ComboVpnIP_KeyUp(k, s); };
    f("ComboPasserelleIP").onKeyUp = [this](int k, int s) { ComboPasserelleIP_KeyUp(k, s); };
    f("cmdIpConfig").onClick = [this] { cmdIpConfig_Click(); };
    for (int i = 0; i < 2; ++i) f("CheckAutoWin", i).onClick = [this, i] { CheckAutoWin_Click(i); };
    f("ComboLang").onClick = [this] { ComboLang_Click(); };
    f("CheckSecuTunnel").onClick = [this] { CheckSecuTunnel_Click(); };
    f("cmdUpdate").onClick = [this] { cmdUpdate_Click(); };
    f("LabelTutoURL").onMouseMove = [this](const forms::MouseArgs&) { LabelTutoURL_MouseMove(); };
    f("LabelTutoURL").onClick = [this] { LabelTutoURL_Click(); };
    f("Frame2").onMouseMove = [this](const forms::MouseArgs&) { Frame2_MouseMove(); };
    f("cmdFermer").onClick = [this] { cmdFermer_Click(); };
    f("ComboNombreApplications").onClick = [this] { ComboNombreApplications_Click(); };
    f("cmdAjouterAppli").onClick = [this] { cmdAjouterAppli_Click(); };
}

void FrmConfig::Form_Load() {
    forms::Form& f = *form_;
    auto& s = core_.settings;
    support::Guarded(core_, f, "Form_Load", kBalloon, [&](support::Step& step) {
        step(10);
        support::TranslateForm(core_, f);
        step(20);
        f.setWidth(kFrmConfigWidth);
        core_.bFormModal = true;
        f.setCaption(std::string(kAppTitle) + " - " + support::Core::version() +
                     " - Configuration et options");
        f.setIcon(core_.frmMain ? (*core_.frmMain)("ImageIconNormal").picture()
                                : forms::kPictureIconNormal);
        step(30);
        for (const char* name : {"ComboVpnIP", "ComboPasserelleIP", "ComboNombreApplications",
                                 "ComboLang", "ListAppli"})
            viderListe(f(name));
        step(40);
        core_.state.bConfigChargee = true;
        step(50);
        // Each read stands alone; a flag that does not read keeps what it held.
        support::ignoring([&] { s.sDefautIP = ReadINI(core_, kSecTunnel, "Adresse IP par défaut"); });
        support::ignoring(
            [&] { s.sPasserelleIP = ReadINI(core_, kSecTunnel, "Adresse IP de la passerelle"); });
        support::ignoring([&] { s.sVpnIP = ReadINI(core_, kSecVpn, "Adresse IP"); });
        support::ignoring([&] {
            s.sTestIP = ReadINI(core_, kSecVpn, kKeyTestIP);
            f("TextTestIP").setText(s.sTestIP);
        });
        support::ignoring([&] { s.sNombreApplications = ReadINI(core_, kSecApplis, kKeyNombre); });
        struct Flag {
            const char* section;
            const char* key;
            bool& field;
        };
        const Flag flags[] = {
            {kSecAuto, "Windows", s.bAutoWin},
            {kSecAuto, "Démarrer", s.bAutoDemarrer},
            {kSecVpn, "En cas de problème", s.bAdressIPproblem},
            {kSecTunnel, "Activer", s.bSecuTunnel},
            {kSecTunnel, kKeyBloquer, s.bBloquerReconnexion},
            {kSecDivers, "Bouton croix pour réduire", s.bIconQuit},
            {kSecDivers, "Fermer applications gérées en quittant", s.bCloseAppliOnQuit},
            {kSecDivers, "Lancer le widget au démarrage", s.bWidget},
            {kSecDivers, "Log de déconnexions", s.bLog},
        };
        for (auto& fl : flags)
            support::ignoring([&] { support::readFlag(ReadINI(core_, fl.section, fl.key), fl.field); });
    });
}

void FrmConfig::Form_Activate() {
    forms::Form& f = *form_;
    auto& s = core_.settings;
    support::Guarded(core_, f, "TimerStart_Timer", kBalloon, [&](support::Step& step) {
        step(10);
        RemplirNombreApplications();
        step(20);
        const bool bSilent = !s.sDefautIP.empty() || !s.sPasserelleIP.empty() || !s.sVpnIP.empty();
        step(30);
        CreationListeIP(bSilent);
        step(40);
        if (bSilent) choisirAdressesEnregistrees();
        step(50);
        RemplirListeAppli();
        step(60);
        auto cliqueAutoWin = [this](int i) { return [this, i] { CheckAutoWin_Click(i); }; };
        bool reliste = false;
        setBox(f("CheckAutoWin", 0), s.bAutoWin, cliqueAutoWin(0));
        setBox(f("CheckAutoWin", 1), s.bAutoDemarrer, cliqueAutoWin(1));
        setBox(f("CheckSecuTunnel"), s.bSecuTunnel, nullptr);
        setBox(f("CheckBloquerReconnexion"), s.bBloquerReconnexion, nullptr);
        CheckSecuTunnel_Click();
        setBox(f("CheckAdressIPproblem"), s.bAdressIPproblem, [&] {
            CheckAdressIPproblem_Click();
            reliste = f("CheckAdressIPproblem").value() != 0;
        });
        // The listing the box runs would otherwise drop the saved addresses chosen above, and
        // the close would write whatever the discovery put first.
        if (reliste && bSilent) choisirAdressesEnregistrees();
        setBox(f("CheckIconQuit"), s.bIconQuit, nullptr);
        setBox(f("CheckCloseAppliOnQuit"), s.bCloseAppliOnQuit, nullptr);
        setBox(f("CheckWidget"), s.bWidget, nullptr);
        setBox(f("CheckLog"), s.bLog, nullptr);
        step(70);
        if (s.bAutoDemarrer) {
            f("CheckAutoAppli").setValue(s.bAutoAppli ? 1 : 0);
            f("CheckAutoReduire").setValue(s.bAutoReduire ? 1 : 0);
        } else {
            f("CheckAutoAppli").setEnabled(false);
            f("CheckAutoReduire").setEnabled(false);
        }
        step(80);
        support::ignoring([&] {
            auto& lang = f("ComboLang");
            viderListe(lang);
            for (auto& name : core_.lang.colLangues) lang.addItem(name);
            const auto& items = lang.items();
            auto it = std::find(items.begin(), items.end(), core_.lang.sCurrentLanguage);
            if (it != items.end()) lang.setListIndex(static_cast<int>(it - items.begin()));
        });
    });
}

void FrmConfig::setBox(forms::Control& box, bool checked, const std::function<void()>& onChange) {
    const int v = checked ? 1 : 0;
    if (box.value() == v) return;
    box.setValue(v);
    if (onChange) onChange();
}

void FrmConfig::choisirAdresse(forms::Control& combo, const std::string& address) {
    if (address.empty()) return;
    const auto& items = combo.items();
    auto last = std::find(items.rbegin(), items.rend(), address);
    if (last == items.rend()) {
        combo.addItem(address);
        combo.setListIndex(static_cast<int>(combo.items().size()) - 1);
    } else {
        combo.setListIndex(static_cast<int>(items.rend() - last) - 1);
    }
}

void FrmConfig::choisirAdressesEnregistrees() {
    choisirAdresse((*form_)("ComboPasserelleIP"), core_.settings.sPasserelleIP);
    choisirAdresse((*form_)("ComboVpnIP"), core_.settings.sVpnIP);
}

void FrmConfig::CreationListeIP(bool bSilent) {
    forms::Form& f = *form_;
    support::Guarded(core_, f, "CreationListeIP", kBalloon, [&](support::Step& step) {
        step(10);
        auto& vpn = f("ComboVpnIP");
        auto& gateway = f("ComboPasserelleIP");
        viderListe(vpn);
        viderListe(gateway);
        step(20);
        std::vector<std::string> candidates;
        support::ignoring([&] {
            candidates = network::CGetIpgateway(core_.platform.tables)
                             .GetIpGateway(core_.settings.bAdressIPproblem);
        });
        step(30);
        for (auto& c : candidates) gateway.addItem(c);
        gateway.addItem(network::kNoGateway);
        gateway.setListIndex(0);
        step(40);
        network::GetIpVpn(core_, *core_.frmMain, vpn, dialer::GetHandleVpn(dialer_));
        step(50);
        if (vpn.items().empty() && !bSilent)
            core_.platform.desktop.messageBox(GetLangString(core_, "0056"), platform::kExclamation,
                                       kAppTitle);
    });
}

void FrmConfig::cmdListerIP_Click() {
    CreationListeIP(false);
}

void FrmConfig::CheckAdressIPproblem_Click() {
    const bool checked = (*form_)("CheckAdressIPproblem").value() != 0;
    core_.settings.bAdressIPproblem = checked;
    if (checked) CreationListeIP(false);
}

namespace {
bool looksLikeAddress(const std::string& text) {
    const std::size_t n = support::charCount(text);
    return text.find('.') != std::string::npos && n >= kTypedAddressMin && n <= kTypedAddressMax;
}
}  // namespace

std::optional<std::string> FrmConfig::typedAtClose(forms::Control& combo) {
    const std::string text = combo.text();
    const int i = combo.listIndex();
    if (i >= 0 && i < static_cast<int>(combo.items().size()) && combo.items()[i] == text)
        return text;
    if (!looksLikeAddress(text)) return std::nullopt;
    choisirAdresse(combo, text);
    return text;
}

void FrmConfig::typedAddress(forms::Control& combo) {
    const std::string text = combo.text();
    if (!looksLikeAddress(text)) return;
    combo.addItem(text);
    combo.setListIndex(static_cast<int>(combo.items().size()) - 1);
    core_.platform.desktop.setFocus(*form_, "cmdListerIP");
}

void FrmConfig::ComboVpnIP_KeyUp(int keyCode, int) {
    if (keyCode != kKeyReturn) return;
    support::ignoring([&] { typedAddress((*form_)("ComboVpnIP")); });
}

void FrmConfig::ComboPasserelleIP_KeyUp(int keyCode, int) {
    if (keyCode != kKeyReturn) return;
    support::Guarded(core_, *form_, "ComboPasserelleIP_KeyUp", kBalloon, [&](support::Step& step) {
        step(10);
        typedAddress((*form_)("ComboPasserelleIP"));
    });
}

void FrmConfig::cmdIpConfig_Click() {
    support::ignoring([&] { network::CRouteAddDell(core_).ShowIPconfig(); });
}

void FrmConfig::CheckSecuTunnel_Click() {
    forms::Form& f = *form_;
    f("CheckBloquerReconnexion").setEnabled(f("CheckSecuTunnel").value() != 0);
}

void FrmConfig::CheckAutoWin_Click(int) {
    support::ignoring([&] {
        forms::Form& f = *form_;
        const bool demarrer = f("CheckAutoWin", 1).value() != 0;
        for (const char* name : {"CheckAutoAppli", "CheckAutoReduire"}) {
            if (!demarrer) f(name).setValue(0);
            f(name).setEnabled(demarrer);
        }
    });
}

void FrmConfig::ComboLang_Click() {
    support::ignoring([&] {
        auto& lang = (*form_)("ComboLang");
        if (lang.listIndex() < 0) return;
        support::SwitchLanguage(core_, lang.items()[lang.listIndex()]);
    });
}

void FrmConfig::cmdUpdate_Click() {
    // Once the update window is gone the dialog is the active window again, and the desktop
    // runs its activation.
    update::cmdUpdate_Click(core_, *form_);
}

void FrmConfig::LabelTutoURL_MouseMove() {
    bLienSouligne_ = true;
    support::ignoring([&] {
        auto& link = (*form_)("LabelTutoURL");
        auto f = link.font();
        f.underline = true;
        link.setFont(f);
    });
    support::ignoring([&] { core_.platform.desktop.setHandCursor(); });
}

void FrmConfig::Frame2_MouseMove() {
    bLienSouligne_ = false;
    support::ignoring([&] {
        auto& link = (*form_)("LabelTutoURL");
        auto f = link.font();
        f.underline = false;
        link.setFont(f);
    });
}

void FrmConfig::LabelTutoURL_Click() {
    support::ignoring([&] { core_.platform.desktop.openDocument((*form_)("LabelTutoURL").toolTip()); });
}

void FrmConfig::cmdFermer_Click() {
    if (core_.state.bRasdialEnCours) return;
    support::UnloadForm(core_, *form_, forms::kCloseFromCode);
}

void FrmConfig::Form_QueryUnload(int& cancel, int unloadMode) {
    forms::Form& f = *form_;
    auto& desk = core_.platform.desktop;
    // What the address lists store: a rejected typed text never reaches the settings file.
    auto stored = [](forms::Control& combo, const std::optional<std::string>& typed) {
        if (typed) return *typed;
        const int i = combo.listIndex();
        return i >= 0 && i < static_cast<int>(combo.items().size()) ? combo.items()[i]
                                                                    : std::string();
    };
    std::optional<std::string> typedVpn, typedGateway;
    std::string vpn = f("ComboVpnIP").text(), gateway = f("ComboPasserelleIP").text();
    support::ignoring([&] {
        typedVpn = typedAtClose(f("ComboVpnIP"));
        typedGateway = typedAtClose(f("ComboPasserelleIP"));
        vpn = stored(f("ComboVpnIP"), typedVpn);
        gateway = stored(f("ComboPasserelleIP"), typedGateway);
    });
    support::ignoring([&] {
        if (unloadMode == forms::kCloseFromControlMenu) {
            int answer = desk.messageBox(GetLangString(core_, "0060"),
                                         platform::kQuestion | platform::kOkCancel, kAppTitle);
            cancel = answer == platform::kIdCancel ? 1 : 0;
        } else if (core_.state.bReseauxDisponibles) {
            auto refuse = [&](const char* key) {
                desk.messageBox(GetLangString(core_, key), platform::kExclamation, kAppTitle);
                cancel = 1;
            };
            auto choisie = [](const forms::Control& c, const std::optional<std::string>& typed) {
                return typed && !c.items().empty() && c.listIndex() >= 0;
            };
            if (!choisie(f("ComboVpnIP"), typedVpn)) refuse("0061");
            if (!choisie(f("ComboPasserelleIP"), typedGateway)) refuse("0062");
            if (!VerifierApplications()) refuse("0063");
        }
    });
    if (cancel) support::ignoring([&] { desk.setFocus(f, ""); });

    support::ignoring([&] { EcrireNombreApplications(); });
    struct Write {
        const char* section;
        const char* key;
        std::function<std::string()> value;
    };
    const Write writes[] = {
        {kSecVpn, "Adresse IP", [&] { return vpn; }},
        {kSecVpn, "En cas de problème", [&] { return flag(f("CheckAdressIPproblem")); }},
        {kSecTunnel, "Adresse IP de la passerelle", [&] { return gateway; }},
        {kSecTunnel, "Activer", [&] { return flag(f("CheckSecuTunnel")); }},
        {kSecTunnel, kKeyBloquer, [&] { return flag(f("CheckBloquerReconnexion")); }},
        {kSecAuto, "Windows", [&] { return flag(f("CheckAutoWin", 0)); }},
        {kSecAuto, "Démarrer", [&] { return flag(f("CheckAutoWin", 1)); }},
        {kSecAuto, "Applications gérées", [&] { return flag(f("CheckAutoAppli")); }},
        {kSecAuto, "Réduire", [&] { return flag(f("CheckAutoReduire")); }},
        {kSecDivers, "Bouton croix pour réduire", [&] { return flag(f("CheckIconQuit")); }},
        {kSecDivers, "Fermer applications gérées en quittant",
         [&] { return flag(f("CheckCloseAppliOnQuit")); }},
        {kSecDivers, "Lancer le widget au démarrage", [&] { return flag(f("CheckWidget")); }},
        {kSecDivers, "Log de déconnexions", [&] { return flag(f("CheckLog")); }},
    };
    for (auto& w : writes) support::ignoring([&] { WriteINI(core_, w.section, w.key, w.value()); });
    // Only a dotted address or nothing is kept, and only a change is written: a file that never
    // had a test address gets none.
    support::ignoring([&] {
        const std::string t = f("TextTestIP").text();
        if (t != core_.settings.sTestIP && (t.empty() || platform::parseDottedIpv4(t)))
            WriteINI(core_, kSecVpn, kKeyTestIP, t);
    });

    support::ignoring([&] {
        support::WriteLangSetting(core_.file(support::kLangSettingFile), "Language",
                                  "CurrentLanguage", core_.lang.sCurrentLanguage);
    });
    support::ignoring([&] {
        if (core_.state.bRouteSupprimee && f("CheckSecuTunnel").value() == 0 &&
            core_.settings.sPasserelleIP != network::kNoGateway)
            network::DelAddRoute(core_, network::kRouteAddBack);
    });
    support::ignoring([&] {
        support::CShortcut shortcut(core_);
        if (f("CheckAutoWin", 0).value() != 0)
            shortcut.CreateShortcut(support::ShortcutTarget(core_), kAppTitle,
                                    support::kCsidlStartup);
        else
            shortcut.DeleteShortcut(kAppTitle, support::kCsidlStartup);
    });
    // The dialog stays up after a refused close, and with it the reason to ignore the tray.
    core_.bFormModal = cancel != 0;
}

// The managed applications.

void FrmConfig::RemplirNombreApplications() {
    auto& combo = (*form_)("ComboNombreApplications");
    viderListe(combo);
    for (int i = 0; i <= kMaxApplications; ++i) combo.addItem(std::to_string(i));
    combo.setListIndex(0);
}

void FrmConfig::RemplirListeAppli() {
    forms::Form& f = *form_;
    auto& list = f("ListAppli");
    list.clearItems();
    const std::string& nombre = core_.settings.sNombreApplications;
    if (nombre.empty()) return;
    const long n = support::roundHalfEven(support::leadingNumber(nombre));
    // A count the list does not offer (only a hand-edited file holds one) fails here.
    f("ComboNombreApplications").setListIndex(static_cast<int>(n));
    for (long k = 1; k <= n; ++k)
        list.addItem(ReadINI(core_, kSecApplis, kKeyApplication + std::to_string(k)));
}

bool FrmConfig::VerifierApplications() const {
    const forms::Form& f = *form_;
    return !(valeurChoisie(f("ComboNombreApplications")) > 0 && f("ListAppli").items().empty());
}

void FrmConfig::EcrireNombreApplications() {
    WriteINI(core_, kSecApplis, kKeyNombre, std::to_string((*form_)("ListAppli").items().size()));
}

void FrmConfig::ComboNombreApplications_Click() {
    forms::Form& f = *form_;
    support::Guarded(core_, f, "ComboNombreApplications_Click", kBalloon, [&](support::Step& step) {
        step(10);
        const bool some = valeurChoisie(f("ComboNombreApplications")) != 0;
        step(20);
        f("cmdAjouterAppli").setCaption(GetLangString(core_, some ? "0058" : "0057"));
    });
}

void FrmConfig::cmdAjouterAppli_Click() {
    forms::Form& f = *form_;
    auto& s = core_.settings;
    support::Guarded(core_, f, "cmdAjouterAppli_Click", kBalloon, [&](support::Step& step) {
        step(10);
        f("ListAppli").clearItems();
        s.sNombreApplications = "0";
        step(20);
        const long count = valeurChoisie(f("ComboNombreApplications"));
        step(30);
        for (long i = 1; i <= count; ++i) {
            const long picked =
                support::roundHalfEven(support::leadingNumber(s.sNombreApplications));
            CCommonDialog dialog(core_.platform.desktop);
            dialog.Flags = kOfnHideReadOnly | kOfnPathMustExist | kOfnFileMustExist;
            dialog.Filter = GetLangString(core_, "0054");
            dialog.Parent = &f;
            dialog.FileName = "";
            dialog.DialogTitle = GetLangString(core_, "0055") + std::to_string(picked + 1);
            if (!dialog.ShowOpen()) break;
            sFichierAppli_ = dialog.FileName;
            s.sNombreApplications = std::to_string(picked + 1);
            WriteINI(core_, kSecApplis, kKeyNombre, s.sNombreApplications);
            WriteINI(core_, kSecApplis, kKeyApplication + s.sNombreApplications, sFichierAppli_);
            f("ListAppli").addItem(sFichierAppli_);
        }
    });
}

void showFrmConfigModal(supervisor::Program& prog) {
    showFrmConfigModal(prog, nullptr);
}

void showFrmConfigModal(supervisor::Program& prog, const std::function<void(FrmConfig&)>& setup) {
    auto& core = prog.core;
    FrmConfig dialog(prog);
    if (setup) setup(dialog);
    support::ShowForm(core, dialog.form(), true);
}

}  // namespace vt::ui
