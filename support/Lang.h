// Message texts by key from the current language file, and the list of languages.
#pragma once

#include <string>

#include "support/Core.h"

namespace vt::support {

inline constexpr const char* kLangSettingFile = "LangSetting.ini";

std::string langFilePath(const Core& core);
// The text of a four-digit key, or "" when the language, its file or the key is missing.
std::string GetLangString(Core& core, const std::string& key);
void ListLanguages(Core& core);
// 1 when written; a failed save is told as WriteINI tells it.
int WriteLangSetting(Core& core, const std::string& filePath, const std::string& section,
                     const std::string& key, const std::string& value);

}  // namespace vt::support
