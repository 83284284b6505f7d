/*
 * Binds the about box's controls to their actions, fills its link addresses when it loads, and
 * hands the chosen target to the desktop. Targets travel in the controls' tags and are read at the
 * click, so whatever the translation left there is what gets examined. Web addresses go through
 * isWebPage and the read-me link through NoticePath before anything opens. The wireAbout functions
 * attach one box to both the main window's button and the tray entry, and their closures keep it
 * alive.
 */
#include "ui/FrmAbout.h"

#include <algorithm>

#include "supervisor/Reconnection.h"
#include "support/ErrorReport.h"
#include "support/FormLifecycle.h"
#include "support/Ignoring.h"
#include "support/IniFiles.h"
#include "support/Paths.h"
#include "support/Translate.h"
#include "update/CUpdate.h"

namespace vt::ui {

std::string AboutTitle(const support::Core& core) {
    if (core.portable())
        return std::string(support::kAppTitle) + " " + core.version() + " portable";
    return std::string(support::kAppTitle) + " - " + core.version();
}

std::string DonationPage(const support::Core& core) {
    std::string v = support::ReadINI(core, support::kSectionAddresses, kKeyDonationPage);
    return v.empty() ? core.siteAddress() + kDefaultDonationPath : v;
}

bool isWebPage(const std::string& address) {
    // Only A to Z are folded, byte for byte, so the copy keeps the address's length and an offset
    // found in one holds in the other.
    std::string lower(address.size(), ' ');
    std::transform(address.begin(), address.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; });
    std::size_t rest = 0;
    if (lower.starts_with("https://"))
        rest = 8;
    else if (lower.starts_with("http://"))
        rest = 7;
    else
        return false;
    if (rest >= address.size() || address[rest] == '/') return false;  // no host
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // count as control characters.
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

std::string NoticePath(const support::Core& core, const std::string& tag) {
    const bool plainName = !tag.empty() && tag != "." && tag != ".." &&
                           tag.find_first_of("/\\") == std::string::npos &&
                           std::none_of(tag.begin(), tag.end(), [](char c) {
                               return static_cast<unsigned char>(c) < 0x20;
                           });
    return core.readableFile(plainName ? tag : kNoticeFile);
}

FrmAbout::FrmAbout(supervisor::Program& prog)
    : prog_(prog), form_(forms::makeFrmAbout()), ui_(*form_) {
    forms::Form& f = *form_;
    f.onLoad = [this] { Form_Load(); };
    // Undoes the flag that Form_Load raises; both the modal and the tray's non-modal show go
    // through that pair.
    f.onQueryUnload = [this](int&, int) { prog_.core.bFormModal = false; };
    f.onMouseMove = [this](const forms::MouseArgs&) { clearUnderlines(); };
    // Capturing the reference ties each closure to its control, not to the loop's variable.
    for (forms::Control& link : {std::ref(ui_.lblNotice), ui_.lblURL[0], ui_.lblURL[1]})
        link.onMouseMove = [this, &link](const forms::MouseArgs&) { hoverLink(link); };
    ui_.lblNotice.onClick = [this] {
        support::ignoring([&] {
            prog_.core.platform.desktop.openDocument(NoticePath(prog_.core, ui_.lblNotice.tag()));
        });
    };
    for (forms::Control& link : ui_.lblURL)
        link.onClick = [this, &link] { openAddress(link.tag()); };
    ui_.cmdSiteWeb.onClick = [this] { openAddress(ui_.cmdSiteWeb.tag()); };
    ui_.cmdQuit.onClick = [this] {
        support::ignoring([&] { support::UnloadForm(prog_.core, *form_, forms::kCloseFromCode); });
    };
}

FrmAbout::~FrmAbout() {
    auto& core = prog_.core;
    if (!form_->loaded()) return;
    // The program is ending with the box still open: nothing may keep pointing at it.
    std::erase(core.loadedForms, form_.get());
    // form_ is freed only after this body, so the loop and the desktop are told while the Form
    // still exists.
    core.platform.loop.unbind(*form_);
    core.platform.desktop.destroyForm(*form_);
}

void FrmAbout::show(bool modal) {
    support::ShowForm(prog_.core, *form_, modal);
}

void FrmAbout::Form_Load() {
    auto& core = prog_.core;
    forms::Form& f = *form_;
    // The addresses are the box's own until a language file replaces them.
    ui_.lblURL[1].get().setTag(DonationPage(core));
    const std::string site = core.siteAddress();
    ui_.cmdSiteWeb.setTag(site).setToolTip(site);

    // The donation and site tags are set before this so that a translation can replace them; the
    // title and the download address are set after it and so stand whatever the language file
    // holds.
    support::TranslateForm(core, f);
    support::ignoring([&] { ui_.lblTitle.setCaption(AboutTitle(core)); });
    const std::string download = update::projectPageAddress(core);
    ui_.lblURL[0].get().setTag(download).setToolTip(download);
    core.bFormModal = true;
}

void FrmAbout::hoverLink(forms::Control& link) {
    forms::Font font = link.font();
    font.underline = true;
    link.setFont(font);
    prog_.core.platform.desktop.setHandCursor();
}

void FrmAbout::clearUnderlines() {
    for (auto& c : form_->controls()) {
        // Runs at mouse moves over the form, so labels without an underline are skipped and their
        // fonts are not set again.
        if (c->kind() != forms::Kind::Label || !c->font().underline) continue;
        forms::Font font = c->font();
        font.underline = false;
        c->setFont(font);
    }
}

void FrmAbout::openAddress(const std::string& address) {
    support::ignoring([&] {
        if (isWebPage(address)) prog_.core.platform.desktop.openDocument(address);
        prog_.core.platform.loop.processEvents();
    });
}

// A deferred press calls this function again, so the dial flag is tested afresh. The closure holds
// plain references: prog and about must outlive the wait.
void cmdAbout_Click(supervisor::Program& prog, FrmAbout& about) {
    if (prog.state.bRasdialEnCours) {
        // An attempt of the reconnection loop gives its dial up; its turn goes on once the box
        // is closed.
        supervisor::DeferPress(
            prog, [&prog, &about] { cmdAbout_Click(prog, about); }, true);
        return;
    }
    support::ignoring([&] { about.show(true); });
}

void mnuPopupAbout_Click(supervisor::Program& prog, FrmAbout& about) {
    support::Guarded(prog.core, prog.frmMain(), "mnuPopupAbout_Click",
                     {support::Variant::ReportOnly, false},
                     [&](support::Step&) { about.show(false); });
}

// Each handler owns a share of the box, which lives until both are gone; prog is only referenced
// and must outlive them.
void wireAbout(supervisor::Program& prog, std::shared_ptr<FrmAbout> about) {
    prog.ui().cmdAbout.onClick = [&prog, about] { cmdAbout_Click(prog, *about); };
    prog.ui().mnuPopupAbout.onClick = [&prog, about] { mnuPopupAbout_Click(prog, *about); };
}

void wireAbout(supervisor::Program& prog) {
    wireAbout(prog, std::make_shared<FrmAbout>(prog));
}

}  // namespace vt::ui
