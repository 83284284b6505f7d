#include "platform/linux/LinuxRouteSwitch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/linux/LinuxAddressTables.h"

extern char** environ;

namespace vt::linuxp {

namespace {

// iproute2 is looked for in the system's own folders only: the command runs with the right to
// change routes, which a program earlier on the user's PATH must never receive.
const char* const kIpLocations[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
// The route command gets a fixed environment for the same reason.
const char* const kRouteEnvironment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
const char* const kTerminals[] = {"x-terminal-emulator", "xterm"};
// A fixed script: no outside text ever becomes part of it.
constexpr const char* kIpConfigScript =
    "ip -4 addr show; echo; printf '%s' 'Appuyez sur Entr\xC3\xA9"
    "e pour continuer...'; read -r _";

std::string dotted(platform::Ipv4 a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

platform::LaunchResult failure(int number, const std::string& description) {
    return {false, number, description};
}

// Who a window for the person at the desktop runs as when the program itself runs as root.
struct DesktopUser {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

std::optional<DesktopUser> invokingUser() {
    if (::geteuid() != 0) return std::nullopt;
    for (const char* var : {"PKEXEC_UID", "SUDO_UID"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        char* end = nullptr;
        unsigned long uid = std::strtoul(v, &end, 10);
        if (*end || uid == 0) continue;
        passwd pw{};
        passwd* found = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) != 0 ||
            !found)
            continue;
        DesktopUser u{found->pw_uid, found->pw_gid, {}};
        int n = 64;
        u.groups.resize(static_cast<std::size_t>(n));
        if (::getgrouplist(found->pw_name, found->pw_gid, u.groups.data(), &n) < 0) {
            u.groups.resize(static_cast<std::size_t>(n));
            ::getgrouplist(found->pw_name, found->pw_gid, u.groups.data(), &n);
        }
        u.groups.resize(static_cast<std::size_t>(std::max(n, 0)));
        return u;
    }
    return std::nullopt;
}

struct LaunchPlan {
    std::string program;  // absolute
    std::vector<std::string> args;
    bool routeRights = false;  // pass the route-changing right on to the command
    std::optional<DesktopUser> user;
    bool fixedEnvironment = false;
};

// Everything the child needs is prepared here: between fork and exec it only makes system calls.
platform::LaunchResult spawnDetached(const LaunchPlan& plan, int& pid) {
    std::vector<char*> argv;
    for (auto& a : plan.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (plan.fixedEnvironment) {
        for (const char* e : kRouteEnvironment) envp.push_back(const_cast<char*>(e));
        envp.push_back(nullptr);
    }
    char** env = plan.fixedEnvironment ? envp.data() : environ;

    // A program holding the network-administration right as a file capability loses it at exec
    // unless it is made ambient for the child; root keeps it anyway.
    __user_cap_header_struct capHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    bool raiseAmbient = false;
    if (plan.routeRights && ::geteuid() != 0 && ::syscall(SYS_capget, &capHeader, caps) == 0 &&
        (caps[0].permitted & (1u << CAP_NET_ADMIN))) {
        caps[0].inheritable |= 1u << CAP_NET_ADMIN;
        raiseAmbient = true;
    }

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) return failure(errno, std::strerror(errno));
    // With a standard stream closed the pipe could land on it, and the child's own streams
    // would then overwrite it.
    for (int& end : status) {
        if (end > 2) continue;
        int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            int err = errno;
            ::close(status[0]);
            ::close(status[1]);
            return failure(err, std::strerror(err));
        }
        ::close(end);
        end = moved;
    }
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t child = ::fork();
    if (child == 0) {
        auto fail = [&](int err) {
            ssize_t ignored = ::write(status[1], &err, sizeof err);
            (void)ignored;
            ::_exit(127);
        };
        ::close(status[0]);
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        ::setsid();
        int null = ::open("/dev/null", O_RDWR);
        if (null < 0) fail(errno);
        for (int fd = 0; fd <= 2; ++fd)
            if (::dup2(null, fd) < 0) fail(errno);
        // Nothing of this process (the single-instance lock, sockets) may live on in the child.
        for (int fd = 3; fd < status[1]; ++fd) ::close(fd);
#ifdef SYS_close_range
        if (::syscall(SYS_close_range, status[1] + 1, ~0u, 0) != 0)
#endif
            for (int fd = status[1] + 1; fd < 65536; ++fd) ::close(fd);
        if (plan.user) {
            if (::setgroups(plan.user->groups.size(), plan.user->groups.data()) != 0 ||
                ::setgid(plan.user->gid) != 0 || ::setuid(plan.user->uid) != 0)
                fail(errno);
        }
        if (raiseAmbient) {
            if (::syscall(SYS_capset, &capHeader, caps) != 0) fail(errno);
            if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0) != 0)
                fail(errno);
        }
        ::execve(plan.program.c_str(), argv.data(), env);
        fail(errno);
    }
    int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(status[1]);
    if (child < 0) {
        ::close(status[0]);
        return failure(forkError, std::strerror(forkError));
    }
    // The pipe closes at the exec; a number on it is why the exec did not happen.
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(status[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(status[0]);
    // The child is waited for by a thread of its own, so neither a handler for the end of
    // children nor anyone else's children come into play.
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    if (got == static_cast<ssize_t>(sizeof execError))
        return failure(execError, plan.program + ": " + std::strerror(execError));
    pid = child;
    return platform::LaunchResult::started();
}

std::string ipProgram() {
    for (const char* p : kIpLocations)
        if (::access(p, X_OK) == 0) return p;
    return "";
}

platform::LaunchResult launchRoute(std::vector<std::string> args, std::vector<int>& pids) {
    std::string program = ipProgram();
    if (program.empty()) return failure(ENOENT, "ip: " + std::string(std::strerror(ENOENT)));
    int pid = 0;
    auto r = spawnDetached({program, std::move(args), true, std::nullopt, true}, pid);
    if (r) pids.push_back(pid);
    return r;
}

}  // namespace

std::optional<std::vector<std::string>> deleteDefaultRouteArgs(const std::string& gateway) {
    auto gw = platform::parseDottedIpv4(gateway);
    if (!gw) return std::nullopt;
    return std::vector<std::string>{"ip", "-4", "route", "del", "default", "via", dotted(*gw)};
}

std::optional<std::vector<std::string>> addDefaultRouteArgs(const std::string& gateway,
                                                            const std::string& interfaceName,
                                                            std::uint32_t metric) {
    auto gw = platform::parseDottedIpv4(gateway);
    if (!gw || interfaceName.empty()) return std::nullopt;
    return std::vector<std::string>{"ip",
                                    "-4",
                                    "route",
                                    "add",
                                    "default",
                                    "via",
                                    dotted(*gw),
                                    "dev",
                                    interfaceName,
                                    "metric",
                                    std::to_string(metric)};
}

std::vector<std::string> ipConfigTerminalArgs(const std::string& terminal) {
    return {terminal, "-e", "/bin/sh", "-c", kIpConfigScript};
}

std::string findOnPath(const std::vector<std::string>& names, const std::string& searchPath) {
    for (const auto& name : names) {
        std::stringstream folders(searchPath);
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            if (folder.empty() || folder[0] != '/') continue;
            std::string candidate = folder + "/" + name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    return "";
}

std::optional<std::uint32_t> defaultRouteMetric(platform::Ipv4 gateway) {
    std::optional<std::uint32_t> metric;
    rtnetlinkDump(RTM_GETROUTE, [&](const nlmsghdr& h) {
        if (metric || h.nlmsg_type != RTM_NEWROUTE || h.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return;
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(&h));
        if (rt->rtm_family != AF_INET || rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST)
            return;
        std::size_t len = 0;
        std::uint32_t table = rt->rtm_table;
        if (const void* t = rtnetlinkAttribute(h, sizeof(rtmsg), RTA_TABLE, len); t && len == 4)
            std::memcpy(&table, t, 4);
        if (table != RT_TABLE_MAIN) return;
        const void* gw = rtnetlinkAttribute(h, sizeof(rtmsg), RTA_GATEWAY, len);
        if (!gw || len != 4) return;
        std::uint32_t n;
        std::memcpy(&n, gw, 4);
        if (ntohl(n) != gateway) return;
        std::uint32_t m = 0;
        if (const void* p = rtnetlinkAttribute(h, sizeof(rtmsg), RTA_PRIORITY, len); p && len == 4)
            std::memcpy(&m, p, 4);
        metric = m;
    });
    return metric;
}

platform::LaunchResult LinuxRouteSwitch::deleteDefaultRoute(const std::string& gateway) {
    auto args = deleteDefaultRouteArgs(gateway);
    if (!args) return failure(EINVAL, "not an IPv4 gateway address: " + gateway);
    auto gw = *platform::parseDottedIpv4(gateway);
    if (auto m = defaultRouteMetric(gw)) metrics_[gw] = *m;
    return launchRoute(std::move(*args), pids_);
}

platform::LaunchResult LinuxRouteSwitch::addDefaultRoute(const std::string& gateway,
                                                         std::int32_t interfaceIndex) {
    auto gw = platform::parseDottedIpv4(gateway);
    if (!gw) return failure(EINVAL, "not an IPv4 gateway address: " + gateway);
    char name[IF_NAMESIZE] = {};
    if (interfaceIndex <= 0 || !::if_indextoname(static_cast<unsigned>(interfaceIndex), name))
        return failure(ENODEV, "no interface of index " + std::to_string(interfaceIndex));
    // A route still in place keeps its metric, so the command finds it and changes nothing;
    // a second default route in front of the tunnel's is what must never happen.
    std::uint32_t metric = kDefaultRouteMetric;
    if (auto now = defaultRouteMetric(*gw)) {
        metric = *now;
    } else if (auto it = metrics_.find(*gw); it != metrics_.end()) {
        metric = it->second;
    }
    auto args = addDefaultRouteArgs(gateway, name, metric);
    if (!args) return failure(EINVAL, "not an IPv4 gateway address: " + gateway);
    return launchRoute(std::move(*args), pids_);
}

platform::LaunchResult LinuxRouteSwitch::showIpConfig() {
    const char* path = std::getenv("PATH");
    std::string terminal =
        findOnPath({std::begin(kTerminals), std::end(kTerminals)}, path ? path : "");
    if (terminal.empty())
        return failure(ENOENT, "x-terminal-emulator, xterm: " + std::string(std::strerror(ENOENT)));
    int pid = 0;
    auto r = spawnDetached({terminal, ipConfigTerminalArgs(terminal), false, invokingUser(), false},
                           pid);
    if (r) pids_.push_back(pid);
    return r;
}

}  // namespace vt::linuxp
