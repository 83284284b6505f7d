// The simulated notification area: keeps everything the program asks of it, in order, with what
// the icon and its balloon show after each request.
#pragma once

#include <string>
#include <vector>

#include "platform/Tray.h"

namespace vt::sim {

class SimTray : public platform::Tray {
  public:
    enum class Op { Add, Update, Remove, Balloon, ClearBalloon };
    struct Sent {
        Op op;
        std::string picture, tip;  // the icon's, as last asked
        std::string title, text;   // the balloon's, as last asked; empty once cleared
    };

    bool addIcon(const std::string& picture, const std::string& tip) override;
    bool updateIcon(const std::string& picture, const std::string& tip) override;
    bool removeIcon() override;
    void showBalloon(const std::string& title, const std::string& text) override;
    void clearBalloon() override;
    void hideTaskbarButton(forms::Form&) override { ++taskbarHidden; }
    bool iconShown() override { return present && notificationArea; }
    void setActivationHandler(ActivationHandler handler) override { handler_ = std::move(handler); }

    // The user on the icon: the activation reaches the handler while the icon is up.
    void activate(platform::TrayActivation activation);
    std::vector<Sent> balloons() const;  // the requests that showed a balloon

    std::vector<Sent> sent;
    bool present = false;
    // The desktop shows a notification area; without one an icon cannot be added.
    bool notificationArea = true;
    int taskbarHidden = 0;

  private:
    void record(Op op);

    Sent shown_{Op::Add, {}, {}, {}, {}};
    ActivationHandler handler_;
};

}  // namespace vt::sim
