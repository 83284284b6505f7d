// What the Qt host's tests do to real widgets without a display: pump the queue, send the mouse,
// and act on a modal window or a menu while the caller is blocked in it.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>
#include <functional>

namespace vt::qttest {

inline int px(int twips, double dpi) {
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

inline void flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, mods);
    QApplication::sendEvent(w, &e);
}

inline void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint at = w->rect().center();
    mouse(w, QEvent::MouseButtonPress, button, at);
    mouse(w, QEvent::MouseButtonRelease, button, at);
}

// Runs `act` on the first widget of type W that shows up while the caller is blocked in Qt.
template <class W>
void whenShown(std::function<W*()> find, std::function<void(W*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, find, act] {
        if (W* w = find()) {
            poll->stop();
            poll->deleteLater();
            act(w);
        }
    });
    poll->start(5);
}

inline QMessageBox* shownBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}
inline QMenu* shownMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

}  // namespace vt::qttest
