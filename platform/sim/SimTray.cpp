#include "platform/sim/SimTray.h"

#include "forms/Form.h"

namespace vt::sim {

void SimTray::userMessage(int mouseMessage) {
    if (sent.empty() || !present) return;
    forms::Form* window = sent.back().data.hWnd;
    if (window && window->onMouseMove) window->onMouseMove({0, 0, mouseMessage, 0});
}

std::vector<platform::NotifyIconData> SimTray::balloons() const {
    std::vector<platform::NotifyIconData> out;
    for (auto& r : sent)
        if (r.message == platform::kNimModify && (r.data.uFlags & platform::kNifInfo) &&
            r.data.dwInfoFlags == 1)
            out.push_back(r.data);
    return out;
}

}  // namespace vt::sim
