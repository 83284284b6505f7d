// The configuration dialog on the simulated computer: its networks, the phone book with one
// entry, and the dialog opened modally with the test acting as the user inside it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/SimAddressTables.h"
#include "platform/sim/SimRemoteAccess.h"
#include "platform/sim/SimRouteSwitch.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "tests/harness/SimWorld.h"
#include "ui/FrmConfig.h"

namespace vt::testkit {

struct Config : ::testing::Test {
    SimWorld w;
    sim::SimAddressTables tables;
    sim::SimRouteSwitch routes;
    sim::SimRemoteAccess ras{w.loop};
    support::Core& core = w.prog().core;
    ui::FrmConfig* dlg = nullptr;

    void SetUp() override {
        tables.addAddress("127.0.0.1", 1);
        tables.addAddress("192.168.1.10", 2);  // the computer's own network
        tables.addAddress("10.8.0.6", 20);     // the tunnel, created last
        tables.addNeighbour("192.168.1.1", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 2);
        tables.addNeighbour("192.168.1.77", {0xA4, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 2);
        ras.addEntry("Mon VPN");
        w.rewire(tables);
        w.rewire(routes);
        w.rewire(ras);
    }
    void start() {
        ASSERT_FALSE(w.start().has_value());
        w.desktop.boxes.clear();
    }
    // Settings written once the program runs, so that only the dialog acts on them.
    void settings(const std::string& text) { w.writeSettings(text); }

    // Opens the dialog modally; act runs as the user inside it, after the first activation.
    void open(std::function<void(ui::FrmConfig&, forms::Form&)> act,
              std::function<void(ui::FrmConfig&)> setup = nullptr) {
        w.desktop.whenShownModal("frmConfig", [this, act](forms::Form& f) { act(*dlg, f); });
        ui::showFrmConfigModal(w.prog(), [&](ui::FrmConfig& d) {
            dlg = &d;
            if (setup) setup(d);
        });
        dlg = nullptr;
        EXPECT_TRUE(w.desktop.abandoned.empty()) << "the test left the dialog open";
    }
    std::string ini(const std::string& section, const std::string& key) {
        return support::ReadINI(core, section, key);
    }
    std::string lang(const char* key) { return support::GetLangString(core, key); }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> out;
        for (auto& b : w.desktop.boxes) out.push_back(b.text);
        return out;
    }
    static void closeBox(forms::Form& f) { f.onCloseRequest(forms::kCloseFromControlMenu); }
    static void typeInto(forms::Control& combo, const std::string& text, int key = 13) {
        combo.setText(text);
        combo.onKeyUp(key, 0);
    }
};

}  // namespace vt::testkit
