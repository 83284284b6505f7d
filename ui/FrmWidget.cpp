/*
 * Runs the small tile window that shows the state of the VPN: the red picture until a connection
 * is reported, the black one while connected. FrmWidget owns the form and handles its events;
 * CWidget gives the window its shape, tooltip and popup menu. The CWidget exists from Form_Load to
 * Form_QueryUnload, so the mouse handlers and ChangeState test for it first. A left press moves
 * the tile, and a right click opens a menu whose entry number selects the action. The tile's
 * position is read from the settings at load and written back at unload.
 */
#include "ui/FrmWidget.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "supervisor/FrmMainHandlers.h"
#include "supervisor/Settings.h"
#include "supervisor/Supervision.h"
#include "support/ErrorReport.h"
#include "support/FormLifecycle.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/Systray.h"
#include "support/Translate.h"

namespace vt::ui {

using support::Step;
using support::Variant;

namespace {

// Reports have always named a missing object this way.
constexpr std::int32_t kErrObjectNotSet = 91;

// A saved edge: a decimal number, blanks around it allowed; anything else is no position.
std::optional<int> twipsValue(const std::string& text) {
    // Trims spaces and nothing else: " 120 " gives 120, while a tab makes the parse below fail.
    // Empty or blank text is no position.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(' ');
    double value = 0;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // from_chars ignores the locale, so the decimal sign is a point on every system. The end check
    // refuses trailing text such as "12px", and the finite check is needed because "inf" and "nan"
    // parse successfully.
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    // "120.6" becomes 121. The range is tested before the cast because converting a double that
    // doesn't fit an int is undefined: "1e10" gives no position.
    const double rounded = std::nearbyint(value);
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(rounded);
}

}  // namespace

// Number 2 gives the entry's name followed by "(2)". The numbers are those MenuPopup uses,
// starting at 1.
std::string widgetMenuEntryKey(int number) {
    return std::string(kWidgetMenuEntry) + "(" + std::to_string(number) + ")";
}

// Clears the tooltip on a control of the form, so the form must still exist at this point.
CWidget::~CWidget() {
    destroyTip();
}

// Takes its size from the picture and keeps the window's place, so ChangeState can call it again
// without moving the tile. The window is remembered as the owner of the popup menu. Opacity is
// held to 0 to 255: 300 becomes 255 and -5 becomes 0.
void CWidget::DoShape(forms::Form& window, const forms::Control& picture, forms::Color key,
                      int opacity) {
    shaped_ = &window;
    const forms::Rect r = window.rect();
    const int width = picture.rect().width, height = picture.rect().height;
    window.setRect({r.left, r.top, width, height});
    if (auto* surface = window.find(forms::kTileSurface)) {
        surface->move(0, 0, width, height);
        surface->setPicture(picture.picture());
    }
    window.transparentKey = key;
    window.opacity = opacity < 0 ? 0 : opacity > 255 ? 255 : opacity;
}

// Harmless when there is no tip, so it can be called before each new tip and again on destruction.
void CWidget::destroyTip() {
    if (tipWindow_) tipWindow_->setToolTip("");
    tipWindow_ = nullptr;
}

void CWidget::ToolTipCreate(forms::Form* parent, const std::string& text, const std::string& title,
                            std::uint32_t icon) {
    tipParent_ = parent;
    tipText_ = text;
    tipTitle_ = title;
    tipIcon_ = icon;
    // The old tip goes before the parent is tested, so a null parent simply removes it and a
    // change of parent leaves no text on the former window.
    destroyTip();
    if (!tipParent_) return;
    // The tip covers the parent's whole client area, which the tile's surface fills.
    tipWindow_ = tipParent_->find(forms::kTileSurface);
    if (!tipWindow_) return;
    tipWindow_->setToolTip(tipTitle_.empty() ? tipText_ : tipTitle_ + "\r\n" + tipText_);
}

// Captions and styles grow together and share an index. The order of the calls sets the numbers
// MenuPopup returns: the first entry is 1.
void CWidget::MenuPopupAdd(const std::string& caption, std::uint32_t style) {
    captions_.push_back(caption);
    styles_.push_back(style);
}

// Returns the number of the chosen entry, or 0 when nothing was chosen or DoShape hasn't run yet.
int CWidget::MenuPopup() {
    if (!shaped_) return 0;
    forms::Form& owner = *shaped_;
    if (!owner.find(kWidgetMenu))
        owner.add(forms::Kind::Menu, kWidgetMenu).setCaption(kWidgetMenu).setVisible(false);
    int chosen = 0;
    const int count = static_cast<int>(captions_.size());
    // Entries stay in the window once made; those past this widget's count are hidden.
    for (int n = 1;; ++n) {
        forms::Control* entry = owner.find(kWidgetMenuEntry, n);
        // With 5 entries wanted and 7 in the window, 6 and 7 are hidden and the loop ends at 8,
        // the first number that doesn't exist. This relies on the numbers having no gaps.
        if (n > count) {
            if (!entry) break;
            entry->setVisible(false);
            entry->onClick = nullptr;
            continue;
        }
        if (!entry) entry = &owner.add(forms::Kind::MenuItem, kWidgetMenuEntry, n);
        const std::uint32_t style = styles_[static_cast<std::size_t>(n - 1)];
        entry->setContainer(kWidgetMenu);
        entry->setCaption((style & kMfSeparator) ? "-"
                                                 : captions_[static_cast<std::size_t>(n - 1)]);
        entry->setEnabled((style & (kMfGrayed | kMfDisabled)) == 0);
        entry->setVisible(true);
        // Holds a reference to a local variable, hence the clearing of the handlers before this
        // method returns.
        entry->onClick = [&chosen, n] { chosen = n; };
    }
    try {
        // The choice is read right after this call, so the entry's onClick has to run before
        // popupMenu returns.
        core_.platform.desktop.popupMenu(owner, kWidgetMenu);
    } catch (const std::exception&) {
        // No menu could be shown: nothing was chosen.
        chosen = 0;
    }
    // The entries must not call back into this frame once it is gone.
    for (int n = 1; n <= count; ++n)
        if (auto* entry = owner.find(kWidgetMenuEntry, n)) entry->onClick = nullptr;
    return chosen;
}

void CWidget::Moving(forms::Form& window) {
    core_.platform.desktop.startSystemMove(window);
}

// The handlers capture this, so the object must stay at its address while the form can raise
// events. The unload handler ignores the cancel argument and so never holds back a close.
FrmWidget::FrmWidget(supervisor::Program& prog)
    : prog_(prog), form_(forms::makeFrmWidget()), ui_(*form_) {
    forms::Form& f = *form_;
    f.onLoad = [this] { Form_Load(); };
    f.onQueryUnload = [this](int&, int) { Form_QueryUnload(); };
    f.onMouseDown = [this](const forms::MouseArgs& a) { Form_MouseDown(a); };
    ui_.picTile.onMouseDown = [this](const forms::MouseArgs& a) { Form_MouseDown(a); };
    ui_.picTile.onMouseUp = [this](const forms::MouseArgs& a) { Form_MouseUp(a); };
    ui_.cmdQuit.onClick = [this] { close(); };
}

FrmWidget::~FrmWidget() {
    // Goes first, while the form whose tooltip it clears is still there.
    widget_.reset();
    auto& core = prog_.core;
    if (!form_->loaded()) return;
    // The program is ending without having closed the tile: nothing may keep pointing at it.
    std::erase(core.loadedForms, form_.get());
    core.platform.loop.unbind(*form_);
    core.platform.desktop.destroyForm(*form_);
}

void FrmWidget::show() {
    support::ShowForm(prog_.core, *form_, false);
}

void FrmWidget::close() {
    support::UnloadForm(prog_.core, *form_, forms::kCloseFromCode);
}

void FrmWidget::Form_Load() {
    auto& core = prog_.core;
    forms::Form& f = *form_;
    support::TranslateForm(core, f);
    support::Guarded(core, f, "Form_Load", {Variant::Balloon, false}, [&](Step& step) {
        step(10);
        // A new CWidget at each load starts with no captions, so reopening the tile doesn't add
        // the menu entries twice.
        widget_ = std::make_unique<CWidget>(core);
        const forms::Color key = forms::kTileKeyColor;
        step(20);
        widget_->DoShape(f, ui_.picRed, key, kTileOpacity);
        step(30);
        widget_->ToolTipCreate(&f, "", "", 0);
        step(40);
        // The order here is a contract with the switch in Form_MouseUp: this entry is 1 and closes
        // the tile, "Show interface" is 2 and "Quit" is 5. Inserting an entry shifts the numbers
        // after it.
        widget_->MenuPopupAdd(support::GetLangString(core, "0074"), kMfString);
        for (const char* caption : {"Show interface", "Reset VPN", "Stop VPN", "Quit"})
            widget_->MenuPopupAdd(caption, kMfString);
        step(50);
        // Where the user left it; an edge that cannot be read keeps the window where it is.
        if (auto top = twipsValue(supervisor::readSetting(core, supervisor::kKeyWidgetTop)))
            f.setTop(*top);
        if (auto left = twipsValue(supervisor::readSetting(core, supervisor::kKeyWidgetLeft)))
            f.setLeft(*left);
        // Set last, so a load that fails at an earlier step doesn't mark the tile as shown.
        prog_.state.bWidgetAffiche = true;
    });
}

void FrmWidget::ChangeState(bool connected) {
    auto& core = prog_.core;
    forms::Form& f = *form_;
    support::Guarded(core, f, "ChangeState", {Variant::Balloon, false}, [&](Step& step) {
        step(10);
        // There is no CWidget before the load or after the unload; a state change arriving then is
        // reported as an error instead of going through a null pointer.
        if (!widget_) throw support::Failure(kErrObjectNotSet, "Object variable not set");
        const forms::Color key = forms::kTileKeyColor;
        widget_->DoShape(f, connected ? ui_.picBlack : ui_.picRed, key, kTileOpacity);
        step(20);
        widget_->ToolTipCreate(&f, support::GetLangString(core, connected ? "0075" : "0076"), "",
                               0);
    });
}

void FrmWidget::ShowApp() {
    auto& core = prog_.core;
    forms::Form& m = prog_.frmMain();
    support::Guarded(core, *form_, "ShowApp", {Variant::MainWindow, true}, [&](Step& step) {
        step(10);
        core.platform.desktop.setForeground(m);
        step(20);
        support::ClearTrayBalloon(core, m);
        step(30);
        supervisor::showMain(prog_);
    });
}

void FrmWidget::Form_QueryUnload() {
    auto& core = prog_.core;
    forms::Form& f = *form_;
    support::Guarded(core, f, "Form_QueryUnload", {Variant::Balloon, false}, [&](Step& step) {
        step(10);
        // From here on the mouse handlers find no widget and do nothing.
        widget_.reset();
        step(20);
        // Written as whole decimal numbers, a form twipsValue reads back unchanged at the next
        // load.
        supervisor::writeSetting(core, supervisor::kKeyWidgetTop, std::to_string(f.rect().top));
        supervisor::writeSetting(core, supervisor::kKeyWidgetLeft, std::to_string(f.rect().left));
        step(30);
        prog_.state.bWidgetAffiche = false;
    });
}

void FrmWidget::Form_MouseDown(const forms::MouseArgs& args) {
    if (args.button == forms::kLeftButton && widget_) widget_->Moving(*form_);
}

void FrmWidget::Form_MouseUp(const forms::MouseArgs& args) {
    if (args.button != forms::kRightButton || !widget_) return;
    // The action runs after MenuPopup has returned. Closing the tile must not happen inside it, as
    // Form_QueryUnload destroys the CWidget the menu runs on. A result of 0 falls to the default
    // and does nothing.
    switch (widget_->MenuPopup()) {
        case 1:
            close();
            break;
        case 2:
            ShowApp();
            break;
        case 3:
            supervisor::ResetVPN(prog_);
            break;
        case 4:
            supervisor::StopVPN(prog_);
            break;
        case 5:
            supervisor::mnuPopupQuit_Click(prog_);
            break;
        default:
            break;
    }
}

void mnuPopupWidget_Click(supervisor::Program& prog, FrmWidget& widget) {
    widget.show();
    // Form_Load leaves the tile red, so the current state is applied right after showing. A form
    // that didn't load is skipped, since ChangeState would only report an error.
    if (widget.form().loaded()) widget.ChangeState(prog.state.bVpnConnecte);
}

// The three callbacks share ownership of the widget, which lives until the last of them is
// replaced or destroyed. Its destructor uses the program's core, so they must be released while
// that still exists.
void wireWidget(supervisor::Program& prog, std::shared_ptr<FrmWidget> widget) {
    prog.showWidget = [widget] { widget->show(); };
    prog.widgetChangeState = [widget](bool connected) { widget->ChangeState(connected); };
    prog.ui().mnuPopupWidget.onClick = [&prog, widget] { mnuPopupWidget_Click(prog, *widget); };
}

void wireWidget(supervisor::Program& prog) {
    wireWidget(prog, std::make_shared<FrmWidget>(prog));
}

}  // namespace vt::ui
