#include "update/FrmCheckUpdate.h"

#include <algorithm>

#include "support/ErrorReport.h"
#include "support/FormLifecycle.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/Translate.h"
#include "update/CUpdate.h"
#include "update/UpdateTiming.h"

namespace vt::update {

using support::GetLangString;

namespace {

constexpr const char* kFormName = "frmCheckUpdate";
// The window's width whatever its design or a translation made of it.
constexpr int kCheckUpdateWidth = 4905;

// Holds a window while one of its handlers runs. The last hold is given back from the event loop,
// never from inside the handler, whose window (and the handler itself) would go with it.
class Keep {
  public:
    explicit Keep(std::shared_ptr<FrmCheckUpdate> w, platform::Loop& loop)
        : w_(std::move(w)), loop_(loop) {}
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;
    ~Keep() {
        if (w_.use_count() == 1) loop_.post([last = std::move(w_)] {});
    }

  private:
    std::shared_ptr<FrmCheckUpdate> w_;
    platform::Loop& loop_;
};

}  // namespace

// The main window lives as long as the program; a listener on it is the one place the program
// keeps for as long as it runs, so an open update window ends with the program, not after it.
struct FrmCheckUpdate::Anchor {
    std::shared_ptr<FrmCheckUpdate> window;
    forms::Form* mainForm = nullptr;
    int subscription = 0;
    ~Anchor() {
        if (window) window->release();
    }
};

std::string updateFileAddress(const support::Core& core) {
    std::string setting = support::ReadINI(core, support::kSectionAddresses, kKeyUpdateHost);
    if (setting.empty()) setting = kDefaultUpdateHost;
    // The setting only names a server; it must not bring a path, a query or credentials along.
    const std::string host = serverOf(setting);
    if (host.empty())
        throw support::Failure(kErrBadUrl, "Invalid download server in the settings: " + setting);
    // Only a file that came over a connection whose certificate the system vouches for may lead
    // to the question that sends the user to a download.
    return "https://" + host + kVersionFilePath;
}

std::shared_ptr<FrmCheckUpdate> FrmCheckUpdate::create(support::Core& core) {
    std::shared_ptr<FrmCheckUpdate> w(new FrmCheckUpdate(core));
    w->wire();
    return w;
}

FrmCheckUpdate::FrmCheckUpdate(support::Core& core)
    : core_(core), form_(forms::makeFrmCheckUpdate()), ui_(*form_) {}

FrmCheckUpdate::~FrmCheckUpdate() {
    release();
}

void FrmCheckUpdate::wire() {
    forms::Form& f = *form_;
    std::weak_ptr<FrmCheckUpdate> weak = weak_from_this();
    platform::Loop& loop = core_.platform.loop;
    auto run = [weak, &loop](void (FrmCheckUpdate::*handler)()) {
        return [weak, &loop, handler] {
            if (auto w = weak.lock()) {
                FrmCheckUpdate* raw = w.get();
                Keep keep(std::move(w), loop);
                (raw->*handler)();
            }
        };
    };
    f.onLoad = run(&FrmCheckUpdate::Form_Load);
    f.onActivate = run(&FrmCheckUpdate::Form_Activate);
    f.onUnload = run(&FrmCheckUpdate::Form_Unload);
    ui_.TimerUnloadMe.onTimer = run(&FrmCheckUpdate::TimerUnloadMe_Timer);
}

void FrmCheckUpdate::keepWithMainWindow() {
    if (!core_.frmMain || !anchor_.expired()) return;
    auto anchor = std::make_shared<Anchor>();
    anchor->window = shared_from_this();
    anchor->mainForm = core_.frmMain;
    anchor->subscription =
        core_.frmMain->subscribe([anchor](forms::Form&, forms::Control*, forms::Prop) {});
    anchor_ = anchor;
}

void FrmCheckUpdate::release() {
    if (!registered_) return;
    registered_ = false;
    m_clsDownload_.reset();
    dropVersionFile();
    setBusyPointer(false);
    std::erase(core_.loadedForms, form_.get());
    core_.platform.loop.unbind(*form_);
    form_->setLoaded(false);
    form_->setVisible(false);
    core_.platform.desktop.destroyForm(*form_);
}

void FrmCheckUpdate::dropVersionFile() {
    if (versionFile_.empty()) return;
    core_.platform.system.removeFile(versionFile_);
    versionFile_.clear();
}

void FrmCheckUpdate::setBusyPointer(bool busy) {
    busyPointer_ = busy;
    core_.platform.desktop.setBusyPointer(busy);
}

void FrmCheckUpdate::armUnloadMe() {
    ui_.TimerUnloadMe.setInterval(kUnloadMeDelayMs);
    ui_.TimerUnloadMe.setEnabled(true);
}

void FrmCheckUpdate::Form_Load() {
    registered_ = true;
    forms::Form& f = form();
    support::TranslateForm(core_, f);
    f.setCaption(support::kAppTitle);
    f.setWidth(kCheckUpdateWidth);
    f.setIcon(forms::kPictureIconNormal);
}

std::shared_ptr<CDownloader> FrmCheckUpdate::newDownloader() {
    auto d = CDownloader::create(core_);
    std::weak_ptr<FrmCheckUpdate> weak = weak_from_this();
    platform::Loop& loop = core_.platform.loop;
    d->Finished = [weak, &loop](const std::string& url, const std::string& target) {
        if (auto w = weak.lock()) {
            FrmCheckUpdate* raw = w.get();
            Keep keep(std::move(w), loop);
            raw->m_clsDownload_Finished(url, target);
        }
    };
    d->Error = [weak, &loop](const std::string& url, const std::string& message,
                             std::int32_t code) {
        if (auto w = weak.lock()) {
            FrmCheckUpdate* raw = w.get();
            Keep keep(std::move(w), loop);
            raw->m_clsDownload_Error(url, message, code);
        }
    };
    return d;
}

void FrmCheckUpdate::Form_Activate() {
    const bool started = support::Guarded(
        core_, form(), "TimerStart_Timer", {support::Variant::Balloon}, [&](support::Step& step) {
            step(10);
            setBusyPointer(true);
            step(20);
            // A download of an earlier activation goes with its downloader.
            m_clsDownload_ = newDownloader();
            step(30);
            const std::string address = updateFileAddress(core_);
            dropVersionFile();
            // A name of our own that nobody had: a file or link someone left under the shared
            // name is neither emptied, nor followed, nor removed.
            versionFile_ =
                core_.platform.system.makePrivateFile(core_.userFolder, kVersionFileName);
            if (versionFile_.empty())
                throw support::Failure(kErrPathFileAccess, "Path/File access error");
            auto download = m_clsDownload_;
            download->GetFile(address, versionFile_, true);
        });
    // Nothing is on its way any more: the pointer must not stay busy over the whole program.
    if (!started) setBusyPointer(false);
}

void FrmCheckUpdate::Form_Unload() {
    registered_ = false;
    // Closing the window ends its check; nothing may arrive for a window that is gone.
    m_clsDownload_.reset();
    dropVersionFile();
    setBusyPointer(false);
    ui_.TimerUnloadMe.setEnabled(false);
    core_.platform.loop.post([anchor = anchor_] {
        if (auto a = anchor.lock()) a->mainForm->unsubscribe(a->subscription);
    });
}

void FrmCheckUpdate::m_clsDownload_Finished(const std::string&, const std::string& vsTarget) {
    forms::Form& f = form();
    support::Guarded(core_, f, "m_clsDownload_Finished", {support::Variant::Balloon},
                     [&](support::Step& step) {
                         step(10);
                         m_clsDownload_.reset();
                         step(20);
                         ui_.LabelInfo.setCaption(GetLangString(core_, "0066"));
                         step(30);
                         sDerniereVersion_.clear();
                         const std::string published =
                             support::ReadINI(core_, kVersionSection, kVersionKey, vsTarget);
                         step(40);
                         core_.platform.loop.processEvents();
                         dropVersionFile();
                         step(50);
                         setBusyPointer(false);
                         step(60);
                         // The reply is a version or nothing: the window shows the numbers read
                         // from it, never the server's own text.
                         const CUpdate update = VersionFromText(published);
                         sDerniereVersion_ = update.versionText();
                         step(70);
                         ui_.LabelInfo.setCaption(GetLangString(core_, "0067") + sDerniereVersion_);
                         step(80);
                         update.CheckMiseAjour(core_);
                         step(90);
                         armUnloadMe();
                     });
}

void FrmCheckUpdate::m_clsDownload_Error(const std::string&, const std::string& vsMessage,
                                         std::int32_t vnCode) {
    m_clsDownload_.reset();
    dropVersionFile();
    // An answer of the server is told by its status; its reason text is the server's to choose,
    // and whoever stands between could put anything there.
    const std::string why = vnCode ? "HTTP " + std::to_string(vnCode) : vsMessage;
    core_.platform.desktop.messageBox(
        GetLangString(core_, "0064") + "\r\n" + GetLangString(core_, "0065") + why,
        platform::kExclamation, support::kAppTitle);
    setBusyPointer(false);
    armUnloadMe();
}

void FrmCheckUpdate::TimerUnloadMe_Timer() {
    ui_.TimerUnloadMe.setEnabled(false);
    support::UnloadForm(core_, form(), forms::kCloseFromCode);
}

std::shared_ptr<FrmCheckUpdate> ShowCheckUpdate(support::Core& core, bool modal) {
    forms::Form* open = nullptr;
    for (auto* f : core.loadedForms)
        if (f->name() == kFormName) open = f;
    if (open && !modal) {
        support::ShowForm(core, *open, false);
        return nullptr;
    }
    if (!modal && !core.frmMain)
        throw support::Failure(support::kErrInvalidCall, "No main window to open the check from");
    // One update window at a time: shown modally, an open one starts over as a modal window.
    if (open) support::UnloadForm(core, *open, forms::kCloseFromCode);
    auto w = FrmCheckUpdate::create(core);
    w->keepWithMainWindow();
    support::ShowForm(core, w->form(), modal);
    if (modal) w->release();  // gone with its window, also when the desktop dropped it
    return w;
}

void mnuPopupCheckUpdate_Click(support::Core& core) {
    if (!core.frmMain) return;
    support::Guarded(core, *core.frmMain, "mnuPopupCheckUpdate_Click",
                     {support::Variant::ReportOnly}, [&](support::Step& step) {
                         step(10);
                         ShowCheckUpdate(core, false);
                     });
}

void cmdUpdate_Click(support::Core& core, forms::Form& frmConfig) {
    support::Guarded(core, frmConfig, "cmdUpdate_Click", {support::Variant::Balloon},
                     [&](support::Step& step) {
                         step(10);
                         ShowCheckUpdate(core, true);
                     });
}

}  // namespace vt::update
