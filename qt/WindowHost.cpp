/*
 * Makes a form's top-level Qt window, shows the form's properties in it and reports what the user
 * does to it. makeWindow fixes the style once, applyWindow then carries single properties to the
 * widget, and the event overrides of Window carry changes back through runHandler. For position,
 * size and window state, the overrides compare the widget with the model first, which stops a
 * change from circling between the two. FormState joins both sides, and Window::state is null once
 * the form is taken down, so the overrides test it before using the form.
 */
#include "qt/WindowHost.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

#include "qt/Conversions.h"
#include "qt/Pictures.h"
#include "qt/QtLoop.h"
#include "qt/RenderHost.h"

namespace vt::qt {

using forms::Form;
using forms::Kind;
using forms::Prop;

FormState* live(const QPointer<Window>& w) {
    return w ? w->state : nullptr;
}

Window* makeWindow(FormState& s) {
    const Form& form = *s.form;
    auto* w = new Window;
    // Only the link from window to state is made here. The caller has to store the returned
    // pointer in s.window, without which applyWindow and updateShape do nothing.
    w->state = &s;
    w->setObjectName(QString::fromStdString(form.name()));
    // Without tracking, Qt sends move events only while a button is held, and onMouseMove would
    // miss plain movement.
    w->setMouseTracking(true);

    // A FixedToolWindow becomes a Tool whatever showInTaskbar says. Of the forms kept off the
    // taskbar, a borderless one is also a Tool and the others are Dialogs.
    Qt::WindowFlags flags = Qt::Window;
    if (form.border == forms::Border::FixedToolWindow ||
        (!form.showInTaskbar && form.border == forms::Border::None))
        flags = Qt::Tool;
    else if (!form.showInTaskbar)
        flags = Qt::Dialog;
    if (form.border == forms::Border::None) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint turns off Qt's default set of title bar hints, so the minimise and
        // maximise buttons appear only where the form asks for them.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint;
        if (form.minButton) flags |= Qt::WindowMinimizeButtonHint;
        if (form.maxButton) flags |= Qt::WindowMaximizeButtonHint;
    }
    if (form.topMost) flags |= Qt::WindowStaysOnTopHint;
    w->setWindowFlags(flags);
    if (form.transparentKey != forms::kColorDefault) {
        w->setAttribute(Qt::WA_TranslucentBackground);
        w->setAutoFillBackground(false);
        // A shaped tile is never the active window, and its tip must show all the same.
        w->setAttribute(Qt::WA_AlwaysShowToolTips);
    }
    // Opacity runs from 0 to 255 and Qt wants 0.0 to 1.0: 128 gives about 0.5, a negative value
    // counts as 0, and 255 or more leaves the window as it is.
    if (form.opacity < 255) w->setWindowOpacity(std::max(0, form.opacity) / 255.0);
    w->setFont(toQFont(form.font()));
    return w;
}

// A window with a key colour shows only what is not that colour: its pictures without their
// key-coloured pixels, and its other visible controls.
void updateShape(FormState& s) {
    if (s.form->transparentKey == forms::kColorDefault || !s.window) return;
    QRegion shape;
    for (auto& [c, w] : s.widgets) {
        // isVisibleTo asks whether the control would show if the window did, so the shape can be
        // worked out while the window is still hidden.
        if (!w->isVisibleTo(s.window)) continue;
        const QPoint origin = w->mapTo(s.window.data(), QPoint(0, 0));
        auto* l = qobject_cast<QLabel*>(w);
        if (c->kind() == Kind::Picture && l) {
            QPixmap pm = l->pixmap();
            if (pm.isNull()) continue;
            QBitmap mask = pm.mask();
            // A pixmap without a mask is opaque and counts as its whole rectangle. A mask is
            // relative to the picture and has to be moved to the picture's place in the window.
            shape += mask.isNull() ? QRegion(QRect(origin, pm.size()))
                                   : QRegion(mask).translated(origin);
        } else if (c->kind() != Kind::Frame) {
            shape += QRect(origin, w->size());
        }
    }
    // With nothing to show, the mask is removed instead of set empty, which leaves the window its
    // full rectangle.
    if (shape.isEmpty())
        s.window->clearMask();
    else
        s.window->setMask(shape);
}

namespace {
void applyWindowState(FormState& s) {
    Window* w = s.window;
    const Qt::WindowState target = toQtState(s.form->windowState());
    // A change made by the user reaches the model through changeEvent and may come back here; the
    // states then agree and nothing is done.
    if (fromQtState(w->windowState()) == s.form->windowState()) return;
    // The show calls below would bring a hidden window on screen, so for a hidden one the state is
    // only recorded.
    if (!w->isVisible()) {
        w->setWindowState(target);
        return;
    }
    switch (target) {
        case Qt::WindowMinimized:
            w->showMinimized();
            break;
        case Qt::WindowMaximized:
            w->showMaximized();
            break;
        default:
            w->showNormal();
            break;
    }
}
}  // namespace

void applyWindow(FormState& s, Prop p) {
    Window* w = s.window;
    if (!w) return;
    switch (p) {
        case Prop::Caption:
            w->setWindowTitle(toQt(s.form->caption()));
            break;
        case Prop::Icon:
            w->setWindowIcon(icon(s.form->icon()));
            break;
        case Prop::Geometry:
            applyWindowGeometry(s);
            break;
        case Prop::WindowState:
            applyWindowState(s);
            break;
        case Prop::Visible:
            if (s.form->visible())
                showWindow(s);
            else
                w->hide();
            break;
        default:
            break;
    }
}

void applyWindowGeometry(FormState& s) {
    Window* w = s.window;
    const auto& r = s.form->rect();
    if (r.width > 0 && r.height > 0) {
        const QSize size(twipsToPixelsX(r.width), twipsToPixelsY(r.height));
        if (s.form->border == forms::Border::Sizable) {
            // The limits are lifted before resizing, so no earlier minimum or maximum can hold the
            // window back. The other borders get equal limits instead, which keep the user from
            // resizing.
            w->setMinimumSize(0, 0);
            w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            w->resize(size);
        } else {
            w->setFixedSize(size);
        }
    }
    // A centred window is placed when it first shows.
    if (s.shownOnce || !s.form->centered) w->move(twipsToPixelsX(r.left), twipsToPixelsY(r.top));
    updateShape(s);
}

void showWindow(FormState& s) {
    Window* w = s.window;
    if (!s.shownOnce) {
        // Set before setRect below: if that call leads back to applyWindowGeometry, a centred
        // window is moved there only when shownOnce is already true.
        s.shownOnce = true;
        if (s.form->centered) {
            // The position goes into the model, which places the window like any other move.
            const QRect screen = QGuiApplication::primaryScreen()
                                     ? QGuiApplication::primaryScreen()->availableGeometry()
                                     : QRect();
            const QSize size = w->size();
            const auto& r = s.form->rect();
            // On an available area of 1920 by 1040 pixels at 0,0, a window of 400 by 300 gets left
            // 760 and top 370, stored in twips. The model's own width and height are kept.
            s.form->setRect({pixelsToTwipsX(screen.x() + (screen.width() - size.width()) / 2),
                             pixelsToTwipsY(screen.y() + (screen.height() - size.height()) / 2),
                             r.width, r.height});
            // Moved directly as well, so the placing does not depend on setRect reporting a
            // change.
            w->move(twipsToPixelsX(s.form->rect().left), twipsToPixelsY(s.form->rect().top));
        }
    }
    if (w->isVisible()) return;
    // The state is set before show, so the window comes up minimised or maximised at once.
    w->setWindowState(toQtState(s.form->windowState()));
    w->show();
    updateShape(s);
}

void Window::closeEvent(QCloseEvent* e) {
    // Without a form behind it the window has nobody to ask, and the close goes through.
    if (!state) {
        e->accept();
        return;
    }
    // The program decides, through its own close handling, whether the window really goes.
    e->ignore();
    // Copied out first, since the handler may take the form down along with the function being
    // run. Without a handler the close stays ignored and the window remains.
    auto request = state->form->onCloseRequest;
    if (request) runHandler([&] { request(forms::kCloseFromControlMenu); });
}

void Window::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Losing activation raises the same event; it fails isActiveWindow and is dropped by the next
    // test.
    if (e->type() == QEvent::ActivationChange && state && isActiveWindow()) {
        state->host->windowActivated(*state);
        return;
    }
    if (e->type() != QEvent::WindowStateChange || !state) return;
    const forms::WindowState now = fromQtState(windowState());
    if (now == state->form->windowState()) return;
    Form* form = state->form;
    runHandler([&] { form->setWindowState(now); });
}

void Window::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // A hidden or minimised window's position is not one the user chose, and storing it would lose
    // the place to return to.
    if (!state || !isVisible() || isMinimized()) return;
    const auto r = state->form->rect();
    const QPoint p = pos();
    // Compared in pixels because twips are finer: at 15 twips to the pixel, 1007 and 1005 both
    // land on pixel 67. Comparing twips would take such a rounding for a move and overwrite the
    // model.
    if (p == QPoint(twipsToPixelsX(r.left), twipsToPixelsY(r.top))) return;
    Form* form = state->form;
    runHandler([&] {
        form->setRect({pixelsToTwipsX(p.x()), pixelsToTwipsY(p.y()), r.width, r.height});
    });
}

void Window::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!state) return;
    // The mask follows each resize, the program's own included, so it is updated before the tests
    // that single out the user's.
    updateShape(*state);
    if (state->form->border != forms::Border::Sizable || !isVisible() || isMinimized()) return;
    const auto r = state->form->rect();
    if (size() == QSize(twipsToPixelsX(r.width), twipsToPixelsY(r.height))) return;
    Form* form = state->form;
    const QSize sz = size();
    runHandler([&] {
        form->setRect({r.left, r.top, pixelsToTwipsX(sz.width()), pixelsToTwipsY(sz.height())});
    });
}

void Window::mousePressEvent(QMouseEvent* e) {
    QWidget::mousePressEvent(e);
    if (!state || !state->form->onMouseDown) return;
    auto fn = state->form->onMouseDown;
    const auto args = mouseArgs(e, e->position().toPoint(), false);
    runHandler([&] { fn(args); });
}

void Window::mouseMoveEvent(QMouseEvent* e) {
    QWidget::mouseMoveEvent(e);
    if (!state || !state->form->onMouseMove) return;
    // Copied for the same reason as the close handler: it may take down the form that owns it.
    auto fn = state->form->onMouseMove;
    const auto args = mouseArgs(e, e->position().toPoint(), true);
    runHandler([&] { fn(args); });
}

}  // namespace vt::qt
