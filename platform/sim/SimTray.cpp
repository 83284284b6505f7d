#include "platform/sim/SimTray.h"

namespace vt::sim {

// The whole state is copied, so an Update entry still carries the text of a balloon shown before
// it.
void SimTray::record(Op op) {
    shown_.op = op;
    sent.push_back(shown_);
}

bool SimTray::addIcon(const std::string& picture, const std::string& tip) {
    shown_.picture = picture;
    shown_.tip = tip;
    present = notificationArea;
    record(Op::Add);
    return present;
}

bool SimTray::updateIcon(const std::string& picture, const std::string& tip) {
    shown_.picture = picture;
    shown_.tip = tip;
    record(Op::Update);
    return true;
}

bool SimTray::removeIcon() {
    present = false;
    record(Op::Remove);
    return true;
}

void SimTray::showBalloon(const std::string& title, const std::string& text) {
    shown_.title = title;
    shown_.text = text;
    record(Op::Balloon);
}

// Cleared before recording, so that the entry itself has empty texts.
void SimTray::clearBalloon() {
    shown_.title.clear();
    shown_.text.clear();
    record(Op::ClearBalloon);
}

void SimTray::activate(platform::TrayActivation activation) {
    if (!present || !handler_) return;
    // The handler may take the icon down, and its own handler with it.
    auto fn = handler_;
    fn(activation);
}

std::vector<SimTray::Sent> SimTray::balloons() const {
    std::vector<Sent> out;
    for (auto& s : sent)
        if (s.op == Op::Balloon) out.push_back(s);
    return out;
}

}  // namespace vt::sim
