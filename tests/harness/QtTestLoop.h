// The user-interface loop of a Qt program, reduced to what the NetworkManager services need: their
// replies arrive through Qt's events, and a dial's report through post.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>

#include "platform/Loop.h"

namespace vt::testkit {

class QtTestLoop : public platform::Loop {
  public:
    QtTestLoop() { clock_.start(); }
    void processEvents() override { QCoreApplication::processEvents(); }
    void waitWithEvents(int ms) override {
        QEventLoop wait;
        QTimer::singleShot(ms, &wait, &QEventLoop::quit);
        wait.exec();
    }
    void sleep(int ms) override { QThread::msleep(ms); }
    void post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(&context_, std::move(fn), Qt::QueuedConnection);
    }
    void bind(forms::Form&) override {}
    void unbind(forms::Form&) override {}
    std::int64_t nowMs() override { return clock_.elapsed(); }

  private:
    QObject context_;
    QElapsedTimer clock_;
};

}  // namespace vt::testkit
