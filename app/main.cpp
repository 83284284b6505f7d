// The one place that wires the real platform and the Qt host to the program.
#include <QApplication>

#include "platform/linux/LinuxSystem.h"
#include "platform/linux/LocalInstanceLock.h"
#include "supervisor/Program.h"
#include "ui/FrmMainHandlers.h"
#include "ui/qt/FormRenderer.h"
#include "ui/qt/QtDesktop.h"
#include "ui/qt/QtLoop.h"
#include "ui/qt/QtTray.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program ends when its main window is unloaded, not when the last window hides.
    QApplication::setQuitOnLastWindowClosed(false);

    vt::qt::QtLoop loop;
    vt::qt::FormRenderer renderer;
    vt::qt::QtDesktop desktop(renderer);
    vt::qt::QtTray tray;
    vt::linuxp::LinuxSystem system;
    vt::linuxp::LocalInstanceLock instance;
    vt::platform::Platform platform{loop, desktop, tray, system, instance};

    vt::supervisor::Program program(platform);
    vt::ui::wireFrmMainUi(program);
    program.frmMain().subscribe([](vt::forms::Form& f, vt::forms::Control* c, vt::forms::Prop p) {
        if (!c && p == vt::forms::Prop::Loaded && !f.loaded()) QCoreApplication::exit(0);
    });
    program.Main();
    if (!program.running()) return 0;
    return QApplication::exec();
}
