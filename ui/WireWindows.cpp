/*
 * Stores a configuration-dialog hook that captures the program by reference, then wires tile and
 * about box.
 */
#include "ui/WireWindows.h"

#include "ui/FrmAbout.h"
#include "ui/FrmConfig.h"
#include "ui/FrmWidget.h"

namespace vt::ui {

void wireWindows(supervisor::Program& prog) {
    prog.showConfigModal = [&prog] { showFrmConfigModal(prog); };
    wireWidget(prog);
    wireAbout(prog);
}

}  // namespace vt::ui
