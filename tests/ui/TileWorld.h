// A program on the simulated computer whose tile and about box the test keeps a hand on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/IniFiles.h"
#include "support/Lang.h"
#include "tests/harness/SimWorld.h"
#include "ui/FrmAbout.h"
#include "ui/FrmWidget.h"
#include "ui/FrmWidgetLayout.h"

namespace vt::testkit {

class TileWorld : public SimWorld {
  public:
    explicit TileWorld(SimWorldOptions o = {}) : SimWorld(std::move(o)) {
        widget = std::make_shared<ui::FrmWidget>(prog());
        about = std::make_shared<ui::FrmAbout>(prog());
        ui::wireWidget(prog(), widget);
        ui::wireAbout(prog(), about);
    }
    void launch() { ASSERT_FALSE(start().has_value()); }

    forms::Form& tile() { return widget->form(); }
    forms::Control& surface() { return tile()(forms::kTileSurface); }
    forms::Form& box() { return about->form(); }
    std::string L(const char* key) { return support::GetLangString(prog().core, key); }
    std::string divers(const char* key) { return support::ReadINI(prog().core, "Divers", key); }

    void press(int button) { surface().onMouseDown({button, 0, 0, 0}); }
    // A right click on the tile, the user choosing entry n of its menu (0: choosing nothing).
    void menu(int n) {
        if (n > 0) desktop.pickInNextMenu(ui::kWidgetMenu, ui::widgetMenuEntryKey(n));
        surface().onMouseUp({forms::kRightButton, 0, 0, 0});
    }
    std::vector<std::string> menuCaptions() {
        std::vector<std::string> out;
        for (int n = 1; auto* e = tile().find(ui::kWidgetMenuEntry, n); ++n)
            if (e->visible()) out.push_back(e->caption());
        return out;
    }

    std::shared_ptr<ui::FrmWidget> widget;
    std::shared_ptr<ui::FrmAbout> about;
};

}  // namespace vt::testkit
