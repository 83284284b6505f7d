// A rendered form's top-level window: what the renderer keeps of the form, the window widget that
// reports what the user does to the window itself, and the window's own properties (style,
// geometry, state, showing, shape).
#pragma once

#include <QPointer>
#include <QWidget>

#include <unordered_map>

#include "forms/Form.h"

namespace vt::qt {

class ControlEvents;
class RenderHost;
struct FormState;

class Window : public QWidget {
  public:
    FormState* state = nullptr;  // null once the form was taken down

  protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};

// A widget that reports the user's mouse or keys to its control.
struct Target {
    forms::Control* control = nullptr;
    QWidget* widget = nullptr;  // the control's own widget, which coordinates are relative to
    bool mouse = false;
    bool keys = false;
};

struct FormState {
    RenderHost* host = nullptr;
    forms::Form* form = nullptr;
    QPointer<Window> window;
    ControlEvents* events = nullptr;
    int subscription = 0;
    bool shownOnce = false;
    std::unordered_map<const forms::Control*, QWidget*> widgets;
    std::unordered_map<const QObject*, Target> targets;
    const QObject* pressed = nullptr;  // where the left button went down, for a click
};

// The form's state for as long as its window is up and rendered; null afterwards. A handler may
// take the window down, so the user's events check it again after every handler they run.
FormState* live(const QPointer<Window>& w);

// The form's window, styled as the form asks; its controls come later.
Window* makeWindow(FormState& s);
// Shows a property of the window itself.
void applyWindow(FormState& s, forms::Prop p);
void applyWindowGeometry(FormState& s);
void showWindow(FormState& s);
// A window with a key colour shows only what is not that colour.
void updateShape(FormState& s);

}  // namespace vt::qt
