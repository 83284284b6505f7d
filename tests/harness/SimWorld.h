// A whole program on the simulated computer, in a program folder of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "platform/sim/SimAddressTables.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimDesktopUser.h"
#include "platform/sim/SimHttp.h"
#include "platform/sim/SimIcmp.h"
#include "platform/sim/SimLoop.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimRemoteAccess.h"
#include "platform/sim/SimRouteSwitch.h"
#include "platform/sim/SimServices.h"
#include "platform/sim/SimSystem.h"
#include "platform/sim/SimTray.h"
#include "platform/sim/SimTrayIcons.h"
#include "supervisor/Program.h"
#include "tests/harness/SimVpn.h"

namespace vt::testkit {

// A fresh program folder under the system's temporary folder, removed at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

struct SimWorldOptions {
    std::string exeName = "DurEravoduv";
    bool withLanguages = true;  // the shipped language files and LangSetting.ini
    // Folders inside the test's folder ("" = the folder itself): the executable's, and the one
    // that receives the shipped language files.
    std::string exeFolder;
    std::string langFolder;
    bool exeFolderWritable = true;
    // Who may change the executable's folder: root for an installed program, anybody for a
    // shared one such as /tmp.
    platform::Owner exeFolderOwner = platform::Owner::User;
    bool portable = false;                     // the portable marker beside the executable
    std::shared_ptr<sim::SimSession> session;  // share one to run a second instance
};

class SimWorld {
  public:
    explicit SimWorld(SimWorldOptions options = {});
    ~SimWorld();

    // Runs the process entry; returns the exit code when the program ended its process.
    std::optional<int> start();
    // VPN Tessavon.ini where the program keeps it, stored as cp1252
    void writeSettings(const std::string& text) const;

    TempFolder folder;
    sim::SimLoop loop;
    sim::SimDesktop desktop{loop};
    sim::SimTray tray;
    sim::SimServices services{loop, folder.file("home")};
    sim::SimRemoteAccess& ras = services.ras;
    sim::SimIcmp& icmp = services.icmp;
    sim::SimAddressTables& tables = services.tables;
    sim::SimRouteSwitch& routes = services.routes;
    sim::SimProcesses& processes = services.processes;
    sim::SimTrayIcons& trayIcons = services.trayIcons;
    sim::SimHttp& http = services.http;
    sim::SimDesktopUser& desktopUser = services.desktopUser;
    SimVpn vpn{ras, tables, icmp};  // the program dials through this
    std::unique_ptr<sim::SimSystem> system;
    std::shared_ptr<sim::SimSession> session;
    std::unique_ptr<sim::SimInstanceLock> instance;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<supervisor::Program> program;

    // Puts another service under the program, running or not, as a host that had wired that one
    // instead: a real one of this computer, or one of platform/Absent.h.
    void rewire(platform::RemoteAccess& s) {
        rebuild([&](auto& w) { w.ras = &s; });
    }
    void rewire(platform::Icmp& s) {
        rebuild([&](auto& w) { w.icmp = &s; });
    }
    void rewire(platform::AddressTables& s) {
        rebuild([&](auto& w) { w.tables = &s; });
    }
    void rewire(platform::RouteSwitch& s) {
        rebuild([&](auto& w) { w.routes = &s; });
    }
    void rewire(platform::Processes& s) {
        rebuild([&](auto& w) { w.processes = &s; });
    }
    void rewire(platform::TrayIcons& s) {
        rebuild([&](auto& w) { w.trayIcons = &s; });
    }
    void rewire(platform::Http& s) {
        rebuild([&](auto& w) { w.http = &s; });
    }
    void rewire(platform::DesktopUser& s) {
        rebuild([&](auto& w) { w.desktopUser = &s; });
    }

    forms::Form& main() { return program->frmMain(); }
    supervisor::Program& prog() { return *program; }

  private:
    struct Wiring {
        platform::RemoteAccess* ras;
        platform::Icmp* icmp;
        platform::AddressTables* tables;
        platform::RouteSwitch* routes;
        platform::Processes* processes;
        platform::TrayIcons* trayIcons;
        platform::Http* http;
        platform::DesktopUser* desktopUser;
    };
    Wiring wiring_{};
    void rebuild(const std::function<void(Wiring&)>& change);
};

// The shipped language files, for unit tests that read them directly.
std::string sourceLangDir();

}  // namespace vt::testkit
