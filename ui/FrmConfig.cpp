/*
 * Runs the configuration dialog from the settings in memory to the controls and back to the
 * settings file. Form_Load reads the settings, Form_Activate turns them into ticks, lists and
 * chosen entries, and Form_QueryUnload validates the controls, writes them out, then brings the
 * route and the startup shortcut into line. Between those, the click handlers keep dependent boxes
 * consistent, and Form_Activate calls some of them itself, so a change to one affects both paths.
 * A FrmConfig made by showFrmConfigModal serves a single modal show.
 */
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
#include "support/FormLifecycle.h"
#include "support/Ignoring.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/Paths.h"
#include "support/Shortcut.h"
#include "support/Translate.h"
#include "ui/CCommonDialog.h"
#include "ui/FrmAbout.h"
#include "ui/FrmConfigLayout.h"
#include "update/FrmCheckUpdate.h"

namespace vt::ui {

using support::GetLangString;
using support::kAppTitle;
using support::ReadINI;
using support::WriteINI;

namespace {

using supervisor::Shown;

constexpr support::GuardOptions kBalloon{support::Variant::Balloon, false};

// Emptying a list also empties the text its edit part shows.
void viderListe(forms::Control& c) {
    c.clearItems();
    if (c.kind() == forms::Kind::ComboBox) c.setText("");
}

// The number a list's chosen entry stands for; no entry stands for 0.
long valeurChoisie(const forms::Control& c) {
    // Tested first because a list without a chosen entry has a negative index, which must not
    // reach items(). With "3" chosen the result is 3.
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
    : core_(prog.core), dialer_(prog.dialer), form_(forms::makeFrmConfig()), ui_(*form_) {
    // Pairs each settings row that names a control with that control. Rows without one stay out of
    // shown_, so the write loop of Form_QueryUnload passes them by.
    for (const auto& row : supervisor::settingsTable())
        if (row.control) shown_.push_back({row, (*form_)(row.control, row.controlIndex)});
    // The configured page is the link's built-in address; a language file may still replace it.
    ui_.LabelTutoURL.setToolTip(HelpPage(core_));
    wire();
}

FrmConfig::~FrmConfig() {
    forms::Form& f = *form_;
    // A destructor that lets an exception out ends the program, so failures of the teardown stop
    // here; the unbind below still runs after one.
    try {
        // A desktop that gave up on the window may leave it loaded; taken down now, without the
        // close's questions, it must not stay among the loaded windows or bound to the loop.
        if (f.loaded() || support::isLoaded(core_, f)) {
            // Without its handler the unload skips all of Form_QueryUnload: the questions, the
            // settings writes, the route and the shortcut.
            f.onQueryUnload = nullptr;
            // Either record of being loaded leads here; this makes the form's own flag agree when
            // only the core still counts it as loaded.
            f.setLoaded(true);
            support::UnloadForm(core_, f, forms::kCloseFromCode);
            // Normally the end of Form_QueryUnload resets this, but that handler has just been
            // removed.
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
    ui_.cmdListerIP.onClick = [this] { cmdListerIP_Click(); };
    ui_.CheckAdressIPproblem.onClick = [this] { CheckAdressIPproblem_Click(); };
    ui_.ComboVpnIP.onKeyUp = [this](int k, int s) { ComboVpnIP_KeyUp(k, s); };
    ui_.ComboPasserelleIP.onKeyUp = [this](int k, int s) { ComboPasserelleIP_KeyUp(k, s); };
    ui_.cmdIpConfig.onClick = [this] { cmdIpConfig_Click(); };
    for (int i = 0; i < 2; ++i)
        ui_.CheckAutoWin[i].get().onClick = [this, i] { CheckAutoWin_Click(i); };
    ui_.ComboLang.onClick = [this] { ComboLang_Click(); };
    ui_.CheckSecuTunnel.onClick = [this] { CheckSecuTunnel_Click(); };
    ui_.CheckToujoursBloquer.onClick = [this] { CheckToujoursBloquer_Click(); };
    // The counterpart of CheckToujoursBloquer_Click: ticking the permanent block ticks this box,
    // so unticking this one must release the permanent block too.
    ui_.CheckBloquerReconnexion.onClick = [this] {
        if (ui_.CheckBloquerReconnexion.value() == 0) ui_.CheckToujoursBloquer.setValue(0);
    };
    ui_.cmdUpdate.onClick = [this] { cmdUpdate_Click(); };
    ui_.LabelTutoURL.onMouseMove = [this](const forms::MouseArgs&) { LabelTutoURL_MouseMove(); };
    ui_.LabelTutoURL.onClick = [this] { LabelTutoURL_Click(); };
    // The frame's mouse moves take the link's underline off again once the pointer has left the
    // label.
    ui_.Frame2.onMouseMove = [this](const forms::MouseArgs&) { Frame2_MouseMove(); };
    ui_.cmdFermer.onClick = [this] { cmdFermer_Click(); };
    ui_.ComboNombreApplications.onClick = [this] { ComboNombreApplications_Click(); };
    ui_.cmdAjouterAppli.onClick = [this] { cmdAjouterAppli_Click(); };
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
        // Set after the translation, so this title with the version replaces any caption the
        // language file gave.
        f.setCaption(std::string(kAppTitle) + " - " + support::Core::version() +
                     " - Configuration et options");
        f.setIcon(core_.frmMain ? (*core_.frmMain)("ImageIconNormal").picture()
                                : forms::kPictureIconNormal);
        step(30);
        for (auto* list : {&ui_.ComboVpnIP, &ui_.ComboPasserelleIP, &ui_.ComboNombreApplications,
                           &ui_.ComboLang, &ui_.ListAppli})
            viderListe(*list);
        step(40);
        core_.state.bConfigChargee = true;
        step(50);
        // Each read stands alone; a flag that does not read keeps what it held.
        for (const auto& row : supervisor::settingsTable()) {
            // Rows not marked for the dialog keep the value already in memory.
            if (!row.dialogLoads) continue;
            support::ignoring([&] {
                // Reading fills core_.settings only; apart from the test address, which goes
                // straight into its field, the controls get their values in Form_Activate.
                supervisor::loadSetting(core_, s, row);
                if (row.shown == Shown::TestAddress) ui_.TextTestIP.setText(s.sTestIP);
            });
        }
    });
}

// Can run more than once while the dialog is up, so each list filled here is emptied first instead
// of growing at every activation. The order matters: addresses are listed before the saved ones
// are chosen, and the boxes come after that because one of them can trigger a new listing.
void FrmConfig::Form_Activate() {
    forms::Form& f = *form_;
    auto& s = core_.settings;
    support::Guarded(core_, f, "TimerStart_Timer", kBalloon, [&](support::Step& step) {
        step(10);
        RemplirNombreApplications();
        step(20);
        // True as soon as one address is saved. It silences the message about finding no VPN
        // address and makes the saved addresses the chosen ones. With all three empty, as before
        // anything was configured, the message may appear and the first entries found stay chosen.
        const bool bSilent = !s.sDefautIP.empty() || !s.sPasserelleIP.empty() || !s.sVpnIP.empty();
        step(30);
        CreationListeIP(bSilent);
        step(40);
        if (bSilent) choisirAdressesEnregistrees();
        step(50);
        RemplirListeAppli();
        step(60);
        // Builds the follow-up for one of the two boxes; the index is copied, so the closure stays
        // valid after this call returns.
        auto cliqueAutoWin = [this](int i) { return [this, i] { CheckAutoWin_Click(i); }; };
        bool reliste = false;
        setBox(ui_.CheckAutoWin[0].get(), s.bAutoWin, cliqueAutoWin(0));
        setBox(ui_.CheckAutoWin[1].get(), s.bAutoDemarrer, cliqueAutoWin(1));
        setBox(ui_.CheckSecuTunnel, s.bSecuTunnel, nullptr);
        setBox(ui_.CheckBloquerReconnexion, s.bBloquerReconnexion, nullptr);
        setBox(ui_.CheckToujoursBloquer, s.bToujoursBloquer, nullptr);
        // Called once after all three boxes are set, and whether or not any changed, because the
        // enabled states must be right in either case. If the settings hold the permanent block
        // without the exclusive mode, this unticks the permanent block.
        CheckSecuTunnel_Click();
        // The handler stores the box's value back in the settings and, when ticked, lists the
        // addresses anew. If the box already showed the setting, the handler does not run and
        // reliste stays false.
        setBox(ui_.CheckAdressIPproblem, s.bAdressIPproblem, [&] {
            CheckAdressIPproblem_Click();
            reliste = ui_.CheckAdressIPproblem.value() != 0;
        });
        // The listing the box runs would otherwise drop the saved addresses chosen above, and
        // the close would write whatever the discovery put first.
        if (reliste && bSilent) choisirAdressesEnregistrees();
        setBox(ui_.CheckIconQuit, s.bIconQuit, nullptr);
        setBox(ui_.CheckCloseAppliOnQuit, s.bCloseAppliOnQuit, nullptr);
        setBox(ui_.CheckWidget, s.bWidget, nullptr);
        setBox(ui_.CheckLog, s.bLog, nullptr);
        step(70);
        // CheckAutoWin_Click, run above when the autostart box changed, has already enabled or
        // cleared these two. Their saved values must therefore come after it; set earlier, they
        // could be wiped.
        if (s.bAutoDemarrer) {
            ui_.CheckAutoAppli.setValue(s.bAutoAppli ? 1 : 0);
            ui_.CheckAutoReduire.setValue(s.bAutoReduire ? 1 : 0);
        } else {
            ui_.CheckAutoAppli.setEnabled(false);
            ui_.CheckAutoReduire.setEnabled(false);
        }
        step(80);
        support::ignoring([&] {
            auto& lang = ui_.ComboLang;
            viderListe(lang);
            for (auto& name : core_.lang.colLangues) lang.addItem(name);
            const auto& items = lang.items();
            auto it = std::find(items.begin(), items.end(), core_.lang.sCurrentLanguage);
            // A current language missing from the list leaves no entry chosen, a state that
            // ComboLang_Click ignores.
            if (it != items.end()) lang.setListIndex(static_cast<int>(it - items.begin()));
        });
    });
}

// Runs onChange only when the value really changes, which spares a needless new listing of
// addresses at a repeated activation. A caller that needs the follow-up every time has to call it
// itself.
void FrmConfig::setBox(forms::Control& box, bool checked, const std::function<void()>& onChange) {
    const int v = checked ? 1 : 0;
    if (box.value() == v) return;
    box.setValue(v);
    if (onChange) onChange();
}

// Makes address the chosen entry, adding it when the list lacks it, so a saved address that
// discovery no longer finds can still be shown and kept. An empty address leaves the choice as it
// is.
void FrmConfig::choisirAdresse(forms::Control& combo, const std::string& address) {
    if (address.empty()) return;
    const auto& items = combo.items();
    auto last = std::find(items.rbegin(), items.rend(), address);
    if (last == items.rend()) {
        combo.addItem(address);
        combo.setListIndex(static_cast<int>(combo.items().size()) - 1);
    } else {
        // Searching backwards finds the last of several equal entries. In a list a, b, a, looking
        // for a stops at once, rend minus last is 3, and index 2 is chosen.
        combo.setListIndex(static_cast<int>(items.rend() - last) - 1);
    }
}

void FrmConfig::choisirAdressesEnregistrees() {
    choisirAdresse(ui_.ComboPasserelleIP, core_.settings.sPasserelleIP);
    choisirAdresse(ui_.ComboVpnIP, core_.settings.sVpnIP);
}

void FrmConfig::CreationListeIP(bool bSilent) {
    forms::Form& f = *form_;
    support::Guarded(core_, f, "CreationListeIP", kBalloon, [&](support::Step& step) {
        step(10);
        auto& vpn = ui_.ComboVpnIP;
        auto& gateway = ui_.ComboPasserelleIP;
        viderListe(vpn);
        viderListe(gateway);
        step(20);
        std::vector<std::string> candidates;
        // The discovery is isolated so that its failure leaves candidates empty and the lists are
        // still completed.
        support::ignoring([&] {
            candidates = network::CGetIpgateway(core_.platform.tables)
                             .GetIpGateway(core_.settings.bAdressIPproblem);
        });
        step(30);
        for (auto& c : candidates) gateway.addItem(c);
        // Added whatever was found, so the gateway list is never empty and index 0 below is valid.
        // With candidates the first of them is chosen; without any, the choice is kNoGateway.
        gateway.addItem(network::kNoGateway);
        gateway.setListIndex(0);
        step(40);
        network::GetIpVpn(core_, *core_.frmMain, vpn, dialer::GetHandleVpn(dialer_));
        step(50);
        // An empty list is reported only when the listing was asked for or no address is saved.
        if (vpn.items().empty() && !bSilent)
            core_.platform.desktop.messageBox(GetLangString(core_, "0056"), platform::kExclamation,
                                              kAppTitle);
    });
}

void FrmConfig::cmdListerIP_Click() {
    CreationListeIP(false);
}

void FrmConfig::CheckAdressIPproblem_Click() {
    const bool checked = ui_.CheckAdressIPproblem.value() != 0;
    // Stored before the listing because CreationListeIP reads the setting, not the box. Unticking
    // changes the setting but leaves the present lists alone.
    core_.settings.bAdressIPproblem = checked;
    if (checked) CreationListeIP(false);
}

namespace {
// A test of shape only: at least one dot and a length from kTypedAddressMin to kTypedAddressMax,
// both included. It does not parse the address.
bool looksLikeAddress(const std::string& text) {
    const std::size_t n = support::charCount(text);
    return text.find('.') != std::string::npos && n >= kTypedAddressMin && n <= kTypedAddressMax;
}
}  // namespace

// Settles what an address list holds when the dialog closes, including text typed without pressing
// Return. Text equal to the chosen entry is returned as it is; other text that looks like an
// address is first made the chosen entry; anything else gives nullopt, which the caller treats as
// a refused text.
std::optional<std::string> FrmConfig::typedAtClose(forms::Control& combo) {
    const std::string text = combo.text();
    const int i = combo.listIndex();
    // The index is checked against both ends before use, since typing may leave no valid entry
    // chosen.
    if (i >= 0 && i < static_cast<int>(combo.items().size()) && combo.items()[i] == text)
        return text;
    if (!looksLikeAddress(text)) return std::nullopt;
    choisirAdresse(combo, text);
    return text;
}

void FrmConfig::typedAddress(forms::Control& combo) {
    const std::string text = combo.text();
    if (!looksLikeAddress(text)) return;
    // Added even when the list already holds the same text, so the new last entry is the one
    // chosen; choisirAdresse, in contrast, reuses an existing entry.
    combo.addItem(text);
    combo.setListIndex(static_cast<int>(combo.items().size()) - 1);
    core_.platform.desktop.setFocus(*form_, ui_.cmdListerIP.key());
}

void FrmConfig::ComboVpnIP_KeyUp(int keyCode, int) {
    if (keyCode != kKeyReturn) return;
    support::ignoring([&] { typedAddress(ui_.ComboVpnIP); });
}

void FrmConfig::ComboPasserelleIP_KeyUp(int keyCode, int) {
    if (keyCode != kKeyReturn) return;
    support::Guarded(core_, *form_, "ComboPasserelleIP_KeyUp", kBalloon, [&](support::Step& step) {
        step(10);
        typedAddress(ui_.ComboPasserelleIP);
    });
}

void FrmConfig::cmdIpConfig_Click() {
    support::ignoring([&] { network::CRouteAddDell(core_).ShowIPconfig(); });
}

// Both blocking boxes depend on the exclusive mode. Leaving it disables them and clears the
// permanent block, but the tick for blocking during a reconnection is kept for when the mode
// returns.
void FrmConfig::CheckSecuTunnel_Click() {
    const bool exclusive = ui_.CheckSecuTunnel.value() != 0;
    ui_.CheckBloquerReconnexion.setEnabled(exclusive);
    ui_.CheckToujoursBloquer.setEnabled(exclusive);
    if (!exclusive) ui_.CheckToujoursBloquer.setValue(0);
}

// Always blocking is the exclusive mode's block, kept whether or not the program runs: it takes
// both boxes with it.
void FrmConfig::CheckToujoursBloquer_Click() {
    if (ui_.CheckToujoursBloquer.value() == 0) return;
    // Has to be ticked before CheckSecuTunnel_Click runs below: that handler reads this box and,
    // finding it unticked, would clear the very box the user has just ticked.
    ui_.CheckSecuTunnel.setValue(1);
    ui_.CheckBloquerReconnexion.setValue(1);
    CheckSecuTunnel_Click();
}

// Shared by both boxes, hence the unused index: only the second one, which starts the connection
// automatically, decides whether its two dependent options can be used. Turning it off clears them
// as well, so the close writes them as 0.
void FrmConfig::CheckAutoWin_Click(int) {
    support::ignoring([&] {
        const bool demarrer = ui_.CheckAutoWin[1].get().value() != 0;
        for (auto* box : {&ui_.CheckAutoAppli, &ui_.CheckAutoReduire}) {
            if (!demarrer) box->setValue(0);
            box->setEnabled(demarrer);
        }
    });
}

void FrmConfig::ComboLang_Click() {
    support::ignoring([&] {
        auto& lang = ui_.ComboLang;
        if (lang.listIndex() < 0) return;
        support::SwitchLanguage(core_, lang.items()[lang.listIndex()]);
        // The browse button's text is a message of the count chosen, not a text of the window's:
        // the translation leaves it in the language it came in.
        ComboNombreApplications_Click();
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
        auto& link = ui_.LabelTutoURL;
        auto f = link.font();
        f.underline = true;
        link.setFont(f);
    });
    // Kept apart from the font change so that a failure there does not cost the hand cursor as
    // well.
    support::ignoring([&] { core_.platform.desktop.setHandCursor(); });
}

void FrmConfig::Frame2_MouseMove() {
    bLienSouligne_ = false;
    support::ignoring([&] {
        auto& link = ui_.LabelTutoURL;
        auto f = link.font();
        f.underline = false;
        link.setFont(f);
    });
}

// This link keeps its address in the tool tip, set by the constructor, and not in the tag as the
// about box's links do. It is read at the click, so a later replacement takes effect.
void FrmConfig::LabelTutoURL_Click() {
    // A language file may name another page, but only a web page: never a file or a program.
    const std::string page = ui_.LabelTutoURL.toolTip();
    if (isWebPage(page)) support::ignoring([&] { core_.platform.desktop.openDocument(page); });
}

void FrmConfig::cmdFermer_Click() {
    // While a dial runs the button does nothing, and the press is not kept for later.
    if (core_.state.bRasdialEnCours) return;
    support::UnloadForm(core_, *form_, forms::kCloseFromCode);
}

// Works in a fixed order: settle the typed addresses, ask or validate, write the settings, then
// adjust the route and the shortcut. Typed text has to be settled first because both the
// validation and the writes use the result. Setting cancel does not skip the later steps, so they
// run for a refused close too.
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
    std::string vpn = ui_.ComboVpnIP.text(), gateway = ui_.ComboPasserelleIP.text();
    support::ignoring([&] {
        typedVpn = typedAtClose(ui_.ComboVpnIP);
        typedGateway = typedAtClose(ui_.ComboPasserelleIP);
        vpn = stored(ui_.ComboVpnIP, typedVpn);
        gateway = stored(ui_.ComboPasserelleIP, typedGateway);
    });
    support::ignoring([&] {
        // Closing from the window's menu asks for confirmation and skips the checks; only Cancel
        // keeps the dialog open. Other closes are checked, but only when networks are available,
        // so a machine without any can still leave the dialog.
        if (unloadMode == forms::kCloseFromControlMenu) {
            int answer = desk.messageBox(GetLangString(core_, "0060"),
                                         platform::kQuestion | platform::kOkCancel, kAppTitle);
            cancel = answer == platform::kIdCancel ? 1 : 0;
        } else if (core_.state.bReseauxDisponibles) {
            auto refuse = [&](const char* key) {
                desk.messageBox(GetLangString(core_, key), platform::kExclamation, kAppTitle);
                cancel = 1;
            };
            // Needs both an accepted text and a chosen entry. The three checks below are
            // independent, so one close can show up to three messages.
            auto choisie = [](const forms::Control& c, const std::optional<std::string>& typed) {
                return typed && !c.items().empty() && c.listIndex() >= 0;
            };
            if (!choisie(ui_.ComboVpnIP, typedVpn)) refuse("0061");
            if (!choisie(ui_.ComboPasserelleIP, typedGateway)) refuse("0062");
            if (!VerifierApplications()) refuse("0063");
        }
    });
    if (cancel) support::ignoring([&] { desk.setFocus(f, ""); });

    // Every setting the dialog shows, each write standing alone.
    for (const auto& [row, control] : shown_) {
        support::ignoring([&] {
            switch (row.shown) {
                case Shown::Count:
                    // Stores how many files are listed, not the number chosen in the count list:
                    // with 3 chosen and 1 file picked, 1 is written.
                    EcrireNombreApplications();
                    break;
                case Shown::Box:
                    supervisor::writeSetting(core_, row.where, flag(control));
                    break;
                case Shown::Address:
                    // Two lists share this kind, so the control's identity, not its content,
                    // decides which of the settled addresses belongs to the row.
                    supervisor::writeSetting(core_, row.where,
                                             &control == &ui_.ComboVpnIP ? vpn : gateway);
                    break;
                case Shown::TestAddress: {
                    // Only a dotted address or nothing is kept, and only a change is written: a
                    // file that never had a test address gets none.
                    const std::string t = control.text();
                    if (t != core_.settings.sTestIP && (t.empty() || platform::parseDottedIpv4(t)))
                        supervisor::writeSetting(core_, row.where, t);
                    break;
                }
                case Shown::None:
                    break;
            }
        });
    }

    support::ignoring([&] {
        support::WriteLangSetting(core_, core_.file(support::kLangSettingFile), "Language",
                                  "CurrentLanguage", core_.lang.sCurrentLanguage);
    });
    support::ignoring([&] {
        // Blocking unticked during an outage opens the box as a drop without it would have.
        const bool unblocked = core_.settings.bBloquerReconnexion &&
                               ui_.CheckBloquerReconnexion.value() == 0 &&
                               !core_.state.bVpnConnecte;
        // A removed route is put back when the exclusive mode is off, or when blocking was just
        // given up with the VPN down. The second case needs core_.settings to hold the old value
        // while the box shows the new one, so the setting must not be refreshed in memory before
        // this point. With kNoGateway saved nothing is added back.
        if (core_.state.bRouteSupprimee && (ui_.CheckSecuTunnel.value() == 0 || unblocked) &&
            core_.settings.sPasserelleIP != network::kNoGateway)
            network::DelAddRoute(core_, network::kRouteAddBack);
    });
    support::ignoring([&] {
        support::CShortcut shortcut(core_);
        const std::string target = support::ShortcutTarget(core_);
        const std::string shared = support::SharedTargetFolder(core_, target);
        // Done at every close, not just when the box changed, so a ticked box renews the entry for
        // the present target and an unticked one removes it.
        if (ui_.CheckAutoWin[0].get().value() == 0) {
            shortcut.DeleteShortcut(kAppTitle, support::kCsidlStartup);
        } else if (!shared.empty()) {
            // No entry is better than one that starts what others put there: an entry left from
            // an earlier close goes too, and the user is told why the box does nothing.
            shortcut.DeleteShortcut(kAppTitle, support::kCsidlStartup);
            desk.messageBox(GetLangString(core_, "0092") + shared, platform::kExclamation,
                            kAppTitle);
        } else {
            shortcut.CreateShortcut(target, kAppTitle, support::kCsidlStartup);
        }
    });
    // The dialog stays up after a refused close, and with it the reason to ignore the tray.
    core_.bFormModal = cancel != 0;
}

// The managed applications.

void FrmConfig::RemplirNombreApplications() {
    auto& combo = ui_.ComboNombreApplications;
    viderListe(combo);
    // Starts at 0, which makes each entry's index equal to its number; RemplirListeAppli relies on
    // that when it uses the count as an index.
    for (int i = 0; i <= kMaxApplications; ++i) combo.addItem(std::to_string(i));
    combo.setListIndex(0);
}

// An empty saved count leaves the list empty and the count at the 0 that RemplirNombreApplications
// chose, so that method has to run first.
void FrmConfig::RemplirListeAppli() {
    auto& list = ui_.ListAppli;
    list.clearItems();
    const std::string& nombre = core_.settings.sNombreApplications;
    if (nombre.empty()) return;
    const long n = support::roundHalfEven(support::leadingNumber(nombre));
    // A count the list does not offer (only a hand-edited file holds one) fails here.
    ui_.ComboNombreApplications.setListIndex(static_cast<int>(n));
    // The keys are numbered from 1: a count of 3 reads the keys for 1, 2 and 3, and 0 reads none.
    // An empty path is added too, so the list keeps one line per counted application.
    for (long k = 1; k <= n; ++k)
        list.addItem(
            ReadINI(core_, supervisor::kSectionApplications, supervisor::applicationKey(k)));
}

bool FrmConfig::VerifierApplications() const {
    // Fails only for a positive count with no file at all. A list shorter than the count passes,
    // since the close writes the list's real size.
    return !(valeurChoisie(ui_.ComboNombreApplications) > 0 && ui_.ListAppli.items().empty());
}

void FrmConfig::EcrireNombreApplications() {
    supervisor::writeSetting(core_, supervisor::kKeyApplicationCount,
                             std::to_string(ui_.ListAppli.items().size()));
}

void FrmConfig::ComboNombreApplications_Click() {
    forms::Form& f = *form_;
    support::Guarded(core_, f, "ComboNombreApplications_Click", kBalloon, [&](support::Step& step) {
        step(10);
        const bool some = valeurChoisie(ui_.ComboNombreApplications) != 0;
        step(20);
        // Also reached through ComboLang_Click, so the text is looked up anew here in the language
        // now in use.
        ui_.cmdAjouterAppli.setCaption(GetLangString(core_, some ? "0058" : "0057"));
    });
}

// Starts the selection over: the old list is dropped and the chosen number of files is asked for
// one by one. Each file is saved as soon as it is picked, so stopping at the second of three keeps
// the first. A count of 0 just empties the list, and the close then writes 0.
void FrmConfig::cmdAjouterAppli_Click() {
    forms::Form& f = *form_;
    auto& s = core_.settings;
    support::Guarded(core_, f, "cmdAjouterAppli_Click", kBalloon, [&](support::Step& step) {
        step(10);
        ui_.ListAppli.clearItems();
        s.sNombreApplications = "0";
        step(20);
        const long count = valeurChoisie(ui_.ComboNombreApplications);
        step(30);
        for (long i = 1; i <= count; ++i) {
            // The count in the settings doubles as the progress of the loop: it starts at "0", so
            // the first dialog's title ends in 1 and its file is saved under number 1.
            const long picked =
                support::roundHalfEven(support::leadingNumber(s.sNombreApplications));
            CCommonDialog dialog(core_.platform.desktop);
            dialog.Flags = kOfnHideReadOnly | kOfnPathMustExist | kOfnFileMustExist;
            dialog.Filter = GetLangString(core_, "0054");
            dialog.Parent = &f;
            dialog.FileName = "";
            dialog.DialogTitle = GetLangString(core_, "0055") + std::to_string(picked + 1);
            // A cancelled dialog and a path too long for the buffer look the same here. With the
            // default of 260, whose last place is for the end mark, 259 characters still fit and
            // 260 do not.
            if (!dialog.ShowOpen()) break;
            sFichierAppli_ = dialog.FileName;
            s.sNombreApplications = std::to_string(picked + 1);
            supervisor::writeSetting(core_, supervisor::kKeyApplicationCount,
                                     s.sNombreApplications);
            WriteINI(core_, supervisor::kSectionApplications,
                     supervisor::kKeyApplicationPrefix + s.sNombreApplications, sFichierAppli_);
            ui_.ListAppli.addItem(sFichierAppli_);
        }
    });
}

void showFrmConfigModal(supervisor::Program& prog) {
    showFrmConfigModal(prog, nullptr);
}

// The setup, if given, gets the dialog after its handlers are wired but before it is shown, so
// values it puts in the controls can be overwritten by the loading and activation that follow. The
// modal show returns once the dialog has closed, and the dialog is destroyed on leaving.
void showFrmConfigModal(supervisor::Program& prog, const std::function<void(FrmConfig&)>& setup) {
    auto& core = prog.core;
    FrmConfig dialog(prog);
    if (setup) setup(dialog);
    support::ShowForm(core, dialog.form(), true);
}

}  // namespace vt::ui
