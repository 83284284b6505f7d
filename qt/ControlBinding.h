// How one kind of control becomes a widget: the binding creates the widget, shows the model's
// properties on it, and its own signals report the user's changes back to the model. Mouse and
// keys go through ControlEvents for every kind alike.
#pragma once

#include <QPalette>
#include <QPointer>

#include <functional>
#include <initializer_list>

#include "forms/Form.h"
#include "qt/WindowHost.h"

class QWidget;

namespace vt::qt {

class ControlBinding {
  public:
    virtual ~ControlBinding() = default;
    // The control's widget in the window, not yet placed or filled.
    virtual QWidget* create(forms::Control& c, Window* window) const = 0;
    // Shows one property of the model on the widget. This one knows what every kind shares: the
    // tooltip, visibility, enabling, geometry, font and the colours of a window's text.
    virtual void apply(forms::Control& c, QWidget* w, forms::Prop p) const;
};

// Null for the kinds that have no widget (menus, timers).
const ControlBinding* bindingFor(forms::Kind kind);

// The user's doing reaches the control's handler while the window is up.
void runIfLive(const QPointer<Window>& win, forms::Control* c,
               std::function<void()> forms::Control::*handler);
// A change the user made: the model hears it first, then the control's handler runs; either may
// take the window down.
void userChanged(const QPointer<Window>& win, forms::Control* c,
                 const std::function<void()>& toModel,
                 std::function<void()> forms::Control::*handler);

// The control's fore colour on the given roles and its back colour on one; returns the back
// colour, invalid when the control leaves it to the toolkit.
QColor applyColors(const forms::Control& c, QWidget* w,
                   std::initializer_list<QPalette::ColorRole> foreRoles,
                   QPalette::ColorRole backRole);
void moveTo(const forms::Control& c, QWidget* w);
void resizeTo(const forms::Control& c, QWidget* w);

}  // namespace vt::qt
