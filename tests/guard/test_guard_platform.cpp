// The guard on the real kernel: helper processes it ends, programs it starts as the desktop
// user, documents handed to the opener, and notification-area items on a private bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "guard/DelIconSystray.h"
#include "guard/GuardTiming.h"
#include "guard/KillProcess.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/SniTrayIcons.h"
#include "tests/flow/SimWorld.h"

extern char** environ;

using namespace vt;
using testkit::SimWorld;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

std::string uniqueName(const std::string& stem) {
    std::random_device rd;
    return stem + std::to_string(rd() % 100000);
}

// Sets or unsets environment variables for one test and puts the old values back.
class Env {
  public:
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Env() {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

pid_t spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status of an own child, or nothing when it is still running after the wait.
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit = kPatience) {
    auto end = Clock::now() + limit;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < end);
    return std::nullopt;
}

std::vector<std::uint32_t> pidsNamed(const std::string& name) {
    std::vector<std::uint32_t> out;
    for (auto& e : linuxp::LinuxProcesses().snapshot())
        if (e.exeName == name) out.push_back(e.pid);
    return out;
}

template <class Pred>
bool eventually(Pred pred) {
    auto end = Clock::now() + kPatience;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string statusField(std::uint32_t pid, const std::string& field) {
    std::istringstream in(readAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 2);
    return "";
}

std::vector<std::string> environOf(std::uint32_t pid) {
    std::string all = readAll("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::string> out;
    std::istringstream in(all);
    for (std::string v; std::getline(in, v, '\0');) out.push_back(v);
    return out;
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// A program folder with the helper under names of its own, on the real process service.
struct LinuxWorld : SimWorld {
    linuxp::LinuxProcesses processes;

    LinuxWorld() {
        platform->processes = &processes;
        fs::permissions(folder.path(), fs::perms(0755));
    }
    std::string helper(const std::string& name) {
        std::string path = folder.file(name);
        fs::copy_file(VT_GUARD_SLEEPER, path);
        fs::permissions(path, fs::perms(0755));
        return path;
    }
    void settings(const std::vector<std::pair<std::string, bool>>& apps) {
        std::string ini = "[Paramètres des applications]\r\nNombre d'applications=" +
                          std::to_string(apps.size()) + "\r\n";
        for (std::size_t i = 0; i < apps.size(); ++i)
            ini += "Application" + std::to_string(i + 1) + "=" + apps[i].first + "\r\nCheckbox" +
                   std::to_string(i) + "=" + (apps[i].second ? "1" : "0") + "\r\n";
        writeSettings(ini);
        EXPECT_FALSE(start().has_value());
    }
    // The user a started program must run as; nothing when this run cannot show it.
    std::optional<uid_t> desktopUser(Env& env) {
        env.set("PKEXEC_UID", nullptr);
        if (geteuid() != 0) {
            env.set("SUDO_UID", nullptr);
            return geteuid();
        }
        env.set("SUDO_UID", "65534");
        env.set("SUDO_GID", "65534");
        return 65534;
    }
};

struct Killer {
    std::vector<std::uint32_t> pids;
    ~Killer() {
        for (auto p : pids) kill(static_cast<pid_t>(p), SIGKILL);
    }
};

}  // namespace

TEST(LinuxGuard, FermerAppliEndsBothInstancesOfATickedProgramAndSparesTheOthers) {
    LinuxWorld w;
    const std::string ticked = uniqueName("vt-sleep-"), unticked = uniqueName("vt-keep-");
    std::string tickedPath = w.helper(ticked), untickedPath = w.helper(unticked);
    w.settings({{tickedPath, true}, {untickedPath, false}});
    pid_t a = spawn({tickedPath}), b = spawn({tickedPath}), kept = spawn({untickedPath});
    ASSERT_TRUE(a > 0 && b > 0 && kept > 0);
    Killer cleanup{{static_cast<std::uint32_t>(kept)}};
    ASSERT_TRUE(eventually([&] { return pidsNamed(ticked).size() == 2; }));

    guard::FermerAppli(w.prog().core);

    for (pid_t p : {a, b}) {
        auto status = waitExit(p);
        ASSERT_TRUE(status.has_value()) << "still running: " << p;
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    }
    EXPECT_FALSE(waitExit(kept, std::chrono::milliseconds(50)).has_value());
    EXPECT_EQ(w.main()("lblOperationEnCours").caption(), "Fermeture de " + ticked);
    EXPECT_TRUE(w.prog().state.bApplisFermees);
}

namespace {
// Relaunches the one ticked helper and returns the process it became (0 when there is not
// exactly one).
std::uint32_t relaunchOne(LinuxWorld& w, const std::string& name) {
    w.settings({{w.helper(name), true}});
    w.prog().state.bVpnConnecte = true;
    int inherited = open("/dev/null", O_RDONLY);  // a descriptor without close-on-exec
    EXPECT_GE(inherited, 3);
    guard::RelancerAppli(w.prog().core);
    close(inherited);
    auto pids = pidsNamed(name);
    EXPECT_EQ(pids.size(), 1u) << "started once, and exec'd before the start returned";
    return pids.size() == 1 ? pids[0] : 0;
}
}  // namespace

TEST(LinuxGuard, RelancerAppliStartsTheProgramOnItsOwnInTheProgramFolder) {
    LinuxWorld w;
    Env env;
    auto user = w.desktopUser(env);
    const std::uint32_t pid = relaunchOne(w, uniqueName("vt-start-"));
    ASSERT_NE(pid, 0u);
    Killer cleanup{{pid}};
    const std::string id = std::to_string(*user), proc = "/proc/" + std::to_string(pid);
    EXPECT_EQ(statusField(pid, "Uid"), id + "\t" + id + "\t" + id + "\t" + id);
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), w.folder.path());
    EXPECT_EQ(statusField(pid, "PPid"), std::to_string(getpid()));
    EXPECT_EQ(statusField(pid, "NSsid"), std::to_string(pid)) << "a session of its own";
    std::vector<std::string> fds;
    for (auto& e : fs::directory_iterator(proc + "/fd")) fds.push_back(e.path().filename());
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << "none of the program's own";
    EXPECT_EQ(fs::read_symlink(proc + "/fd/0"), "/dev/null");
    // Ended from outside, the child is reaped by the program and does not linger as a zombie.
    kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(eventually([&] { return !fs::exists(proc); }));
}

TEST(LinuxGuard, UnderSudoTheStartedProgramIsTheInvokingUserWithNoneOfRootsRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the drop to the sudo user starts from root";
    LinuxWorld w;
    Env env;
    w.desktopUser(env);  // SUDO_UID and SUDO_GID of nobody
    const std::uint32_t pid = relaunchOne(w, uniqueName("vt-sudo-"));
    ASSERT_NE(pid, 0u);
    Killer cleanup{{pid}};
    EXPECT_EQ(statusField(pid, "Uid"), "65534\t65534\t65534\t65534");
    EXPECT_EQ(statusField(pid, "Gid"), "65534\t65534\t65534\t65534");
    EXPECT_EQ(statusField(pid, "Groups"), "65534 ");
    EXPECT_EQ(statusField(pid, "CapEff"), "0000000000000000");
    EXPECT_EQ(statusField(pid, "CapPrm"), "0000000000000000");
    auto environment = environOf(pid);
    EXPECT_TRUE(contains(environment, "HOME=/nonexistent"));
    EXPECT_TRUE(contains(environment, "USER=nobody"));
    EXPECT_TRUE(contains(environment, "LOGNAME=nobody"));
}

TEST(LinuxGuard, RootWithoutADesktopUserStartsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: only root can fail to tell the desktop user";
    LinuxWorld w;
    Env env;
    env.set("SUDO_UID", nullptr);
    env.set("PKEXEC_UID", nullptr);
    const std::string name = uniqueName("vt-root-");
    const std::string path = w.helper(name);
    EXPECT_FALSE(w.processes.startProgram(path, w.folder.str()));
    EXPECT_FALSE(w.processes.openDocument("https://tessavon.example.org"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(pidsNamed(name).empty());
}

TEST(LinuxGuard, APathThatIsNotAProgramGoesToTheOpenerAsTheDesktopUser) {
    LinuxWorld w;
    Env env;
    auto user = w.desktopUser(env);
    testkit::TempFolder openerDir;
    fs::permissions(openerDir.path(), fs::perms(0777));
    const std::string out = openerDir.file("opened");
    openerDir.write("xdg-open",
                    "#!/bin/sh\n{ id -u; pwd; for a in \"$@\"; do echo \"$a\"; done; } > "
                    "'" +
                        out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
    fs::permissions(openerDir.file("xdg-open"), fs::perms(0755));
    env.set("PATH", (openerDir.str() + ":" + std::getenv("PATH")).c_str());
    w.folder.write("notes.txt", "not a program\n");
    fs::permissions(w.folder.file("notes.txt"), fs::perms(0644));
    w.settings({{w.folder.file("notes.txt"), true}});
    w.prog().state.bVpnConnecte = true;

    guard::RelancerAppli(w.prog().core);

    ASSERT_TRUE(eventually([&] { return fs::exists(out); })) << "the opener did not run";
    EXPECT_EQ(readAll(out), std::to_string(*user) + "\n" + w.folder.str() + "\n" +
                                w.folder.file("notes.txt") + "\n");
}

// ---- notification-area items on a private session bus ----------------------------------------

namespace {

QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "guard_platform";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// A child that reports on stdout; the test waits for its first line.
struct Reporter {
    pid_t pid = -1;
    std::string firstLine;
    explicit Reporter(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = spawn(args, fds[1]);
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') firstLine += c;
        close(fds[0]);
    }
    ~Reporter() { end(); }
    void end() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitExit(pid);
        pid = -1;
    }
};

struct PrivateBus {
    testkit::TempFolder dir;
    std::unique_ptr<Reporter> daemon;
    std::string address;
    PrivateBus() {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
        daemon = std::make_unique<Reporter>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
            "--address=unix:path=" + dir.file("bus"), "--print-address=1"});
        address = daemon->firstLine;
    }
    std::unique_ptr<Reporter> fixture(const std::vector<std::string>& args) {
        std::vector<std::string> all{VT_GUARD_SNI_FIXTURE, address};
        all.insert(all.end(), args.begin(), args.end());
        auto r = std::make_unique<Reporter>(all);
        EXPECT_EQ(r->firstLine, "ready") << args[0];
        return r;
    }
};

constexpr int kTestTimeoutMs = 200;

// Lets the answers of the bus arrive until pred holds.
template <class Pred>
bool eventuallyWithEvents(Pred pred) {
    return eventually([&] {
        QCoreApplication::processEvents();
        return pred();
    });
}

}  // namespace

TEST(SniTrayIcons, ListsTheWatchersItemsWithTheProcessThatOwnsThem) {
    qtApp();
    PrivateBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "needs /usr/bin/dbus-daemon for a private bus";
    auto watcher = bus.fixture({"watcher"});
    linuxp::SniTrayIcons icons(kTestTimeoutMs, bus.address);
    ASSERT_TRUE(eventuallyWithEvents([&] { return !icons.reading(); }));
    EXPECT_TRUE(icons.list().empty());
    ASSERT_TRUE(eventuallyWithEvents([&] { return !icons.reading(); }));

    // Registered after the first reading: the watcher's announcement brings them in, without
    // anyone asking for the list.
    const int before = icons.readings();
    auto items = bus.fixture({"items", "2"});
    ASSERT_TRUE(
        eventuallyWithEvents([&] { return icons.readings() > before && !icons.reading(); }));
    const auto t0 = Clock::now();
    auto listed = icons.list();
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    std::cout << "[ figure ] list() with two items on the bus: " << us << " us\n";
    ASSERT_EQ(listed.size(), 2u);
    const std::string stem = "org.kde.StatusNotifierItem-" + std::to_string(items->pid) + "-";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(listed[i].owner, stem + std::to_string(i + 1));
        EXPECT_EQ(listed[i].id, "/StatusNotifierItem");
        EXPECT_EQ(listed[i].pid, static_cast<std::uint32_t>(items->pid));
    }
    EXPECT_TRUE(icons.remove(listed[0]));

    // The kill is what takes the items away: the watcher drops them with their owner's names.
    items->end();
    EXPECT_TRUE(eventuallyWithEvents([&] { return icons.list().empty(); }));
}

TEST(SniTrayIcons, NoBusNoWatcherOrAWatcherThatNeverAnswersGiveNothingWithinTheTimeOut) {
    qtApp();
    PrivateBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "needs /usr/bin/dbus-daemon for a private bus";
    testkit::TempFolder nowhere;
    struct Case {
        const char* what;
        std::string address;
        const char* watcherMode;
    } cases[] = {{"no bus", "unix:path=" + nowhere.file("none"), nullptr},
                 {"no watcher", bus.address, nullptr},
                 {"a watcher that never answers", bus.address, "mute"}};
    for (auto& c : cases) {
        std::unique_ptr<Reporter> watcher;
        if (c.watcherMode) watcher = bus.fixture({c.watcherMode});
        auto t0 = Clock::now();
        linuxp::SniTrayIcons icons(kTestTimeoutMs, c.address);
        EXPECT_TRUE(icons.list().empty()) << c.what;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        EXPECT_LT(us, 50000) << c.what << ": the list never waits for the bus";
        EXPECT_TRUE(eventuallyWithEvents([&] { return !icons.reading(); })) << c.what;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        std::cout << "[ figure ] " << c.what << ": reading given up after " << ms << " ms\n";
        EXPECT_LT(ms, 20 * kTestTimeoutMs) << c.what << ": no hang";
        EXPECT_TRUE(icons.list().empty()) << c.what;
    }
}

TEST(LinuxGuard, TimeOfFermerAppliForSixSlotsWithTwoProcessesEach) {
    qtApp();
    PrivateBus bus;
    std::unique_ptr<Reporter> watcher, items;
    if (!bus.address.empty()) {
        watcher = bus.fixture({"watcher"});
        items = bus.fixture({"items", "6"});  // another program's icons, asked about every time
    }
    for (bool withIcons : {false, true}) {
        if (withIcons && bus.address.empty()) {
            std::cout
                << "[ figure ] no dbus-daemon: the run with notification-area items is left out\n";
            continue;
        }
        LinuxWorld w;
        linuxp::SniTrayIcons icons(guard::kTrayIconsCallTimeoutMs, bus.address);
        if (withIcons) w.platform->trayIcons = &icons;
        ASSERT_TRUE(eventuallyWithEvents([&] { return !icons.reading(); }));
        std::vector<std::pair<std::string, bool>> apps;
        std::vector<pid_t> children;
        for (int slot = 0; slot < 6; ++slot) {
            std::string path = w.helper(uniqueName("vt-six" + std::to_string(slot) + "-"));
            apps.push_back({path, true});
            children.push_back(spawn({path}));
            children.push_back(spawn({path}));
        }
        w.settings(apps);
        for (auto& [path, ticked] : apps)
            ASSERT_TRUE(
                eventually([&] { return pidsNamed(fs::path(path).filename()).size() == 2; }));

        auto t0 = Clock::now();
        guard::FermerAppli(w.prog().core);
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        std::cout << "[ figure ] FermerAppli, 6 slots x 2 processes"
                  << (withIcons ? ", 6 notification-area items on the bus"
                                : ", no notification area")
                  << ": " << us / 1000.0 << " ms\n";
        for (pid_t p : children) EXPECT_TRUE(waitExit(p).has_value()) << p;
    }
}
