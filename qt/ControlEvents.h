// The mouse and keys of a form's control widgets, reported to their controls' handlers.
#pragma once

#include <QObject>

#include "forms/Form.h"

class QWidget;

namespace vt::qt {

struct FormState;

class ControlEvents : public QObject {
  public:
    using QObject::QObject;
    FormState* state = nullptr;  // null once the form was taken down

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// The control's widget, and the parts of it that receive the mouse or the keys, report them.
void watchControl(FormState& s, forms::Control& c, QWidget* w);

}  // namespace vt::qt
