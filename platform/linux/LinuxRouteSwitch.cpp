/*
 * Takes the box's device off the default route and puts it back by D-Bus calls to NetworkManager,
 * and starts a detached terminal that lists the devices' addresses. A switch parses the gateway
 * text, finds the device whose IPv4 default route points there, edits a copy of its applied
 * connection with the free functions here, and sends that back. Both ways of switching raise the
 * block before they look for the device, and the block's own result goes to lastBlock_, apart from
 * the result returned. The members switched_, vpnUp_ and standingFor_ carry state from one call to
 * the next: later switches find the device again through the first, and the other two keep the
 * standing block in step with the VPN. The terminal is started by fork and exec, with a pipe that
 * reports a failed exec to the caller.
 */
#include "platform/linux/LinuxRouteSwitch.h"

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QHostAddress>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace vt::linuxos {

using namespace nmbus;

namespace {

// In order of preference: findOnPath looks for the first name in every folder before it tries the
// second.
const char* const kTerminals[] = {"x-terminal-emulator", "xterm"};
// A fixed script: no outside text ever becomes part of it.
constexpr const char* kIpConfigScript =
    "nmcli device show; echo; printf '%s' 'Appuyez sur Entr\xC3\xA9"
    "e pour continuer...'; read -r _";

std::string dotted(platform::Ipv4 a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

platform::LaunchResult failure(int number, const std::string& description) {
    return {false, number, description};
}

}  // namespace

// Sorts a D-Bus error into the two kinds a caller can tell apart: nobody answered in time, or an
// answer that was an error. An error not listed here counts as a refusal. The text is the error's
// name, followed by ": " and its message when there is one.
platform::LaunchResult nmFailure(const QDBusMessage& reply) {
    bool away = false;
    switch (QDBusError(reply).type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::Disconnected:
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            away = true;
            break;
        default:
            // QDBusError has no type of its own for this error, so it is recognised by its name.
            away = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
    std::string text = reply.errorName().toStdString();
    if (!reply.errorMessage().isEmpty()) text += ": " + reply.errorMessage().toStdString();
    return failure(away ? kRouteUnreachable : kRouteRefused, text);
}

namespace {

platform::LaunchResult failure(const QDBusMessage& reply) {
    return nmFailure(reply);
}

constexpr const char* kNoBus = "no system bus";

// Who a window for the person at the desktop runs as when the program itself runs as root.
struct DesktopUser {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// Empty when this process is not root, and also when neither variable leads to a known account;
// the child then keeps the identity of this process. PKEXEC_UID is tried first, and a variable
// that cannot be used only passes the turn to the next.
std::optional<DesktopUser> invokingUser() {
    if (::geteuid() != 0) return std::nullopt;
    for (const char* var : {"PKEXEC_UID", "SUDO_UID"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        char* end = nullptr;
        unsigned long uid = std::strtoul(v, &end, 10);
        // The whole text must be a number: "1000x" stops the parse at the x and is passed over.
        // Zero is passed over too, since it would only name root again.
        if (*end || uid == 0) continue;
        passwd pw{};
        passwd* found = nullptr;
        std::vector<char> buf(16384);
        // getpwuid_r returns 0 with found left null when there is no such account, so both are
        // checked. The strings of the entry lie in buf, which has to live until getgrouplist has
        // read pw_name.
        if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) != 0 ||
            !found)
            continue;
        DesktopUser u{found->pw_uid, found->pw_gid, {}};
        int n = 64;
        u.groups.resize(static_cast<std::size_t>(n));
        // With too little room getgrouplist returns -1 and puts the number needed in n. For an
        // account in 70 groups the first call with 64 fails, n becomes 70, and the second call
        // fills the enlarged list.
        if (::getgrouplist(found->pw_name, found->pw_gid, u.groups.data(), &n) < 0) {
            u.groups.resize(static_cast<std::size_t>(n));
            ::getgrouplist(found->pw_name, found->pw_gid, u.groups.data(), &n);
        }
        // Cuts the list to the groups really written. With 5 groups the other 59 slots hold zero,
        // and setgroups would take each of them as the group of root.
        u.groups.resize(static_cast<std::size_t>(std::max(n, 0)));
        return u;
    }
    return std::nullopt;
}

struct LaunchPlan {
    // execve does not search PATH, so a bare name would not be found there.
    std::string program;  // absolute
    // The first one is the program's own name as it sees it (argv[0]), not its first argument.
    std::vector<std::string> args;
    // Empty leaves the child with the identity of this process.
    std::optional<DesktopUser> user;
};

// Everything the child needs is prepared here: between fork and exec it only makes system calls.
platform::LaunchResult spawnDetached(const LaunchPlan& plan, int& pid) {
    // The pointers lead into the strings of plan.args, so the plan must stay unchanged until the
    // fork. The null at the end is how execve knows where the list stops.
    std::vector<char*> argv;
    for (auto& a : plan.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) return failure(errno, std::strerror(errno));
    // With a standard stream closed the pipe could land on it, and the child's own streams
    // would then overwrite it.
    for (int& end : status) {
        // With standard input closed, for example, the pipe may get 0 and 3. The 0 is then copied
        // to the lowest free number from 3 up, here 4, and closed, so both ends lie above the
        // standard streams.
        if (end > 2) continue;
        int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            // Kept before the two closes, which may overwrite errno.
            int err = errno;
            ::close(status[0]);
            ::close(status[1]);
            return failure(err, std::strerror(err));
        }
        ::close(end);
        end = moved;
    }
    // Signals stay blocked across the fork, so that no handler of this process can run in the
    // child before the child has reset them all. The parent gets its old mask back right after.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t child = ::fork();
    if (child == 0) {
        // Sends the error number to the parent and ends the child. _exit is used because exit
        // would run this process's exit handlers and flush its copied stdio buffers a second time.
        auto fail = [&](int err) {
            ssize_t ignored = ::write(status[1], &err, sizeof err);
            (void)ignored;
            ::_exit(127);
        };
        ::close(status[0]);
        // An exec resets handlers by itself but leaves ignored signals ignored, so the terminal
        // would inherit those. The calls for SIGKILL and SIGSTOP fail, which changes nothing.
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        ::setsid();
        // Becomes all three standard streams. When its own number is above 2, the loops below
        // close it along with the other descriptors.
        int null = ::open("/dev/null", O_RDWR);
        if (null < 0) fail(errno);
        for (int fd = 0; fd <= 2; ++fd)
            if (::dup2(null, fd) < 0) fail(errno);
        // Nothing of this process (the single-instance lock, sockets) may live on in the child.
        for (int fd = 3; fd < status[1]; ++fd) ::close(fd);
#ifdef SYS_close_range
        // The write end must stay open until the exec, so the closing goes around it: with
        // status[1] at 7, the loop above takes 3 to 6 and this call takes 8 and up. When the
        // kernel turns the call down, or the headers do not know it, the loop below does the work
        // one number at a time.
        if (::syscall(SYS_close_range, status[1] + 1, ~0u, 0) != 0)
#endif
            for (int fd = status[1] + 1; fd < 65536; ++fd) ::close(fd);
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. A failure at any of the three ends the child, so the terminal does not start
        // with rights left over from root.
        if (plan.user) {
            if (::setgroups(plan.user->groups.size(), plan.user->groups.data()) != 0 ||
                ::setgid(plan.user->gid) != 0 || ::setuid(plan.user->uid) != 0)
                fail(errno);
        }
        ::execve(plan.program.c_str(), argv.data(), environ);
        // Reached only when execve failed, since on success it does not return.
        fail(errno);
    }
    // Taken before the calls below can change errno. The parent must also close its own copy of
    // the write end, or the read further down would never see the end of the pipe.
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
    // Waits until the child has either become the terminal or given up. A successful exec yields 0
    // bytes and a failed step yields one whole int; a read cut short by a signal is simply
    // repeated.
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
    // Set only on success; after a failure the caller's value is untouched.
    pid = child;
    return platform::LaunchResult::started();
}

}  // namespace

// Works on its own copy and leaves every other setting as it was, because the whole map is later
// sent back as the new applied connection.
nmbus::Settings withNeverDefault(nmbus::Settings applied) {
    for (const char* family : {"ipv4", "ipv6"}) {
        auto it = applied.find(QLatin1String(family));
        if (it == applied.end()) continue;
        it->insert(QStringLiteral("never-default"), true);
        // Its resolvers too: where systemd-resolved routes names by domain, the box's own
        // domains and reverse zones would still go to them, and so would every name should the
        // block be taken away.
        it->insert(QStringLiteral("ignore-auto-dns"), true);
        // ignore-auto-dns covers only resolvers learned from the network. Those entered by hand
        // stand under these two keys and have to be removed as well.
        it->remove(QStringLiteral("dns"));
        it->remove(QStringLiteral("dns-data"));
    }
    return applied;
}

// The counterpart of withNeverDefault: it checks the same flags and keys, so a change to one needs
// the same change in the other. IPv4 settings must be present, while missing IPv6 settings count
// as already off. With only "ipv6" in the map the answer is false, and keepOffDefault goes on to
// report the missing IPv4 settings.
bool keepsOffDefault(const nmbus::Settings& applied) {
    auto off = [&](const char* family) {
        const QVariantMap group = applied.value(QLatin1String(family));
        auto has = [&](const char* key) {
            const QVariant v = unwrap(group.value(QLatin1String(key)));
            if (!v.isValid()) return false;
            // A list from the bus may still be packed. Opening the array and asking whether it is
            // at its end tells if it is empty without knowing the type of its elements, which
            // differs between the keys and families.
            if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
                const QDBusArgument arg = v.value<QDBusArgument>();
                arg.beginArray();
                const bool empty = arg.atEnd();
                arg.endArray();
                return !empty;
            }
            return !v.toList().isEmpty() || !v.toStringList().isEmpty() ||
                   !v.value<QList<uint>>().isEmpty();
        };
        return unwrap(group.value(QStringLiteral("never-default"))).toBool() &&
               unwrap(group.value(QStringLiteral("ignore-auto-dns"))).toBool() && !has("dns") &&
               !has("dns-data");
    };
    return applied.contains(QStringLiteral("ipv4")) && off("ipv4") &&
           (!applied.contains(QStringLiteral("ipv6")) || off("ipv6"));
}

bool hasDefaultRouteVia(const std::vector<QVariantMap>& routes, const QString& gateway) {
    return std::any_of(routes.begin(), routes.end(), [&](const QVariantMap& r) {
        bool ok = false;
        const unsigned prefix = unwrap(r.value(QStringLiteral("prefix"))).toUInt(&ok);
        // ok is needed because a missing or unreadable prefix also converts to 0 and would pass
        // for a default route.
        return ok && prefix == 0 &&
               unwrap(r.value(QStringLiteral("dest"))).toString() == QLatin1String("0.0.0.0") &&
               unwrap(r.value(QStringLiteral("next-hop"))).toString() == gateway;
    });
}

QString ipv6DefaultNextHop(const std::vector<QVariantMap>& routes) {
    for (const auto& r : routes) {
        bool ok = false;
        const unsigned prefix = unwrap(r.value(QStringLiteral("prefix"))).toUInt(&ok);
        const QString hop = unwrap(r.value(QStringLiteral("next-hop"))).toString();
        // A next hop of "::" names no router, so such a route gives nothing to send host routes
        // through and the search goes on.
        if (ok && prefix == 0 && unwrap(r.value(QStringLiteral("dest"))).toString() == "::" &&
            !hop.isEmpty() && hop != "::")
            return hop;
    }
    return QString();
}

std::vector<QVariantMap> hostRoutes(const std::vector<std::string>& servers, bool ipv6,
                                    const QString& nextHop) {
    std::vector<QVariantMap> routes;
    // Without a next hop there is no way to build a route. This is the usual case for IPv6 when
    // the box gives no IPv6 default route.
    if (nextHop.isEmpty()) return routes;
    for (const auto& text : servers) {
        QHostAddress a;
        // Only an address written out in full: no name, no scope, no prefix.
        if (!a.setAddress(QString::fromStdString(text)) || !a.scopeId().isEmpty()) continue;
        const bool isV6 = a.protocol() == QAbstractSocket::IPv6Protocol;
        if (a.protocol() != QAbstractSocket::IPv4Protocol && !isV6) continue;
        // The caller asks once for each family, so an address of the other family is passed over
        // here and picked up in the other call. The remaining tests drop addresses that cannot be
        // a single remote server.
        if (isV6 != ipv6 || a.isLoopback() || a.isNull() || a.isMulticast()) continue;
        QVariantMap r{{QStringLiteral("dest"), a.toString()},
                      {QStringLiteral("prefix"), ipv6 ? 128u : 32u},
                      {QStringLiteral("next-hop"), nextHop}};
        // The address was rewritten by toString, so one IPv6 server given in a short and a long
        // spelling yields the same row and is added once.
        if (std::find(routes.begin(), routes.end(), r) == routes.end()) routes.push_back(r);
    }
    return routes;
}

namespace {

// Compares the values as text, so a prefix of 32 matches whatever number type or variant wrapper
// the bus put around it. Other keys, such as a metric, are ignored.
bool sameRoute(const QVariantMap& a, const QVariantMap& b) {
    for (const char* key : {"dest", "prefix", "next-hop"})
        if (unwrap(a.value(QLatin1String(key))).toString() !=
            unwrap(b.value(QLatin1String(key))).toString())
            return false;
    return true;
}

bool holds(const std::vector<QVariantMap>& list, const QVariantMap& route) {
    return std::any_of(list.begin(), list.end(),
                       [&](const QVariantMap& r) { return sameRoute(r, route); });
}

}  // namespace

nmbus::Settings withRoutes(nmbus::Settings applied, const char* family,
                           const std::vector<QVariantMap>& routes) {
    // With no routes to add, or no settings for the family, the map goes back unchanged. Otherwise
    // routes already there stay and only missing ones are appended, so applying it twice gives the
    // same result as once.
    auto it = applied.find(QLatin1String(family));
    if (routes.empty() || it == applied.end()) return applied;
    std::vector<QVariantMap> data = mapList(it->value(QStringLiteral("route-data")));
    for (const auto& r : routes)
        if (!holds(data, r)) data.push_back(r);
    it->insert(QStringLiteral("route-data"), mapListArgument(data));
    it->remove(QStringLiteral("routes"));
    return applied;
}

bool hasRoutes(const nmbus::Settings& applied, const char* family,
               const std::vector<QVariantMap>& routes) {
    // Nothing wanted is always satisfied, so a plain deletion, which passes no routes, is judged
    // by keepsOffDefault alone.
    if (routes.empty()) return true;
    const std::vector<QVariantMap> data =
        mapList(applied.value(QLatin1String(family)).value(QStringLiteral("route-data")));
    return std::all_of(routes.begin(), routes.end(),
                       [&](const QVariantMap& r) { return holds(data, r); });
}

// The script is one single argument to sh, and no other shell parses the command on the way.
std::vector<std::string> ipConfigTerminalArgs(const std::string& terminal) {
    return {terminal, "-e", "/bin/sh", "-c", kIpConfigScript};
}

std::string findOnPath(const std::vector<std::string>& names, const std::string& searchPath) {
    // Names come before folders: with {"a", "b"} and "/x:/y", an "a" in /y wins over a "b" in /x.
    for (const auto& name : names) {
        std::stringstream folders(searchPath);
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            // An empty entry in PATH stands for the current folder; skipping it and relative ones
            // makes the result independent of where the program was started.
            if (folder.empty() || folder[0] != '/') continue;
            std::string candidate = folder + "/" + name;
            struct stat st {};
            // The test for a regular file is needed because a folder can pass the X_OK check too.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    return "";
}

LinuxRouteSwitch::LinuxRouteSwitch(QDBusConnection bus) : bus_(std::move(bus)) {}

// Asks in rounds, with the calls of one round sent together: the devices, then the IPv4
// configuration of each, then the routes of each configuration. The first device with a matching
// default route wins. The reason in why is written only when nothing is returned.
std::optional<LinuxRouteSwitch::Device> LinuxRouteSwitch::deviceRoutingThrough(
    const QString& gateway, platform::LaunchResult& why) {
    const QDBusMessage list =
        await(bus_, method(kService, kManagerPath, kManagerIface, QStringLiteral("GetDevices")));
    if (failed(list)) {
        why = failure(list);
        return std::nullopt;
    }
    const QString owner = ownerOf(list);
    const std::vector<QString> devices = objectPaths(firstArgument(list));
    std::vector<QDBusMessage> calls;
    for (const auto& d : devices)
        calls.push_back(property(owner, d, kDeviceIface, QStringLiteral("Ip4Config")));
    const auto configs = awaitAll(bus_, calls);
    // Ties each call of the next round back to its device. If the second of three devices has no
    // configuration, this holds {0, 2}, and the second routes reply belongs to devices[2].
    std::vector<std::size_t> configured;
    calls.clear();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (failed(configs[i])) continue;  // gone since the listing
        const QString config = objectPath(firstArgument(configs[i]));
        if (config.isEmpty() || config == QLatin1String("/")) continue;
        configured.push_back(i);
        calls.push_back(property(owner, config, kIp4ConfigIface, QStringLiteral("RouteData")));
    }
    const auto routes = awaitAll(bus_, calls);
    for (std::size_t k = 0; k < routes.size(); ++k) {
        if (failed(routes[k]) || !hasDefaultRouteVia(mapList(firstArgument(routes[k])), gateway))
            continue;
        Device found{owner, devices[configured[k]], {}, {}};
        const auto more = awaitAll(
            bus_, {property(owner, found.path, kDeviceIface, QStringLiteral("IpInterface")),
                   property(owner, found.path, kDeviceIface, QStringLiteral("Ip6Config"))});
        // The interface name and the IPv6 gateway are extras: when one cannot be read it stays
        // empty and the device is still returned.
        if (!failed(more[0])) found.interface = unwrap(firstArgument(more[0])).toString();
        const QString config6 = failed(more[1]) ? QString() : objectPath(firstArgument(more[1]));
        if (!config6.isEmpty() && config6 != QLatin1String("/")) {
            const QDBusMessage routes6 =
                await(bus_, property(owner, config6, kIp6ConfigIface, QStringLiteral("RouteData")));
            if (!failed(routes6))
                found.ipv6Gateway = ipv6DefaultNextHop(mapList(firstArgument(routes6)));
        }
        return found;
    }
    // boxDevice relies on this exact number to tell a route that is gone from a NetworkManager
    // that does not answer.
    why = failure(kRouteNoDevice,
                  "no device of NetworkManager routes through " + gateway.toStdString());
    return std::nullopt;
}

std::optional<LinuxRouteSwitch::Device> LinuxRouteSwitch::boxDevice(platform::Ipv4 gateway,
                                                                    platform::LaunchResult& why) {
    // A device found by its live route is preferred over the remembered one. Its IPv6 gateway is
    // filled in from memory below, since otherwise changeBox would store the empty one and later
    // calls would lose the way to IPv6 servers.
    auto device = deviceRoutingThrough(QString::fromStdString(dotted(gateway)), why);
    if (device) {
        // The IPv6 gateway is only seen while its default route is there.
        if (auto it = switched_.find(gateway); it != switched_.end() &&
                                               device->ipv6Gateway.isEmpty() &&
                                               it->second.path == device->path)
            device->ipv6Gateway = it->second.ipv6Gateway;
        return device;
    }
    auto it = switched_.find(gateway);
    // Only a missing route leads to the remembered device. With any other failure the caller gets
    // the reason already in why.
    if (it == switched_.end() || why.errorNumber != kRouteNoDevice) return std::nullopt;
    return it->second;
}

// Reads the applied connection, changes a copy and reapplies it. Success is also reported when
// everything was already in place and no Reapply was sent.
platform::LaunchResult LinuxRouteSwitch::keepOffDefault(
    const Device& device, const std::vector<QVariantMap>& ipv4Routes,
    const std::vector<QVariantMap>& ipv6Routes) {
    const QDBusMessage got =
        await(bus_, method(device.owner, device.path, kDeviceIface,
                           QStringLiteral("GetAppliedConnection"), {QVariant::fromValue(0u)}));
    if (failed(got)) return failure(got);
    // The reply must carry the settings and their version; the arguments are read by position just
    // below.
    if (got.arguments().size() < 2) return failure(kRouteRefused, "no applied connection");
    const Settings applied = asSettings(got.arguments().at(0));
    const qulonglong version = unwrap(got.arguments().at(1)).toULongLong();
    // Once an hour: nothing to do is the usual answer, and it must change nothing.
    if (keepsOffDefault(applied) && hasRoutes(applied, "ipv4", ipv4Routes) &&
        hasRoutes(applied, "ipv6", ipv6Routes))
        return platform::LaunchResult::started();
    if (!applied.contains(QStringLiteral("ipv4")))
        return failure(kRouteRefused, "the device's connection has no IPv4 settings");
    Settings wanted =
        withRoutes(withRoutes(withNeverDefault(applied), "ipv4", ipv4Routes), "ipv6", ipv6Routes);
    // The version makes NetworkManager refuse if the connection changed in between, rather than
    // bring back what was applied before.
    const QDBusMessage done = await(
        bus_,
        method(device.owner, device.path, kDeviceIface, QStringLiteral("Reapply"),
               {settingsArgument(wanted), QVariant::fromValue(version), QVariant::fromValue(0u)}));
    if (failed(done)) return failure(done);
    return platform::LaunchResult::started();
}

platform::LaunchResult LinuxRouteSwitch::changeBox(
    const std::string& gateway,
    const std::function<platform::LaunchResult(platform::Ipv4, const Device&)>& change) {
    // Checked before anything goes over the bus, so a bad text is reported as such even when there
    // is no bus.
    auto gw = platform::parseDottedIpv4(gateway);
    if (!gw) return failure(kRouteBadGateway, "not an IPv4 gateway address: " + gateway);
    if (!bus_.isConnected()) return failure(kRouteUnreachable, kNoBus);
    platform::LaunchResult why;
    auto device = boxDevice(*gw, why);
    if (!device) return why;
    auto r = change(*gw, *device);
    // Stored only after a successful change, so a failed attempt leaves the device remembered
    // earlier in place.
    if (r) switched_[*gw] = *device;
    return r;
}

platform::LaunchResult LinuxRouteSwitch::deleteDefaultRoute(const std::string& gateway) {
    return changeBox(gateway, [this](platform::Ipv4, const Device& device) {
        // Once the block is there the box's device may come back as it likes. Without it (a
        // NetworkManager that refuses the user his own connections) the switch is what it was,
        // and the caller tells the user.
        linuxos::BlockWanted wanted;
        wanted.vpnUp = true;
        wanted.behindVpn = block_.namesGoToResolved();
        // The resolvers are looked up only when behindVpn is false; otherwise the list stays
        // empty.
        if (!wanted.behindVpn) wanted.resolvers = block_.vpnResolvers();
        lastBlock_ = block_.raise(wanted);
        // When the block cannot be raised, vpnUp_ and the standing block keep their state and the
        // default route is still taken away. The caller learns of it through lastBlock().
        if (lastBlock_) {
            vpnUp_ = true;
            standAsVpnIs();
        }
        return keepOffDefault(device);
    });
}

void LinuxRouteSwitch::standAsVpnIs() {
    // Only when the VPN came or went: every turn of an outage holds the block, and the block of
    // the outage holds meanwhile whatever becomes of the standing one.
    if (!alwaysWanted_ || standingFor_ == vpnUp_) return;
    // If the standing block was last set for a VPN away (false) and vpnUp_ is now true, it is
    // stood down and true is noted, so the next call returns at once. After a failure nothing is
    // noted, and an empty value equals neither state, so the next call tries again.
    const platform::LaunchResult done = vpnUp_ ? standing_.standDown() : standing_.stand(true);
    standingFor_ = done ? std::optional<bool>(vpnUp_) : std::nullopt;
}

platform::LaunchResult LinuxRouteSwitch::keepBlockAlways(bool on) {
    alwaysWanted_ = on;
    // Forgets the last state, so that standAsVpnIs acts again after the setting has changed.
    standingFor_.reset();
    if (!on) return standing_.lift();
    // Made beside a VPN up it waits, made and not active, for the VPN to go.
    const platform::LaunchResult done = standing_.stand(!vpnUp_);
    // Noted only for a VPN away. Beside a VPN up it stays empty, so the next standAsVpnIs acts
    // whichever way the VPN has gone by then.
    if (done && !vpnUp_) standingFor_ = false;
    return done;
}

std::optional<bool> LinuxRouteSwitch::blockAlwaysInPlace() {
    return standing_.present();
}

platform::LaunchResult LinuxRouteSwitch::holdBlock() {
    // The VPN is away: its resolvers too, and no name goes anywhere.
    // The standing block first: of the two it is the one that outlives a NetworkManager
    // restarted and the computer's.
    vpnUp_ = false;
    // Reads vpnUp_, which therefore has to be cleared first.
    standAsVpnIs();
    lastBlock_ = block_.raise(BlockWanted{});
    return lastBlock_;
}

platform::LaunchResult LinuxRouteSwitch::keepServersOnly(const std::string& gateway,
                                                         const std::vector<std::string>& servers) {
    // First, and whatever becomes of the box: a box that cannot be switched now (its link away)
    // must not leave the way open meanwhile.
    holdBlock();
    // The result of holdBlock is not returned from here but stays in lastBlock_; what is returned
    // tells only about the box.
    return changeBox(gateway, [&](platform::Ipv4 gw, const Device& device) {
        // One family is enough to go on. If neither yields a route the switch fails before any
        // setting is touched, and the device is not remembered for it.
        const auto v4 = hostRoutes(servers, false, QString::fromStdString(dotted(gw)));
        const auto v6 = hostRoutes(servers, true, device.ipv6Gateway);
        if (v4.empty() && v6.empty())
            return failure(kRouteNoDevice, "no route through the box for any of the servers");
        return keepOffDefault(device, v4, v6);
    });
}

platform::LaunchResult LinuxRouteSwitch::liftBlock() {
    // There is no raised block to report on any more, so an earlier failure is wiped. Whether the
    // lifting itself worked is told by the return value alone.
    lastBlock_ = platform::LaunchResult::started();
    vpnUp_ = false;
    // Lifted for a VPN away: the standing block holds the internet where the user wants it.
    standAsVpnIs();
    return block_.lift();
}

std::string LinuxRouteSwitch::blockInterface() const {
    return block_.interface().toStdString();
}

std::optional<bool> LinuxRouteSwitch::blockInPlace() {
    return block_.present();
}

// Answers from memory without a call on the bus, so it is "" until a switch for this gateway has
// succeeded.
std::string LinuxRouteSwitch::boxInterface(const std::string& gateway) {
    auto gw = platform::parseDottedIpv4(gateway);
    if (!gw) return "";
    auto it = switched_.find(*gw);
    return it == switched_.end() ? "" : it->second.interface.toStdString();
}

// Finds the device by its interface index and not by the gateway, which is only checked for its
// form. The block is left as it is; lifting it is a separate call to liftBlock.
platform::LaunchResult LinuxRouteSwitch::addDefaultRoute(const std::string& gateway,
                                                         std::int32_t interfaceIndex) {
    auto gw = platform::parseDottedIpv4(gateway);
    if (!gw) return failure(kRouteBadGateway, "not an IPv4 gateway address: " + gateway);
    char name[IF_NAMESIZE] = {};
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (interfaceIndex <= 0 || !::if_indextoname(static_cast<unsigned>(interfaceIndex), name))
        return failure(kRouteNoDevice, "no interface of index " + std::to_string(interfaceIndex));
    if (!bus_.isConnected()) return failure(kRouteUnreachable, kNoBus);
    const QDBusMessage device =
        await(bus_, method(kService, kManagerPath, kManagerIface,
                           QStringLiteral("GetDeviceByIpIface"), {QString::fromUtf8(name)}));
    if (failed(device)) {
        auto r = failure(device);
        // NetworkManager answered but would not name a device for this interface, which for the
        // caller means there is none. A NetworkManager that is away keeps its own number.
        if (r.errorNumber == kRouteRefused) r.errorNumber = kRouteNoDevice;
        return r;
    }
    // No settings: NetworkManager applies the device's saved ones again, default routes and
    // their metrics included.
    const QDBusMessage done =
        await(bus_, method(ownerOf(device), objectPath(firstArgument(device)), kDeviceIface,
                           QStringLiteral("Reapply"),
                           {settingsArgument({}), QVariant::fromValue(qulonglong{0}),
                            QVariant::fromValue(0u)}));
    if (failed(done)) return failure(done);
    return platform::LaunchResult::started();
}

platform::LaunchResult LinuxRouteSwitch::showIpConfig() {
    // May be null when the variable is not set; an empty search path then finds no terminal and
    // ends in ENOENT.
    const char* path = std::getenv("PATH");
    std::string terminal =
        findOnPath({std::begin(kTerminals), std::end(kTerminals)}, path ? path : "");
    if (terminal.empty())
        return failure(ENOENT, "x-terminal-emulator, xterm: " + std::string(std::strerror(ENOENT)));
    int pid = 0;
    auto r = spawnDetached({terminal, ipConfigTerminalArgs(terminal), invokingUser()}, pid);
    // Nothing is taken out again when a window closes, so an id in this list may belong to a
    // process that has ended.
    if (r) pids_.push_back(pid);
    return r;
}

}  // namespace vt::linuxos
