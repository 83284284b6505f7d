/*
 * Hands the renderer's calls on to a RenderHost, whose entry for a rendered form links the form,
 * its window and its widgets by control. The widget and form lookups read that entry and turn a
 * missing one into nullptr.
 */
#include "qt/FormRenderer.h"

#include "qt/RenderHost.h"

namespace vt::qt {

FormRenderer::FormRenderer() : host_(std::make_unique<RenderHost>()) {}
// Defaulted here rather than in the header, since unique_ptr needs the complete RenderHost to
// delete it.
FormRenderer::~FormRenderer() = default;

QWidget* FormRenderer::render(forms::Form& form) {
    return host_->render(form);
}
QWidget* FormRenderer::show(forms::Form& form) {
    return host_->show(form);
}
void FormRenderer::destroy(forms::Form& form) {
    host_->destroy(form);
}
void FormRenderer::activatedByProgram(const forms::Form& form) {
    host_->activatedByProgram(form);
}
bool FormRenderer::isRendered(const forms::Form& form) const {
    return host_->find(form);
}

QWidget* FormRenderer::widgetFor(const forms::Form& form) const {
    auto* s = host_->find(form);
    return s ? s->window.data() : nullptr;
}

QWidget* FormRenderer::widgetFor(const forms::Form& form, const std::string& controlKey) const {
    auto* s = host_->find(form);
    auto* c = s ? form.findKey(controlKey) : nullptr;
    if (!c) return nullptr;
    auto it = s->widgets.find(c);
    return it == s->widgets.end() ? nullptr : it->second;
}

forms::Form* FormRenderer::formOf(const QWidget* window) const {
    auto* s = host_->findWindow(window);
    return s ? s->form : nullptr;
}

}  // namespace vt::qt
