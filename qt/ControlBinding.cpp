/*
 * Holds what the bindings share. bindingFor picks the binding for a kind, and a binding's apply
 * falls back on ControlBinding::apply for the properties it does not treat itself. The user's
 * changes come back through userChanged and runIfLive, which test that the window is still up
 * before they touch the control.
 */
#include "qt/ControlBinding.h"

#include <QWidget>

#include <algorithm>

#include "qt/ButtonBindings.h"
#include "qt/Conversions.h"
#include "qt/QtLoop.h"
#include "qt/StaticBindings.h"
#include "qt/TextBindings.h"

namespace vt::qt {

using forms::Control;
using forms::Kind;
using forms::Prop;

// Properties without a case, such as Caption and Value, are passed over silently; a binding whose
// widget shows them must handle them itself.
void ControlBinding::apply(Control& c, QWidget* w, Prop p) const {
    switch (p) {
        case Prop::ToolTip:
            w->setToolTip(tipText(c.toolTip()));
            break;
        case Prop::Visible:
            w->setVisible(c.visible());
            break;
        case Prop::Enabled:
            w->setEnabled(c.enabled());
            break;
        case Prop::Geometry:
            moveTo(c, w);
            resizeTo(c, w);
            break;
        case Prop::Font:
            w->setFont(toQFont(c.font()));
            break;
        case Prop::Colors:
            applyColors(c, w, {QPalette::WindowText}, QPalette::Window);
            break;
        default:
            break;
    }
}

const ControlBinding* bindingFor(Kind kind) {
    switch (kind) {
        case Kind::Label:
            return &labelBinding();
        case Kind::Picture:
            return &pictureBinding();
        case Kind::Frame:
            return &frameBinding();
        case Kind::TabStrip:
            return &tabStripBinding();
        case Kind::Button:
            return &buttonBinding();
        case Kind::CheckBox:
            return &checkBoxBinding();
        case Kind::TextBox:
            return &textBoxBinding();
        case Kind::ListBox:
            return &listBoxBinding();
        case Kind::ComboBox:
            return &comboBoxBinding();
        default:
            return nullptr;
    }
}

void runIfLive(const QPointer<Window>& win, Control* c, std::function<void()> Control::*handler) {
    if (!live(win)) return;
    // Copied first, because the handler may take the window down, and the control's own function
    // object with it.
    auto fn = c->*handler;
    runHandler(fn);
}

void userChanged(const QPointer<Window>& win, Control* c, const std::function<void()>& toModel,
                 std::function<void()> Control::*handler) {
    if (!live(win)) return;
    runHandler(toModel);
    // The window is tested a second time in here, since toModel may have closed it and c may then
    // be gone.
    runIfLive(win, c, handler);
}

QColor applyColors(const Control& c, QWidget* w,
                   std::initializer_list<QPalette::ColorRole> foreRoles,
                   QPalette::ColorRole backRole) {
    // Dropping the widget's own palette first brings back the toolkit's colours; otherwise a
    // control set from red back to the default would stay red.
    w->setPalette(QPalette());
    QPalette pal = w->palette();
    const QColor fore = toQColor(c.foreColor()), back = toQColor(c.backColor());
    auto both = [&](QPalette::ColorRole role, const QColor& color) {
        // An invalid colour means the control left it open, so the toolkit's stays.
        if (!color.isValid()) return;
        pal.setColor(QPalette::Active, role, color);
        pal.setColor(QPalette::Inactive, role, color);
        // Text roles keep the toolkit's disabled colour, so a disabled control still looks greyed,
        // while its background keeps the control's colour.
        if (role != QPalette::WindowText && role != QPalette::Text && role != QPalette::ButtonText)
            pal.setColor(QPalette::Disabled, role, color);
    };
    for (QPalette::ColorRole role : foreRoles) both(role, fore);
    both(backRole, back);
    w->setPalette(pal);
    return back;
}

void moveTo(const Control& c, QWidget* w) {
    w->move(twipsToPixelsX(c.rect().left), twipsToPixelsY(c.rect().top));
}

// A negative width or height in the model becomes 0. At 96 dpi, 1440 by 360 twips give 96 by 24
// pixels.
void resizeTo(const Control& c, QWidget* w) {
    w->resize(std::max(0, twipsToPixelsX(c.rect().width)),
              std::max(0, twipsToPixelsY(c.rect().height)));
}

}  // namespace vt::qt
