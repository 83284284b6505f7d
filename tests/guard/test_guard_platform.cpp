// The guard on the real kernel: helper processes it ends, programs it starts as the desktop
// user, documents handed to the opener, and notification-area items on a private bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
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
#include "supervisor/FrmMainHandlers.h"
#include "tests/harness/PrivateBus.h"
#include "tests/harness/SimWorld.h"

// Exercises the guard with real processes, the real /proc and a private D-Bus. LinuxWorld joins
// the simulated program to the Linux process backend; most tests copy the sleeper under a unique
// name, run it, call FermerAppli or RelancerAppli and judge the result by exit statuses and /proc.
// Starts, deaths and bus messages are asynchronous, so conditions are polled until a deadline.
// SUDO_UID, SUDO_GID and PKEXEC_UID decide whose processes count as the user's, so tests set them
// through Env, which restores them. Tests that lack root, a bus daemon or enough processes skip
// themselves.
extern char** environ;

using namespace vt;
using testkit::SimWorld;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

// Pids are looked up by name among all the user's processes, so a fixed name would also catch
// helpers of a parallel run or leftovers of a crashed one. The random number makes a clash
// unlikely, not impossible.
std::string uniqueName(const std::string& stem) {
    std::random_device rd;
    return stem + std::to_string(rd() % 100000);
}

// Sets or unsets environment variables for one test and puts the old values back.
class Env {
  public:
    void set(const char* name, const char* value) {
        // Only the first set of a name saves the old value; saving again would record the test's
        // own value and the destructor would restore that.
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
    // An empty optional means the variable was not set and is restored with unsetenv; an empty
    // string is a value of its own.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Returns the child's pid, or -1 when it could not be started; the caller has to reap it.
// posix_spawn does not search PATH, so args must begin with a path to the program, and args must
// not be empty because argv[0] would then be null.
pid_t spawn(const std::vector<std::string>& args, int stdoutFd = -1,
            const std::string& workingFolder = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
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
        // WNOHANG returns 0 while the child runs, so the loop can watch its deadline, and the
        // do-while looks at least once even with a zero limit. The result is the raw wait status,
        // to be read with WIFEXITED or WIFSIGNALED. Success reaps the child, so a second call for
        // the same pid finds nothing.
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < end);
    return std::nullopt;
}

std::vector<std::uint32_t> pidsNamed(const std::string& name) {
    std::vector<std::uint32_t> out;
    // Uses a backend of its own, so the listing held by the test's backend is left alone. It sees
    // only the desktop user's processes, as the environment defines that user at this moment.
    for (auto& e : linuxos::LinuxProcesses().snapshot())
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
    // A line reads name, colon, tab, value, so the value starts two characters after the name: for
    // "Uid" at index 5 of "Uid:\t1000". A process that is gone gives an empty string.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 2);
    return "";
}

std::vector<std::string> environOf(std::uint32_t pid) {
    std::string all = readAll("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::string> out;
    std::istringstream in(all);
    // The kernel separates the entries with NUL bytes, and a value may itself contain a newline,
    // so lines would be the wrong unit.
    for (std::string v; std::getline(in, v, '\0');) out.push_back(v);
    return out;
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// A program folder with the helper under names of its own, on the real process service. The
// program is its own desktop user unless a test says otherwise.
struct LinuxWorld : SimWorld {
    // Tests declare their own Env after the world, so theirs is undone first and this one then
    // puts back the values from before the test.
    Env ownUser;
    linuxos::LinuxProcesses processes;

    LinuxWorld() {
        // Cleared so that a test run which was itself launched through sudo or pkexec still counts
        // its effective user as the desktop user.
        for (const char* name : {"SUDO_UID", "SUDO_GID", "PKEXEC_UID"}) ownUser.set(name, nullptr);
        rewire(processes);
        // Under root the helpers also run as uid 65534, which needs read and search rights on this
        // folder to reach them.
        fs::permissions(folder.path(), fs::perms(0755));
    }
    std::string helper(const std::string& name) {
        std::string path = folder.file(name);
        fs::copy_file(VT_GUARD_SLEEPER, path);
        fs::permissions(path, fs::perms(0755));
        return path;
    }
    // Besides writing the file this starts the program, so services other than the process backend
    // have to be wired in before the call.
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
        // Without root no other user can be taken on, so the expected user is the effective one.
        // With root the variables name uid 65534, and a started program has to end up as that
        // user.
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
    // A failed ASSERT returns from the test at once, but this destructor still runs, so the
    // helpers do not live out their 300 seconds. It sends the signal without waiting for the
    // deaths.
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
    // Both instances must be listed under the ticked name before the stop takes its own listing,
    // or it might find only one.
    ASSERT_TRUE(eventually([&] { return pidsNamed(ticked).size() == 2; }));

    guard::FermerAppli(w.prog().core, supervisor::managedApps(w.prog()));

    for (pid_t p : {a, b}) {
        auto status = waitExit(p);
        ASSERT_TRUE(status.has_value()) << "still running: " << p;
        // The signal in the status tells a forced end from the helper's normal exit.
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
    // It stays open across the start, so a plain fork and exec would hand it on and it would show
    // up in the child's /proc fd folder, where the caller looks for it.
    int inherited = open("/dev/null", O_RDONLY);  // a descriptor without close-on-exec
    EXPECT_GE(inherited, 3);
    guard::RelancerAppli(w.prog().core, supervisor::managedApps(w.prog()));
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
    // The four numbers are the real, effective, saved and filesystem uid. All must be the desktop
    // user's: a saved uid of 0 would allow a return to root.
    EXPECT_EQ(statusField(pid, "Uid"), id + "\t" + id + "\t" + id + "\t" + id);
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), w.folder.path());
    EXPECT_EQ(statusField(pid, "PPid"), std::to_string(getpid()));
    EXPECT_EQ(statusField(pid, "NSsid"), std::to_string(pid)) << "a session of its own";
    // The started program's loader opens each library it maps for a moment, so a look taken
    // while it runs can see one; a descriptor handed down from us would stay for good.
    std::vector<std::string> fds;
    auto onlyTheStandardOnes = [&] {
        fds.clear();
        for (auto& e : fs::directory_iterator(proc + "/fd")) fds.push_back(e.path().filename());
        std::sort(fds.begin(), fds.end());
        return fds == std::vector<std::string>{"0", "1", "2"};
    };
    EXPECT_TRUE(eventually(onlyTheStandardOnes))
        << "none of the program's own: " << ::testing::PrintToString(fds);
    EXPECT_EQ(fs::read_symlink(proc + "/fd/0"), "/dev/null");
    // Ended from outside, the child is reaped by the program and does not linger as a zombie.
    kill(static_cast<pid_t>(pid), SIGKILL);
    // A zombie keeps its /proc entry until its parent collects it. This test makes no waitpid
    // call, so the entry vanishes only if the backend does the reaping.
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
    // The blank at the end belongs to the kernel's format of this line. Only nobody's own group is
    // left.
    EXPECT_EQ(statusField(pid, "Groups"), "65534 ");
    EXPECT_EQ(statusField(pid, "CapEff"), "0000000000000000");
    // The permitted set is checked too, because a capability that is permitted but not effective
    // can be made effective again by the process.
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
    // Gives a start that happened in spite of the false result time to appear; without the pause
    // the empty list below might just be too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(pidsNamed(name).empty());
}

TEST(LinuxGuard, APathThatIsNotAProgramGoesToTheOpenerAsTheDesktopUser) {
    LinuxWorld w;
    Env env;
    auto user = w.desktopUser(env);
    testkit::TempFolder openerDir;
    // The opener runs as uid 65534 when the tests run as root, and it creates its output file
    // here.
    fs::permissions(openerDir.path(), fs::perms(0777));
    const std::string out = openerDir.file("opened");
    // This xdg-open writes its uid, its folder and its arguments, one to a line, into a .tmp file
    // and then renames it. The rename is atomic, so once the file named by out exists it is
    // complete and can be compared without a further wait.
    openerDir.write("xdg-open",
                    "#!/bin/sh\n{ id -u; pwd; for a in \"$@\"; do echo \"$a\"; done; } > "
                    "'" +
                        out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
    fs::permissions(openerDir.file("xdg-open"), fs::perms(0755));
    // Placed before the old PATH, so this opener is found ahead of an installed one while id and
    // mv can still be found.
    env.set("PATH", (openerDir.str() + ":" + std::getenv("PATH")).c_str());
    w.folder.write("notes.txt", "not a program\n");
    // Without an execute bit the file cannot be run, which is what sends it to the opener.
    fs::permissions(w.folder.file("notes.txt"), fs::perms(0644));
    w.settings({{w.folder.file("notes.txt"), true}});
    w.prog().state.bVpnConnecte = true;

    guard::RelancerAppli(w.prog().core, supervisor::managedApps(w.prog()));

    ASSERT_TRUE(eventually([&] { return fs::exists(out); })) << "the opener did not run";
    EXPECT_EQ(readAll(out), std::to_string(*user) + "\n" + w.folder.str() + "\n" +
                                w.folder.file("notes.txt") + "\n");
}

// ---- only the desktop user's processes, each the very one that was listed --------------------

namespace {
constexpr uid_t kNobody = 65534;

// Each call takes a new snapshot, and terminate acts only on processes that were listed. Asking
// whether a pid is listed is therefore also the step that makes it a possible target.
bool listed(linuxos::LinuxProcesses& processes, pid_t pid) {
    for (auto& e : processes.snapshot())
        if (e.pid == static_cast<std::uint32_t>(pid)) return true;
    return false;
}

// Whether the process runs the named program (whoever owns it).
bool runs(pid_t pid, const std::string& name) {
    // Reads the link directly, because the backend leaves out other users' processes. With an
    // error_code a process that is gone gives an empty name instead of an exception.
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == name;
}

// The helper started as nobody, with no capability and no way back.
pid_t spawnAsNobody(const std::string& path) {
    // setpriv replaces itself with the helper through exec, so the returned pid becomes the
    // helper's. Until then the exe link names setpriv, which is why the caller waits with runs().
    return spawn({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  "--bounding-set=-all", "--no-new-privs", "--", path});
}
}  // namespace

TEST(LinuxGuard, OnlyTheDesktopUsersProcessesAreListedAndEnded) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a helper as another user";
    LinuxWorld w;
    const std::string name = uniqueName("vt-owner-");
    const std::string path = w.helper(name);
    w.settings({{path, true}});
    pid_t mine = spawn({path}), theirs = spawnAsNobody(path);
    ASSERT_TRUE(mine > 0 && theirs > 0);
    Killer cleanup{{static_cast<std::uint32_t>(mine), static_cast<std::uint32_t>(theirs)}};
    ASSERT_TRUE(eventually([&] { return runs(mine, name) && runs(theirs, name); }));
    // This is a precondition: if the helper still ran as root, the stop below would be right to
    // end it.
    ASSERT_EQ(statusField(theirs, "Uid"), "65534\t65534\t65534\t65534");

    // Root by itself: its own process goes, nobody's stays.
    guard::FermerAppli(w.prog().core, supervisor::managedApps(w.prog()));
    auto status = waitExit(mine);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_FALSE(waitExit(theirs, std::chrono::milliseconds(100)).has_value());

    // Under sudo by nobody: nobody's process is the user's, root's is left alone.
    pid_t rootsOwn = spawn({path});
    ASSERT_GT(rootsOwn, 0);
    cleanup.pids.push_back(static_cast<std::uint32_t>(rootsOwn));
    // The same backend object now has to take nobody as the desktop user, so the variables must be
    // read at each listing and not once at construction.
    Env env;
    env.set("SUDO_UID", "65534");
    env.set("SUDO_GID", "65534");
    EXPECT_TRUE(listed(w.processes, theirs));
    EXPECT_FALSE(listed(w.processes, rootsOwn));
    EXPECT_FALSE(w.processes.terminate(static_cast<std::uint32_t>(rootsOwn))) << "never listed";
    EXPECT_FALSE(waitExit(rootsOwn, std::chrono::milliseconds(100)).has_value());
    guard::FermerAppli(w.prog().core, supervisor::managedApps(w.prog()));
    status = waitExit(theirs);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_FALSE(waitExit(rootsOwn, std::chrono::milliseconds(100)).has_value());
}

TEST(LinuxGuard, AListedProcessThatDiedIsNotEndedAgainNorIsAnotherGivenItsPid) {
    linuxos::LinuxProcesses processes;
    testkit::TempFolder folder;
    const std::string path = folder.file(uniqueName("vt-gone-"));
    fs::copy_file(VT_GUARD_SLEEPER, path);
    pid_t gone = spawn({path});
    ASSERT_GT(gone, 0);
    ASSERT_TRUE(eventually([&] { return fs::exists("/proc/" + std::to_string(gone) + "/exe"); }));
    // Listed while alive, so the pid is one that terminate would accept; its refusal below is then
    // due to the death alone.
    ASSERT_TRUE(listed(processes, gone));
    kill(gone, SIGKILL);
    ASSERT_TRUE(waitExit(gone).has_value());
    EXPECT_FALSE(processes.terminate(static_cast<std::uint32_t>(gone)));

    // The same with the pid handed on: in a pid namespace of its own the test makes the kernel
    // give the dead helper's pid to a second one.
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a pid namespace";
    // Three levels of process: outer enters new namespaces, init becomes pid 1 in them and mounts
    // /proc, and first and second are its children. Results travel up as exit codes, because an
    // assertion that fails in a forked copy does not reach the report of the parent.
    const pid_t outer = fork();
    if (outer == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(10);
        // unshare with CLONE_NEWPID leaves the caller where it is and puts only its later children
        // into the new namespace, hence this second fork.
        const pid_t init = fork();
        if (init == 0) {
            // Making the mounts private keeps the new /proc from spreading to the host. The new
            // mount is needed because the inherited one shows the pids of the outer namespace.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                _exit(11);
            auto start = [&] {
                const pid_t p = fork();
                if (p == 0) {
                    execl(path.c_str(), path.c_str(), nullptr);
                    // _exit keeps a forked copy whose exec failed from going on with the test or
                    // running the test program's cleanup.
                    _exit(127);
                }
                return p;
            };
            const pid_t first = start();
            linuxos::LinuxProcesses inside;
            if (first <= 0 || !eventually([&] { return listed(inside, first); })) _exit(12);
            kill(first, SIGKILL);
            waitpid(first, nullptr, 0);
            // The next fork gets the pid after ns_last_pid: if first is 2, writing 1 makes the
            // kernel try 2 again. That works only when the number is free, so first was reaped
            // above. The temporary stream is flushed and closed at the end of this statement,
            // before the fork.
            std::ofstream("/proc/sys/kernel/ns_last_pid") << first - 1;
            const pid_t second = start();
            if (second != first) _exit(13);  // the kernel did not hand the pid on
            // The backend still holds its listing of the first process under this number and has
            // to notice that the pid now belongs to another.
            if (inside.terminate(static_cast<std::uint32_t>(second))) _exit(14);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // With WNOHANG, 0 means that the child has not ended; after a kill the call would
            // return its pid.
            if (waitpid(second, nullptr, WNOHANG) != 0) _exit(15);  // it was hit after all
            // When pid 1 of a namespace exits, the kernel ends the other processes in it, so
            // second needs no cleanup.
            _exit(0);
        }
        int status = 0;
        if (init < 0 || waitpid(init, &status, 0) != init || !WIFEXITED(status)) _exit(16);
        // Passed on unchanged, so the status of outer tells which step failed.
        _exit(WEXITSTATUS(status));
    }
    auto status = waitExit(outer);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "10-12: no namespace; 13: no pid reuse; 14-15: hit";
}

TEST(LinuxGuard, ASnapshotListsMoreProcessesThanTheSoftDescriptorLimit) {
    linuxos::LinuxProcesses processes;
    const std::size_t all = processes.snapshot().size();
    // Released before the open descriptors are counted, so that nothing held for the listing goes
    // into low.
    processes.releaseSnapshot();
    // Room for what is open already and a few more.
    const rlim_t low = std::distance(fs::directory_iterator("/proc/self/fd"), {}) + 10;
    if (all < 2 * low) GTEST_SKIP() << "only " << all << " processes of this user";
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{};
        // A hard limit below four times low gives exit code 2, which the parent turns into a skip
        // and not a failure.
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 4 * low) _exit(2);
        limit.rlim_cur = low;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
        linuxos::LinuxProcesses inside;
        // At least nine tenths, in whole numbers: with all at 100, a snapshot of 90 passes and one
        // of 89 fails.
        _exit(inside.snapshot().size() * 10 >= all * 9 ? 0 : 1);  // a few may come and go
    }
    auto status = waitExit(child);
    ASSERT_TRUE(status.has_value() && WIFEXITED(*status));
    if (WEXITSTATUS(*status) == 2) GTEST_SKIP() << "the hard descriptor limit is low here";
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "processes past the soft limit were left out";
}

TEST(LinuxGuard, AScriptRunByPython3OrShAnswersToItsOwnName) {
    LinuxWorld w;
    const std::string py = uniqueName("vt-client-") + ".py", sh = uniqueName("vt-launch-") + ".sh",
                      other = uniqueName("vt-other-") + ".py";
    const std::string fifo = w.folder.file("never-written");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    w.folder.write(py, "import time\ntime.sleep(120)\n");
    w.folder.write(other, "import time\ntime.sleep(120)\n");
    // Opening a fifo for reading blocks until a writer opens it, and none does. Since read is
    // built into the shell, the waiting process is the one that runs the script; a call of sleep
    // could add a child that outlives the kill.
    w.folder.write(sh, "read line < '" + fifo + "'\n");  // waits in the shell itself
    const bool python = access("/usr/bin/python3", X_OK) == 0;
    // The slots name the scripts in other letters; the scripts run by a plain path and by a
    // path relative to their working folder.
    std::string upperPy = py, upperSh = sh;
    for (auto* s : {&upperPy, &upperSh})
        std::transform(s->begin(), s->end(), s->begin(),
                       [](unsigned char c) { return std::toupper(c); });
    w.settings({{w.folder.file(upperPy), true}, {w.folder.file(upperSh), true}});
    std::vector<pid_t> ended{spawn({"/bin/sh", w.folder.file(sh)})};
    pid_t kept = -1;
    if (python) {
        // An option stands before the script and the path is relative, so the backend has to pass
        // over -u and still arrive at the script's name.
        ended.push_back(spawn({"/usr/bin/python3", "-u", py}, -1, w.folder.str()));
        // Runs under the same interpreter, so it would be ended too if the interpreter's name
        // decided.
        kept = spawn({"/usr/bin/python3", w.folder.file(other)});
    }
    Killer cleanup;
    for (pid_t p : ended) cleanup.pids.push_back(static_cast<std::uint32_t>(p));
    if (kept > 0) cleanup.pids.push_back(static_cast<std::uint32_t>(kept));
    ASSERT_TRUE(eventually([&] {
        std::size_t scripts = 0;
        for (auto& e : w.processes.snapshot())
            if (e.scriptName == py || e.scriptName == sh) ++scripts;
        return scripts == ended.size();
    }));

    guard::FermerAppli(w.prog().core, supervisor::managedApps(w.prog()));

    for (pid_t p : ended) {
        auto status = waitExit(p);
        ASSERT_TRUE(status.has_value()) << "still running: " << p;
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    }
    if (kept > 0) {
        EXPECT_FALSE(waitExit(kept, std::chrono::milliseconds(50)).has_value());
    }
    // Comes last, so the shell script has been fully checked before the test marks itself as
    // skipped.
    if (!python) GTEST_SKIP() << "no /usr/bin/python3: only the shell script was tried";
}

TEST(LinuxGuard, TimeOfASnapshotOfTheUsersProcesses) {
    linuxos::LinuxProcesses processes;
    processes.snapshot();
    auto t0 = Clock::now();
    const auto list = processes.snapshot();
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    std::cout << "[ figure ] snapshot of " << list.size()
              << " processes of the user: " << us / 1000.0 << " ms\n";
}

// ---- notification-area items on a private session bus ----------------------------------------

namespace {

using testkit::Child;
using testkit::PrivateBus;
using testkit::qtApp;

// A notification-area fixture on the bus, once it reports that it is ready.
std::unique_ptr<Child> fixture(const PrivateBus& bus, const std::vector<std::string>& args) {
    std::vector<std::string> all{VT_GUARD_SNI_FIXTURE, bus.address};
    all.insert(all.end(), args.begin(), args.end());
    auto r = std::make_unique<Child>(all);
    // Before this line appears the watcher may not own its name yet, or some items may not be
    // registered, and a reading could miss them.
    EXPECT_EQ(r->firstLine, "ready") << args[0];
    return r;
}

constexpr int kTestTimeoutMs = 200;

// Lets the answers of the bus arrive until pred holds.
template <class Pred>
bool eventuallyWithEvents(Pred pred) {
    // Qt delivers bus replies and signals through its event loop. No exec() runs in these tests,
    // so without this call the condition could wait in vain.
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
    auto watcher = fixture(bus, {"watcher"});
    linuxos::SniTrayIcons icons(kTestTimeoutMs, bus.address);
    ASSERT_TRUE(eventuallyWithEvents([&] { return !icons.reading(); }));
    EXPECT_TRUE(icons.list().empty());
    // Waits again in case list() has set off another reading, so that the count taken next is
    // settled.
    ASSERT_TRUE(eventuallyWithEvents([&] { return !icons.reading(); }));

    // Registered after the first reading: the watcher's announcement brings them in, without
    // anyone asking for the list.
    const int before = icons.readings();
    auto items = fixture(bus, {"items", "2"});
    // An idle reader alone would satisfy the wait at once with the old, empty result; the higher
    // count shows that a reading took place after the items came.
    ASSERT_TRUE(
        eventuallyWithEvents([&] { return icons.readings() > before && !icons.reading(); }));
    const auto t0 = Clock::now();
    auto listed = icons.list();
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    std::cout << "[ figure ] list() with two items on the bus: " << us << " us\n";
    ASSERT_EQ(listed.size(), 2u);
    // The fixture builds each name from its pid and a counter from 1: pid 812 gives
    // org.kde.StatusNotifierItem-812-1 and then -2, listed in order of registration.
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
        std::unique_ptr<Child> watcher;
        if (c.watcherMode) watcher = fixture(bus, {c.watcherMode});
        // The clock starts before the construction, so the 50 ms below cover connecting as well as
        // the first list(). That is a quarter of the 200 ms time-out, so waiting for a mute
        // watcher would exceed it.
        auto t0 = Clock::now();
        linuxos::SniTrayIcons icons(kTestTimeoutMs, c.address);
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
    std::unique_ptr<Child> watcher, items;
    if (!bus.address.empty()) {
        watcher = fixture(bus, {"watcher"});
        items = fixture(bus, {"items", "6"});  // another program's icons, asked about every time
    }
    for (bool withIcons : {false, true}) {
        if (withIcons && bus.address.empty()) {
            std::cout
                << "[ figure ] no dbus-daemon: the run with notification-area items is left out\n";
            continue;
        }
        LinuxWorld w;
        linuxos::SniTrayIcons icons(guard::kTrayIconsCallTimeoutMs, bus.address);
        // Only the second run wires in the tray service; the first one times the stop without it.
        if (withIcons) w.rewire(icons);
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
        // All twelve helpers must be listed before the clock starts, or the stop would have less
        // to do than the printed figure says.
        for (auto& [path, ticked] : apps)
            ASSERT_TRUE(
                eventually([&] { return pidsNamed(fs::path(path).filename()).size() == 2; }));

        auto t0 = Clock::now();
        guard::FermerAppli(w.prog().core, supervisor::managedApps(w.prog()));
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        std::cout << "[ figure ] FermerAppli, 6 slots x 2 processes"
                  << (withIcons ? ", 6 notification-area items on the bus"
                                : ", no notification area")
                  << ": " << us / 1000.0 << " ms\n";
        // The time is printed and not judged; what fails here is a helper that survived. The wait
        // also reaps the children.
        for (pid_t p : children) EXPECT_TRUE(waitExit(p).has_value()) << p;
    }
}
