#pragma once

#include "forms/Form.h"
#include "support/Core.h"

namespace vt::support {

// Puts a window's captions, tooltips and tags into the current language.
void TranslateForm(Core& core, forms::Form& form);
// The user picked another language: every loaded window follows, except the captions the
// program writes while a window runs.
void SwitchLanguage(Core& core, const std::string& language);

}  // namespace vt::support
