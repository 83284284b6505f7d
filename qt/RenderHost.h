// What the renderer keeps of every rendered form: their windows and control widgets, kept in step
// with the models; which of the program's windows was active; the session's end.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "forms/Form.h"
#include "qt/WindowHost.h"

class QWidget;

namespace vt::qt {

// Qt's own request to end the application (QGuiApplication::quit, the platform's termination)
// would close every window as if its close box had been pressed; the program hears it as the
// session ending instead. Qt goes on ending the application only when none of the program's
// windows is left up; otherwise the program ends itself when its close handling says so.
class QuitRequests : public QObject {
  public:
    explicit QuitRequests(std::function<bool()> windowsLeft)
        : windowsLeft_(std::move(windowsLeft)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    std::function<bool()> windowsLeft_;
};

class RenderHost {
  public:
    RenderHost();
    ~RenderHost();
    RenderHost(const RenderHost&) = delete;
    RenderHost& operator=(const RenderHost&) = delete;

    FormState* find(const forms::Form& form) const;
    FormState* findWindow(const QWidget* w) const;
    QWidget* render(forms::Form& form);
    QWidget* show(forms::Form& form);
    void destroy(forms::Form& form);
    // The program's own show activates the form; the window's activation that follows is
    // that same one.
    void activatedByProgram(const forms::Form& form);
    void windowActivated(FormState& s);

  private:
    void apply(FormState& s, forms::Control* c, forms::Prop p);
    void applyAll(FormState& s, forms::Control& c, QWidget* w);
    void applyControl(FormState& s, forms::Control& c, QWidget* w, forms::Prop p);
    void stack(FormState& s);
    // Asks every form to close as the session ends; true when a window of theirs is still up.
    bool sessionEnding();

    std::vector<std::unique_ptr<FormState>> forms_;
    const forms::Form* active_ = nullptr;  // the program's window that was active last
    std::vector<const forms::Form*> own_;  // their next activation is the program's, already raised
    QObject context_;
    QuitRequests quitRequests_{[this] { return sessionEnding(); }};
};

}  // namespace vt::qt
