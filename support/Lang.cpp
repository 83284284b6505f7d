#include "support/Lang.h"

#include <algorithm>

#include "support/IniFiles.h"
#include "support/LangKey.h"
#include "support/Paths.h"
#include "support/ProfileFile.h"

namespace vt::support {

namespace {
std::string readCurrentLanguage(const Core& core) {
    try {
        // The user's own choice, else the one the package ships.
        return ReadLangKey(core.platform.system, core.readableFile(kLangSettingFile), "Language",
                           "CurrentLanguage");
    } catch (const std::exception&) {
        return {};
    }
}
}  // namespace

std::string langFilePath(const Core& core) {
    return core.readableFile(core.lang.sCurrentLanguage + ".lng");
}

std::string GetLangString(Core& core, const std::string& key) {
    if (core.lang.sCurrentLanguage.empty()) core.lang.sCurrentLanguage = readCurrentLanguage(core);
    const std::string path = langFilePath(core);
    // A language file edited while the program runs takes effect at once: a text read before is
    // taken again only while the file is still the version it was read from. Asked for before
    // the read, so that a change during the read shows as another version next time.
    auto& lus = core.lang.lus;
    const auto version = core.platform.system.settledVersion(path);
    if (!version || lus.path != path || lus.version != *version) {
        lus.texts.clear();
        lus.path = version ? path : "";
        lus.version = version.value_or(platform::FileVersion{});
    } else if (auto it = lus.texts.find(key); it != lus.texts.end()) {
        return it->second;
    }
    try {
        std::string text = ReadLangKey(core.platform.system, path, "Strings", key);
        if (version) lus.texts[key] = text;
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

void ListLanguages(Core& core) {
    std::vector<std::string> found;
    // A language the user keeps a file of hides the package's file of the same name.
    for (const auto& folder : core.readFolders) {
        for (std::string n : core.platform.system.fileNames(folder)) {
            if (n.size() <= 4 || n.compare(n.size() - 4, 4, ".lng") != 0) continue;
            n.resize(n.size() - 4);
            if (std::find(found.begin(), found.end(), n) == found.end()) found.push_back(n);
        }
    }
    if (found.empty()) {
        core.platform.desktop.messageBox("No language file exist", platform::kExclamation,
                                         kAppTitle);
        return;
    }
    for (auto& n : found) core.lang.colLangues.push_back(n);
    core.lang.sCurrentLanguage = readCurrentLanguage(core);
    core.lang.bLanguesListees = true;
}

int WriteLangSetting(Core& core, const std::string& filePath, const std::string& section,
                     const std::string& key, const std::string& value) {
    return savedOrTold(core, profileWrite(core.platform.system, filePath, section, key, value),
                       filePath)
               ? 1
               : 0;
}

}  // namespace vt::support
