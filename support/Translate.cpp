/*
 * Puts the texts of a form and its controls into the current language, looking each one up in the
 * language file under keys built from the form's and controls' names. Loading a form and switching
 * language share one routine, which differs between them only in whether captions marked as
 * written at run time are replaced. Pending events run after each control, so the set of loaded
 * forms can change midway.
 */
#include "support/Translate.h"

#include <algorithm>

#include "support/Lang.h"
#include "support/LangKey.h"

namespace vt::support {

using forms::Kind;

namespace {
bool hasCaption(Kind k) {
    return k == Kind::Label || k == Kind::Button || k == Kind::CheckBox || k == Kind::Frame ||
           k == Kind::Menu || k == Kind::MenuItem;
}
bool hasToolTip(Kind k) {
    return k != Kind::Timer && k != Kind::Menu && k != Kind::MenuItem;
}
}  // namespace

namespace {

void translate(Core& core, forms::Form& form, bool atLoad) {
    if (!core.lang.bLanguesListees) ListLanguages(core);
    if (core.lang.sCurrentLanguage.empty()) return;
    const std::string path = langFilePath(core);
    const std::string& w = form.name();
    // Each lookup stands alone: a missing file or key skips just that one text.
    auto read = [&](const std::string& key, std::string& out) {
        try {
            out = ReadLangKey(core.platform.system, path, w, key);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    std::string v;
    // A form without a caption stays without one; unlike a control's caption, an empty translation
    // is accepted here.
    if (!form.caption().empty() && read(w + ".Caption", v)) form.setCaption(v);
    if (read(w + ".Tag", v)) form.setTag(v);
    for (std::size_t i = 0; i < form.controls().size(); ++i) {
        forms::Control& c = *form.controls()[i];
        const std::string base = c.key();  // "name" or "name(i)"
        // With atLoad false, a caption flagged runTimeCaption is kept, while its tooltip and tag
        // are still translated.
        if (hasCaption(c.kind()) && (atLoad || !c.runTimeCaption) && read(base + ".Caption", v) &&
            !v.empty())
            c.setCaption(v);
        if (hasToolTip(c.kind()) && read(base + ".ToolTipText", v) && !v.empty()) c.setToolTip(v);
        if (read(base + ".Tag", v) && !v.empty()) c.setTag(v);
        // Tab keys use name() rather than key(), so the first tab is read as "name.TabCaption(0)",
        // without a control index.
        for (std::size_t t = 0; t < c.tabCaptions().size(); ++t)
            if (read(c.name() + ".TabCaption(" + std::to_string(t) + ")", v))
                c.setTabCaption(static_cast<int>(t), v);
        core.platform.loop.processEvents();
    }
}

}  // namespace

void TranslateForm(Core& core, forms::Form& form) {
    translate(core, form, true);
}

void SwitchLanguage(Core& core, const std::string& language) {
    core.lang.sCurrentLanguage = language;
    auto windows = core.loadedForms;  // a translation lets events run, which may close one
    for (auto* f : windows)
        if (std::find(core.loadedForms.begin(), core.loadedForms.end(), f) !=
            core.loadedForms.end())
            translate(core, *f, false);
}

}  // namespace vt::support
