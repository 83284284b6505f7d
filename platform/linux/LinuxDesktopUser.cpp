/*
 * Finds the desktop user's autostart folder, and checks, writes or removes files with that user's
 * rights. Each public call asks who_ afresh for the identity; the entry operations then pack their
 * request into a Job, which performAs runs in place or in a forked child. The child answers
 * through its exit status alone, so callers learn that something failed but not why. Without an
 * identity the folder is "" and the entry operations return false.
 */
#include "platform/linux/LinuxDesktopUser.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vt::linuxos {

namespace {

std::optional<StartIdentity> processIdentity() {
    return startIdentity(geteuid(), std::getenv("SUDO_UID"), std::getenv("SUDO_GID"),
                         std::getenv("PKEXEC_UID"));
}

std::string ownHome() {
    // A relative or empty HOME is passed over for the password database's entry for the real user
    // id.
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return "";
    return pw.pw_dir ? pw.pw_dir : "";
}

enum class Op { Exists, Write, Remove };

// Everything an entry operation needs, made before it runs: it may run in a forked child of a
// program with other threads, where only plain system calls are safe.
struct Job {
    Op op = Op::Exists;
    std::string path;
    std::string temporary;
    std::vector<std::string> folders;  // outermost first
    const std::string* contents = nullptr;
};

// For "/home/a/.config/x" the folders are "/home", "/home/a" and "/home/a/.config", and the
// temporary is "/home/a/.config/.x.new". It lies beside the target because rename cannot cross
// file systems. A path without a folder below the root leaves temporary empty, which perform
// refuses. The job only borrows contents, which must outlive it.
Job makeJob(Op op, const std::string& path, const std::string* contents) {
    Job j;
    j.op = op;
    j.path = path;
    j.contents = contents;
    const auto cut = path.rfind('/');
    if (op == Op::Write && cut != std::string::npos && cut > 0) {
        for (auto at = path.find('/', 1); at != std::string::npos && at <= cut;
             at = path.find('/', at + 1))
            j.folders.push_back(path.substr(0, at));
        j.temporary = path.substr(0, cut + 1) + "." + path.substr(cut + 1) + ".new";
    }
    return j;
}

// write may take fewer bytes than offered, so the loop goes on from what is done.
bool writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool perform(const Job& j) {
    struct stat st {};
    switch (j.op) {
        case Op::Exists:
            // stat follows links, so a link to a regular file counts as existing.
            return stat(j.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        case Op::Remove:
            return unlink(j.path.c_str()) == 0;
        case Op::Write: {
            if (j.temporary.empty()) return false;
            for (const auto& folder : j.folders) {
                if (stat(folder.c_str(), &st) == 0) {
                    if (!S_ISDIR(st.st_mode)) return false;
                    continue;
                }
                // Configuration folders are private to their user.
                if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
            }
            // What an interrupted write left behind goes first.
            unlink(j.temporary.c_str());
            // O_EXCL refuses whatever already stands at this name, a link included.
            const int fd = open(j.temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            const bool written =
                writeAll(fd, j.contents->data(), j.contents->size()) && fsync(fd) == 0;
            // close comes first so that the descriptor is released even after a failed write. The
            // rename runs only once the data is synced, and readers see either the old file or the
            // whole new one.
            if (close(fd) != 0 || !written || rename(j.temporary.c_str(), j.path.c_str()) != 0) {
                unlink(j.temporary.c_str());
                return false;
            }
            return true;
        }
    }
    return false;
}

// As the program's own user in place; for another user in a child that has become that user.
bool performAs(const StartIdentity& id, const Job& job) {
    if (id.asSelf) return perform(job);
    std::vector<gid_t> groups(id.groups.begin(), id.groups.end());
    const uid_t uid = id.uid;
    const gid_t gid = id.gid;
    const pid_t child = fork();
    if (child == 0) {
        // Groups and gid must change while the child is still root, so setuid comes last. If root
        // can be regained afterwards, the child quits before touching a file.
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
            setuid(0) == 0)
            _exit(2);
        // _exit skips the exit handlers and stream buffers inherited from the parent.
        _exit(perform(job) ? 0 : 1);
    }
    if (child < 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    // A child killed by a signal counts as a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string autostartFolderOf(const char* xdgConfigHome, const std::string& home) {
    if (xdgConfigHome && *xdgConfigHome == '/') return std::string(xdgConfigHome) + "/autostart";
    if (home.empty() || home.front() != '/') return "";
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // "/home/a//" gives "/home/a/.config/autostart", and "/" gives "/.config/autostart".
    return (base == "/" ? std::string() : base) + "/.config/autostart";
}

LinuxDesktopUser::LinuxDesktopUser(IdentitySource who)
    : who_(who ? std::move(who) : IdentitySource(processIdentity)) {}

std::string LinuxDesktopUser::autostartFolder() {
    const auto id = who_();
    if (!id) return "";
    if (id->asSelf) return autostartFolderOf(std::getenv("XDG_CONFIG_HOME"), ownHome());
    return autostartFolderOf(nullptr, id->home);
}

bool LinuxDesktopUser::entryExists(const std::string& path) {
    const auto id = who_();
    return id && performAs(*id, makeJob(Op::Exists, path, nullptr));
}

bool LinuxDesktopUser::writeEntry(const std::string& path, const std::string& contents) {
    const auto id = who_();
    return id && performAs(*id, makeJob(Op::Write, path, &contents));
}

bool LinuxDesktopUser::removeEntry(const std::string& path) {
    const auto id = who_();
    return id && performAs(*id, makeJob(Op::Remove, path, nullptr));
}

}  // namespace vt::linuxos
