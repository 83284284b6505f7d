/*
 * Turns the mouse and key events of a form's widgets into calls of their controls' handlers.
 * watchControl enters each receiving widget in the form's targets and installs one shared event
 * filter, which looks the widget up there, converts positions and keys, and runs the handler. The
 * filter returns false on every path, so the widgets still treat their events as usual. Since a
 * handler may take the whole form down, what is needed later is copied or tested again.
 */
#include "qt/ControlEvents.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>

#include "qt/Conversions.h"
#include "qt/QtLoop.h"
#include "qt/WindowHost.h"

namespace vt::qt {

using forms::Control;
using forms::Kind;

namespace {

// Kinds whose click is a press and release of the left button over them; buttons, check boxes
// and lists have clicks of their own.
bool clicksByMouse(Kind k) {
    return k == Kind::Label || k == Kind::Picture || k == Kind::Frame || k == Kind::TextBox;
}

void watch(FormState& s, QWidget* w, Control& c, QWidget* own, bool mouse, bool keys) {
    // own is the control's whole widget, in whose coordinates positions are reported; w may be
    // just a part of it.
    s.targets[w] = Target{&c, own, mouse, keys};
    w->installEventFilter(s.events);
    if (mouse) {
        // Without tracking, Qt sends moves only while a button is held.
        w->setMouseTracking(true);
        // What a control ignores is not the window's: the original controls never passed on.
        w->setAttribute(Qt::WA_NoMousePropagation);
    }
    // The entry goes with the widget, so that targets keeps no dead pointer. The form may have
    // been taken down before, hence the test of state.
    QObject::connect(w, &QObject::destroyed, s.events, [events = s.events, w] {
        if (events->state) events->state->targets.erase(w);
    });
}

}  // namespace

void watchControl(FormState& s, Control& c, QWidget* w) {
    // Scroll areas get the mouse in their viewport but the keys in themselves.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        watch(s, area->viewport(), c, w, true, false);
        watch(s, w, c, w, false, true);
    } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
        // An editable combo box takes the focus for its line edit, so keys are watched on the
        // combo box and only the mouse on both.
        watch(s, w, c, w, true, true);
        watch(s, combo->lineEdit(), c, w, true, false);
    } else {
        watch(s, w, c, w, true, true);
    }
}

bool ControlEvents::eventFilter(QObject* watched, QEvent* e) {
    if (!state) return false;
    const QEvent::Type type = e->type();
    const bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (!isMouse && type != QEvent::KeyRelease) return false;
    auto it = state->targets.find(watched);
    if (it == state->targets.end()) return false;
    // A copy, because a handler may destroy the widget and so erase the entry.
    const Target t = it->second;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isEnabled() || !t.control->enabled()) return false;
    QPointer<Window> win = state->window;
    FormState* st = state;
    Control* c = t.control;

    if (isMouse) {
        if (!t.mouse) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        // A point in a viewport or line edit is moved into the control's widget: (10, 5) in a
        // viewport placed at (2, 2) becomes (12, 7).
        const QPoint pos =
            w == t.widget ? me->position().toPoint() : w->mapTo(t.widget, me->position().toPoint());
        switch (type) {
            case QEvent::MouseButtonPress: {
                if (me->button() == Qt::LeftButton) st->pressed = watched;
                auto fn = c->onMouseDown;
                const auto args = mouseArgs(me, pos, false);
                if (fn) runHandler([&] { fn(args); });
                break;
            }
            case QEvent::MouseButtonRelease: {
                // Decided before onMouseUp runs, which may change or destroy the control. The
                // press must have been on this same widget and the release inside it.
                const bool click = me->button() == Qt::LeftButton && st->pressed == watched &&
                                   w->rect().contains(me->position().toPoint()) &&
                                   clicksByMouse(c->kind());
                // Cleared before any handler, as st may be gone afterwards.
                if (me->button() == Qt::LeftButton) st->pressed = nullptr;
                auto fn = c->onMouseUp;
                const auto args = mouseArgs(me, pos, false);
                if (fn) runHandler([&] { fn(args); });
                if (click && live(win)) {
                    auto onClick = c->onClick;
                    runHandler(onClick);
                }
                break;
            }
            case QEvent::MouseButtonDblClick: {
                // Qt sends this in place of the second press, so pressed stays null and the
                // release that follows gives onMouseUp but no second onClick.
                if (me->button() != Qt::LeftButton) break;
                auto fn = c->onDblClick;
                runHandler(fn);
                break;
            }
            default: {
                auto fn = c->onMouseMove;
                const auto args = mouseArgs(me, pos, true);
                if (fn) runHandler([&] { fn(args); });
                break;
            }
        }
        return false;
    }

    // Keys travel up to the parents of the focus widget; only the focus widget's control is meant.
    if (!t.keys || watched != QApplication::focusWidget()) return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    // Qt may send repeated releases while a key is held; only the real one counts.
    if (ke->isAutoRepeat()) return false;
    // Keys without a code give 0 and are not reported.
    const int vk = virtualKey(ke->key(), ke->modifiers() & Qt::KeypadModifier);
    auto fn = c->onKeyUp;
    if (!vk || !fn) return false;
    const int shift = shiftCode(ke->modifiers());
    runHandler([&] { fn(vk, shift); });
    return false;
}

}  // namespace vt::qt
