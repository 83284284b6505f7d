#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <stdexcept>

#include "forms/Form.h"
#include "platform/sim/SimLoop.h"

namespace vt::sim {

namespace {
// Closing a box without choosing answers like its Cancel (or No, or its only OK).
int defaultAnswer(int style) {
    switch (style & 7) {
        case platform::kOkCancel:
            return platform::kIdCancel;
        case platform::kYesNo:
            return platform::kIdNo;
        default:
            return platform::kIdOk;
    }
}
// A modal window the script leaves open is given this much virtual time before the simulated
// user is deemed gone and the window is forced shut; the test then sees it in destroyedForms.
constexpr int kModalPatienceMs = 10 * 60 * 1000;
}  // namespace

int SimDesktop::messageBox(const std::string& text, int style, const std::string& caption) {
    int answer = defaultAnswer(style);
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    boxes.push_back({text, style, caption, answer});
    return answer;
}

void SimDesktop::showForm(forms::Form& form, bool modal) {
    form.setVisible(true);
    shownForms.push_back(modal ? form.name() + " (modal)" : form.name());
    forms::Form* opener = active_;
    active_ = &form;
    if (!modal) return;
    // As on the real desktop, the window that opened a modal one is activated again once it is
    // gone, unless it opened it from its own activation.
    const bool reactivate = opener && opener != &form && !opener->activating();
    openers_.push_back(opener);
    waitModal(form);
    opener = openers_.back();
    openers_.pop_back();
    active_ = opener;
    if (reactivate && opener && opener->loaded()) opener->activate();
}

void SimDesktop::waitModal(forms::Form& form) {
    loop_.processEvents();  // the window's activation runs first, as on a real desktop
    if (auto it = modalActors_.find(form.name()); it != modalActors_.end()) it->second(form);
    for (int waited = 0; form.loaded() && waited < kModalPatienceMs; waited += 100)
        loop_.waitWithEvents(100);
    if (form.loaded()) {
        // The simulated user walked away: the window is closed the way the program closes it.
        abandoned.push_back(form.name());
        if (form.onCloseRequest) form.onCloseRequest(forms::kCloseFromCode);
        if (form.loaded()) {
            form.setVisible(false);
            form.setLoaded(false);
        }
    }
}

void SimDesktop::destroyForm(forms::Form& form) {
    if (active_ == &form) active_ = nullptr;
    std::replace(openers_.begin(), openers_.end(), &form, static_cast<forms::Form*>(nullptr));
    form.setVisible(false);
    destroyedForms.push_back(form.name());
}

void SimDesktop::popupMenu(forms::Form& form, const std::string& menuName) {
    if (popupFails_) {
        popupFails_ = false;
        throw std::runtime_error("Unable to show the menu");
    }
    poppedMenus.push_back(menuName);
    auto& picks = menuPicks_[menuName];
    if (picks.empty()) return;
    std::string entry = picks.front();
    picks.pop_front();
    if (auto* c = form.findKey(entry); c && c->enabled() && c->onClick) c->onClick();
}

void SimDesktop::setForeground(forms::Form& form) {
    foregrounds.push_back(form.name());
}

void SimDesktop::setFocus(forms::Form& form, const std::string& controlKey) {
    focuses.push_back(controlKey.empty() ? form.name() : form.name() + "." + controlKey);
}

void SimDesktop::startSystemMove(forms::Form&) {
    ++systemMoves;
}

bool SimDesktop::clipboardClear() {
    if (clipboardFails_) return false;
    clipboard.clear();
    return true;
}

bool SimDesktop::clipboardSetText(const std::string& text) {
    if (clipboardFails_) return false;
    clipboard = text;
    return true;
}

bool SimDesktop::openDocument(const std::string& target) {
    opened.push_back(target);
    return true;
}

std::optional<std::string> SimDesktop::openFileDialog(const std::string& title,
                                                      const std::vector<FileFilter>& filters,
                                                      const std::string& initialFolder) {
    fileDialogs.push_back({title, filters, initialFolder});
    if (filePicks_.empty()) return std::nullopt;
    auto pick = filePicks_.front();
    filePicks_.pop_front();
    return pick;
}

bool SimDesktop::setHandCursor() {
    ++handCursors;
    return true;
}

}  // namespace vt::sim
