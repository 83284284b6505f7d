// The program itself: this computer's services and the Qt host, wired to the program.
#include <QApplication>
#include <QTimer>

#include <csignal>

#include "app/SessionEndSignals.h"

#include "guard/GuardTiming.h"
#include "platform/linux/LinuxServices.h"
#include "qt/FormRenderer.h"
#include "qt/QtDesktop.h"
#include "qt/QtLoop.h"
#include "qt/QtTray.h"
#include "supervisor/Program.h"
#include "ui/WireWindows.h"

namespace {

// Ends the session of the program as the desktop's logout would: the close of reason 2 saves what
// a close saves, leaves the VPN up and removes the tray icon. A dial that runs is given up for it
// and the close follows once the dial has reported; a close turned away all the same is asked
// again then.
class SessionEnd {
  public:
    explicit SessionEnd(vt::supervisor::Program& program) : program_(program) {
        retry_.setInterval(kRetryMs);
        QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] {
            if (!program_.state.bRasdialEnCours) request();
        });
    }

    void onSignal(int signal) {
        auto& m = program_.frmMain();
        if (program_.state.bFermeture) return;  // already ending
        if (!m.loaded() || !m.onCloseRequest) {
            // No window yet, nothing to save: the signal does what it would have done.
            std::signal(signal, SIG_DFL);
            std::raise(signal);
            return;
        }
        request();
    }

  private:
    static constexpr int kRetryMs = 250;

    void request() {
        auto& m = program_.frmMain();
        if (m.loaded() && m.onCloseRequest) {
            auto close = m.onCloseRequest;
            vt::qt::runHandler([&] { close(vt::forms::kCloseAppWindows); });
        }
        if (m.loaded())
            retry_.start();
        else
            retry_.stop();
    }

    vt::supervisor::Program& program_;
    QTimer retry_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program ends when its main window is unloaded, not when the last window hides.
    QApplication::setQuitOnLastWindowClosed(false);
    // Desktops match the windows to the installed desktop entry, and so to its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.tessavon.dureravoduv"));

    vt::qt::QtLoop loop;
    vt::qt::FormRenderer renderer;
    vt::linuxos::LinuxServices services(loop, vt::guard::kTrayIconsCallTimeoutMs);
    // Documents and web pages open as the desktop user, never as root under sudo.
    vt::qt::QtDesktop desktop(
        renderer, [&services](const std::string& t) { return services.processes.openDocument(t); });
    vt::qt::QtTray tray;
    vt::platform::Platform platform = services.platform(loop, desktop, tray);

    vt::supervisor::Program program(platform);
    vt::ui::wireWindows(program);
    program.frmMain().subscribe([](vt::forms::Form& f, vt::forms::Control* c, vt::forms::Prop p) {
        if (!c && p == vt::forms::Prop::Loaded && !f.loaded()) QCoreApplication::exit(0);
    });
    SessionEnd sessionEnd(program);
    vt::app::SessionEndSignals endSignals(
        [&sessionEnd](int signal) { sessionEnd.onSignal(signal); });
    program.Main();
    if (!program.running()) return 0;
    return QApplication::exec();
}
