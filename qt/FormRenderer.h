// Turns any form model into Qt widgets, keeps them in step with the model's changes and sends the
// user's actions back to the model as the events its handlers expect.
//
// Geometry: a control's rectangle is relative to its container (the window's client area or its
// frame); a window's left and top place its outer frame, its width and height are its client
// area, so that the layouts' controls fit exactly what they were designed in.
//
// Presentation hints: `border` frames text boxes only (the labels had none); a combo box takes
// typing unless it is `readOnly`; a label wraps its words unless it is `autoSize`. Labels and
// pictures lie under the other controls of their container, a larger one under a smaller one.
//
// Load and unload are the program's own sequence of window events; the renderer raises neither.
// Activation follows the windows: a window that becomes active after another of the program's
// windows was (the user clicked from one to the other, a modal window it opened closed) raises
// the form's activation; returning from another program, a message box or a menu does not, nor
// does the show that the program activates itself.
//
// Closing: a window never closes by itself. The close box asks the program through
// form.onCloseRequest(kCloseFromControlMenu); the application being asked to end (the session
// ending, QGuiApplication::quit) asks every rendered form with kCloseAppWindows. The window goes
// when the program destroys it; the program ends the event loop with QCoreApplication::exit,
// which, unlike quit, asks nobody. Creating a renderer turns off Qt's quitting when the last
// window closes: a closed message box must not end a program that lives in the tray.
#pragma once

#include <memory>
#include <string>

#include "forms/Form.h"
#include "qt/Conversions.h"

class QWidget;

namespace vt::qt {

class RenderHost;

class FormRenderer {
  public:
    FormRenderer();
    ~FormRenderer();  // the forms still rendered must be alive
    FormRenderer(const FormRenderer&) = delete;
    FormRenderer& operator=(const FormRenderer&) = delete;

    // Builds the form's window once and returns it; the window shows when the form is visible.
    QWidget* render(forms::Form& form);
    // Renders the form if need be, marks it visible and shows its window (centred at the first
    // show when the form asks for it).
    QWidget* show(forms::Form& form);
    // Takes the window down for good; must happen before the form is destroyed.
    void destroy(forms::Form& form);
    bool isRendered(const forms::Form& form) const;

    // nullptr when the form is not rendered or the control has no widget (menus, timers).
    QWidget* widgetFor(const forms::Form& form) const;
    QWidget* widgetFor(const forms::Form& form, const std::string& controlKey) const;
    forms::Form* formOf(const QWidget* window) const;
    // The form becomes the program's active window by the program's own doing (its show, which
    // raises the activation itself): the window's activation that follows raises none.
    void activatedByProgram(const forms::Form& form);

  private:
    std::unique_ptr<RenderHost> host_;
};

}  // namespace vt::qt
