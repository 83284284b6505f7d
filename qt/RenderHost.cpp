#include "qt/RenderHost.h"

#include <QApplication>
#include <QSessionManager>

#include <algorithm>

#include "qt/ControlBinding.h"
#include "qt/ControlEvents.h"
#include "qt/Conversions.h"
#include "qt/QtLoop.h"

namespace vt::qt {

using forms::Control;
using forms::Form;
using forms::Kind;
using forms::Prop;

namespace {

bool isWindowless(Kind k) {
    return k == Kind::Label || k == Kind::Picture;
}

}  // namespace

bool QuitRequests::eventFilter(QObject* watched, QEvent* e) {
    if (watched != qApp || e->type() != QEvent::Quit) return false;
    return windowsLeft_();
}

RenderHost::RenderHost() {
    // The program ends when its main window is unloaded, not when Qt sees no window left: a
    // message box closed while the main window lives in the notification area must not quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &context_,
                     [this](QSessionManager&) { sessionEnding(); });
    qApp->installEventFilter(&quitRequests_);
}

RenderHost::~RenderHost() {
    for (auto& s : forms_) {
        s->form->unsubscribe(s->subscription);
        if (s->window) {
            s->window->state = nullptr;
            s->events->state = nullptr;
            delete s->window.data();
        }
    }
}

FormState* RenderHost::find(const Form& form) const {
    for (auto& s : forms_)
        if (s->form == &form) return s.get();
    return nullptr;
}

FormState* RenderHost::findWindow(const QWidget* w) const {
    for (auto& s : forms_)
        if (s->window == w) return s.get();
    return nullptr;
}

void RenderHost::activatedByProgram(const Form& form) {
    if (std::find(own_.begin(), own_.end(), &form) == own_.end()) own_.push_back(&form);
}

bool RenderHost::sessionEnding() {
    std::vector<Form*> snapshot;
    for (auto& s : forms_) snapshot.push_back(s->form);
    for (Form* f : snapshot) {
        // An earlier form's handling may have unloaded this one.
        if (!find(*f) || !f->onCloseRequest) continue;
        auto request = f->onCloseRequest;
        runHandler([&] { request(forms::kCloseAppWindows); });
    }
    return std::any_of(forms_.begin(), forms_.end(),
                       [](auto& s) { return s->window && s->window->isVisible(); });
}

QWidget* RenderHost::render(Form& form) {
    if (auto* s = find(form)) return s->window;
    forms_.push_back(std::make_unique<FormState>());
    FormState& s = *forms_.back();
    s.host = this;
    s.form = &form;
    Window* w = makeWindow(s);
    s.window = w;
    s.events = new ControlEvents(w);
    s.events->state = &s;

    for (auto& c : form.controls()) {
        const ControlBinding* binding = bindingFor(c->kind());
        if (!binding) continue;
        QWidget* cw = binding->create(*c, w);
        cw->setObjectName(QString::fromStdString(c->key()));
        watchControl(s, *c, cw);
        s.widgets[c.get()] = cw;
    }
    // Containers may come after their children in the form; place children once all exist.
    for (auto& [c, cw] : s.widgets) {
        if (c->container().empty()) continue;
        if (auto* parent = form.findKey(c->container()); parent && s.widgets.count(parent))
            cw->setParent(s.widgets[parent]);
    }
    for (auto& c : form.controls())
        if (auto it = s.widgets.find(c.get()); it != s.widgets.end()) applyAll(s, *c, it->second);
    stack(s);

    applyWindow(s, Prop::Caption);
    applyWindow(s, Prop::Icon);
    applyWindowGeometry(s);
    s.subscription =
        form.subscribe([this, st = &s](Form&, Control* c, Prop p) { apply(*st, c, p); });
    if (form.visible()) showWindow(s);
    return w;
}

QWidget* RenderHost::show(Form& form) {
    render(form);
    form.setVisible(true);
    // The model may have said visible all along while the window was down (a modal re-show).
    FormState* s = find(form);
    if (!s) return nullptr;
    showWindow(*s);
    return s->window;
}

void RenderHost::destroy(Form& form) {
    auto it = std::find_if(forms_.begin(), forms_.end(), [&](auto& s) { return s->form == &form; });
    if (it == forms_.end()) return;
    FormState& s = **it;
    if (active_ == &form) active_ = nullptr;
    std::erase(own_, &form);
    form.unsubscribe(s.subscription);
    if (Window* w = s.window) {
        w->state = nullptr;
        s.events->state = nullptr;
        w->hide();
        // It may be the window whose event handler is running right now.
        w->deleteLater();
    }
    forms_.erase(it);
}

void RenderHost::applyAll(FormState& s, Control& c, QWidget* w) {
    for (Prop p : {Prop::Font, Prop::Colors, Prop::Caption, Prop::Items, Prop::ListIndex,
                   Prop::Text, Prop::ToolTip, Prop::Value, Prop::Locked, Prop::Picture,
                   Prop::TabCaptions, Prop::Geometry, Prop::Enabled, Prop::Visible})
        applyControl(s, c, w, p);
}

void RenderHost::apply(FormState& s, Control* c, Prop p) {
    if (!c) {
        applyWindow(s, p);
        return;
    }
    auto it = s.widgets.find(c);
    if (it != s.widgets.end()) applyControl(s, *c, it->second, p);
}

void RenderHost::applyControl(FormState& s, Control& c, QWidget* w, Prop p) {
    bindingFor(c.kind())->apply(c, w, p);
    if (p == Prop::Geometry || p == Prop::Visible || p == Prop::Picture) updateShape(s);
}

// Windowless controls (labels, pictures) lie under the others, as they did on the original
// desktop; of two windowless ones the larger lies under the smaller, which is what a label
// used as a background strip means.
void RenderHost::stack(FormState& s) {
    std::vector<Control*> windowless, windowed;
    for (auto& c : s.form->controls()) {
        if (!s.widgets.count(c.get())) continue;
        (isWindowless(c->kind()) ? windowless : windowed).push_back(c.get());
    }
    auto area = [](const Control* c) {
        return static_cast<long long>(c->rect().width) * c->rect().height;
    };
    std::stable_sort(windowless.begin(), windowless.end(),
                     [&](Control* a, Control* b) { return area(a) > area(b); });
    for (Control* c : windowless) s.widgets[c]->raise();
    for (Control* c : windowed) s.widgets[c]->raise();
}

void RenderHost::windowActivated(FormState& s) {
    // Only a move from another of the program's windows activates the form: coming back from
    // another program, a message box or a menu does not.
    Form* form = s.form;
    const bool own = std::erase(own_, form) > 0;
    if (active_ == form || own) {
        active_ = form;
        return;
    }
    active_ = form;
    if (!form->loaded()) return;
    runHandler([form] { form->activate(); });
}

}  // namespace vt::qt
