#include "support/FormLifecycle.h"

#include <algorithm>

namespace vt::support {

bool isLoaded(const Core& core, const forms::Form& form) {
    return std::find(core.loadedForms.begin(), core.loadedForms.end(), &form) !=
           core.loadedForms.end();
}

void LoadForm(Core& core, forms::Form& form) {
    if (form.loaded()) return;
    form.setLoaded(true);
    core.loadedForms.push_back(&form);
    form.onCloseRequest = [&core, &form](int reason) { UnloadForm(core, form, reason); };
    core.platform.loop.bind(form);
    if (form.onInitialize) form.onInitialize();
    if (form.onLoad) form.onLoad();
}

void ShowForm(Core& core, forms::Form& form, bool modal) {
    // A failure reported during the load shows the window already; it still gets its activation.
    const bool first = !(form.loaded() && form.visible());
    LoadForm(core, form);
    if (!form.loaded()) return;  // its load closed it again
    if (modal) {
        // The activation runs inside the modal wait, once the window is up.
        if (form.onActivate)
            core.platform.loop.post([&core, &form] {
                if (isLoaded(core, form)) form.activate();
            });
        core.platform.desktop.showForm(form, true);
        return;
    }
    core.platform.desktop.showForm(form, false);
    if (first) form.activate();
}

bool UnloadForm(Core& core, forms::Form& form, int reason) {
    if (!form.loaded()) return true;
    int cancel = 0;
    if (form.onQueryUnload) form.onQueryUnload(cancel, reason);
    if (cancel) return false;
    if (form.onUnload) form.onUnload();
    std::erase(core.loadedForms, &form);
    core.platform.loop.unbind(form);
    form.setLoaded(false);
    form.setVisible(false);
    core.platform.desktop.destroyForm(form);
    return true;
}

}  // namespace vt::support
