// The notification-area icon, told what the program means: the icon with its picture and tip, a
// balloon over it, and what the user does to it.
#pragma once

#include <functional>
#include <string>

namespace vt::forms {
class Form;
}

namespace vt::platform {

// What the user did to the icon.
enum class TrayActivation { Click, DoubleClick, ContextMenu };

class Tray {
  public:
    using ActivationHandler = std::function<void(TrayActivation)>;

    virtual ~Tray() = default;
    // The picture is a picture id. Adding fails when the icon is up already; updating and
    // removing fail without an icon.
    virtual bool addIcon(const std::string& picture, const std::string& tip) = 0;
    virtual bool updateIcon(const std::string& picture, const std::string& tip) = 0;
    virtual bool removeIcon() = 0;
    // The title is the balloon's bold first line, the text its body; it replaces a shown one.
    virtual void showBalloon(const std::string& title, const std::string& text) = 0;
    virtual void clearBalloon() = 0;
    virtual void hideTaskbarButton(forms::Form& form) = 0;
    // Whether the icon is up in a notification area that the desktop shows now. Without one (a
    // desktop that has none) a window hidden into it could not be reached again.
    virtual bool iconShown() = 0;
    // Where the icon's activations go; an empty handler drops them. The handler may remove the
    // icon or replace itself while it runs.
    virtual void setActivationHandler(ActivationHandler handler) = 0;
};

}  // namespace vt::platform
