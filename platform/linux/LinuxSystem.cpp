/*
 * Answers questions about this computer for the rest of the program and does its file work.
 * holdFolder opens a folder once and keeps its descriptor in held_; from then on a file directly
 * in it is reached through that descriptor, so a folder renamed or swapped along the path cannot
 * redirect the access. Reading, listing and copying work only in a folder held before, while
 * fileExists, ownerOf and settledVersion fall back to the plain path. The administrator test
 * stands apart: it needs a trial socket and one call to NetworkManager, and keeps nothing between
 * calls.
 */
#include "platform/linux/LinuxSystem.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/linux/Fd.h"
#include "platform/linux/OwnPaths.h"

namespace vt::linuxos {

namespace fs = std::filesystem;

// An open folder with what was learnt, when it was opened, about who can change it. The changers
// are not looked up again, so ownership answers for a held folder stay those of that moment.
struct LinuxSystem::Held {
    Fd folder;
    Changers changers;
};

namespace {
// A folder's path as it is held and asked for: without the separators it may end with.
std::string folderKey(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // "/a//" has become "/a"; the size test leaves "/" as it is, and an empty path stays empty.
    return path;
}
}  // namespace

bool administratorRule(bool root, const std::optional<std::string>& networkControl,
                       bool echoSocket) {
    // An optional without a value is not equal to "yes", so a missing answer counts as no here;
    // isAdministrator sorts that case out before it calls.
    return root || (networkControl == "yes" && echoSocket);
}

std::optional<std::string> networkControlPermission(const std::string& busAddress, int timeoutMs) {
    // Qt hands back the existing connection when a name is used twice, so each call takes a number
    // of its own.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("vt-administrator-test-%1").arg(counter++);
    std::optional<std::string> answer;
    {
        QDBusConnection bus =
            busAddress.empty()
                ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                : QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.NetworkManager"),
                QStringLiteral("/org/freedesktop/NetworkManager"),
                QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("GetPermissions"));
            const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
            // An error or a timeout also arrives as a message, of another type. The signature is
            // checked before the cast, so only a map of strings to strings is read.
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
                reply.signature() == QLatin1String("a{ss}")) {
                const auto permissions =
                    qdbus_cast<QMap<QString, QString>>(reply.arguments().at(0));
                const auto it = permissions.find(
                    QStringLiteral("org.freedesktop.NetworkManager.network-control"));
                if (it != permissions.end()) answer = it.value().toStdString();
            }
        }
    }
    // The inner braces have ended the QDBusConnection by now: Qt keeps the connection open as long
    // as such an object refers to it.
    QDBusConnection::disconnectFromBus(name);
    return answer;
}

// The kernel decides by the process's groups (net.ipv4.ping_group_range), so opening one is the
// test; nothing is sent.
bool echoSocketOpens() {
    Fd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    return probe.get() >= 0;
}

LinuxSystem::LinuxSystem(std::string busAddress, int callTimeoutMs)
    : busAddress_(std::move(busAddress)), timeoutMs_(callTimeoutMs) {}

std::optional<bool> LinuxSystem::isAdministrator() {
    if (geteuid() == 0) return true;
    // The socket first: without it the answer is no, whatever NetworkManager says.
    if (!echoSocketOpens()) return false;
    // Blocks for up to timeoutMs_. An answer of "auth" or "no" ends as false; no answer at all
    // ends as nothing, which a caller must not read as no.
    const auto networkControl = networkControlPermission(busAddress_, timeoutMs_);
    if (!networkControl) return std::nullopt;
    return administratorRule(false, networkControl, true);
}

std::string LinuxSystem::executablePath() {
    std::error_code ec;
    // The error_code overload does not throw. The link's text ends in " (deleted)" when the
    // running file has been removed.
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

// Looks at the direct parent only: "/a/b.txt" searches for "/a" and gives "b.txt", "/b.txt"
// searches for "/". A file in a subfolder of a held folder is not found, and a path ending in a
// separator gives an empty name.
const LinuxSystem::Held* LinuxSystem::heldFor(const std::string& path, std::string& name) const {
    const auto cut = path.rfind('/');
    if (cut == std::string::npos) return nullptr;
    name = path.substr(cut + 1);
    const auto it = held_.find(folderKey(cut == 0 ? "/" : path.substr(0, cut)));
    return it == held_.end() ? nullptr : it->second.get();
}

bool LinuxSystem::fileExists(const std::string& path) {
    std::string name;
    if (const Held* h = heldFor(path, name)) {
        struct stat st {};
        // A symbolic link in a held folder does not count as a file; the path test below follows
        // links.
        return !name.empty() &&
               ::fstatat(h->folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(st.st_mode);
    }
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool LinuxSystem::copyFile(const std::string& from, const std::string& to) {
    std::string name;
    const Held* h = heldFor(to, name);
    // holdFolder also accepts folders whose owner is not User, so being held is not enough to be
    // written into.
    return h && ownerFrom(h->changers) == platform::Owner::User &&
           copyInto(h->folder.get(), name, from);
}

bool LinuxSystem::folderExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Making an entry in a folder takes write and search permission together, hence both flags.
bool LinuxSystem::canWriteFolder(const std::string& path) {
    // The real user decides, as for any program without a capability; a read-only file system
    // answers no here too.
    return folderExists(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool LinuxSystem::makeFolder(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    // "/a/b/c" makes "/a", "/a/b" and "/a/b/c" in turn. Levels made before a failure stay.
    for (auto at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string level = path.substr(0, at);
        // Folders of the configuration home are the user's alone.
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    // EEXIST is also what a plain file of that name gives, so the end result is looked at once
    // more.
    return folderExists(path);
}

std::string configHomeOf(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome && *xdgConfigHome == '/') return xdgConfigHome;
    if (!home || *home != '/') return "";
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // "/home/u/" gives "/home/u/.config", and "/" gives "/.config" without a doubled separator.
    return (base == "/" ? std::string() : base) + "/.config";
}

std::string LinuxSystem::configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only a folder that exists and is not this user's is passed over; one still to be made is
    // kept.
    if (xdg && *xdg == '/' && folderExists(xdg) && ownerOf(xdg) != platform::Owner::User)
        xdg = nullptr;
    const std::string home = homeFolder();
    return configHomeOf(xdg, home.c_str());
}

platform::Owner LinuxSystem::ownerOf(const std::string& path) {
    if (auto it = held_.find(folderKey(path)); it != held_.end())
        return ownerFrom(it->second->changers);
    std::string name;
    if (const Held* h = heldFor(path, name)) {
        const auto c = entryChangers(h->folder.get(), h->changers, name);
        // An entry that cannot be looked at counts as Shared, the answer holdFolder refuses.
        return c ? ownerFrom(*c) : platform::Owner::Shared;
    }
    return linuxos::ownerOf(path);
}

platform::Owner LinuxSystem::holdFolder(const std::string& path) {
    const std::string key = folderKey(path);
    // A second hold does not open the folder again.
    if (auto it = held_.find(key); it != held_.end()) return ownerFrom(it->second->changers);
    int opened = -1;
    const auto changers = lookAt(key, &opened);
    // Held takes the descriptor before any test, so the early returns leave it to Fd.
    std::shared_ptr<Held> held(new Held{Fd(opened), changers.value_or(Changers{})});
    if (!changers) return platform::Owner::Shared;
    struct stat st {};
    const platform::Owner owner = ownerFrom(*changers);
    // Asks the descriptor, not the path, so the test concerns the very thing that was opened.
    if (::fstat(held->folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        owner == platform::Owner::Shared)
        return platform::Owner::Shared;
    held_[key] = std::move(held);
    return owner;
}

std::optional<std::string> LinuxSystem::readFile(const std::string& path) {
    std::string name;
    const Held* h = heldFor(path, name);
    return h ? readFileAt(h->folder.get(), name) : std::nullopt;
}

std::vector<std::string> LinuxSystem::fileNames(const std::string& folder) {
    const auto it = held_.find(folderKey(folder));
    // A folder that is not held and an empty one look the same to the caller.
    return it == held_.end() ? std::vector<std::string>{} : fileNamesAt(it->second->folder.get());
}

bool LinuxSystem::replaceFile(const std::string& path, const std::string& content) {
    return linuxos::replaceFile(path, content);
}

std::optional<platform::FileVersion> LinuxSystem::appendFile(
    const std::string& path, const std::string& content,
    const std::optional<platform::FileVersion>& expected) {
    return linuxos::appendFile(path, content, expected);
}

std::string LinuxSystem::makePrivateFile(const std::string& folder, const std::string& name) {
    return linuxos::makePrivateFile(folder, name);
}

bool LinuxSystem::removeFile(const std::string& path) {
    // Removes a link itself, not its target; a missing file gives false.
    return ::unlink(path.c_str()) == 0;
}

std::string osReleaseName(const std::string& text) {
    std::istringstream in(text);
    std::string line, name, pretty;
    auto value = [](std::string v) {
        // Only a matching pair of quotes goes; the size test keeps a lone quote from being taken
        // for two.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    };
    while (std::getline(in, line)) {
        // The prefix must start the line, so VERSION_CODENAME= is not taken for NAME=. A later
        // line of the same key replaces an earlier one.
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            pretty = value(line.substr(12));
        else if (line.rfind("NAME=", 0) == 0)
            name = value(line.substr(5));
    }
    return pretty.empty() ? name : pretty;
}

std::string LinuxSystem::osName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream f(path);
        if (!f) continue;
        std::stringstream ss;
        ss << f.rdbuf();
        // A file with neither name does not end the search.
        if (auto n = osReleaseName(ss.str()); !n.empty()) return n;
    }
    return "Linux";
}

// The file system stamps a change with a coarse clock (a few milliseconds a tick); a file left
// alone for this long shows any later change in its change time.
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::optional<platform::FileVersion> LinuxSystem::settledVersion(const std::string& path) {
    struct stat st {};
    timespec now{};
    std::string name;
    const Held* h = heldFor(path, name);
    const int found = h ? ::fstatat(h->folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                        : ::stat(path.c_str(), &st);
    if (found != 0 || !S_ISREG(st.st_mode) || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return std::nullopt;
    auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    // Changed at 10.0 s and asked at 11.5 s, the difference is 1.5 s and there is no version; from
    // 12.0 s on there is one. A change time ahead of the clock gives a negative difference and no
    // version either.
    if (ns(now) - ns(st.st_ctim) < kSettledNs) return std::nullopt;
    return platform::FileVersion{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

platform::LocalDateTime LinuxSystem::localNow() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void LinuxSystem::exitProcess(int code) {
    // No destructors, exit handlers or stream flushes run, so whatever must reach the disk has to
    // be written before.
    std::_Exit(code);
}

}  // namespace vt::linuxos
