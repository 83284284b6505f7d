/*
 * Binds push buttons and check boxes to their models. Each create makes the widget and connects
 * its click to the control's handler, while apply shows caption, colours or value and leaves the
 * other properties to ControlBinding. The check box also writes the user's choice into the model
 * before the handler runs.
 */
#include "qt/ButtonBindings.h"

#include <QCheckBox>
#include <QPushButton>

#include "qt/Conversions.h"

namespace vt::qt {

using forms::Control;
using forms::Prop;

namespace {

class ButtonBinding : public ControlBinding {
  public:
    QWidget* create(Control& c, Window* window) const override {
        auto* b = new QPushButton(window);
        // Enter presses the button that has the focus, as on the original desktop.
        b->setAutoDefault(true);
        // The window is held by a QPointer and tested before the control is touched, since a click
        // may arrive when the window is already down. With the button as context, the connection
        // ends with it.
        QObject::connect(b, &QPushButton::clicked, b, [win = QPointer<Window>(window), cp = &c] {
            runIfLive(win, cp, &Control::onClick);
        });
        return b;
    }
    void apply(Control& c, QWidget* w, Prop p) const override {
        switch (p) {
            case Prop::Caption:
                static_cast<QPushButton*>(w)->setText(toQt(c.caption()));
                break;
            case Prop::Colors:
                applyColors(c, w, {QPalette::ButtonText}, QPalette::Button);
                break;
            default:
                ControlBinding::apply(c, w, p);
                break;
        }
    }
};

class CheckBoxBinding : public ControlBinding {
  public:
    QWidget* create(Control& c, Window* window) const override {
        auto* b = new QCheckBox(window);
        b->setAutoFillBackground(true);
        // Filled with its back colour, which goes to the window role like a label's; a
        // button's own role would leave a coloured strip showing a grey box around it.
        b->setBackgroundRole(QPalette::Window);
        // clicked is emitted for the user's click but not by setCheckState, so showing a value
        // from the model does not come back as a change by the user.
        QObject::connect(
            b, &QCheckBox::clicked, b, [win = QPointer<Window>(window), cp = &c](bool checked) {
                userChanged(
                    win, cp, [&] { cp->setValue(checked ? 1 : 0); }, &Control::onClick);
            });
        return b;
    }
    void apply(Control& c, QWidget* w, Prop p) const override {
        auto* b = static_cast<QCheckBox*>(w);
        switch (p) {
            case Prop::Caption:
                b->setText(toQt(c.caption()));
                break;
            case Prop::Value:
                if (c.value() == 2) b->setTristate(true);
                // 0 is unchecked, 1 is checked, and every other value shows as partly checked.
                b->setCheckState(c.value() == 0   ? Qt::Unchecked
                                 : c.value() == 1 ? Qt::Checked
                                                  : Qt::PartiallyChecked);
                break;
            default:
                // Colours end up here too: the base paints the back colour on the Window role, the
                // one create chose as background.
                ControlBinding::apply(c, w, p);
                break;
        }
    }
};

}  // namespace

// One constant object serves all buttons, so a binding must hold no state of a single control;
// that belongs in the widget or the connection.
const ControlBinding& buttonBinding() {
    static const ButtonBinding binding;
    return binding;
}
const ControlBinding& checkBoxBinding() {
    static const CheckBoxBinding binding;
    return binding;
}

}  // namespace vt::qt
