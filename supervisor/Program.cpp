/*
 * Assembles one run in a fixed order: core services, main window, typed controls, then the event
 * handlers, which can thus count on everything before them.
 */
#include "supervisor/Program.h"

#include "supervisor/FrmMainHandlers.h"
#include "supervisor/Startup.h"
#include "support/ErrorReport.h"
#include "support/Paths.h"

namespace vt::supervisor {

Program::Program(platform::Platform& platform)
    : core(platform, support::folderOf(platform.system.executablePath())),
      settings(core.settings),
      state(core.state),
      frmMain_(forms::makeFrmMain()),
      ui_(*frmMain_) {
    core.settleFolders();
    core.frmMain = frmMain_.get();
    wireFrmMain(*this);
}

Program::~Program() {
    // Runs in the destructor's body, while the form still exists; the members are destroyed only
    // after it.
    if (frmMain_->loaded()) core.platform.loop.unbind(*frmMain_);
}

void Program::Main() {
    supervisor::Main(*this);
}

bool Program::running() const {
    return frmMain_->loaded();
}

bool guardedMain(Program& prog, const std::string& name,
                 const std::function<void(support::Step&)>& body) {
    return support::Guarded(prog.core, prog.frmMain(), name, {support::Variant::MainWindow, false},
                            body);
}

}  // namespace vt::supervisor
