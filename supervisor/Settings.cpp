/*
 * Links each key of the settings file to its field in Settings through one table, and reads the
 * file into the settings and the program slots. FichierINI clears the slots, fills them from the
 * list of programs, then walks the table with loadSetting. A setting added as a row of the table
 * is loaded without further code here.
 */
#include "supervisor/Settings.h"

#include "support/ErrorReport.h"
#include "support/IniFiles.h"
#include "support/Paths.h"

#include <string_view>

namespace vt::supervisor {

using support::Settings;

namespace {

constexpr Setting text(SettingKey k, std::string Settings::*field, Shown shown = Shown::None,
                       const char* control = nullptr) {
    // A row has either a text field or a flag, the other pointer being null; loadSetting relies on
    // this to choose how to read it.
    return {k, field, nullptr, true, shown, control, -1};
}

// An index of -1 stands for a control that is not part of an array; CheckAutoWin is one, with its
// elements 0 and 1 tied to two different settings.
constexpr Setting box(SettingKey k, bool Settings::*field, const char* control, int index = -1,
                      bool dialogLoads = true) {
    return {k, nullptr, field, dialogLoads, Shown::Box, control, index};
}

constexpr Setting kTable[] = {
    text(kKeyApplicationCount, &Settings::sNombreApplications, Shown::Count, "ListAppli"),
    text(kKeyVpnAddress, &Settings::sVpnIP, Shown::Address, "ComboVpnIP"),
    box(kKeyAddressProblem, &Settings::bAdressIPproblem, "CheckAdressIPproblem"),
    text(kKeyTestAddress, &Settings::sTestIP, Shown::TestAddress, "TextTestIP"),
    text(kKeyGateway, &Settings::sPasserelleIP, Shown::Address, "ComboPasserelleIP"),
    text(kKeyDefaultAddress, &Settings::sDefautIP),
    box(kKeyExclusive, &Settings::bSecuTunnel, "CheckSecuTunnel"),
    box(kKeyBlockReconnection, &Settings::bBloquerReconnexion, "CheckBloquerReconnexion"),
    box(kKeyAlwaysBlock, &Settings::bToujoursBloquer, "CheckToujoursBloquer"),
    box(kKeyAutoWindows, &Settings::bAutoWin, "CheckAutoWin", 0),
    box(kKeyAutoStart, &Settings::bAutoDemarrer, "CheckAutoWin", 1),
    box(kKeyAutoApplications, &Settings::bAutoAppli, "CheckAutoAppli", -1, false),
    box(kKeyAutoMinimise, &Settings::bAutoReduire, "CheckAutoReduire", -1, false),
    box(kKeyCrossMinimises, &Settings::bIconQuit, "CheckIconQuit"),
    box(kKeyCloseApplicationsOnQuit, &Settings::bCloseAppliOnQuit, "CheckCloseAppliOnQuit"),
    box(kKeyWidgetAtStart, &Settings::bWidget, "CheckWidget"),
    box(kKeyLog, &Settings::bLog, "CheckLog"),
};

}  // namespace

// Programs are numbered from 1 but their checkboxes from 0: the second program is read with
// applicationKey(2) and checkboxKey(1), and fills slot 1.
std::string applicationKey(long number) {
    return kKeyApplicationPrefix + std::to_string(number);
}

std::string checkboxKey(long slot) {
    return kKeyCheckboxPrefix + std::to_string(slot);
}

std::span<const Setting> settingsTable() {
    return kTable;
}

// Both names must match exactly, and null comes back when no row does, so the caller has to test
// the result.
const Setting* findSetting(const std::string& section, const std::string& key) {
    for (const auto& row : kTable)
        if (section == row.where.section && key == row.where.key) return &row;
    return nullptr;
}

std::string readSetting(const support::Core& core, SettingKey k) {
    return support::ReadINI(core, k.section, k.key);
}

std::string writeSetting(support::Core& core, SettingKey k, const std::string& value) {
    return support::WriteINI(core, k.section, k.key, value);
}

// A text field takes whatever was read, even an empty value, while a flag is passed by reference
// and keeps its value when the text does not read.
void loadSetting(const support::Core& core, Settings& s, const Setting& row) {
    if (row.text)
        s.*row.text = readSetting(core, row.where);
    else
        support::readFlag(readSetting(core, row.where), s.*row.flag);
}

bool FichierINI(Program& prog, int mode) {
    auto& s = prog.settings;
    auto& core = prog.core;
    // Refreshed whatever the mode is; a mode other than kLecture does nothing more and returns
    // false, as does a missing file.
    s.bIniExists = core.platform.system.fileExists(support::settingsPath(core));
    if (mode != kLecture || !s.bIniExists) return false;

    bool loaded = guardedMain(prog, "FichierINI", [&](support::Step& step) {
        step(10);
        // All slots are emptied first, so that a shorter list leaves nothing of the old one: going
        // from four programs to two, slots 2 and 3 end up hidden as "Libre2" and "Libre3".
        for (int i = 0; i < kApplicationSlots; ++i)
            prog.ui()
                .applicationSlot(i)
                .setCaption("Libre" + std::to_string(i))
                .setTag("")
                .setToolTip("")
                .setVisible(false)
                .setValue(1);
        step(20);
        s.sNombreApplications = readSetting(core, kKeyApplicationCount);
        double n = support::leadingNumber(s.sNombreApplications);
        if (n > 0) {
            step(30);
            // Rounded half to even, so 2.5 gives two programs and 3.5 gives four. An empty or zero
            // count skips the whole block and leaves every slot hidden.
            const long count = support::roundHalfEven(n);
            for (long i = 1; i <= count; ++i) {
                // A count past the six slots has no slot to fill: that is the failure to report.
                auto& slot = prog.ui().applicationSlot(i - 1);
                std::string path = support::ReadINI(core, kSectionApplications, applicationKey(i));
                slot.setCaption(support::NomSansExtension(path))
                    .setTag(support::NomDeFichier(path))
                    .setToolTip(path)
                    .setVisible(true);
                std::string state =
                    support::ReadINI(core, kSectionApplications, checkboxKey(i - 1));
                // Replaces the 1 given when the slot was cleared with the state stored for this
                // program.
                slot.setValue(
                    static_cast<int>(support::roundHalfEven(support::leadingNumber(state))));
            }
        }
    });
    // When the slots fail, the table is not read at all: the other settings keep their earlier
    // values, and slots filled before the failure stay filled.
    if (!loaded) return false;

    // Each of these stands alone; a value that does not read keeps what the field held. The
    // count was read with the slots.
    for (const auto& row : kTable)
        if (row.text != &Settings::sNombreApplications) loadSetting(core, s, row);
    return true;
}

}  // namespace vt::supervisor
