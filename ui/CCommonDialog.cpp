#include "ui/CCommonDialog.h"

#include <algorithm>

#include "support/Cp1252.h"
#include "support/Paths.h"

namespace vt::ui {

std::vector<platform::Desktop::FileFilter> CCommonDialog::parseFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= filter.size()) {
        std::size_t bar = filter.find('|', start);
        if (bar == std::string::npos) bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    // Every bar becomes a NUL for the platform, so an empty part is the end of its list.
    std::vector<platform::Desktop::FileFilter> out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() || parts[i + 1].empty()) break;
        out.push_back({parts[i], parts[i + 1]});
    }
    return out;
}

bool CCommonDialog::ShowOpen() {
    const std::size_t buffer = std::max<std::int16_t>(MaxFileSize, kMinFileBuffer);
    auto chosen = desktop_.openFileDialog(DialogTitle, parseFilter(Filter), InitDir);
    if (!chosen || chosen->empty()) return false;
    // The path comes back through a buffer of that many characters, its end mark included; a
    // longer one fails the dialog as the buffer being too small.
    if (support::charCount(*chosen) + 1 > buffer) return false;
    FileName = *chosen;
    FileTitle = support::NomDeFichier(FileName);
    return true;
}

}  // namespace vt::ui
