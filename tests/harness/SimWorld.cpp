/*
 * Builds a whole program over simulated services, with its files in a temporary folder that goes
 * away with the world. The constructor works from the bottom up: folders and files on disk, then
 * the simulated system and instance lock, then the platform that gathers the services, and last
 * the program that refers to that platform. Tests then call start to run the entry point, and may
 * swap single services through rebuild before or after it.
 */
#include "tests/harness/SimWorld.h"

#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "support/Cp1252.h"
#include "ui/WireWindows.h"

namespace vt::testkit {

namespace fs = std::filesystem;

std::string sourceLangDir() {
    return std::string(VT_SOURCE_DIR) + "/lang";
}

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("vt-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Removing entries needs write permission on the folder, which a test may have taken away.
    // Errors land in ec, so the destructor does not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
    std::ofstream(fs::u8path(file(name)), std::ios::binary) << bytes;
}

std::string TempFolder::read(const std::string& name) const {
    std::ifstream in(fs::u8path(file(name)), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

SimWorld::SimWorld(SimWorldOptions options)
    : session(options.session ? options.session : std::make_shared<sim::SimSession>()) {
    const fs::path langFolder = folder.path() / options.langFolder;
    const fs::path exeFolder = folder.path() / options.exeFolder;
    fs::create_directories(langFolder);
    fs::create_directories(exeFolder);
    if (options.withLanguages) {
        for (auto& e : fs::directory_iterator(sourceLangDir()))
            if (e.path().extension() == ".lng")
                fs::copy_file(e.path(), langFolder / e.path().filename());
        // The literal is split after \xE7 because a hex escape takes every hex digit that follows,
        // and the "a" of "ais" is one.
        std::ofstream(langFolder / "LangSetting.ini", std::ios::binary)
            << "[Language]\r\nCurrentLanguage=Fran\xE7"
               "ais\r\n";
    }
    const std::string exe = (exeFolder / options.exeName).lexically_normal().string();
    std::ofstream(exe, std::ios::binary) << "#!/bin/sh\n";
    if (options.portable) std::ofstream(exeFolder / support::kPortableMarker);
    system = std::make_unique<sim::SimSystem>(loop, exe);
    system->configFolder = folder.file("home/.config");
    // The key comes from the normalised executable path: with an empty option exeFolder itself
    // ends in a slash, and the parent path does not.
    if (!options.exeFolderWritable)
        system->readOnlyFolders.insert(fs::path(exe).parent_path().string());
    if (options.exeFolderOwner != platform::Owner::User)
        system->owners[fs::path(exe).parent_path().string()] = options.exeFolderOwner;
    instance = std::make_unique<sim::SimInstanceLock>(session);
    platform = std::make_unique<platform::Platform>(
        sim::simPlatform(loop, desktop, tray, *system, *instance, services, vpn));
    // Mirrors the services passed to simPlatform above, so a later rebuild changes one entry and
    // keeps the others, earlier swaps included.
    wiring_ = {&vpn,
               &services.icmp,
               &services.tables,
               &services.routes,
               &services.processes,
               &services.trayIcons,
               &services.http,
               &services.desktopUser};
    program = std::make_unique<supervisor::Program>(*platform);
    ui::wireWindows(*program);
}

// Members go in reverse order of declaration: the program before the platform and services it
// uses, the folder last.
SimWorld::~SimWorld() = default;

void SimWorld::rebuild(const std::function<void(Wiring&)>& change) {
    change(wiring_);
    // The program keeps a reference to this platform: the new one takes the old one's place, so
    // every reference to it reaches the new wiring.
    platform::Platform* p = platform.get();
    std::destroy_at(p);
    std::construct_at(
        p, platform::Platform{loop, desktop, tray, *system, *instance, *wiring_.ras, *wiring_.icmp,
                              *wiring_.tables, *wiring_.routes, *wiring_.processes,
                              *wiring_.trayIcons, *wiring_.http, *wiring_.desktopUser});
}

// The simulated process exit arrives as an exception; an empty result means Main returned
// normally.
std::optional<int> SimWorld::start() {
    try {
        program->Main();
    } catch (const sim::ProcessExit& e) {
        return e.code;
    }
    return std::nullopt;
}

void SimWorld::writeSettings(const std::string& text) const {
    std::ofstream(fs::u8path(program->core.file("VPN Tessavon.ini")), std::ios::binary)
        << support::utf8ToCp1252(text);
}

}  // namespace vt::testkit
