#include "platform/linux/LinuxProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vt::linuxos {

namespace {

std::optional<unsigned> parseId(const char* text) {
    if (!text || !*text) return std::nullopt;
    unsigned value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || value == static_cast<unsigned>(-1)) return std::nullopt;
    return value;
}

std::optional<StartIdentity> identityOf(unsigned uid, std::optional<unsigned> gid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
    StartIdentity id;
    id.asSelf = false;
    id.uid = uid;
    id.gid = gid.value_or(pw.pw_gid);
    id.user = pw.pw_name;
    id.home = pw.pw_dir;
    int n = 64;
    std::vector<gid_t> groups(n);
    while (getgrouplist(pw.pw_name, id.gid, groups.data(), &n) < 0) groups.resize(n);
    groups.resize(n);
    id.groups.assign(groups.begin(), groups.end());
    return id;
}

std::string fileNameOf(const std::string& path) {
    auto cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

// Where a name without "/" would be found, as a launcher finds it; "" when it is nowhere.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

// Read with plain calls: a snapshot reads a few files of every process of the computer.
std::string readAllOf(const std::string& file) {
    std::string out;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        // These files give all they have left at each read: a short one was the end, and a read
        // more would only cost another pass of the kernel's.
        if (static_cast<std::size_t>(n) < sizeof buf) break;
    }
    ::close(fd);
    return out;
}

int pidfdOpen(std::uint32_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

// A snapshot holds one descriptor per process of the user, which can pass the usual soft limit of
// 1024, and a process left unlisted would stay online: close to the soft limit it is raised to
// the hard one. Nothing in the program waits with select(), which could not take such numbers.
void keepRoomForDescriptors(int lastOpened, rlimit& limit) {
    constexpr rlim_t kRoom = 64;  // for the reads of one process and whatever else runs meanwhile
    if (limit.rlim_cur >= limit.rlim_max) return;
    if (static_cast<rlim_t>(lastOpened) + kRoom < limit.rlim_cur) return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
}

bool pidfdSignal(int pidfd, int sig) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

// The real uid of a /proc/PID/status text.
std::optional<unsigned> realUid(const std::string& status) {
    const auto at = status.find("\nUid:");
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + 5;
    while (i < status.size() && (status[i] == '\t' || status[i] == ' ')) ++i;
    unsigned uid = 0;
    auto [ptr, ec] = std::from_chars(status.data() + i, status.data() + status.size(), uid);
    if (ec != std::errc() || ptr == status.data() + i) return std::nullopt;
    return uid;
}

// Kernel threads are most of what /proc lists, and none is anybody's program: they are the
// children of the kernel's thread maker, pid 2, when pid 2 is that (inside a namespace of its own
// it is an ordinary process). One read for all of them costs less than the look at one of them.
std::vector<unsigned> kernelThreads() {
    std::vector<unsigned> out;
    if (!isKernelThreadStat(readAllOf("/proc/2/stat"))) return out;
    const std::string children = readAllOf("/proc/2/task/2/children");
    for (std::size_t i = 0; i < children.size();) {
        unsigned pid = 0;
        auto [ptr, ec] =
            std::from_chars(children.data() + i, children.data() + children.size(), pid);
        if (ec == std::errc()) out.push_back(pid);
        i = static_cast<std::size_t>(ptr - children.data()) + 1;
    }
    out.push_back(2);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> splitAtNul(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string variableOf(const std::vector<std::string>& environment, std::string_view name) {
    for (const auto& v : environment)
        if (v.size() > name.size() && v.compare(0, name.size(), name) == 0 && v[name.size()] == '=')
            return v.substr(name.size() + 1);
    return "";
}

// The name, or the name followed only by a version ("python3.11", "perl5.36.0", "lua5.4").
bool namesInterpreter(const std::string& exeName, std::string_view base) {
    if (exeName.compare(0, base.size(), base) != 0) return false;
    for (std::size_t i = base.size(); i < exeName.size(); ++i)
        if (!(exeName[i] >= '0' && exeName[i] <= '9') && exeName[i] != '.') return false;
    return true;
}

bool isInterpreter(const std::string& exeName) {
    static constexpr std::string_view kInterpreters[] = {
        "python", "pypy", "perl", "ruby", "php", "lua", "luajit", "node", "nodejs", "tclsh",
        "wish",   "sh",   "bash", "dash", "zsh", "ksh", "mksh",   "fish", "csh",    "tcsh"};
    for (auto base : kInterpreters)
        if (namesInterpreter(exeName, base)) return true;
    return false;
}

constexpr std::string_view kDeleted = " (deleted)";

std::string readFirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The environment the child gets: the program's own, with the user's identity in place of ours.
std::vector<std::string> childEnvironment(const StartIdentity& id) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        if (!id.asSelf &&
            (v.starts_with("HOME=") || v.starts_with("USER=") || v.starts_with("LOGNAME=")))
            continue;
        env.emplace_back(v);
    }
    if (!id.asSelf) {
        env.push_back("HOME=" + id.home);
        env.push_back("USER=" + id.user);
        env.push_back("LOGNAME=" + id.user);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Between fork and exec only async-signal-safe calls: the parent may have other threads, and
// whatever they held locked stays locked here.
[[noreturn]] void childFails(int reportFd) {
    int err = errno;
    ssize_t ignored = write(reportFd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

}  // namespace

std::optional<StartIdentity> startIdentity(unsigned euid, const char* sudoUid, const char* sudoGid,
                                           const char* pkexecUid) {
    if (euid != 0) return StartIdentity{};
    if (auto uid = parseId(sudoUid); uid && *uid != 0) return identityOf(*uid, parseId(sudoGid));
    if (auto uid = parseId(pkexecUid); uid && *uid != 0) return identityOf(*uid, std::nullopt);
    return std::nullopt;
}

std::string processExeName(const std::string& exeLink, const std::string& comm) {
    if (exeLink.empty()) return comm;
    std::string name = fileNameOf(exeLink);
    if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    return name;
}

bool isKernelThreadStat(const std::string& stat) {
    // The command name may hold anything, ") " included: the fields follow its last ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
    unsigned long long flags = 0;
    if (!(fields >> state >> ppid >> pgrp >> session >> tty >> tpgid >> flags)) return false;
    constexpr unsigned long long kPfKthread = 0x00200000;
    return (flags & kPfKthread) != 0;
}

unsigned processOwner(unsigned euid, const char* sudoUid, const char* sudoGid,
                      const char* pkexecUid) {
    if (euid != 0) return euid;
    const auto desktop = startIdentity(euid, sudoUid, sudoGid, pkexecUid);
    return desktop ? desktop->uid : 0;
}

std::string scriptNameOf(const ProcessFacts& facts,
                         const std::function<bool(const std::string&)>& isFile) {
    const std::string exeName = fileNameOf(facts.exePath);
    std::string script;
    if (exeName == "java") {
        for (std::size_t i = 1; i + 1 < facts.args.size(); ++i)
            if (facts.args[i] == "-jar") {
                if (isFile(facts.args[i + 1])) script = facts.args[i + 1];
                break;
            }
    } else if (isInterpreter(exeName)) {
        for (std::size_t i = 1; i < facts.args.size() && script.empty(); ++i)
            if (!facts.args[i].empty() && isFile(facts.args[i])) script = facts.args[i];
    }
    if (!facts.appImage.empty() && facts.appDir.size() > 1 && facts.appDir.front() == '/') {
        std::string mount = facts.appDir;
        if (mount.back() != '/') mount += '/';
        if (facts.exePath.starts_with(mount) || script.starts_with(mount))
            return fileNameOf(facts.appImage);
    }
    return fileNameOf(script);
}

LinuxProcesses::LinuxProcesses(std::string opener) : opener_(std::move(opener)) {}

LinuxProcesses::~LinuxProcesses() {
    releaseSnapshot();
}

void LinuxProcesses::releaseSnapshot() {
    for (auto& [pid, pidfd] : listed_) close(pidfd);
    listed_.clear();
}

std::vector<platform::ProcessEntry> LinuxProcesses::snapshot() {
    releaseSnapshot();
    std::vector<platform::ProcessEntry> out;
    const unsigned owner = processOwner(geteuid(), std::getenv("SUDO_UID"), std::getenv("SUDO_GID"),
                                        std::getenv("PKEXEC_UID"));
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    // Asked once a snapshot, not once a process.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = limit.rlim_max = RLIM_INFINITY;
    // Root's own run lists them, as root's.
    const std::vector<unsigned> kernel = owner != 0 ? kernelThreads() : std::vector<unsigned>{};
    while (dirent* e = readdir(proc)) {
        unsigned pid = 0;
        const char* end = e->d_name + std::char_traits<char>::length(e->d_name);
        auto [ptr, ec] = std::from_chars(e->d_name, end, pid);
        if (ec != std::errc() || ptr != end || pid == 0 || pid > static_cast<unsigned>(INT_MAX))
            continue;
        if (std::binary_search(kernel.begin(), kernel.end(), pid)) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        // Most of the rest is not the user's either (the system's services), and a descriptor of
        // a process costs more than the look that leaves it out.
        if (realUid(readAllOf(dir + "/status")) != owner) continue;
        // Held before anything is read again: whatever is read below is either this process's,
        // or the process is found gone at the end and left out.
        const int pidfd = pidfdOpen(pid);
        if (pidfd < 0) continue;
        keepRoomForDescriptors(pidfd, limit);
        bool listed = false;
        if (realUid(readAllOf(dir + "/status")) == owner) {
            char link[PATH_MAX];
            ssize_t n = readlink((dir + "/exe").c_str(), link, sizeof link - 1);
            ProcessFacts facts;
            facts.exePath = n > 0 ? std::string(link, static_cast<std::size_t>(n)) : "";
            std::string comm = facts.exePath.empty() ? readFirstLine(dir + "/comm") : "";
            std::string name = processExeName(facts.exePath, comm);
            if (facts.exePath.ends_with(kDeleted))
                facts.exePath.resize(facts.exePath.size() - kDeleted.size());
            const auto environment = splitAtNul(readAllOf(dir + "/environ"));
            facts.appImage = variableOf(environment, "APPIMAGE");
            facts.appDir = variableOf(environment, "APPDIR");
            if (isInterpreter(fileNameOf(facts.exePath)) || fileNameOf(facts.exePath) == "java" ||
                !facts.appImage.empty())
                facts.args = splitAtNul(readAllOf(dir + "/cmdline"));
            // A relative argument is relative to the process's own working folder.
            std::string script = scriptNameOf(facts, [&](const std::string& arg) {
                struct stat st {};
                if (arg.empty()) return false;
                const std::string path = arg.front() == '/' ? arg : dir + "/cwd/" + arg;
                return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            });
            if (!name.empty() && pidfdSignal(pidfd, 0)) {
                out.push_back({pid, std::move(name), std::move(script)});
                listed_[pid] = pidfd;
                listed = true;
            }
        }
        if (!listed) close(pidfd);
    }
    closedir(proc);
    return out;
}

bool LinuxProcesses::terminate(std::uint32_t pid) {
    // Only a listed process has a pidfd; a pid alone may by now name anybody's process.
    auto it = listed_.find(pid);
    if (it == listed_.end()) return false;
    const bool ended = pidfdSignal(it->second, SIGKILL);
    close(it->second);
    listed_.erase(it);
    return ended;
}

bool LinuxProcesses::startProgram(const std::string& path, const std::string& workingFolder) {
    if (path.empty()) return false;
    std::string file = path;
    if (path.find('/') == std::string::npos) {
        std::string found = onPath(path);
        if (!found.empty())
            file = found;
        else if (!workingFolder.empty())
            file = workingFolder + "/" + path;
    } else if (path[0] != '/' && !workingFolder.empty()) {
        file = workingFolder + "/" + path;
    }
    if (isExecutableFile(file)) return spawn(file, {file}, workingFolder);
    std::string opener = opener_.find('/') == std::string::npos ? onPath(opener_) : opener_;
    if (opener.empty()) return false;
    return spawn(opener, {fileNameOf(opener), file}, workingFolder);
}

bool LinuxProcesses::openDocument(const std::string& target) {
    if (target.empty()) return false;
    std::string opener = opener_.find('/') == std::string::npos ? onPath(opener_) : opener_;
    if (opener.empty()) return false;
    return spawn(opener, {fileNameOf(opener), target}, "");
}

bool LinuxProcesses::spawn(const std::string& file, const std::vector<std::string>& args,
                           const std::string& workingFolder) {
    const char* sudoUid = std::getenv("SUDO_UID");
    const char* sudoGid = std::getenv("SUDO_GID");
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    auto identity = startIdentity(geteuid(), sudoUid, sudoGid, pkexecUid);
    if (!identity) return false;

    // Everything the child needs is made here, before the fork.
    std::vector<std::string> argStrings = args;
    std::vector<std::string> envStrings = childEnvironment(*identity);
    std::vector<char*> argv = pointers(argStrings);
    std::vector<char*> envp = pointers(envStrings);
    std::vector<gid_t> groups(identity->groups.begin(), identity->groups.end());
    const bool drop = !identity->asSelf;
    const uid_t uid = identity->uid;
    const gid_t gid = identity->gid;
    const char* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();

    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) return false;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(devNull);
        return false;
    }

    pid_t child = fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
        setsid();
        if (dup2(devNull, STDIN_FILENO) < 0) childFails(report[1]);
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        if (drop) {
            if (setgroups(groups.size(), groups.data()) != 0) childFails(report[1]);
            if (setgid(gid) != 0) childFails(report[1]);
            if (setuid(uid) != 0) childFails(report[1]);
            if (setuid(0) == 0) {
                errno = EPERM;
                childFails(report[1]);
            }
        }
        if (folder && chdir(folder) != 0) childFails(report[1]);
        execve(file.c_str(), argv.data(), envp.data());
        childFails(report[1]);
    }
    close(devNull);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return false;
    }
    int childErr = 0;
    ssize_t got;
    do {
        got = read(report[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // The child is the program's own until it ends; a thread of its own takes its exit status so
    // that it never lingers as a zombie, while nobody waits for it.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return got == 0;
}

}  // namespace vt::linuxos
